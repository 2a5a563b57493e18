/*
 * Prepares an emulated processor in real, protected or virtual-8086 mode, places code in guest
 * memory and runs it until something asks the loop to stop. machine_reset() comes first, because
 * it creates the memory, port handlers and timers that the rest relies on; an enter function may
 * then change the mode. The run functions write the code and set EIP, and resume() executes it.
 * Port handlers and the budget timer leave their findings in static variables, which resume()
 * clears beforehand and turns into a run_result afterwards. All of this state is shared by the
 * whole process, so only one machine exists.
 */
#include "tests/support/cpu_machine.h"

#include <algorithm>

#include "devices/devices.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

namespace zv_test {

namespace {

bool powered = false;
bool stop_hit = false, timed_out = false;
// Stays -1 unless a vector stub writes to the fault port during the run.
int last_vector = -1;
int budget_timer = ZV_NULL_TIMER_HANDLE;
int intr_timer = ZV_NULL_TIMER_HANDLE;
Bit8u scheduled_vector = 0;
// Only its address is used; the callbacks ignore it.
int owner;  // context pointer for the port handlers and the timers

// Common exit for the stop port, the fault port and the budget timer: the request is set before
// the event is signalled.
void stop_loop() {
  zv_cpu_c::stop_request = 1;
  zv_cpu_c::signal_async_event();
}

void stop_port_write(void *, Bit32u, Bit32u, unsigned) {
  stop_hit = true;
  stop_loop();
}

// Recovers the vector from the stub's position. EIP is already past the two-byte OUT, hence the +
// 2. For vector 13 in real mode the stub is at 0x61A and EIP is 0x61C, so (0x61C - 0x602) / 2 =
// 13; in protected mode EIP is 0x6036 and (0x6036 - 0x6002) / 4 = 13. Virtual-8086 mode also has
// PE set and takes the first branch.
void fault_port_write(void *, Bit32u, Bit32u, unsigned) {
  if (zv_cpu_c::cr0.pe)
    last_vector = int((zv_cpu_c::eip - (kPmStubBase + 2)) / 4);
  else
    last_vector = int((zv_cpu_c::eip - (kStubBase + 2)) / 2);
  stop_loop();
}

unsigned port_reads = 0;
Bit32u port_last_write = 0;
Bit32u code_origin = 0;

// Port 0x305 answers A5, A5A5 or A5A5A5A5 for a length of 1, 2 or 4.
Bit32u test_port_read(void *, Bit32u port, unsigned len) {
  port_reads++;
  Bit32u b = 0xA0 + (port & 7);
  return len == 1 ? b : len == 2 ? (b | b << 8) : (b * 0x01010101u);
}
void test_port_write(void *, Bit32u, Bit32u value, unsigned) { port_last_write = value; }

void budget_expired(void *) {
  timed_out = true;
  stop_loop();
}

// The line is lowered at the acknowledge, so one raise_intr() gives one interrupt.
struct test_pic : zv_pic_stub_c {
  Bit8u vector = 0;
  Bit8u IAC(void) override {
    zv_cpu_c::set_INTR(0);
    return vector;
  }
} pic;

void scheduled_intr(void *);

void set_real_seg(unsigned s, Bit16u sel) { zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[s], sel); }

}  // namespace

