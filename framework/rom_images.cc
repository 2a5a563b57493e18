// Checks and loads the ROM images of start-up.
#include "framework/rom_images.h"

#include <sys/stat.h>

#include "framework/logio.h"
#include "framework/options.h"
#include "memory/memory.h"

namespace {

const Bit64u kRomAreaStart = 0xC0000;
const Bit64u kRomAreaEnd = 0x100000;  // the first address behind it
const Bit64u kOptionRomStep = 0x800;  // the BIOS looks for option ROMs every 2 KB
const Bit64u kResetVector = 0xFFFF0;
const Bit32u kVgaBiosAddress = 0xC0000;

enum { kSystemBios = 0, kVgaBios = 1, kOptionRom = 2 };  // load_ROM's image types

struct rom_image_t {
  const char *path;
  Bit32u address;
  Bit8u type;
  Bit64u size;  // 0 while unknown (a file that cannot be looked at: load_ROM reports it)
};

const char *kind_name(Bit8u type) {
  return type == kSystemBios ? "System BIOS" : type == kVgaBios ? "VGA BIOS" : "Optional BIOS";
}

// Whether the image may be loaded beside the n images accepted before it; panics when not.
bool rom_fits(const rom_image_t &r, const rom_image_t *accepted, int n) {
  const char *kind = kind_name(r.type);
  if (r.size == 0) {
    genlog->panic("ROM: %s image '%s' is empty", kind, r.path);
    return false;
  }
  const Bit64u start = r.address, end = start + r.size;
  if (start < kRomAreaStart || end > kRomAreaEnd) {
    genlog->panic("ROM: %s image '%s' (%llu bytes at 0x%05x) does not fit in the ROM area 0xc0000-0xfffff", kind,
                  r.path, static_cast<unsigned long long>(r.size), r.address);
    return false;
  }
  if (r.type == kOptionRom && start % kOptionRomStep != 0) {
    genlog->panic("ROM: %s image '%s' at 0x%05x is not on a 2 KB boundary (a multiple of 0x800)", kind, r.path,
                  r.address);
    return false;
  }
  if (r.type == kSystemBios && (start > kResetVector || end <= kResetVector)) {
    genlog->panic("ROM: %s image '%s' (%llu bytes at 0x%05x) does not hold the reset vector at 0xFFFF0", kind,
                  r.path, static_cast<unsigned long long>(r.size), r.address);
    return false;
  }
  for (int k = 0; k < n; k++) {
    const rom_image_t &o = accepted[k];
    const Bit64u o_start = o.address, o_end = o_start + o.size;
    if (start < o_end && o_start < end) {
      genlog->panic("ROM: %s image '%s' (0x%05x-0x%05llx) overlaps the %s image '%s' (0x%05x-0x%05llx)", kind,
                    r.path, r.address, static_cast<unsigned long long>(end - 1), kind_name(o.type), o.path,
                    o.address, static_cast<unsigned long long>(o_end - 1));
      return false;
    }
  }
  return true;
}

}  // namespace

int zv_load_rom_images(void) {
  const int kImages = 2 + ZV_N_OPTROM_IMAGES;
  rom_image_t image[kImages];
  image[0] = {zv_options.rom.Opath->get_value_ptr(), Bit32u(zv_options.rom.Oaddress->get()), kSystemBios, 0};
  image[1] = {zv_options.vgarom.Opath->get_value_ptr(), kVgaBiosAddress, kVgaBios, 0};
  for (int i = 0; i < ZV_N_OPTROM_IMAGES; i++)
    image[2 + i] = {zv_options.optrom[i].Opath->get_value_ptr(), Bit32u(zv_options.optrom[i].Oaddress->get()),
                    kOptionRom, 0};

  // Checked in order of importance; an undefined or unreadable image is left to load_ROM's messages.
  bool load[kImages] = {};
  rom_image_t accepted[kImages];
  int n_accepted = 0;
  int result = 0;
  for (int k = 0; k < kImages; k++) {
    rom_image_t &r = image[k];
    struct stat st;
    if (!r.path[0] || ::stat(r.path, &st) != 0 || !S_ISREG(st.st_mode)) {
      load[k] = r.path[0] || r.type != kOptionRom;
      continue;
    }
    r.size = Bit64u(st.st_size);
    load[k] = rom_fits(r, accepted, n_accepted);
    if (load[k])
      accepted[n_accepted++] = r;
    else if (r.type != kOptionRom)
      result = -1;
  }
  if (result < 0) return result;

  // The option ROMs first, then the system BIOS and the VGA BIOS.
  for (int k = 2; k < kImages; k++)
    if (load[k]) zv_mem.load_ROM(image[k].path, image[k].address, image[k].type);
  for (int k = 0; k < 2; k++)
    if (load[k]) zv_mem.load_ROM(image[k].path, image[k].address, image[k].type);
  return 0;
}
