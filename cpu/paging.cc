// Two-level 4 KB paging with a 1024-entry direct-mapped TLB that also caches a host pointer per
// page, the record of each page's last quick walk behind it, page faults with CR2 and error codes,
// the flushes, INVLPG and access_linear.
#include <cstring>

#include "cpu/cpu.h"
#include "framework/pc_system.h"
#include "cpu/tlb_fill.h"
#include "memory/memory.h"

zv_walk_memo_t zv_walk_memo[ZV_WALK_MEMO_SIZE];
Bit64u zv_walk_key_base = Bit64u(1) << 32;

// Forgets every walk record (on reset the memory block may have moved under their pointers).
static void zv_clear_walk_memo(void) {
  for (zv_walk_memo_t &w : zv_walk_memo) w = zv_walk_memo_t();
  zv_walk_key_base = Bit64u(1) << 32;
}

void zv_cpu_c::TLB_init(void) {
  for (unsigned k = 0; k < ZV_TLB_SIZE; k++) tlb[k].invalidate();
  zv_clear_walk_memo();
}

// An empty entry has every direct page empty too, so a flush only touches the entries in use. The walk
// records of the old generation no longer match; when the count wraps they are cleared instead.
void zv_cpu_c::TLB_flush(unsigned) {
  for (unsigned k = 0; k < ZV_TLB_SIZE; k++)
    if (tlb[k].lin_page != ZV_TLB_EMPTY) tlb[k].invalidate();
  if ((zv_walk_key_base += Bit64u(1) << 32) == 0) zv_clear_walk_memo();
}

// PG and WP change what the entries say; PE does not (an entry's translation and permissions depend
// on the page tables and the access's privilege, never on the mode), so code that drops to real mode
// for every BIOS call keeps its entries.
void zv_cpu_c::pagingCR0Changed(Bit32u oldCR0, Bit32u newCR0) {
  if ((oldCR0 ^ newCR0) & 0x80010000) TLB_flush(1);
}

void zv_cpu_c::pagingCR4Changed(Bit32u oldCR4, Bit32u newCR4) {
  if ((oldCR4 ^ newCR4) & 0xB0) TLB_flush(1);
}

void zv_cpu_c::CR3_change(Bit32u value) {
  TLB_flush(0);
  pdbr = value & 0xFFFFF000;
  cr3 = value;
}

// The window's physical page may move with the mask too.
void zv_cpu_c::pagingA20Changed(void) {
  TLB_flush(1);
  invalidate_prefetch_q();
}

// The quick walk through the tables, recording what it found for the next miss on the page.
bool zv_quick_walk_tables(zv_tlb_entry_t &t, Bit32u laddr, unsigned write, unsigned access) {
  const Bit32u lpage = laddr & 0xFFFFF000;
  const Bit32u need = write ? 0x61 : 0x21;
  zv_walk_memo_t &w = zv_walk_memo[(laddr >> 12) & (ZV_WALK_MEMO_SIZE - 1)];
  const zv_mem_c *const m = zv_cpu_c::mem;
  const Bit32u mask = zv_pc_system.a20_addr_mask;
  Bit8u b[4];
  const Bit32u pde_addr = (zv_cpu_c::pdbr | ((laddr >> 22) * 4)) & mask;
  if (!m->read_plain32(pde_addr, b)) return false;
  const Bit32u pde = Bit32u(zv_access::load<4>(b));
  if ((pde & 0x21) != 0x21) return false;
  const Bit32u pte_addr = ((pde & 0xFFFFF000) | (((laddr >> 12) & 0x3FF) * 4)) & mask;
  if (!m->read_plain32(pte_addr, b)) return false;
  const Bit32u pte = Bit32u(zv_access::load<4>(b));
  const Bit32u allowed = zv_allowed(pde, pte);
  if ((pte & need) != need || !((allowed >> access) & 1)) return false;
  w.key = zv_walk_memo_key(lpage);
  w.pde = pde;
  w.pte = pte;
  w.pde_host = m->vector + pde_addr;
  w.pte_host = m->vector + pte_addr;
  bool writes = false;
  for (unsigned k = 0; k < 4; k++) {
    const Bit32u k_need = k & 2 ? 0x61 : 0x21;
    const bool served = (pte & k_need) == k_need && ((allowed >> k) & 1);
    w.access_bits[k] = Bit8u(served ? allowed & (k & 2 ? 0xF : 0x3) : 0);
    if (served && (k & 2)) writes = true;
  }
  // The entry a write fills, then the same without the write bits for a read (as the whole walk keeps
  // writes only after a write walk).
  zv_tlb_entry_t e;
  const zv_page_view_t view = zv_page_view(pte & 0xFFFFF000);
  for (unsigned kind = 2; kind-- > 0;) {
    zv_fill_tlb_view(e, lpage, pte & 0xFFFFF000, allowed & (kind && writes ? 0xF : 0x3), view);
    memcpy(w.head[kind], &e, 32);
  }
  memcpy(w.tail, reinterpret_cast<const Bit8u *>(&e) + 32, 16);
  zv_copy_memo_entry(t, w, write);
  return true;
}

