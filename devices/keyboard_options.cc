// The controller's options, read by option id through the simulator interface.
#include "devices/keyboard.h"
#include "framework/option_read.h"

Bit64s zv_keyb_option(int id, Bit64s fallback) {
  return zv_option_num(zv_id(id), fallback);
}
