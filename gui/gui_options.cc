// Option access of the front end through the simulator interface's parameter table.
#include "gui/gui_options.h"

#include "framework/option_read.h"
#include "framework/param.h"

// Gives the front end access to options and dialogs by id, through either the option_read helpers
// or SIM directly. Each direct use of SIM checks it first, so without a simulator interface a
// write does nothing, a question returns -1 and a name lookup returns the caller's fallback.
bool zv_gui_opt_bool(zv_id id) { return zv_option_on(id); }

void zv_gui_opt_set_bool(zv_id id, bool value) {
  zv_param_bool_c *p = SIM ? SIM->get_param_bool(id) : nullptr;
  if (p != nullptr) p->set(value ? 1 : 0);
}

Bit64s zv_gui_opt_num(zv_id id, Bit64s fallback) { return zv_option_num(id, fallback); }

const char *zv_gui_opt_text(zv_id id, const char *fallback) { return zv_option_text(id, fallback); }

const char *zv_gui_opt_choice_name(zv_id id, const char *fallback) {
  zv_param_enum_c *p = SIM ? SIM->get_param_enum(id) : nullptr;
  // Two things can be absent here, the parameter and its selected name; both end in the fallback.
  const char *name = p != nullptr ? p->get_selected() : nullptr;
  return name != nullptr ? name : fallback;
}

int zv_gui_ask_param(zv_id id) { return SIM ? SIM->ask_param(id) : -1; }

int zv_gui_ask_filename(char *buffer, int size, const char *title, const char *initial, int flags) {
  return SIM ? SIM->ask_filename(buffer, size, title, initial, flags) : -1;
}

int zv_gui_first_cdrom_id(void) {
  zv_param_c *cdrom = SIM ? SIM->get_first_cdrom() : nullptr;
  return cdrom != nullptr ? int(cdrom->get_id()) : -1;
}

void zv_gui_runtime_config(void) {
  if (SIM) SIM->configuration_interface(nullptr, ZV_CI_RUNTIME_CONFIG);
}