void poke(Bit32u paddr, const std::vector<Bit8u> &bytes) {
  if (!bytes.empty()) zv_mem.writePhysicalPage(&zv_cpu, paddr, unsigned(bytes.size()), (void *)bytes.data());
}
// Low byte first, as the guest sees it: 0x1234 is stored as 34 12.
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
  // Memory, handlers and timers are set up only on the first call; later calls reuse them and
  // their handles.
  if (!powered) {
    zv_mem.init_memory(4 * 1024 * 1024);
    zv_cpu.init(&zv_mem);
    zv_devices.register_io_write_handler(&owner, stop_port_write, kStopPort, "test stop", 7);
    zv_devices.register_io_write_handler(&owner, fault_port_write, kFaultPort, "test fault", 7);
    for (Bit16u p = kTestPort; p < kTestPort + 8; p++) {
      zv_devices.register_io_read_handler(&owner, test_port_read, p, "test device", 7);
      zv_devices.register_io_write_handler(&owner, test_port_write, p, "test device", 7);
    }
    budget_timer = zv_pc_system.register_timer_ticks(&owner, budget_expired, 1000, 0, 0, "test budget");
    intr_timer = zv_pc_system.register_timer_ticks(&owner, scheduled_intr, 1000, 0, 0, "test intr");
    powered = true;
  }
  zv_pc_system.set_enable_a20(1);
  zv_devices.pic = &pic;
  // An interrupt scheduled by an earlier test must not arrive in this one.
  zv_pc_system.deactivate_timer(unsigned(intr_timer));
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
  // Zeroed whenever EIP or the code is changed by hand, so that no fetch window from the previous
  // place stays in use.
  zv_cpu_c::fetch_window_size = 0;
  code_origin = 0;
  port_reads = 0;
  port_last_write = 0;
  // Vector v -> 0000:(stub base + 2v); each stub is OUT kFaultPort, AL.
  std::vector<Bit8u> ivt(1024), stubs(512);
  // Vector 13 gets offset 0x61A, so its table entry at 52 reads 1A 06 00 00. The 512 bytes of
  // stubs end at 0x7FF.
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
  // Stack, data and extra segments start cleared, so that no test sees what an earlier one left.
  static const std::vector<Bit8u> zeros(0x30000, 0);
  // 0x30000 bytes from 0x20000 reach up to 0x4FFFF, which covers the three adjoining 64K segments
  // in one write.
  poke(kStackBase, zeros);
}

// Registers, memory and mode are left as they are, so a test can continue after a stop. The
// results of the previous run are cleared first, since the handlers only ever set them.
run_result resume(Bit64u max_ticks) {
  stop_hit = timed_out = false;
  last_vector = -1;
  zv_cpu_c::stop_request = 0;
  // Armed anew for each run and switched off after it, so that leftover budget cannot end a later
  // run.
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
  r.error_code = 0;
  if (last_vector >= 0) {
    const zv_segment_reg_t &ss = zv_cpu_c::sregs[ZV_SEG_REG_SS];
    if (zv_cpu_c::cr0.pe) {
      Bit32u sp = ss.cache.u.segment.base + zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx;
      // These vectors push an error code on top of the return address. The choice goes by the
      // vector number alone.
      bool has_code = last_vector == 8 || (last_vector >= 10 && last_vector <= 14) || last_vector == 17;
      if (has_code) {
        r.error_code = peek32(sp);
        sp += 4;
      }
      // With the error code skipped, the pushed EIP is on top of the stack.
      r.fault_ip = peek32(sp);
    } else {
      // Real mode pushes 16-bit values and no error code, so IP is the word at SS:SP.
      r.fault_ip = peek16(ss.cache.u.segment.base + zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].word.rx);
    }
  }
  return r;
}

std::vector<Bit8u> concat(const std::vector<Bit8u> &first, const std::vector<Bit8u> &then) {
  std::vector<Bit8u> all(first.size() + then.size());
  std::copy(first.begin(), first.end(), all.begin());
  std::copy(then.begin(), then.end(), all.begin() + first.size());
  return all;
}

run_result run_at(Bit16u offset, const std::vector<Bit8u> &code) {
  // The appended OUT to the stop port is reached only if the code runs through to its last byte.
  poke(zv_cpu_c::sregs[ZV_SEG_REG_CS].cache.u.segment.base + offset, concat(code, {0xE6, Bit8u(kStopPort)}));
  zv_cpu_c::eip = offset;
  zv_cpu_c::fetch_window_size = 0;
  return resume();
}

run_result run(const std::vector<Bit8u> &code, Bit64u max_ticks) {
  // The origin is an offset within CS. It is 0 where the CS base is 0x10000, and 0x10000 in flat
  // protected mode, so the code lands at physical 0x10000 either way.
  poke(zv_cpu_c::sregs[ZV_SEG_REG_CS].cache.u.segment.base + code_origin,
       concat(code, {0xE6, Bit8u(kStopPort)}));
  zv_cpu_c::eip = code_origin;
  zv_cpu_c::fetch_window_size = 0;
  return resume(max_ticks);
}

