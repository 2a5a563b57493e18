// Fuzzes the configuration reader one line at a time: the input is one line (without its end), parsed
// against the full option tree.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/config.h"
#include "framework/options.h"
#include "framework/quit.h"
#include "framework/siminterface.h"
#include "fuzz/exit_trap.h"
#include "fuzz/fuzz_support.h"

namespace {

void build_option_tree() {
  zv_fuzz::quiet_logging();
  // Options such as log file names act relative to the working directory.
  if (chdir(zv_fuzz::scratch_dir().c_str()) != 0) return;
  zv_init_siminterface();
  zv_init_options();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (build_option_tree(), true);
  (void)ready;
  std::vector<char> line(data, data + size);
  line.push_back('\0');
  // A few directives end the program on bad arguments, by exit() (see exit_trap.h).
  zv_fuzz::run_trapped([&] {
    try {
      parse_line_unformatted("fuzz.rc", line.data());
    } catch (const zv_quit_exception &) {
    }
  });
  return 0;
}
