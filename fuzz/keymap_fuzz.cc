// Fuzzes the key-map file reader: the input is the whole file, loaded into a fresh map, with and
// without a converter of host key names.
#include <cstdint>
#include <cstring>

#include "framework/quit.h"
#include "fuzz/fuzz_support.h"
#include "gui/keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zv_fuzz::quiet_logging();
  static const std::string path = zv_fuzz::scratch_path("fuzz.map");
  if (!zv_fuzz::write_file(path, data, size)) return 0;
  try {
    zv_keymap_c map;
    if (size && (data[0] & 1))
      map.loadKeymap([](const char *name) -> Bit32u { return name[0] == 'k' ? 0x61 : ZV_KEY_NONE; },
                     path.c_str());
    else
      map.loadKeymap(nullptr, path.c_str());
  } catch (const zv_quit_exception &) {
  }
  return 0;
}
