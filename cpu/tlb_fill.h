// Filling TLB entries: the accesses a page allows, the entry written in one go, the record of each
// page's last quick walk, the usual page walk served from it, and the preparation of an entry for an
// access, inline for the paging code and the checked access paths.
#pragma once

#include <cstddef>
#include <cstring>

#include "cpu/cpu.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

// By the accesses that may use the host view, the mask that turns each direct page into ZV_TLB_EMPTY.
struct zv_direct_mask_table {
  alignas(16) Bit32u m[16][4];
  constexpr zv_direct_mask_table() : m{} {
    for (unsigned d = 0; d < 16; d++)
      for (unsigned k = 0; k < 4; k++) m[d][k] = ((d >> k) & 1) ? 0 : 0xFFFFFFFF;
  }
};
inline constexpr zv_direct_mask_table zv_direct_mask_rows;
inline constexpr const Bit32u (&zv_direct_masks)[16][4] = zv_direct_mask_rows.m;

// The host view of a physical page: the view itself (null for none), the accesses that may use it
// (reads of any page with a view, writes outside the ROM area) and the decoded-instruction cache's
// record of the page (set with a view: every page with one lies below the RAM size).
struct zv_page_view_t {
  Bit8u *view;
  Bit32u rights;
  zv_code_page_t *code_page;
};

[[gnu::always_inline]] inline zv_page_view_t zv_page_view(Bit32u ppage) {
  const Bit32u a20page = ppage & zv_pc_system.a20_addr_mask;
  bool writable;
  Bit8u *const view = zv_cpu_c::mem->host_page_view(a20page, &writable);
  if (!view) return {nullptr, 0, nullptr};
  return {view, writable ? 0xFu : 0x3u, &zv_cpu_c::icache.pages[a20page >> 12]};
}

// Fills a TLB entry in one go from the page's host view: the translation with the accesses it allows
// without a walk, and the accesses of those that may use the view directly.
[[gnu::always_inline]] inline void zv_fill_tlb_view(zv_tlb_entry_t &t, Bit32u lpage, Bit32u ppage, Bit32u access_bits,
                                                    const zv_page_view_t &v) {
  const Bit32u direct = access_bits & v.rights;
  t.lin_page = lpage;
  t.phys_page = ppage;
  t.access_bits = access_bits;
  // lpage where the bit is set, ZV_TLB_EMPTY (all ones) where it is clear.
  for (unsigned k = 0; k < 4; k++) t.direct_page[k] = lpage | zv_direct_masks[direct][k];
  t.host_base = reinterpret_cast<std::uintptr_t>(v.view) - lpage;
  t.code_page = v.code_page;
}

[[gnu::always_inline]] inline void zv_fill_tlb(zv_tlb_entry_t &t, Bit32u lpage, Bit32u ppage, Bit32u access_bits) {
  zv_fill_tlb_view(t, lpage, ppage, access_bits, zv_page_view(ppage));
}

// What the quick walk found for a linear page: where its directory and table entries lie in host
// memory, the values they held, and the TLB entries it filled, ready to copy. The walk's outcome depends
// on nothing but those two values, the directory base, the A20 mask, CR0.WP and CR0.PG, and the last
// four change only with a TLB flush, which starts a new generation (so a record of the current
// generation also says that paging is on). So while both entries still hold the recorded values, the
// record gives exactly what the walk would (and a successful quick walk writes nothing): unlike a TLB
// entry it is never stale, and it needs no flush of its own on INVLPG or when the tables are written.
struct alignas(64) zv_walk_memo_t {
  // The page and the generation in one: lin_page | zv_walk_key_base (generation 0 never matches:
  // the generations start at 1).
  Bit64u key = ZV_TLB_EMPTY;
  Bit32u pde = 0, pte = 0;
  const Bit8u *pde_host = nullptr, *pte_host = nullptr;
  // By access index, the accesses a TLB entry filled for that access allows without a walk (0: the
  // quick walk does not serve that access).
  Bit8u access_bits[4] = {0, 0, 0, 0};
  // The entries, in the TLB entry's layout: its last 16 bytes (host view and code page), the same for
  // reads and writes, then by kind (0: reads, 1: writes) its first 32 bytes (a read's entry differs
  // from a write's only in the write bits; the write entry of a record that does not serve writes has
  // none). So an entry's direct page for an access is the page only where the record serves the
  // access and lets it go straight to the host view.
  alignas(16) Bit8u tail[16] = {};
  alignas(16) Bit8u head[2][32] = {};
};
static_assert(sizeof(zv_walk_memo_t) == 128, "two cache lines a record");
static_assert(offsetof(zv_tlb_entry_t, host_base) == 32 && offsetof(zv_tlb_entry_t, code_page) == 40 &&
                  offsetof(zv_tlb_entry_t, direct_page) == 12,
              "a record keeps an entry as its first 32 bytes and the 16 after them");
#define ZV_WALK_MEMO_SIZE 4096
// Hidden, as the processor's own state, so that the miss path reaches them without the GOT.
extern __attribute__((visibility("hidden"))) zv_walk_memo_t zv_walk_memo[ZV_WALK_MEMO_SIZE];
// The current generation in the upper half of a record's key.
extern __attribute__((visibility("hidden"))) Bit64u zv_walk_key_base;

// The host base (see zv_tlb_entry_t) and the code page of a record's entries.
inline std::uintptr_t zv_memo_host_base(const zv_walk_memo_t &w) {
  std::uintptr_t b;
  memcpy(&b, w.tail, sizeof b);
  return b;
}
inline const zv_code_page_t *zv_memo_code_page(const zv_walk_memo_t &w) {
  const zv_code_page_t *p;
  memcpy(&p, w.tail + 8, sizeof p);
  return p;
}

