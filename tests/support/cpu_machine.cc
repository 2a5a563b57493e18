#include "tests/support/cpu_machine.h"

#include "devices/devices.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

namespace zv_test {

namespace {

bool powered = false;
bool stop_hit = false, timed_out = false;
int last_vector = -1;
int budget_timer = ZV_NULL_TIMER_HANDLE;
int owner;  // context pointer for the port handlers and the timer

void stop_loop() {
  zv_cpu_c::stop_request = 1;
  zv_cpu_c::async_event = 1;
}

void stop_port_write(void *, Bit32u, Bit32u, unsigned) {
  stop_hit = true;
  stop_loop();
}

void fault_port_write(void *, Bit32u, Bit32u, unsigned) {
  last_vector = int((zv_cpu_c::eip - (kStubBase + 2)) / 2);
  stop_loop();
}

void budget_expired(void *) {
  timed_out = true;
  stop_loop();
}

struct test_pic : zv_pic_stub_c {
  Bit8u vector = 0;
  Bit8u IAC(void) override {
    zv_cpu_c::set_INTR(0);
    return vector;
  }
} pic;

void set_real_seg(unsigned s, Bit16u sel) { zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[s], sel); }

}  // namespace

void poke(Bit32u paddr, const std::vector<Bit8u> &bytes) {
  if (!bytes.empty()) zv_mem.writePhysicalPage(&zv_cpu, paddr, unsigned(bytes.size()), (void *)bytes.data());
}
void poke16(Bit32u paddr, Bit16u v) { poke(paddr, {Bit8u(v), Bit8u(v >> 8)}); }
void poke32(Bit32u paddr, Bit32u v) { poke(paddr, {Bit8u(v), Bit8u(v >> 8), Bit8u(v >> 16), Bit8u(v >> 24)}); }

std::vector<Bit8u> peek(Bit32u paddr, unsigned n) {
  std::vector<Bit8u> out(n);
  if (n) zv_mem.readPhysicalPage(&zv_cpu, paddr, n, out.data());
  return out;
}
Bit8u peek8(Bit32u paddr) { return peek(paddr, 1)[0]; }
Bit16u peek16(Bit32u paddr) {
  auto b = peek(paddr, 2);
  return Bit16u(b[0] | (b[1] << 8));
}
Bit32u peek32(Bit32u paddr) {
  auto b = peek(paddr, 4);
  return Bit32u(b[0]) | (Bit32u(b[1]) << 8) | (Bit32u(b[2]) << 16) | (Bit32u(b[3]) << 24);
}

void machine_reset() {
  if (!powered) {
    zv_mem.init_memory(4 * 1024 * 1024);
    zv_cpu.init(&zv_mem);
    zv_devices.register_io_write_handler(&owner, stop_port_write, kStopPort, "test stop", 7);
    zv_devices.register_io_write_handler(&owner, fault_port_write, kFaultPort, "test fault", 7);
    budget_timer = zv_pc_system.register_timer_ticks(&owner, budget_expired, 1000, 0, 0, "test budget");
    powered = true;
  }
  zv_pc_system.set_enable_a20(1);
  zv_devices.pic = &pic;
  zv_cpu_c::reset(ZV_RESET_HARD);
  zv_cpu_c::async_event = 0;
  zv_cpu_c::intr = 0;
  set_real_seg(ZV_SEG_REG_CS, kCodeSeg);
  set_real_seg(ZV_SEG_REG_SS, kStackSeg);
  set_real_seg(ZV_SEG_REG_DS, kDataSeg);
  set_real_seg(ZV_SEG_REG_ES, kDataSeg);
  set_real_seg(ZV_SEG_REG_FS, kExtraSeg);
  set_real_seg(ZV_SEG_REG_GS, kExtraSeg);
  zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx = 0xFFF0;
  zv_cpu_c::eip = 0;
  zv_cpu_c::fetch_window_size = 0;
  // Vector v -> 0000:(stub base + 2v); each stub is OUT kFaultPort, AL.
  std::vector<Bit8u> ivt(1024), stubs(512);
  for (unsigned v = 0; v < 256; v++) {
    Bit16u off = Bit16u(kStubBase + 2 * v);
    ivt[4 * v] = Bit8u(off);
    ivt[4 * v + 1] = Bit8u(off >> 8);
    ivt[4 * v + 2] = ivt[4 * v + 3] = 0;
    stubs[2 * v] = 0xE6;
    stubs[2 * v + 1] = Bit8u(kFaultPort);
  }
  poke(0, ivt);
  poke(kStubBase, stubs);
}

run_result resume(Bit64u max_ticks) {
  stop_hit = timed_out = false;
  last_vector = -1;
  zv_cpu_c::stop_request = 0;
  zv_pc_system.activate_timer_ticks(unsigned(budget_timer), max_ticks, 0);
  Bit64u start = zv_pc_system.time_ticks();
  zv_cpu_c::cpu_loop(1);
  run_result r;
  r.ticks = zv_pc_system.time_ticks() - start;
  zv_pc_system.deactivate_timer(unsigned(budget_timer));
  zv_cpu_c::stop_request = 0;
  r.timed_out = timed_out;
  r.vector = last_vector;
  r.fault_ip = 0;
  if (last_vector >= 0) {
    Bit32u sp = zv_cpu_c::sregs[ZV_SEG_REG_SS].cache.u.segment.base + zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].word.rx;
    r.fault_ip = peek16(sp);
  }
  return r;
}

run_result run(const std::vector<Bit8u> &code, Bit64u max_ticks) {
  std::vector<Bit8u> all = code;
  all.push_back(0xE6);
  all.push_back(Bit8u(kStopPort));
  poke(zv_cpu_c::sregs[ZV_SEG_REG_CS].cache.u.segment.base, all);
  zv_cpu_c::eip = 0;
  zv_cpu_c::fetch_window_size = 0;
  return resume(max_ticks);
}

void raise_intr(Bit8u vector) {
  pic.vector = vector;
  zv_cpu_c::set_INTR(1);
}

Bit32u flags() { return zv_cpu_c::read_eflags(); }

}  // namespace zv_test
