// The controller's options, read by option id through the simulator interface.
#include "devices/keyboard.h"
#include "framework/param.h"
#include "framework/siminterface.h"

Bit64s zv_keyb_option(int id, Bit64s fallback) {
  if (!SIM) return fallback;
  zv_param_num_c *param = SIM->get_param_num(id);
  return param ? Bit64s(param->get()) : fallback;
}
