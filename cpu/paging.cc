// Two-level 4 KB paging with a 1024-entry direct-mapped TLB that also caches a host pointer per
// page, page faults with CR2 and error codes, the flushes, INVLPG and access_linear.
#include <cstring>

#include "cpu/cpu.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

void zv_cpu_c::TLB_init(void) {
  for (unsigned k = 0; k < ZV_TLB_SIZE; k++) tlb[k].lin_page = ZV_TLB_EMPTY;
}

void zv_cpu_c::TLB_flush(unsigned) {
  for (unsigned k = 0; k < ZV_TLB_SIZE; k++)
    if (tlb[k].lin_page != ZV_TLB_EMPTY) tlb[k].lin_page = ZV_TLB_EMPTY;
}

void zv_cpu_c::pagingCR0Changed(Bit32u oldCR0, Bit32u newCR0) {
  if ((oldCR0 ^ newCR0) & 0x80010001) TLB_flush(1);
}

void zv_cpu_c::pagingCR4Changed(Bit32u oldCR4, Bit32u newCR4) {
  if ((oldCR4 ^ newCR4) & 0xB0) TLB_flush(1);
}

void zv_cpu_c::CR3_change(Bit32u value) {
  TLB_flush(0);
  pdbr = value & 0xFFFFF000;
  cr3 = value;
}

void zv_cpu_c::pagingA20Changed(void) { TLB_flush(1); }

static inline Bit32u zv_phys_read32(Bit32u addr) {
  Bit8u b[4];
  const zv_mem_c *m = zv_cpu_c::mem;
  const Bit32u a = addr & zv_pc_system.a20_addr_mask;
  if (m->plain_ram(a, 4))
    memcpy(b, m->vector + a, 4);  // what readPhysicalPage does for plain RAM
  else
    zv_cpu_c::mem->readPhysicalPage(&zv_cpu, addr, 4, b);
  return Bit32u(b[0]) | (Bit32u(b[1]) << 8) | (Bit32u(b[2]) << 16) | (Bit32u(b[3]) << 24);
}

static inline void zv_phys_write32(Bit32u addr, Bit32u v) {
  Bit8u b[4] = {Bit8u(v), Bit8u(v >> 8), Bit8u(v >> 16), Bit8u(v >> 24)};
  zv_cpu_c::mem->writePhysicalPage(&zv_cpu, addr, 4, b);
}

// The decoded-instruction write stamp of an A20-masked physical page, or null beyond RAM.
static inline Bit32u *zv_stamp_of_page(Bit32u a20page) {
  Bit32u page = a20page >> 12;
  return page < zv_cpu_c::icache.stamp_pages ? &zv_cpu_c::icache.page_write_stamp[page] : nullptr;
}

[[noreturn]] static void zv_page_fault(Bit32u laddr, unsigned present, unsigned write, unsigned user) {
  zv_cpu_c::cr2 = laddr;
  zv_cpu_c::tlb[(laddr >> 12) & 0x3FF].lin_page = ZV_TLB_EMPTY;
  zv_cpu_c::exception(ZV_PF_EXCEPTION, Bit16u(present | (write << 1) | (user << 2)), 0);
}

Bit32u zv_cpu_c::dtranslate_linear(Bit32u laddr, unsigned user, unsigned rw) {
  unsigned write = rw != 0;
  zv_tlb_entry_t &t = tlb[(laddr >> 12) & 0x3FF];
  Bit32u lpage = laddr & 0xFFFFF000;
  if (t.lin_page == lpage && (t.access_bits & (1u << (write * 2 + user)))) return t.phys_page | (laddr & 0xFFF);

  Bit32u pde_addr = pdbr | ((laddr >> 22) * 4);
  Bit32u pde = zv_phys_read32(pde_addr);
  if (!(pde & 1)) zv_page_fault(laddr, 0, write, user);
  if (!(pde & 0x20)) {
    pde |= 0x20;
    zv_phys_write32(pde_addr, pde);
  }
  Bit32u pte_addr = (pde & 0xFFFFF000) | (((laddr >> 12) & 0x3FF) * 4);
  Bit32u pte = zv_phys_read32(pte_addr);
  if (!(pte & 1)) zv_page_fault(laddr, 0, write, user);
  // The accesses the page allows, by access index (write * 2 + user): supervisor reads always, user
  // reads with U/S, supervisor writes with R/W or without CR0.WP, user writes with both.
  const Bit32u us = (pde & pte & 4) >> 2, prw = (pde & pte & 2) >> 1;
  const Bit32u allowed = 1 | (us << 1) | ((prw | (cr0.wp ^ 1)) << 2) | ((us & prw) << 3);
  if (!(allowed & (1u << (write * 2 + user)))) zv_page_fault(laddr, 1, write, user);
  if (!(pte & 0x20) || (write && !(pte & 0x40))) {
    pte |= 0x20;
    if (write) pte |= 0x40;
    zv_phys_write32(pte_addr, pte);
  }
  t.lin_page = lpage;
  t.phys_page = pte & 0xFFFFF000;
  // Writes are kept only after a write walk, which has set the dirty bit.
  t.access_bits = allowed & (write ? 0xF : 0x3);
  const Bit32u a20page = t.phys_page & zv_pc_system.a20_addr_mask;
  t.host_page = mem->getHostMemAddr(&zv_cpu, a20page, rw);
  t.page_stamp = zv_stamp_of_page(a20page);
  t.set_direct();
  return t.phys_page | (laddr & 0xFFF);
}

