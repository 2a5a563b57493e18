// The simulator interface: the one object through which the configuration side (configuration
// interface, option handlers, the device hub's periodic timer) talks to the simulator.
#pragma once

#include "framework/zelva.h"

class zv_param_c;
class zv_param_num_c;
class zv_param_bool_c;
class zv_param_enum_c;
class zv_param_string_c;

typedef int zv_id;

#define ZV_EVT_ASK_PARAM 2002
#define ZV_EVT_TICK 2003
#define ZV_EVT_LOG_ASK 2004
#define ZV_EVT_REFRESH 2014

struct ZvEvent {
  Bit32u type;
  Bit32s retcode;
  zv_param_c *param;
  Bit8u level;
  const char *prefix;
  const char *msg;
};

enum ci_command_t { ZV_CI_START = 0, ZV_CI_RUNTIME_CONFIG = 1 };
enum disp_mode_t { ZV_DISP_MODE_CONFIG = 100, ZV_DISP_MODE_SIM = 101 };

class zv_simulator_interface_c {
 public:
  virtual int get_init_done() { return -1; }
  virtual int set_init_done(int) { return -1; }
  virtual zv_param_c *get_param(zv_id) { return nullptr; }
  virtual zv_param_num_c *get_param_num(zv_id) { return nullptr; }
  virtual zv_param_string_c *get_param_string(zv_id) { return nullptr; }
  virtual zv_param_bool_c *get_param_bool(zv_id) { return nullptr; }
  virtual zv_param_enum_c *get_param_enum(zv_id) { return nullptr; }
  virtual void quit_sim(int) {}
  virtual int log_msg(const char *, int, const char *) { return -1; }
  virtual int periodic() { return 0; }
  virtual void set_display_mode(disp_mode_t) {}
  virtual void refresh_vga() {}
  virtual void handle_events() {}
};

extern zv_simulator_interface_c *SIM;
