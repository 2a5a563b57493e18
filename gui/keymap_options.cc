// Loading the key map named by the configuration.
#include "framework/param.h"
#include "gui/keymap.h"

namespace {
// Option ids of "Use keyboard mapping" and "Keymap filename".
constexpr zv_id kUseMappingOption = 524;
constexpr zv_id kKeymapFileOption = 525;
}  // namespace

void zv_keymap_c::loadKeymap(zv_keymap_converter_t converter) {
  if (!SIM) return;
  zv_param_bool_c *use_mapping = SIM->get_param_bool(kUseMappingOption);
  if (!use_mapping || !use_mapping->get()) return;
  zv_param_string_c *filename = SIM->get_param_string(kKeymapFileOption);
  loadKeymap(converter, filename ? filename->get_value_ptr() : "");
}
