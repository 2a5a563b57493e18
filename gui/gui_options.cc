// Option access of the front end through the simulator interface's parameter table.
#include "gui/gui_options.h"

#include "framework/param.h"

bool zv_gui_opt_bool(zv_id id) {
  zv_param_bool_c *p = SIM ? SIM->get_param_bool(id) : nullptr;
  return p != nullptr && p->get() != 0;
}

void zv_gui_opt_set_bool(zv_id id, bool value) {
  zv_param_bool_c *p = SIM ? SIM->get_param_bool(id) : nullptr;
  if (p != nullptr) p->set(value ? 1 : 0);
}

Bit64s zv_gui_opt_num(zv_id id, Bit64s fallback) {
  zv_param_num_c *p = SIM ? SIM->get_param_num(id) : nullptr;
  return p != nullptr ? p->get() : fallback;
}

const char *zv_gui_opt_text(zv_id, const char *fallback) { return fallback; }

const char *zv_gui_opt_choice_name(zv_id, const char *fallback) { return fallback; }

int zv_gui_ask_param(zv_id) { return -1; }

int zv_gui_ask_filename(char *, int, const char *, const char *, int) { return -1; }

int zv_gui_first_cdrom_id(void) { return -1; }

void zv_gui_runtime_config(void) {}
