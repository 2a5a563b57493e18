// Placeholder physical memory until the processor core lands.
#include "memory/memory.h"

#include <cstring>

zv_mem_c::zv_mem_c() : len(0) { put("MEM0"); }
void zv_mem_c::readPhysicalPage(zv_cpu_c *, Bit32u, unsigned n, void *data) { memset(data, 0xFF, n); }
void zv_mem_c::writePhysicalPage(zv_cpu_c *, Bit32u, unsigned, void *) {}