// A page directory or page table entry: plain memory straight from the host block, anything else
// through the checked physical path.
static inline Bit32u zv_read_paging_entry(Bit32u addr) {
  Bit8u b[4];
  if (!zv_cpu_c::mem->read_plain32(addr & zv_pc_system.a20_addr_mask, b))
    zv_cpu_c::mem->readPhysicalPage(&zv_cpu, addr, 4, b);
  return Bit32u(b[0]) | (Bit32u(b[1]) << 8) | (Bit32u(b[2]) << 16) | (Bit32u(b[3]) << 24);
}

static inline void zv_write_paging_entry(Bit32u addr, Bit32u v) {
  Bit8u b[4] = {Bit8u(v), Bit8u(v >> 8), Bit8u(v >> 16), Bit8u(v >> 24)};
  zv_cpu_c::mem->writePhysicalPage(&zv_cpu, addr, 4, b);
}

[[noreturn]] static void zv_page_fault(Bit32u laddr, unsigned present, unsigned write, unsigned user) {
  zv_cpu_c::cr2 = laddr;
  zv_cpu_c::tlb[(laddr >> 12) & 0x3FF].invalidate();
  zv_cpu_c::exception(ZV_PF_EXCEPTION, Bit16u(present | (write << 1) | (user << 2)), 0);
}

// The whole walk: faults, and the accessed and dirty bits written when they change.
[[gnu::noinline]] static Bit32u zv_walk(Bit32u laddr, unsigned user, unsigned write) {
  Bit32u pde_addr = zv_cpu_c::pdbr | ((laddr >> 22) * 4);
  Bit32u pde = zv_read_paging_entry(pde_addr);
  if (!(pde & 1)) zv_page_fault(laddr, 0, write, user);
  if (!(pde & 0x20)) {
    pde |= 0x20;
    zv_write_paging_entry(pde_addr, pde);
  }
  Bit32u pte_addr = (pde & 0xFFFFF000) | (((laddr >> 12) & 0x3FF) * 4);
  Bit32u pte = zv_read_paging_entry(pte_addr);
  if (!(pte & 1)) zv_page_fault(laddr, 0, write, user);
  const Bit32u allowed = zv_allowed(pde, pte);
  if (!(allowed & (1u << (write * 2 + user)))) zv_page_fault(laddr, 1, write, user);
  if (!(pte & 0x20) || (write && !(pte & 0x40))) {
    pte |= 0x20;
    if (write) pte |= 0x40;
    zv_write_paging_entry(pte_addr, pte);
  }
  // Writes are kept only after a write walk, which has set the dirty bit.
  zv_fill_tlb(zv_cpu_c::tlb[(laddr >> 12) & 0x3FF], laddr & 0xFFFFF000, pte & 0xFFFFF000,
              allowed & (write ? 0xF : 0x3));
  return (pte & 0xFFFFF000) | (laddr & 0xFFF);
}

Bit32u zv_cpu_c::dtranslate_linear(Bit32u laddr, unsigned user, unsigned rw) {
  const unsigned write = rw != 0, access = write * 2 + user;
  zv_tlb_entry_t &t = tlb[(laddr >> 12) & 0x3FF];
  if (!(t.lin_page == (laddr & 0xFFFFF000) && ((t.access_bits >> access) & 1)) &&
      !zv_quick_walk(t, laddr, write, access))
    return zv_walk(laddr, user, write);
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
  zv_identity_entry(laddr);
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
  tlb[(laddr >> 12) & 0x3FF].invalidate();
}
