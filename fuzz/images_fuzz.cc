// Fuzzes opening and reading every disk-image format. The first input byte chooses the format and a
// few access parameters; the rest is the file the image opens (for the concatenated format, split
// in two parts). The image is opened, read and sought a little, and closed.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/images/concat_image.h"
#include "devices/images/flat_image.h"
#include "devices/images/growing_image.h"
#include "devices/images/sparse_image.h"
#include "devices/images/undoable_image.h"
#include "devices/images/vmware3_image.h"
#include "devices/images/volatile_image.h"
#include "framework/quit.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr Bit64u disk_size = 4 * 1024 * 1024;

void exercise(device_image_t &image, const char *path, Bit8u knobs, const uint8_t *data, size_t size) {
  image.cylinders = 8, image.heads = 16, image.sectors = 63;  // a 4 MB disk, as the controller sets it
  if (image.open(path) < 0) return;
  Bit8u sector[512];
  // Sectors at the start, at places the input names, and near the end of the disk.
  Bit32s positions[4] = {0, 512, 0, Bit32s(disk_size - 512)};
  if (size >= 4) positions[2] = Bit32s((Bit32u(data[0]) | Bit32u(data[1]) << 8 | Bit32u(data[2]) << 16) * 512u % disk_size);
  for (Bit32s position : positions) {
    if (image.lseek(position, SEEK_SET) < 0) continue;
    image.read(sector, sizeof sector);
  }
  if (knobs & 0x10) {  // a write and a read back, for the formats that keep a journal
    std::memset(sector, 0xA5, sizeof sector);
    if (image.lseek(positions[2], SEEK_SET) >= 0) image.write(sector, sizeof sector);
    if (image.lseek(positions[2], SEEK_SET) >= 0) image.read(sector, sizeof sector);
  }
  image.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zv_fuzz::quiet_logging();
  if (size < 1) return 0;
  Bit8u knobs = data[0];
  data++, size--;
  static const std::string dir = zv_fuzz::scratch_dir();
  const std::string main_path = dir + "/image0";
  // Leftovers of the previous run (journals, second parts) must not leak into this one.
  for (const char *name : {"image0", "image1", "base.img", "journal.log"}) unlink((dir + "/" + name).c_str());
  try {
    switch (knobs % 7) {
      case 0: {
        zv_fuzz::write_file(main_path, data, size);
        default_image_t image;
        exercise(image, main_path.c_str(), knobs, data, size);
        break;
      }
      case 1: {
        size_t split = size ? (size_t(knobs) * 37) % (size + 1) : 0;
        zv_fuzz::write_file(main_path, data, split);
        zv_fuzz::write_file(dir + "/image1", data + split, size - split);
        concat_image_t image;
        exercise(image, main_path.c_str(), knobs, data, size);
        break;
      }
      case 2: {
        zv_fuzz::write_file(main_path, data, size);
        sparse_image_t image;
        exercise(image, main_path.c_str(), knobs, data, size);
        break;
      }
      case 3: {
        zv_fuzz::write_file(main_path, data, size);
        growing_image_t image(disk_size);
        exercise(image, main_path.c_str(), knobs, data, size);
        break;
      }
      case 4: {  // the input is the journal over a flat base of the disk's size
        std::string base = dir + "/base.img", journal = dir + "/journal.log";
        if (truncate(base.c_str(), 0) != 0) zv_fuzz::write_file(base, nullptr, 0);
        if (truncate(base.c_str(), off_t(disk_size)) != 0) return 0;
        zv_fuzz::write_file(journal, data, size);
        undoable_image_t image(disk_size, journal.c_str());
        exercise(image, base.c_str(), knobs, data, size);
        break;
      }
      case 5: {  // the input is the read-only base under a fresh journal
        zv_fuzz::write_file(main_path, data, size);
        volatile_image_t image(disk_size, (dir + "/journal.log").c_str());
        exercise(image, main_path.c_str(), knobs, data, size);
        break;
      }
      case 6: {
        zv_fuzz::write_file(main_path, data, size);
        vmware3_image_t image;
        exercise(image, main_path.c_str(), knobs, data, size);
        break;
      }
    }
  } catch (const zv_quit_exception &) {
  }
  return 0;
}
