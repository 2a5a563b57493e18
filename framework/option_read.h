// Reads of an option by its id through the simulator interface. Without an interface (tests run
// without one) each gives its fallback; a missing option is the interface's lookup to report.
#pragma once

#include "framework/param.h"
#include "framework/siminterface.h"

inline bool zv_option_on(zv_id id) {
  zv_param_bool_c *p = SIM ? SIM->get_param_bool(id) : nullptr;
  return p && p->get() != 0;
}

inline Bit64s zv_option_num(zv_id id, Bit64s fallback) {
  zv_param_num_c *p = SIM ? SIM->get_param_num(id) : nullptr;
  return p ? Bit64s(p->get()) : fallback;
}

// The option's text (its value pointer as it stands), or fallback when there is no such option.
inline const char *zv_option_text(zv_id id, const char *fallback) {
  zv_param_string_c *p = SIM ? SIM->get_param_string(id) : nullptr;
  return p ? p->get_value_ptr() : fallback;
}
