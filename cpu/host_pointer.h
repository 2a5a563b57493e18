// Host pointers into guest RAM for the block paths of the string and port-input instructions, which
// do many iterations within one guest page in one call.
#pragma once

#include "cpu/insn_util.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

namespace zvi {

// Host pointer for the byte at seg:offset, or null when physical memory refuses a direct pointer.
// `write` also asks for write intent in the page walk. *room is the number of bytes from it to the
// page's end in the direction of the string. With `code`, also says whether the page holds decoded
// instructions.
inline Bit8u *host_byte(unsigned s, Bit32u offset, bool write, Bit32u *room, bool *code = nullptr) {
  Bit32u laddr = zv_cpu_c::sregs[s].cache.u.segment.base + offset;
  Bit32u paddr = zv_cpu_c::cr0.pg ? zv_cpu_c::dtranslate_linear(laddr, cpl() == 3, write ? 1 : 0) : laddr;
  paddr &= zv_pc_system.a20_addr_mask;
  Bit8u *p = zv_mem.getHostMemAddr(&zv_cpu, paddr & 0xFFFFF000u, write ? 1 : 0);
  if (!p) return nullptr;
  Bit32u in_page = paddr & 0xFFF;
  *room = (zv_cpu_c::eflags & F_DF) ? in_page + 1 : 0x1000 - in_page;
  if (code) {
    const Bit32u page = paddr >> 12;
    *code = page < zv_cpu_c::icache.page_count && (zv_cpu_c::icache.pages[page].stamp & ZV_ICACHE_DECODED);
  }
  return p + in_page;
}

}  // namespace zvi
