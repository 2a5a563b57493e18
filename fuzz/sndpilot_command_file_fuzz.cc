// Fuzzes sndpilot's command-file reader: the input is a command file, run against a card that passes
// the presence check and acknowledges every command. The program ends its errors by exit(), which
// returns here (see exit_trap.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/exit_trap.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos/dos_ports.h"
#include "sndpilot/commands.h"
#include "sndpilot/state.h"

namespace {

// Answers the presence check, then acknowledges; a read right after a read ends an info string.
class acking_card : public zv_dos::port_peer {
 public:
  uint8_t read_port(uint16_t) override {
    uint8_t value = reads_ == 0 ? 0xFE : reads_ == 1 ? 0x55 : last_was_read_ ? 0xFF : 0xFE;
    reads_++;
    last_was_read_ = true;
    return value;
  }
  void write_port(uint16_t, uint8_t) override { last_was_read_ = false; }
  void restart() { reads_ = 0, last_was_read_ = false; }

 private:
  unsigned reads_ = 0;
  bool last_was_read_ = false;
};

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static acking_card card;
  static const std::string path = [] {
    zv_dos::set_port_peer(&card);
    // "f -" reads standard input; here it is empty. Nested names are looked up in the scratch folder.
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    std::freopen("/dev/null", "w", stdout);
    if (chdir(zv_fuzz::scratch_dir().c_str()) != 0) return std::string("fuzz.cmd");
    return zv_fuzz::scratch_path("fuzz.cmd");
  }();
  if (!zv_fuzz::write_file(path, data, size)) return 0;
  card.restart();
  emulator_checked = 0;
  command_file_depth = 0;
  verbose_level = 0;
  location_suffix[0] = '\0';
  zv_fuzz::run_trapped([&] { run_command_file(path.c_str()); });
  std::clearerr(stdin);
  return 0;
}