void raise_intr(Bit8u vector) {
  // The vector is stored before the line goes up, ready for the acknowledge.
  pic.vector = vector;
  zv_cpu_c::set_INTR(1);
}

namespace {
void scheduled_intr(void *) { raise_intr(scheduled_vector); }
}  // namespace

// There is one timer and one stored vector, so a second call before the first has fired replaces
// it.
void schedule_intr(Bit64u ticks, Bit8u vector) {
  scheduled_vector = vector;
  zv_pc_system.activate_timer_ticks(unsigned(intr_timer), ticks, 0);
}

unsigned test_port_reads() { return port_reads; }
Bit32u test_port_last_write() { return port_last_write; }

namespace {
// Masking off the low three bits turns a selector into its table offset: kCode3, 0x1B, is written
// at 0x18.
void put_descriptor(Bit16u sel, Bit32u low, Bit32u high) {
  poke32(kGdtBase + (sel & ~7u), low);
  poke32(kGdtBase + (sel & ~7u) + 4, high);
}

// Loads CS directly instead of by a far transfer, which lets a test start at CPL 3 without a
// return from ring 0.
void load_cs_from_gdt(Bit16u raw, unsigned cpl) {
  zv_selector_t sel;
  Bit32u lo, hi;
  zv_descriptor_t d;
  zv_cpu_c::parse_selector(raw, &sel);
  zv_cpu_c::fetch_raw_descriptor(&sel, &lo, &hi, 13);
  zv_cpu_c::parse_descriptor(lo, hi, &d);
  zv_cpu_c::load_cs(&sel, &d, Bit8u(cpl));
}
}  // namespace

