// Test fixture for the processor: 4 MB of zeroed guest RAM, a freshly reset processor in real mode,
// the A20 gate open, and a way to run a fixed number of instructions through the real loop.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/trace_compiler.h"
#include "devices/devices.h"
#include "framework/pc_system.h"
#include "memory/memory.h"
#include "tests/support/log_capture.h"

// Interrupt controller, DMA controller and CMOS stand-ins the loop and the exception code talk to.
class FakePic : public zv_pic_stub_c {
 public:
  Bit8u IAC(void) override {
    acks++;
    zv_cpu_c::set_INTR(0);
    return vector;
  }
  Bit8u vector = 0x20;
  int acks = 0;
};

class FakeDma : public zv_dma_stub_c {
 public:
  void raise_HLDA(void) override {
    cycles.push_back(zv_pc_system.time_ticks());
    if (--remaining == 0) zv_pc_system.HRQ = 0;
  }
  int remaining = 0;
  std::vector<Bit64u> cycles;
};

class FakeCmos : public zv_cmos_stub_c {
 public:
  Bit32u get_reg(unsigned reg) override { return reg == 0x0F ? 0x0A : 0; }
};

class CpuTest : public testing::Test {
 protected:
  static constexpr Bit32u kMemSize = 4 * 1024 * 1024;

  void SetUp() override {
    // ZV_TEST_COMPILE_AFTER=n: traces get their host code after n replays (the CTest run
    // cpu.host_code_every_trace gives every trace host code at its first replay).
    if (const char *after = getenv("ZV_TEST_COMPILE_AFTER")) zv_trace_compile_after = Bit32u(strtoul(after, nullptr, 10));
    zv_mem.init_memory(int(kMemSize));
    memset(zv_mem.vector, 0, zv_mem.len);
    zv_pc_system.set_enable_a20(1);
    zv_pc_system.HRQ = 0;
    zv_cpu.init(&zv_mem);
    // init resets the page stamps; entries decoded by an earlier test must not come back to life.
    zv_cpu_c::icache.flush();
    zv_cpu_c::reset(ZV_RESET_HARD);
    zv_cpu_c::intr = 0;
    saved_pic_ = zv_devices.pic;
    saved_dma_ = zv_devices.dma;
    saved_cmos_ = zv_devices.cmos;
    zv_devices.pic = &pic;
    zv_devices.dma = &dma;
    zv_devices.cmos = &cmos;
    if (stop_timer() == 0)
      stop_timer() = zv_pc_system.register_timer_ticks(&zv_cpu, stop_after, 1, 0, 0, "cpu test stop");
  }

  void TearDown() override {
    zv_devices.pic = saved_pic_;
    zv_devices.dma = saved_dma_;
    zv_devices.cmos = saved_cmos_;
  }

  // Runs exactly n instructions (or iterations) through cpu_loop.
  static void run(Bit32u n) {
    zv_pc_system.activate_timer_ticks(unsigned(stop_timer()), n, 0);
    zv_cpu_c::cpu_loop(1);
    zv_cpu_c::stop_request = 0;
  }

  // Real mode with CS = DS = ES = SS = seg, EIP = ip: puts code at seg:ip.
  static void real_mode_code(Bit16u seg, Bit16u ip, std::initializer_list<Bit8u> code) {
    for (zv_segment_reg_t &s : zv_cpu_c::sregs) zv_cpu_c::load_seg_reg(&s, seg);
    zv_cpu_c::eip = ip;
    zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx = 0xFFF0;
    poke(Bit32u(seg) * 16 + ip, code);
  }

  static void poke(Bit32u paddr, std::initializer_list<Bit8u> bytes) {
    for (Bit8u b : bytes) zv_mem.vector[paddr++] = b;
  }
  static void poke32(Bit32u paddr, Bit32u v) {
    for (int k = 0; k < 4; k++) zv_mem.vector[paddr + k] = Bit8u(v >> (8 * k));
  }
  static Bit32u peek32(Bit32u paddr) {
    Bit32u v = 0;
    for (int k = 0; k < 4; k++) v |= Bit32u(zv_mem.vector[paddr + k]) << (8 * k);
    return v;
  }

