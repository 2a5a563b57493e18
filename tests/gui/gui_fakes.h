// Stand-ins for the devices and the simulator interface that the front end talks to.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "framework/param.h"
#include "framework/quit.h"
#include "framework/siminterface.h"

namespace guitest {

// Records what the front end feeds into the keyboard device.
class RecordingKeyboard : public zv_keyb_stub_c {
 public:
  struct Motion {
    int dx, dy;
    unsigned buttons;
  };
  void gen_scancode(Bit32u key) override { keys.push_back(key); }
  // Takes keys until it holds `room` of them (all when negative).
  bool ready_for_key(void) override { return room < 0 || keys.size() < size_t(room); }
  int room = -1;
  void mouse_motion(int dx, int dy, unsigned buttons) override { motions.push_back({dx, dy, buttons}); }
  void mouse_enabled_changed(bool value) override { enabled_changes.push_back(value); }
  void paste_bytes(Bit8u *bytes, Bit32s n) override {
    pasted.assign(reinterpret_cast<char *>(bytes), size_t(n));
    delete[] bytes;
  }
  std::vector<Bit32u> keys;
  std::vector<Motion> motions;
  std::vector<bool> enabled_changes;
  std::string pasted;
};

// A VGA adapter whose text snapshot the test writes.
class FakeVga : public zv_vga_stub_c {
 public:
  FakeVga() { memset(snapshot, 0, sizeof(snapshot)); }
  void get_text_snapshot(Bit8u **text, unsigned *r, unsigned *c) override {
    *r = rows;
    *c = cols;
    if (rows != 0) *text = snapshot;
  }
  void redraw_area(unsigned, unsigned, unsigned, unsigned) override { redraws++; }
  Bit8u get_actl_palette_idx(Bit8u index) override { return index; }
  // Writes a row of characters (attribute 0x07) at the row's place in the snapshot.
  void put_row(unsigned row, const std::string &text) {
    for (unsigned i = 0; i < text.size() && i < cols; i++) {
      snapshot[(row * cols + i) * 2] = Bit8u(text[i]);
      snapshot[(row * cols + i) * 2 + 1] = 0x07;
    }
  }
  void blank(void) {
    for (unsigned i = 0; i < rows * cols; i++) {
      snapshot[i * 2] = ' ';
      snapshot[i * 2 + 1] = 0x07;
    }
  }
  Bit8u snapshot[32768];
  unsigned rows = 25, cols = 80;
  int redraws = 0;
};

// Options by id, and a quit that leaves through the quit exception.
class FakeSim : public zv_simulator_interface_c {
 public:
  FakeSim() : previous_(SIM) { SIM = this; }
  ~FakeSim() {
    SIM = previous_;
    for (auto &e : bools_) delete e.second;
    for (auto &e : strings_) delete e.second;
  }
  void set_bool(zv_id id, bool value) {
    if (!bools_.count(id)) bools_[id] = new zv_param_bool_c(ZVP_NULL, "test option", "", value);
    bools_[id]->set(value);
  }
  void set_string(zv_id id, const char *value) {
    if (!strings_.count(id)) strings_[id] = new zv_param_string_c(ZVP_NULL, "test text", "", "", 64);
    strings_[id]->set(value);
  }
  bool get_bool(zv_id id) { return bools_.count(id) && bools_[id]->get() != 0; }
  zv_param_bool_c *get_param_bool(zv_id id) override { return bools_.count(id) ? bools_[id] : nullptr; }
  zv_param_num_c *get_param_num(zv_id id) override { return bools_.count(id) ? bools_[id] : nullptr; }
  zv_param_string_c *get_param_string(zv_id id) override {
    return strings_.count(id) ? strings_[id] : nullptr;
  }
  void quit_sim(int code) override { throw zv_quit_exception{code}; }

 private:
  zv_simulator_interface_c *previous_;
  std::map<zv_id, zv_param_bool_c *> bools_;
  std::map<zv_id, zv_param_string_c *> strings_;
};

// Puts the stand-in devices behind the hub's interface pointers for the lifetime of the object.
class ScopedDevices {
 public:
  ScopedDevices() : keyboard_(zv_devices.keyboard), vga_(zv_devices.vga) {
    zv_devices.keyboard = &keyboard;
    zv_devices.vga = &vga;
  }
  ~ScopedDevices() {
    zv_devices.keyboard = keyboard_;
    zv_devices.vga = vga_;
  }
  RecordingKeyboard keyboard;
  FakeVga vga;

 private:
  zv_keyb_stub_c *keyboard_;
  zv_vga_stub_c *vga_;
};

}  // namespace guitest
