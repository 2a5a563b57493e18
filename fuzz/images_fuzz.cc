// Fuzzes opening, reading and writing every disk-image format on disks of every size the formats
// allow. The first input byte chooses the format and a few access parameters, the next four the
// geometry the controller sets (cylinders as a 16-bit number, heads, sectors per track: up to 2 TiB);
// the rest is the file the image opens (for the concatenated format, split in two parts). The image
// is opened, read and written at its start, at a place the input names and at the disk's end, and
// closed.
#include <unistd.h>

#include <algorithm>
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

struct geometry {
  Bit32u cylinders, heads, sectors;
  Bit64u bytes() const { return Bit64u(cylinders) * heads * sectors * 512; }
};

void exercise(device_image_t &image, const char *path, Bit8u knobs, geometry g, const uint8_t *data, size_t size) {
  image.cylinders = g.cylinders, image.heads = g.heads, image.sectors = g.sectors;
  if (image.open(path) < 0) return;
  // The geometry after opening: a copy-on-write image takes its own from its header.
  Bit64u sectors = std::max<Bit64u>(1, Bit64u(image.cylinders) * image.heads * image.sectors);
  Bit8u sector[512];
  // Sectors at the start, at a place the input names, and at the end of the disk.
  Bit64u named = 0;
  for (size_t i = 0; i < 5 && i < size; i++) named |= Bit64u(data[i]) << (8 * i);
  const Bit64s positions[4] = {0, 512, Bit64s(named % sectors * 512), Bit64s((sectors - 1) * 512)};
  for (Bit64s position : positions) {
    if (image.lseek(position, SEEK_SET) < 0) continue;
    image.read(sector, sizeof sector);
  }
  if (knobs & 0x10) {  // a write and a read back at the named place and at the end
    std::memset(sector, 0xA5, sizeof sector);
    for (Bit64s position : {positions[2], positions[3]}) {
      if (image.lseek(position, SEEK_SET) >= 0) image.write(sector, sizeof sector);
      if (image.lseek(position, SEEK_SET) >= 0) image.read(sector, sizeof sector);
    }
  }
  image.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zv_fuzz::quiet_logging();
  if (size < 5) return 0;
  Bit8u knobs = data[0];
  const geometry g = {std::max<Bit32u>(1, Bit32u(data[1]) | Bit32u(data[2]) << 8), std::max<Bit32u>(1, data[3]),
                      std::max<Bit32u>(1, data[4])};
  const Bit64u disk_size = g.bytes();
  data += 5, size -= 5;
  static const std::string dir = zv_fuzz::scratch_dir();
  const std::string main_path = dir + "/image0";
  // Leftovers of the previous run (journals, second parts) must not leak into this one.
  for (const char *name : {"image0", "image1", "base.img", "journal.log"}) unlink((dir + "/" + name).c_str());
  try {
    switch (knobs % 7) {
      case 0: {
        zv_fuzz::write_file(main_path, data, size);
        default_image_t image;
        exercise(image, main_path.c_str(), knobs, g, data, size);
        break;
      }
      case 1: {
        size_t split = size ? (size_t(knobs) * 37) % (size + 1) : 0;
        zv_fuzz::write_file(main_path, data, split);
        zv_fuzz::write_file(dir + "/image1", data + split, size - split);
        concat_image_t image;
        exercise(image, main_path.c_str(), knobs, g, data, size);
        break;
      }
      case 2: {
        zv_fuzz::write_file(main_path, data, size);
        sparse_image_t image;
        exercise(image, main_path.c_str(), knobs, g, data, size);
        break;
      }
      case 3: {
        zv_fuzz::write_file(main_path, data, size);
        growing_image_t image(disk_size);
        exercise(image, main_path.c_str(), knobs, g, data, size);
        break;
      }
      case 4: {  // the input is the journal over a flat base of the disk's size
        std::string base = dir + "/base.img", journal = dir + "/journal.log";
        if (truncate(base.c_str(), 0) != 0) zv_fuzz::write_file(base, nullptr, 0);
        if (truncate(base.c_str(), off_t(disk_size)) != 0) return 0;
        zv_fuzz::write_file(journal, data, size);
        undoable_image_t image(disk_size, journal.c_str());
        exercise(image, base.c_str(), knobs, g, data, size);
        break;
      }
      case 5: {  // the input is the read-only base under a fresh journal
        zv_fuzz::write_file(main_path, data, size);
        volatile_image_t image(disk_size, (dir + "/journal.log").c_str());
        exercise(image, main_path.c_str(), knobs, g, data, size);
        break;
      }
      case 6: {
        zv_fuzz::write_file(main_path, data, size);
        vmware3_image_t image;
        exercise(image, main_path.c_str(), knobs, g, data, size);
        break;
      }
    }
  } catch (const zv_quit_exception &) {
  }
  return 0;
}
