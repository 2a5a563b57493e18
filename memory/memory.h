// The guest's physical memory: one 4096-aligned host block holding RAM and the ROM images, with the
// physical read and write paths (A20 mask, VGA window, ROM write protection, 0xFF beyond RAM) and
// direct host pointers for pages that need none of those checks.
#pragma once

#include <cstring>

#include "framework/logio.h"

class zv_cpu_c;

class zv_mem_c : public logfunctions {
 public:
  zv_mem_c();
  ~zv_mem_c();

  void init_memory(int memsize);
  void alloc_vector_aligned(Bit32u bytes, Bit32u alignment);
  void load_ROM(const char *path, Bit32u romaddress, Bit8u type);
  void readPhysicalPage(zv_cpu_c *cpu, Bit32u addr, unsigned len, void *data);
  void writePhysicalPage(zv_cpu_c *cpu, Bit32u addr, unsigned len, void *data);
  Bit8u *getHostMemAddr(zv_cpu_c *cpu, Bit32u a20Addr, unsigned op);
  // The host view of the 4 KB page at an A20-masked page address for reads, or null (the VGA window,
  // beyond RAM); *writable says whether writes may use it too (not in the ROM area). Unlike
  // getHostMemAddr it leaves the page's write stamp alone: the caller writes through the view itself.
  Bit8u *host_page_view(Bit32u a20page, bool *writable) const {
    *writable = false;
    if (Bit64u(a20page) + 0x1000 > Bit64u(len) || (a20page >= 0xA0000 && a20page < 0xC0000)) return nullptr;
    *writable = !(a20page >= 0xC0000 && a20page < 0x100000);
    return vector + a20page;
  }
  // A 4-byte read of plain memory at an A20-masked address as readPhysicalPage would do it, or false
  // when it needs the checked path (the VGA window, the end of RAM).
  bool read_plain32(Bit32u a, Bit8u out[4]) const {
    if (Bit64u(a) + 4 > Bit64u(len) || (a >= 0xA0000 - 3 && a < 0xC0000)) return false;
    memcpy(out, vector + a, 4);
    return true;
  }
  // Whether `length` bytes at an A20-masked address are plain RAM: below the memory size and outside
  // 0x80000-0xFFFFF, where the VGA window and the ROM rules apply. Such bytes are read and written
  // straight in the vector.
  bool plain_ram(Bit32u a, unsigned length) const {
    return Bit64u(a) + length <= Bit64u(len) && !(a >= 0x80000 && a < 0x100000);
  }
  Bit32u get_memory_in_k(void) const { return megabytes * 1024; }
  bool dbg_crc32(Bit32u (*f)(const Bit8u *buf, int len), Bit32u addr1, Bit32u addr2, Bit32u *crc);

  Bit8u *actual_vector;
  Bit8u *vector;
  Bit32u len;
  Bit32u megabytes;
};

extern zv_mem_c zv_mem;