  static Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }

  // ---- flat 32-bit protected mode at CPL 0 ----
  static constexpr Bit32u kGdt = 0x800;      // 16 descriptors: null, code 0x08, data 0x10, test slots
  static constexpr Bit32u kIdt = 0x1000;     // 256 gates
  static constexpr Bit32u kHandlers = 0x10000;  // vector v enters at kHandlers + v * 16
  static constexpr Bit32u kStackTop = 0x9000;
  static constexpr Bit32u kTss = 0x6000;

  static void set_descriptor(Bit32u table, unsigned index, Bit32u low, Bit32u high) {
    poke32(table + index * 8, low);
    poke32(table + index * 8 + 4, high);
  }
  static void set_gate(unsigned vector, Bit32u high_flags) {
    Bit32u off = kHandlers + vector * 16;
    set_descriptor(kIdt, vector, (0x08u << 16) | (off & 0xFFFF), (off & 0xFFFF0000) | high_flags);
  }
  static void enter_flat_protected_mode(void) {
    set_descriptor(kGdt, 1, 0x0000FFFF, 0x00CF9A00);  // code, exec/read, 4 GB, 32-bit
    set_descriptor(kGdt, 2, 0x0000FFFF, 0x00CF9300);  // data, read/write, 4 GB, 32-bit, accessed
    zv_cpu_c::gdtr.base = kGdt;
    zv_cpu_c::gdtr.limit = 16 * 8 - 1;
    for (unsigned v = 0; v < 256; v++) set_gate(v, 0x8E00);  // present 386 interrupt gates, DPL 0
    zv_cpu_c::idtr.base = kIdt;
    zv_cpu_c::idtr.limit = 256 * 8 - 1;
    for (Bit32u k = 0; k < 256 * 16; k++) zv_mem.vector[kHandlers + k] = 0x90;
    zv_cpu_c::cr0.pe = 1;
    zv_cpu_c::cr0.val32 |= 1;
    zv_cpu_c::protected_mode = 1;
    zv_cpu_c::real_mode = 0;
    zv_selector_t sel;
    zv_descriptor_t d;
    zv_cpu_c::parse_selector(0x08, &sel);
    zv_cpu_c::parse_descriptor(0x0000FFFF, 0x00CF9A00, &d);
    zv_cpu_c::load_cs(&sel, &d, 0);
    for (unsigned s : {ZV_SEG_REG_ES, ZV_SEG_REG_SS, ZV_SEG_REG_DS, ZV_SEG_REG_FS, ZV_SEG_REG_GS})
      zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[s], 0x10);
    // A 386 TSS whose ring-0 stack is SS 0x10, ESP kStackTop - 0x800 (for entries from CPL 3).
    memset(&zv_cpu_c::tr, 0, sizeof(zv_cpu_c::tr));
    zv_cpu_c::tr.selector.value = 0x18;
    zv_cpu_c::tr.cache.valid = 1;
    zv_cpu_c::tr.cache.p = 1;
    zv_cpu_c::tr.cache.type = 9;
    zv_cpu_c::tr.cache.u.tss386.base = kTss;
    zv_cpu_c::tr.cache.u.tss386.limit = zv_cpu_c::tr.cache.u.tss386.limit_scaled = 0x67;
    poke32(kTss + 4, kStackTop - 0x800);
    poke32(kTss + 8, 0x10);
    zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx = kStackTop;
    zv_cpu_c::eip = 0x4000;
    zv_cpu_c::prev_eip = 0x4000;
    zv_cpu_c::prev_esp = kStackTop;
    zv_cpu_c::ext = 0;  // as the loop leaves them at an instruction boundary
    zv_cpu_c::exception_nesting = 0;
  }
  // The vector whose handler the processor entered, or -1.
  static int entered_vector(void) {
    Bit32u off = zv_cpu_c::eip - kHandlers;
    return zv_cpu_c::eip >= kHandlers && off < 256 * 16 && off % 16 == 0 ? int(off / 16) : -1;
  }
  static Bit32u stack_dword(unsigned k) { return peek32(zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx + 4 * k); }
  // The frame a fault with an error code pushed on the ring-0 stack from flat code (CS 08h): the
  // error code and the faulting instruction's EIP.
  static void expect_fault_frame(Bit32u error_code, Bit32u eip) {
    EXPECT_EQ(zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx, kStackTop - 16);
    EXPECT_EQ(stack_dword(0), error_code);
    EXPECT_EQ(stack_dword(1), eip);
    EXPECT_EQ(stack_dword(2), 0x08u);
  }

  // ---- paging: page directory at 0x20000, one page table at 0x21000 identity-mapping 4 MB ----
  static constexpr Bit32u kPageDir = 0x20000;
  static constexpr Bit32u kPageTable = 0x21000;
  static void enable_identity_paging(Bit32u pte_flags = 0x7) {
    poke32(kPageDir, kPageTable | 0x7);
    for (Bit32u k = 0; k < 1024; k++) poke32(kPageTable + k * 4, (k << 12) | pte_flags);
    zv_cpu_c::CR3_change(kPageDir);
    Bit32u old = zv_cpu_c::cr0.val32;
    zv_cpu_c::cr0.pg = 1;
    zv_cpu_c::cr0.val32 |= 0x80000000;
    zv_cpu_c::pagingCR0Changed(old, zv_cpu_c::cr0.val32);
  }
  static Bit32u pte(Bit32u laddr) { return peek32(kPageTable + ((laddr >> 12) & 0x3FF) * 4); }
  static void set_pte(Bit32u laddr, Bit32u v) { poke32(kPageTable + ((laddr >> 12) & 0x3FF) * 4, v); }

  FakePic pic;
  FakeDma dma;
  FakeCmos cmos;

 private:
  zv_pic_stub_c *saved_pic_ = nullptr;
  zv_dma_stub_c *saved_dma_ = nullptr;
  zv_cmos_stub_c *saved_cmos_ = nullptr;

  static int &stop_timer() {
    static int handle = 0;
    return handle;
  }
  static void stop_after(void *) {
    zv_cpu_c::stop_request = 1;
    zv_cpu_c::signal_async_event();
  }
};

// A VGA adapter that records the window accesses forwarded to it.
class RecordingVga : public zv_vga_stub_c {
 public:
  Bit8u mem_read(Bit32u addr) override {
    reads.push_back(addr);
    return Bit8u(addr & 0xFF);
  }
  void mem_write(Bit32u addr, Bit8u value) override { writes.push_back({addr, value}); }
  std::vector<Bit32u> reads;
  std::vector<std::pair<Bit32u, Bit8u>> writes;
};

// Installs a RecordingVga in the device hub for the lifetime of the object.
class ScopedVga {
 public:
  ScopedVga() : previous_(zv_devices.vga) { zv_devices.vga = &vga; }
  ~ScopedVga() { zv_devices.vga = previous_; }
  RecordingVga vga;

 private:
  zv_vga_stub_c *previous_;
};