// The direct page for an access (write: 0 or 1, user: 0 or 1) of the record's entry for that kind.
inline Bit32u zv_memo_direct_page(const zv_walk_memo_t &w, unsigned write, unsigned user) {
  Bit32u page;
  const size_t at = offsetof(zv_tlb_entry_t, direct_page) + 4 * (2 * size_t(write) + size_t(user));
  memcpy(&page, w.head[write] + at, sizeof page);
  return page;
}

// Fills t from the record's entry for an access of the kind (write: 0 or 1) the record serves.
[[gnu::always_inline]] inline void zv_copy_memo_entry(zv_tlb_entry_t &t, const zv_walk_memo_t &w, unsigned write) {
  Bit8u *const bytes = reinterpret_cast<Bit8u *>(&t);
  memcpy(bytes, w.head[write], 32);
  memcpy(bytes + 32, w.tail, 16);
}

// The accesses a page allows, by access index (write * 2 + user): supervisor reads always, user
// reads with U/S, supervisor writes with R/W or without CR0.WP, user writes with both. Indexed by
// R/W | U/S << 1 (of both levels together) | CR0.WP << 2.
inline constexpr Bit8u zv_allowed_accesses(unsigned index) {
  const unsigned rw = index & 1, us = (index >> 1) & 1, wp = index >> 2;
  return Bit8u(1 | (us << 1) | ((rw | (wp ^ 1)) << 2) | ((us & rw) << 3));
}
inline constexpr Bit8u zv_allowed_table[8] = {zv_allowed_accesses(0), zv_allowed_accesses(1), zv_allowed_accesses(2),
                                              zv_allowed_accesses(3), zv_allowed_accesses(4), zv_allowed_accesses(5),
                                              zv_allowed_accesses(6), zv_allowed_accesses(7)};
inline Bit32u zv_allowed(Bit32u pde, Bit32u pte) {
  return zv_allowed_table[((pde & pte & 6) >> 1) | (zv_cpu_c::cr0.wp << 2)];
}

// The usual walk: both entries in plain memory, present and accessed, the page table entry dirty
// already for a write, and the access allowed. It fills the TLB entry as the whole walk would;
// anything else returns false having changed nothing, for the whole walk to do. A page whose record
// still matches its tables is served inline; the walk through the tables themselves, which makes the
// record, is out of line (in paging.cc).
bool zv_quick_walk_tables(zv_tlb_entry_t &t, Bit32u laddr, unsigned write, unsigned access);

// A record's key for a linear page in the current generation.
[[gnu::always_inline]] inline Bit64u zv_walk_memo_key(Bit32u lpage) { return lpage | zv_walk_key_base; }

// The record of laddr's page when it still matches the tables, else null.
[[gnu::always_inline]] inline const zv_walk_memo_t *zv_matching_memo(Bit32u laddr) {
  const zv_walk_memo_t &w = zv_walk_memo[(laddr >> 12) & (ZV_WALK_MEMO_SIZE - 1)];
  if (w.key != zv_walk_memo_key(laddr & 0xFFFFF000) ||
      ((Bit32u(zv_access::load<4>(w.pde_host)) ^ w.pde) | (Bit32u(zv_access::load<4>(w.pte_host)) ^ w.pte)))
    return nullptr;
  return &w;
}

[[gnu::always_inline]] inline bool zv_quick_walk(zv_tlb_entry_t &t, Bit32u laddr, unsigned write, unsigned access) {
  if (const zv_walk_memo_t *w = zv_matching_memo(laddr)) {
    if (!w->access_bits[access]) return false;
    zv_copy_memo_entry(t, *w, write);
    return true;
  }
  return zv_quick_walk_tables(t, laddr, write, access);
}

// Whether laddr's TLB entry allows the access without a walk. Such an entry is kept, stale or not, as
// the processor keeps it until a flush.
[[gnu::always_inline]] inline bool zv_tlb_allows(Bit32u laddr, unsigned access) {
  const zv_tlb_entry_t &t = zv_cpu_c::tlb[(laddr >> 12) & 0x3FF];
  return t.lin_page == (laddr & 0xFFFFF000) && ((t.access_bits >> access) & 1);
}

// With paging off an entry maps its page to itself with every access allowed.
inline void zv_identity_entry(Bit32u laddr) {
  zv_tlb_entry_t &t = zv_cpu_c::tlb[(laddr >> 12) & 0x3FF];
  const Bit32u lpage = laddr & 0xFFFFF000;
  if (t.lin_page != lpage) zv_fill_tlb(t, lpage, lpage, 0xF);
}

// Makes the TLB entry of laddr allow the access without a walk (with paging on: the quick walk, or
// the whole walk with its faults; with paging off: an identity entry), so that the direct path can
// serve the access when the page has a host view. An entry that already allows it is kept, stale or
// not, as the processor keeps it until a flush.
[[gnu::always_inline]] inline void zv_tlb_prepare(Bit32u laddr, unsigned user, unsigned write) {
  zv_tlb_entry_t &t = zv_cpu_c::tlb[(laddr >> 12) & 0x3FF];
  const unsigned access = write * 2 + user;
  if (zv_tlb_allows(laddr, access)) return;
  if (!zv_cpu_c::cr0.pg)
    zv_identity_entry(laddr);
  else if (!zv_quick_walk(t, laddr, write, access))
    zv_cpu_c::dtranslate_linear(laddr, user, write);
}
