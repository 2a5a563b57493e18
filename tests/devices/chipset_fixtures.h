// Shared pieces of the chipset device tests: a recording interrupt controller, a simulator interface
// that answers a few options, and a clock driver for the global PC system.
#pragma once

#include <map>
#include <memory>

#include "devices/devices.h"
#include "framework/param.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"

// In its own namespace: other device tests of the same program have fixtures of the same names.
namespace chipset_test {

// Stands in for the interrupt controller and records each line's level and its rising edges.
class RecordingPic : public zv_pic_stub_c {
 public:
  RecordingPic() : previous_(zv_devices.pic) { zv_devices.pic = this; }
  ~RecordingPic() override { zv_devices.pic = previous_; }
  void raise_irq(unsigned irq) override {
    if (!level[irq]) edges[irq]++;
    level[irq] = true;
  }
  void lower_irq(unsigned irq) override { level[irq] = false; }
  bool level[16] = {};
  int edges[16] = {};

 private:
  zv_pic_stub_c *previous_;
};

// Answers get_param_bool and get_param_string for the options a test sets; installed as SIM for its
// lifetime.
class OptionSim : public zv_simulator_interface_c {
 public:
  OptionSim() : previous_(SIM) { SIM = this; }
  ~OptionSim() { SIM = previous_; }
  void set_bool(zv_id id, bool value) {
    if (!bools_.count(id)) bools_[id] = std::make_unique<zv_param_bool_c>(id, "test flag", "", 0);
    bools_[id]->set(value);
  }
  void set_string(zv_id id, const char *value) {
    if (!strings_.count(id)) strings_[id] = std::make_unique<zv_param_string_c>(id, "test text", "", "", 512);
    strings_[id]->set(value);
  }
  zv_param_bool_c *get_param_bool(zv_id id) override { return bools_.count(id) ? bools_[id].get() : nullptr; }
  zv_param_string_c *get_param_string(zv_id id) override {
    return strings_.count(id) ? strings_[id].get() : nullptr;
  }

 private:
  zv_simulator_interface_c *previous_;
  std::map<zv_id, std::unique_ptr<zv_param_bool_c>> bools_;
  std::map<zv_id, std::unique_ptr<zv_param_string_c>> strings_;
};

// Runs the global clock forward by `ticks`, firing due timers the way the processor loop does.
inline void run_ticks(Bit64u ticks) {
  while (ticks > 0) {
    Bit64u step = zv_pc_system.countdown < ticks ? zv_pc_system.countdown : ticks;
    zv_pc_system.countdown -= Bit32u(step);
    ticks -= step;
    if (zv_pc_system.countdown == 0) zv_pc_system.countdownEvent();
  }
}

}  // namespace chipset_test
