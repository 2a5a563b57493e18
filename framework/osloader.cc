// The 32-bit OS loader: I/O log replay, image loading, the Linux boot parameter page and the two ways
// of starting a loaded kernel.
#include "framework/osloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "framework/logio.h"
#include "framework/options.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"
#include "framework/startup.h"
#include "gui/gui.h"
#include "memory/memory.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// Selectors of the loader's descriptor table in the boot parameter page.
constexpr Bit16u kFlatCode = 0x10;
constexpr Bit16u kFlatData = 0x18;

void put16(Bit8u *p, Bit16u v) {
  p[0] = Bit8u(v);
  p[1] = Bit8u(v >> 8);
}

void put32(Bit8u *p, Bit32u v) {
  for (int k = 0; k < 4; k++) p[k] = Bit8u(v >> (8 * k));
}

// A 4 GB, 4 KB-granular, 32-bit, present, DPL 0 segment descriptor of the given type byte.
void put_flat_descriptor(Bit8u *p, Bit8u access) {
  put32(p, 0x0000FFFF);
  put32(p + 4, 0x00CF0000 | (Bit32u(access) << 8));
}

void set_flat_cache(zv_segment_reg_t &seg) {
  zv_descriptor_t &c = seg.cache;
  c.u.segment.base = 0;
  c.u.segment.limit = 0xFFFFF;
  c.u.segment.limit_scaled = 0xFFFFFFFF;
  c.u.segment.g = 1;
  c.u.segment.d_b = 1;
}

// Ends the run with exit code 1 after an image error. The front end's user-interface thread is
// stopped first: the process must not end while that thread still uses the state being torn down.
void image_error_quit(void) {
  if (zv_gui) zv_gui->exit();
  SIM->quit_sim(1);
}

}  // namespace

void zv_replay_io_log(const char *path) {
  // The file stays open until the process ends.
  FILE *fp = std::fopen(path, "r");
  if (!fp) {
    genlog->panic("could not open IO init file.");
    return;
  }
  do {
    unsigned len = 0, op = 0, port = 0, val = 0;
    if (std::fscanf(fp, "%u %u %x %x\n", &len, &op, &port, &val) != 4) {
      // A line that does not parse ends the replay: retrying it could never get further.
      genlog->panic("could not open IO init file.");
      return;
    }
    if (op == 0)
      zv_devices.inp(Bit16u(port), len);
    else if (op == 1)
      zv_devices.outp(Bit16u(port), val, len);
    else
      genlog->panic("bad IO op in init filen");
  } while (!std::feof(fp));
}

void zv_load32bitOSimagehack(void) {
  zv_load32bitOSImage_t &ld = zv_options.load32bitOSImage;
  zv_replay_io_log(ld.Oiolog->get_value_ptr());
  switch (ld.OwhichOS->get()) {
    case Load32bitOSLinux:
      zv_load_linux_hack();
      break;
    case Load32bitOSNullKernel:
      zv_load_null_kernel_hack();
      break;
    default:
      genlog->panic("load32bitOSImage: OS not recognized");
  }
}

Bit32u zv_load_kernel_image(const char *path, Bit32u paddr, Bit32u room_end, const char *room_what) {
  int fd = ::open(path, O_RDONLY | O_BINARY);
  if (fd < 0) {
    genlog->info("load_kernel_image: couldn't open image file '%s'.", path);
    image_error_quit();
    return 0;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    genlog->info("load_kernel_image: couldn't stat image file '%s'.", path);
    image_error_quit();
    return 0;
  }
  // Computed in 64 bits: an address near 4 GB plus a size must not wrap below the RAM size.
  const unsigned long long size = (unsigned long long)st.st_size;
  if (size == 0 || st.st_size < 0) {
    ::close(fd);
    genlog->info("load_kernel_image: '%s' is empty", path);
    image_error_quit();
    return 0;
  }
  const unsigned long long end = (unsigned long long)paddr + size;
  if (end > zv_mem.len) {
    ::close(fd);
    genlog->info("load_kernel_image: address range > physical memsize! ('%s': %llu bytes at %08x, RAM ends at %08x)",
                 path, size, paddr, unsigned(zv_mem.len));
    image_error_quit();
    return 0;
  }
  if (room_end != 0 && end > room_end) {
    ::close(fd);
    genlog->info("load_kernel_image: '%s' (%llu bytes at %08x) reaches past %08x, where the %s is loaded", path, size,
                 paddr, room_end, room_what ? room_what : "next image");
    image_error_quit();
    return 0;
  }
  Bit8u *dst = zv_mem.vector + paddr;
  unsigned long long done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, dst + done, size_t(size - done));
    if (got <= 0) {
      ::close(fd);
      genlog->info("load_kernel_image: read failed on image");
      image_error_quit();
      return 0;
    }
    done += (unsigned long long)got;
  }
  ::close(fd);
  genlog->info("#(%u) load_kernel_image: '%s', size=%u read into memory at %08x", 0u, path, unsigned(size),
               paddr);
  return Bit32u((size + 0xFFF) & ~0xFFFull);
}

