// A keyboard controller set up on empty hub tables, with a recording interrupt controller and CMOS in
// place of the real ones, and helpers that play the guest's side of ports 0x60 and 0x64.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "devices/devices.h"
#include "devices/keyboard.h"
#include "framework/param.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"
#include "gui/keymap.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

// Records the interrupt lines and the resets it sees.
class RecordingPic : public zv_pic_stub_c {
 public:
  void raise_irq(unsigned irq) override {
    raised[irq]++;
    level[irq] = true;
  }
  void lower_irq(unsigned irq) override {
    lowered[irq]++;
    level[irq] = false;
  }
  void reset(unsigned type) override { resets.push_back(type); }
  std::map<unsigned, int> raised, lowered;
  std::map<unsigned, bool> level;
  std::vector<unsigned> resets;
};

class RecordingCmosForKbd : public zv_cmos_stub_c {
 public:
  Bit32u get_reg(unsigned reg) override { return regs[reg]; }
  void set_reg(unsigned reg, Bit32u value) override { regs[reg] = value & 0xFF; }
  void reset(unsigned) override {}
  std::map<unsigned, Bit32u> regs;
};

// A simulator interface that offers numeric options by id.
class OptionSim : public zv_simulator_interface_c {
 public:
  void set(zv_id id, Bit64s value) {
    params[id] = std::make_unique<zv_param_num_c>(id, "test option", "", 0, 0xFFFFFFFF, value);
  }
  zv_param_num_c *get_param_num(zv_id id) override {
    auto it = params.find(id);
    return it == params.end() ? nullptr : it->second.get();
  }
  std::map<zv_id, std::unique_ptr<zv_param_num_c>> params;
};

class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_devices_test_access::clear_tables(zv_devices);
    saved_pic = zv_devices.pic;
    saved_cmos = zv_devices.cmos;
    saved_sim = SIM;
    saved_timer_count = zv_pc_system.timer_count;
    zv_devices.pic = &pic;
    zv_devices.cmos = &cmos;
    SIM = &sim;
    cmos.regs[0x14] = 0x21;
    zv_pc_system.init_ips(1000000);
    zv_pc_system.set_enable_a20(1);
    kbd = std::make_unique<zv_keyb_c>();
    kbd->init();
  }
  void TearDown() override {
    kbd.reset();
    zv_devices.pic = saved_pic;
    zv_devices.cmos = saved_cmos;
    SIM = saved_sim;
    zv_pc_system.timer_count = saved_timer_count;
    zv_pc_system.set_enable_a20(1);
  }

  void out60(Bit8u v) { zv_devices.outp(0x60, v, 1); }
  void out64(Bit8u v) { zv_devices.outp(0x64, v, 1); }
  Bit8u in60() { return Bit8u(zv_devices.inp(0x60, 1)); }
  Bit8u in64() { return Bit8u(zv_devices.inp(0x64, 1)); }
  void tick() { zv_keyb_c::timer_handler(kbd.get()); }
  // A controller command with a data byte.
  void command(Bit8u cmd, Bit8u data) {
    out64(cmd);
    out60(data);
  }
  // Reads every byte that reaches the output buffer within `ticks` service ticks.
  std::vector<Bit8u> drain(int ticks = 200) {
    std::vector<Bit8u> bytes;
    for (int i = 0; i < ticks; i++) {
      if (in64() & 1) bytes.push_back(in60());
      tick();
    }
    return bytes;
  }
  // Like drain, but each byte with the status it was read under (bit 5 = mouse side).
  std::vector<std::pair<Bit8u, Bit8u>> drain_with_status(int ticks = 200) {
    std::vector<std::pair<Bit8u, Bit8u>> out;
    for (int i = 0; i < ticks; i++) {
      Bit8u status = in64();
      if (status & 1) out.push_back({status, in60()});
      tick();
    }
    return out;
  }

  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  ScopedLogAction infos{ZV_LOG_INFO, ZV_ACT_REPORT};
  LogCapture log;
  RecordingPic pic;
  RecordingCmosForKbd cmos;
  OptionSim sim;
  std::unique_ptr<zv_keyb_c> kbd;

 private:
  zv_pic_stub_c *saved_pic;
  zv_cmos_stub_c *saved_cmos;
  zv_simulator_interface_c *saved_sim;
  Bit32u saved_timer_count;
};

using Bytes = std::vector<Bit8u>;
