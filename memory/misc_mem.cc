// Physical memory: allocation, ROM images, the checked read and write paths and host pointers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

zv_mem_c::zv_mem_c() : actual_vector(nullptr), vector(nullptr), len(0), megabytes(0) {
  char prefix[6];
  snprintf(prefix, sizeof(prefix), "MEM%d", 0);
  put(prefix);
  settype(20);
}

zv_mem_c::~zv_mem_c() {
  if (vector) {
    free(actual_vector);
    actual_vector = vector = nullptr;
  } else {
    ldebug("(%u)   memory not freed as it wasn't allocated!", 0u);
  }
}

void zv_mem_c::init_memory(int memsize) {
  ldebug("Init $Id: misc_mem.cc$");
  if (vector) return;
  if (memsize <= 0) {
    panic("init_memory: bad memory size %d", memsize);
    return;
  }
  alloc_vector_aligned(Bit32u(memsize), 4096);
  megabytes = Bit32u(memsize) / 1048576;
  len = Bit32u(memsize);
}

void zv_mem_c::alloc_vector_aligned(Bit32u bytes, Bit32u alignment) {
  if (actual_vector) {
    info("freeing existing memory vector");
    free(actual_vector);
    actual_vector = vector = nullptr;
  }
  Bit64u test_mask = alignment - 1;
  // Zeroed, so what a guest reads from memory it never wrote does not depend on the host's allocator.
  actual_vector = static_cast<Bit8u *>(calloc(1, size_t(bytes) + test_mask));
  if (!actual_vector) {
    panic("alloc_vector_aligned: cannot allocate %u bytes", bytes);
    return;
  }
  Bitptr p = (reinterpret_cast<Bitptr>(actual_vector) + test_mask) & ~Bitptr(test_mask);
  vector = reinterpret_cast<Bit8u *>(p);
  if (!(vector + bytes <= actual_vector + bytes + test_mask))
    panic("failed assertion \"%s\" at %s:%d\n", "vector+bytes <= actual_vector+bytes+test_mask", "misc_mem", 84);
  info("allocated memory at %p. after alignment, vector=%p", static_cast<void *>(actual_vector),
       static_cast<void *>(vector));
}

void zv_mem_c::load_ROM(const char *path, Bit32u romaddress, Bit8u type) {
  if (!path || !*path) {
    if (type == 2)
      panic("ROM: Optional BIOS image undefined.");
    else if (type == 1)
      panic("ROM: VGA BIOS image undefined.");
    else
      panic("ROM: System BIOS image undefined.");
    return;
  }
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    if (type < 2)
      panic("ROM: couldn't open ROM image file '%s'.", path);
    else
      error("ROM: couldn't open ROM image file '%s'.", path);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    if (type < 2)
      panic("ROM: couldn't stat ROM image file '%s'.", path);
    else
      error("ROM: couldn't stat ROM image file '%s'.", path);
    close(fd);
    return;
  }
  // 64-bit arithmetic: an image placed near the top of the address space must not wrap past the test.
  Bit64u size = Bit64u(st.st_size);
  if (Bit64u(romaddress) + size > Bit64u(len)) {
    panic("ROM: ROM address range > physical memsize!");
    close(fd);
    return;
  }
  Bit64u done = 0;
  while (done < size) {
    ssize_t ret = read(fd, vector + romaddress + done, size_t(size - done));
    if (ret <= 0) {
      panic("ROM: read failed on BIOS image: '%s'", path);
      break;
    }
    done += Bit64u(ret);
  }
  close(fd);
  info("rom at 0x%05x/%u ('%s')", romaddress, unsigned(size), path);
}

