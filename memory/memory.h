// Physical memory. This header starts with what the devices call; the processor core grows it.
#pragma once

#include "framework/logio.h"

class zv_cpu_c;

class zv_mem_c : public logfunctions {
 public:
  zv_mem_c();
  Bit32u get_memory_in_k(void) const { return Bit32u(len / 1024); }
  void readPhysicalPage(zv_cpu_c *cpu, Bit32u addr, unsigned len, void *data);
  void writePhysicalPage(zv_cpu_c *cpu, Bit32u addr, unsigned len, void *data);

  size_t len;
};

extern zv_mem_c zv_mem;