void zv_cpu_c::access_linear(Bit32u laddr, unsigned len, unsigned user, unsigned rw, void *data) {
  Bit8u *bytes = static_cast<Bit8u *>(data);
  Bit32u offset = laddr & 0xFFF;
  if (cr0.pg) {
    if (offset + len <= 4096) {
      Bit32u paddr = dtranslate_linear(laddr, user, rw);
      rmw_paddr.paddress1 = paddr;
      rmw_paddr.len1 = len;
      rmw_paddr.pages = 1;
      if (rw == 1)
        mem->writePhysicalPage(&zv_cpu, paddr, len, bytes);
      else
        mem->readPhysicalPage(&zv_cpu, paddr, len, bytes);
      return;
    }
    Bit32u len1 = 4096 - offset, len2 = len - len1;
    Bit32u p1 = dtranslate_linear(laddr, user, rw);
    Bit32u p2 = dtranslate_linear(laddr + len1, user, rw);
    rmw_paddr.paddress1 = p1;
    rmw_paddr.paddress2 = p2;
    rmw_paddr.len1 = len1;
    rmw_paddr.len2 = len2;
    rmw_paddr.pages = 2;
    if (rw == 1) {
      mem->writePhysicalPage(&zv_cpu, p1, len1, bytes);
      mem->writePhysicalPage(&zv_cpu, p2, len2, bytes + len1);
    } else {
      mem->readPhysicalPage(&zv_cpu, p1, len1, bytes);
      mem->readPhysicalPage(&zv_cpu, p2, len2, bytes + len1);
    }
    return;
  }
  if (offset + len > 4096) {
    Bit32u len1 = 4096 - offset, len2 = len - len1;
    rmw_paddr.paddress1 = laddr;
    rmw_paddr.paddress2 = laddr + len1;
    rmw_paddr.len1 = len1;
    rmw_paddr.len2 = len2;
    rmw_paddr.pages = 2;
    if (rw == 1) {
      mem->writePhysicalPage(&zv_cpu, laddr, len1, bytes);
      mem->writePhysicalPage(&zv_cpu, laddr + len1, len2, bytes + len1);
    } else {
      mem->readPhysicalPage(&zv_cpu, laddr, len1, bytes);
      mem->readPhysicalPage(&zv_cpu, laddr + len1, len2, bytes + len1);
    }
    return;
  }
  rmw_paddr.paddress1 = laddr;
  rmw_paddr.len1 = len;
  rmw_paddr.pages = 1;
  zv_tlb_entry_t &t = tlb[(laddr >> 12) & 0x3FF];
  Bit32u lpage = laddr & 0xFFFFF000;
  if (t.lin_page != lpage) {
    Bit32u a20page = lpage & zv_pc_system.a20_addr_mask;
    t.lin_page = t.phys_page = lpage;
    t.host_page = mem->getHostMemAddr(&zv_cpu, a20page, 1);
    if (t.host_page) {
      t.access_bits = 0xF;
    } else if (rw != 1) {
      t.host_page = mem->getHostMemAddr(&zv_cpu, a20page, 0);
      t.access_bits = t.host_page ? 0x3 : 0;
    } else {
      t.access_bits = 0;
    }
    t.page_stamp = zv_stamp_of_page(a20page);
    t.set_direct();
  }
  if (rw == 1)
    mem->writePhysicalPage(&zv_cpu, laddr, len, bytes);
  else
    mem->readPhysicalPage(&zv_cpu, laddr, len, bytes);
}

void zv_cpu_c::INVLPG(zvInstruction_c *i) {
  invalidate_prefetch_q();
  if (i->register_form()) {
    zv_cpu.info("INVLPG: op is a register");
    UndefinedOpcode(i);
  }
  if (v8086_mode) exception(ZV_GP_EXCEPTION, 0, 0);
  if (protected_mode && get_CPL() != 0) {
    zv_cpu.info("INVLPG: CPL!=0");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  Bit32u laddr = sregs[i->seg()].cache.u.segment.base + rm_addr;
  tlb[(laddr >> 12) & 0x3FF].lin_page = ZV_TLB_EMPTY;
}
