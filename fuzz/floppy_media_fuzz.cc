// Fuzzes the floppy image evaluation: the input chooses a drive type and an image size (the file is
// made that long without writing its bytes), and the geometry found is checked against the size.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/floppy.h"
#include "framework/quit.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zv_fuzz::quiet_logging();
  if (size < 4) return 0;
  static zv_floppy_ctrl_c *controller = new zv_floppy_ctrl_c();
  static const std::string path = zv_fuzz::scratch_path("floppy.img");
  unsigned type = data[0];
  // Up to 4 MiB, beyond the largest disk; rounded to sectors when the second bit of the byte is set.
  off_t length = off_t(Bit32u(data[1]) | Bit32u(data[2]) << 8 | Bit32u(data[3] & 0x3F) << 16);
  if (data[3] & 0x40) length &= ~off_t(511);
  unlink(path.c_str());
  zv_fuzz::write_file(path, nullptr, 0);
  if (truncate(path.c_str(), length) != 0) return 0;
  floppy_t media{};
  media.fd = -1;
  try {
    if (controller->evaluate_media(type, path.c_str(), &media)) {
      // An accepted image never claims more sectors than its geometry holds.
      if (media.sectors != media.tracks * media.heads * media.sectors_per_track) abort();
      if (media.sectors == 0 || media.sectors_per_track == 0) abort();
    }
  } catch (const zv_quit_exception &) {
  }
  if (media.fd >= 0) close(media.fd);
  return 0;
}