void zv_load_linux_setup_params(Bit32u initrd_addr, Bit32u initrd_size) {
  Bit8u *page = zv_mem.vector + ZV_BOOT_PARAMS_ADDR;
  std::memset(page, 0, 4096);
  // Video: 80x25 colour text on a VGA, cursor at the top left, 16-line characters.
  page[0x006] = 3;
  page[0x007] = 80;
  put16(page + 0x00A, 3);
  page[0x00E] = 25;
  page[0x00F] = 1;
  put16(page + 0x010, 16);
  put32(page + 0x1E0, zv_mem.megabytes * 1024 - 1024);  // KB above the first megabyte
  put16(page + 0x1F2, 0);       // root file system writable
  put16(page + 0x1FC, 0x0100);  // root device: the RAM disk
  put16(page + 0x1FE, 0xAA55);
  put32(page + 0x210, 1);       // loader type
  put32(page + 0x218, initrd_addr);
  put32(page + 0x21C, initrd_size);
  // Descriptor table at offset 0x400: entry 2 flat code, entry 3 flat data.
  put_flat_descriptor(page + 0x400 + kFlatCode, 0x9A);
  put_flat_descriptor(page + 0x400 + kFlatData, 0x92);
}

void zv_load_linux_hack(void) {
  zv_load32bitOSImage_t &ld = zv_options.load32bitOSImage;
  // The RAM disk's place ends the room of the kernel.
  const bool with_initrd = ld.Oinitrd->get_value_ptr()[0] != '\0';
  zv_load_kernel_image(ld.Opath->get_value_ptr(), ZV_KERNEL_LOAD_ADDR, with_initrd ? ZV_INITRD_LOAD_ADDR : 0,
                       "initial RAM disk");
  Bit32u initrd_addr = 0, initrd_size = 0;
  if (with_initrd) {
    initrd_size = zv_load_kernel_image(ld.Oinitrd->get_value_ptr(), ZV_INITRD_LOAD_ADDR);
    initrd_addr = ZV_INITRD_LOAD_ADDR;
  }
  zv_load_linux_setup_params(initrd_addr, initrd_size);
  zv_pc_system.set_enable_a20(1);

  // Both interrupt controllers: vector bases 0x20 and 0x28, cascade on IRQ 2, all lines masked but
  // the cascade.
  static const Bit8u pic_init[][2] = {{0x20, 0x11}, {0xA0, 0x11}, {0x21, 0x20}, {0xA1, 0x28}, {0x21, 0x04},
                                      {0xA1, 0x02}, {0x21, 0x01}, {0xA1, 0x01}, {0x21, 0xFF}, {0xA1, 0xFB}};
  for (const auto &w : pic_init) zv_devices.outp(w[0], w[1], 1);

  zv_cpu_c::eflags &= ~Bit32u(ZV_EFLAGS_IF);
  zv_devices.outp(0x70, 0x80, 1);  // CMOS index with NMI disabled
  zv_cpu_c::SetCR0(zv_cpu_c::cr0.val32 | 1);
  zv_cpu_c::gen_reg[ZV_32BIT_REG_ESI].erx = ZV_BOOT_PARAMS_ADDR;
  zv_cpu_c::gdtr.base = ZV_BOOT_PARAMS_ADDR + 0x400;
  zv_cpu_c::gdtr.limit = 0x400;
  // The boot protocol hands over with flat data segments, so that the kernel can reach all of memory
  // before it loads its own.
  for (unsigned s : {ZV_SEG_REG_DS, ZV_SEG_REG_ES, ZV_SEG_REG_FS, ZV_SEG_REG_GS, ZV_SEG_REG_SS})
    zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[s], kFlatData);
  zv_cpu_c::jump_protected(nullptr, kFlatCode, ZV_KERNEL_LOAD_ADDR);
  zv_cpu_c::prev_eip = zv_cpu_c::eip;
}

void zv_load_null_kernel_hack(void) {
  zv_load_kernel_image(zv_options.load32bitOSImage.Opath->get_value_ptr(), ZV_KERNEL_LOAD_ADDR);
  // Protected mode proper: the CR0 image and the mode flags follow the PE bit.
  zv_cpu_c::SetCR0(zv_cpu_c::cr0.val32 | 1);
  zv_cpu_c::prev_eip = zv_cpu_c::eip = ZV_KERNEL_LOAD_ADDR;
  set_flat_cache(zv_cpu_c::sregs[ZV_SEG_REG_CS]);
  set_flat_cache(zv_cpu_c::sregs[ZV_SEG_REG_DS]);
  zv_cpu_c::invalidate_prefetch_q();
}