// The byte-by-byte forms: the end of memory, the VGA window, the ROM area and odd lengths. Kept out of
// line so the fixed-size paths below need no saved registers.
[[gnu::noinline]] static void zv_read_bytes(const zv_mem_c *m, Bit32u a, unsigned length, Bit8u *out) {
  if (Bit64u(a) + length > Bit64u(m->len)) {
    for (unsigned k = 0; k < length; k++) {
      Bit64u b = Bit64u(a) + k;
      if (b < m->len) {
        out[k] = m->vector[b];
      } else {
        out[k] = 0xFF;
      }
    }
    return;
  }
  for (unsigned k = 0; k < length; k++) {
    Bit32u b = a + k;
    out[k] = (b >= 0xA0000 && b < 0xC0000) ? zv_devices.vga->mem_read(b) : m->vector[b];
  }
}

[[gnu::noinline]] static void zv_write_bytes(zv_mem_c *m, Bit32u a, unsigned length, const Bit8u *in) {
  for (unsigned k = 0; k < length; k++) {
    Bit64u b64 = Bit64u(a) + k;
    if (b64 >= m->len) continue;
    Bit32u b = Bit32u(b64);
    if (b >= 0xA0000 && b < 0xC0000)
      zv_devices.vga->mem_write(b, in[k]);
    else if (b >= 0xC0000 && b < 0x100000)
      continue;  // ROM area
    else
      m->vector[b] = in[k];
  }
}

void zv_mem_c::readPhysicalPage(zv_cpu_c *, Bit32u addr, unsigned length, void *data) {
  Bit8u *out = static_cast<Bit8u *>(data);
  Bit32u a = addr & zv_pc_system.a20_addr_mask;
  if (plain_ram(a, length)) {
    // Fixed-size copies for the common lengths (the page walk reads four bytes per level).
    switch (length) {
      case 1: out[0] = vector[a]; return;
      case 2: memcpy(out, vector + a, 2); return;
      case 4: memcpy(out, vector + a, 4); return;
      default: break;
    }
  }
  zv_read_bytes(this, a, length, out);
}

void zv_mem_c::writePhysicalPage(zv_cpu_c *cpu, Bit32u addr, unsigned length, void *data) {
  const Bit8u *in = static_cast<const Bit8u *>(data);
  Bit32u a = addr & zv_pc_system.a20_addr_mask;
  // A write to the ROM area changes nothing, nor does one of the bytes already there, so the code
  // decoded there stays valid (the accessed bit of a descriptor in a table beside the code is written
  // back on every load, and an SS load writes it even when it is set).
  if (a < len && !(a >= 0xC0000 && a < 0x100000) &&
      !(length <= 8 && plain_ram(a, length) && memcmp(vector + a, in, length) == 0))
    zv_cpu_c::icache.decWriteStamp(cpu, a, length);
  if (plain_ram(a, length)) {
    switch (length) {
      case 1: vector[a] = in[0]; return;
      case 2: memcpy(vector + a, in, 2); return;
      case 4: memcpy(vector + a, in, 4); return;
      default: break;
    }
  }
  zv_write_bytes(this, a, length, in);
}

Bit8u *zv_mem_c::getHostMemAddr(zv_cpu_c *cpu, Bit32u a20Addr, unsigned op) {
  // Callers use the pointer for the rest of the 4 KB page: the page's view covers the whole page.
  bool writable;
  Bit8u *const view = host_page_view(a20Addr & 0xFFFFF000, &writable);
  if (!view) return nullptr;
  if (op == 0) return view + (a20Addr & 0xFFF);
  if (!writable) return nullptr;
  // The caller may write anywhere in the page.
  zv_cpu_c::icache.decWriteStamp(cpu, a20Addr & 0xFFFFF000, 4096);
  return view + (a20Addr & 0xFFF);
}

bool zv_mem_c::dbg_crc32(Bit32u (*f)(const Bit8u *buf, int len), Bit32u addr1, Bit32u addr2, Bit32u *crc) {
  *crc = 0;
  if (addr1 > addr2 || addr2 >= len) return false;
  *crc = f(vector + addr1, int(addr2 - addr1 + 1));
  return true;
}
