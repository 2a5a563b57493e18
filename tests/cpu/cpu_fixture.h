// Test fixture for the processor: 4 MB of zeroed guest RAM, a freshly reset processor in real mode,
// the A20 gate open, and a way to run a fixed number of instructions through the real loop.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu/cpu.h"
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
    zv_mem.init_memory(int(kMemSize));
    memset(zv_mem.vector, 0, zv_mem.len);
    zv_pc_system.set_enable_a20(1);
    zv_pc_system.HRQ = 0;
    zv_cpu.init(&zv_mem);
    // init resets the page stamps; entries decoded by an earlier test must not come back to life.
    for (zvICacheEntry_c &e : zv_cpu_c::icache.entry) e.write_stamp = ZV_ICACHE_INVALID_ENTRY;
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
    zv_cpu_c::async_event = 1;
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
