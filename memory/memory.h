// The guest's physical memory: one 4096-aligned host block holding RAM and the ROM images, with the
// physical read and write paths (A20 mask, VGA window, ROM write protection, 0xFF beyond RAM) and
// direct host pointers for pages that need none of those checks.
#pragma once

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