// The order matters: tables are in memory before GDTR and IDTR point at them, PE is set before
// selectors are looked up in the GDT, and CS sets the privilege level that the stack and data
// segments are checked against.
void enter_protected_mode(unsigned cpl) {
  using namespace gdt;
  std::vector<Bit8u> zero(0x800, 0);
  poke(kGdtBase, zero);
  put_descriptor(kCode0, 0x0000FFFF, 0x00CF9A00);
  put_descriptor(kData0, 0x0000FFFF, 0x00CF9200);
  put_descriptor(kCode3, 0x0000FFFF, 0x00CFFA00);
  put_descriptor(kData3, 0x0000FFFF, 0x00CFF200);
  // The limit 0x2067 covers the 0x68-byte TSS and 0x2000 bytes of I/O map, one bit for each of the
  // 65536 ports.
  put_descriptor(kTss, (kTssBase << 16) | 0x2067, 0x00008900 | ((kTssBase >> 16) & 0xFF));
  put_descriptor(kReadOnlyData, 0x000000FF, 0x00409000);
  put_descriptor(kTss286, (kTssBase << 16) | 0x002B, 0x00008100);
  put_descriptor(kSmallData3, 0x000000FF, 0x0040F200);
  put_descriptor(kLdt, 0x7000000F, 0x00008200);
  put_descriptor(kIntGate, 0x00080000, 0x00008E00);
  put_descriptor(kConforming, 0x0000FFFF, 0x00CF9E00);
  put_descriptor(kCodeNoRead, 0x0000FFFF, 0x00CFF800);
  put_descriptor(kGranular, 0x0000FFFF, 0x008FF200);
  // IDT: 32-bit interrupt gates, DPL 3 so that INT n works from any ring, to stubs in the ring-0 code
  // segment; a fault at CPL 3 or in virtual-8086 mode switches to the TSS's ring-0 stack.
  std::vector<Bit8u> idt(256 * 8), stubs(256 * 4);
  for (unsigned v = 0; v < 256; v++) {
    Bit32u off = kPmStubBase + 4 * v;
    // Vector 13 has its stub at 0x6034, which gives lo = 0x00086034 and hi = 0x0000EE00.
    Bit32u lo = (Bit32u(kCode0) << 16) | (off & 0xFFFF), hi = (off & 0xFFFF0000u) | 0xEE00;
    for (unsigned k = 0; k < 4; k++) {
      idt[8 * v + k] = Bit8u(lo >> (8 * k));
      idt[8 * v + 4 + k] = Bit8u(hi >> (8 * k));
    }
    // The two-byte OUT is padded with NOPs to the four-byte spacing that fault_port_write()
    // divides by.
    stubs[4 * v] = 0xE6;
    stubs[4 * v + 1] = Bit8u(kFaultPort);
    stubs[4 * v + 2] = stubs[4 * v + 3] = 0x90;
  }
  poke(kIdtBase, idt);
  poke(kPmStubBase, stubs);
  // TSS with an I/O map that allows every port.
  std::vector<Bit8u> tss(0x2068, 0);
  // The I/O map offset field at byte 102; the map itself stays zero, which permits access.
  tss[102] = 0x68;
  tss[4] = 0x00;  // ESP0 = 0x9000
  tss[5] = 0x90;
  tss[8] = Bit8u(kData0);  // SS0
  poke(kTssBase, tss);
  zv_cpu_c::gdtr.base = kGdtBase;
  zv_cpu_c::gdtr.limit = 0x7FF;
  zv_cpu_c::idtr.base = kIdtBase;
  zv_cpu_c::idtr.limit = 256 * 8 - 1;
  zv_cpu_c::SetCR0(zv_cpu_c::cr0.val32 | 1);
  load_cs_from_gdt(cpl == 3 ? kCode3 : kCode0, cpl);
  Bit16u data = cpl == 3 ? kData3 : kData0;
  for (unsigned s : {ZV_SEG_REG_SS, ZV_SEG_REG_DS, ZV_SEG_REG_ES, ZV_SEG_REG_FS, ZV_SEG_REG_GS})
    zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[s], data);
  zv_selector_t tsel;
  Bit32u lo, hi;
  zv_cpu_c::parse_selector(kTss, &tsel);
  zv_cpu_c::fetch_raw_descriptor(&tsel, &lo, &hi, 13);
  // TR is filled in directly, without executing LTR, so the descriptor in the GDT is not marked
  // busy.
  zv_cpu_c::tr.selector = tsel;
  zv_cpu_c::parse_descriptor(lo, hi, &zv_cpu_c::tr.cache);
  zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx = cpl == 3 ? 0x8000 : 0x9000;
  zv_cpu_c::fetch_window_size = 0;
  code_origin = kCodeBase;
}

// Call it after entering the mode, which rewrites the TSS with a clear map. Port 0x301 is bit 1 of
// byte 0x60 in the map, at 0x30C8; the other seven bits of that byte are kept.
void deny_port(Bit16u port) {
  Bit32u a = kTssBase + 0x68 + port / 8;
  poke(a, {Bit8u(peek8(a) | (1u << (port & 7)))});
}

void enter_v8086_mode(unsigned iopl) {
  // Supplies the GDT, IDT and TSS through which faults from virtual-8086 code reach the ring-0
  // stubs.
  enter_protected_mode(0);
  // The mask 0x23000 limits the change to VM and the two IOPL bits; IOPL 3 gives the value
  // 0x23000.
  zv_cpu_c::writeEFlags(0x20000 | (iopl << 12), 0x23000);
  // In the processor's segment order: ES, CS, SS, DS, FS, GS.
  const Bit16u sel[6] = {kDataSeg, kCodeSeg, kStackSeg, kDataSeg, kExtraSeg, kExtraSeg};
  for (unsigned s = 0; s < 6; s++) zv_cpu_c::sregs[s].selector.value = sel[s];
  zv_cpu_c::init_v8086_mode();
  zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx = 0xFFF0;
  zv_cpu_c::fetch_window_size = 0;
  // CS has base 0x10000 again, so the protected-mode origin would place the code 64K too high.
  code_origin = 0;
}

Bit32u flags() { return zv_cpu_c::read_eflags(); }

}  // namespace zv_test
