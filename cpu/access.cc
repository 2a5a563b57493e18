// Guest virtual memory access: segment checks, then the TLB's direct host path or access_linear.
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/tlb_fill.h"
#include "memory/memory.h"

int zv_cpu_c::int_number(zv_segment_reg_t *seg) {
  return seg == &sregs[ZV_SEG_REG_SS] ? ZV_SS_EXCEPTION : ZV_GP_EXCEPTION;
}

const char *zv_cpu_c::strseg(zv_segment_reg_t *seg) {
  static const char *const names[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
  for (unsigned k = 0; k < 6; k++)
    if (seg == &sregs[k]) return names[k];
  zv_cpu.error("undefined segment passed to strseg()!");
  return "??";
}

// An expand-up limit test that cannot wrap: the length-byte access at offset fits under the limit.
static inline bool zv_fits_expand_up(Bit32u offset, Bit32u limit, unsigned length) {
  return !(length - 1 > limit || offset > limit - length + 1);
}

static inline bool zv_fits_expand_down(const zv_descriptor_t &d, Bit32u offset, unsigned length) {
  Bit32u upper = d.u.segment.d_b ? 0xFFFFFFFF : 0xFFFF;
  return !(offset <= d.u.segment.limit_scaled || offset > upper || upper - offset < length - 1);
}

// After a passed check of an expand-up segment: later accesses of the kind skip the type test when
// the limit leaves room for one of 8 bytes, and the limit test as well when the segment is flat.
static inline void zv_passed(zv_descriptor_t &d, Bit32u checked) {
  if (d.u.segment.limit_scaled >= 7) d.valid |= checked | zv_flat_bits(d, checked);
}

void zv_cpu_c::write_virtual_checks(zv_segment_reg_t *seg, Bit32u offset, unsigned length) {
  zv_descriptor_t &d = seg->cache;
  if (!protected_mode) {
    if (!zv_fits_expand_up(offset, d.u.segment.limit_scaled, length))
      exception(int_number(seg), 0, 0);
    zv_passed(d, ZV_SEG_WRITE_CHECKED);
    return;
  }
  if (d.valid == 0) {
    zv_cpu.error("seg = %s", strseg(seg));
    zv_cpu.error("seg->selector.value = %04x", unsigned(seg->selector.value));
    zv_cpu.error("write_virtual_checks: valid bit = 0");
    zv_cpu.error("CS: %04x", unsigned(sregs[ZV_SEG_REG_CS].selector.value));
    zv_cpu.error("IP: %04x", prev_eip);
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  if (d.p == 0) {
    zv_cpu.info("write_virtual_checks(): segment not present");
    exception(int_number(seg), 0, 0);
  }
  switch (d.type) {
    case 2:
    case 3:
      if (!zv_fits_expand_up(offset, d.u.segment.limit_scaled, length)) {
        zv_cpu.info("write_virtual_checks(): write beyond limit, r/w");
        exception(int_number(seg), 0, 0);
      }
      zv_passed(d, ZV_SEG_WRITE_CHECKED);
      return;
    case 6:
    case 7:
      if (!zv_fits_expand_down(d, offset, length)) {
        zv_cpu.info("write_virtual_checks(): write beyond limit, r/w ED");
        exception(int_number(seg), 0, 0);
      }
      return;
    default:
      zv_cpu.info("write_virtual_checks(): no write access to seg");
      exception(int_number(seg), 0, 0);
  }
}

void zv_cpu_c::read_virtual_checks(zv_segment_reg_t *seg, Bit32u offset, unsigned length) {
  zv_descriptor_t &d = seg->cache;
  if (!protected_mode) {
    if (!zv_fits_expand_up(offset, d.u.segment.limit_scaled, length))
      exception(int_number(seg), 0, 0);
    zv_passed(d, ZV_SEG_READ_CHECKED);
    return;
  }
  if (d.valid == 0) {
    zv_cpu.error("seg = %s", strseg(seg));
    zv_cpu.error("seg->selector.value = %04x", unsigned(seg->selector.value));
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  if (d.p == 0) {
    zv_cpu.info("read_virtual_checks(): segment not present");
    exception(int_number(seg), 0, 0);
  }
  switch (d.type) {
    case 0: case 1: case 2: case 3:
    case 10: case 11: case 14: case 15:
      if (!zv_fits_expand_up(offset, d.u.segment.limit_scaled, length)) exception(int_number(seg), 0, 0);
      zv_passed(d, ZV_SEG_READ_CHECKED);
      return;
    case 4: case 5: case 6: case 7:
      if (!zv_fits_expand_down(d, offset, length)) exception(int_number(seg), 0, 0);
      return;
    default:
      zv_cpu.info("read_virtual_checks(): execute only");
      exception(int_number(seg), 0, 0);
  }
}

typedef zv_cpu_c C;

[[gnu::always_inline]] static inline Bit64u zv_load(const Bit8u *p, unsigned len) {
  switch (len) {
    case 1: return *p;
    case 2: return zv_access::load<2>(p);
    case 4: return zv_access::load<4>(p);
    case 8: return zv_access::load<8>(p);
    default: {
      Bit64u v = 0;
      for (unsigned k = 0; k < len; k++) v |= Bit64u(p[k]) << (8 * k);
      return v;
    }
  }
}

[[gnu::always_inline]] static inline void zv_store(Bit8u *p, unsigned len, Bit64u value) {
  switch (len) {
    case 1: *p = Bit8u(value); break;
    case 2: zv_access::store<2>(p, value); break;
    case 4: zv_access::store<4>(p, value); break;
    case 8: zv_access::store<8>(p, value); break;
    default:
      for (unsigned k = 0; k < len; k++) p[k] = Bit8u(value >> (8 * k));
  }
}

// The checked paths: segment checks, then the TLB's direct path or access_linear. They are entered
// after the inline direct path failed: when the segment was already checked, that failure was the
// TLB's, and the direct path is only tried again once the entry allows the access.
namespace {

// The host address for a len-byte access at laddr within one page, or null: the direct path, after
// a walk (or an identity entry with paging off) when the entry does not allow the access yet.
// retry_first: the inline direct path has not been tried for this address.
[[gnu::always_inline]] inline Bit8u *host_after_prepare(Bit32u laddr, unsigned len, unsigned write, bool retry_first) {
  const unsigned user = C::user_pl(), access = write * 2 + user;
  if (retry_first)
    if (Bit8u *p = zv_access::direct_access(laddr, len, access)) return p;
  if ((laddr & 0xFFF) + len > 4096) return nullptr;
  zv_tlb_prepare(laddr, user, write);
  return zv_access::direct_access(laddr, len, access);
}

}  // namespace

// The usual way into the slow paths is a TLB miss on a checked segment that the page's walk record
// serves, the access within the page and allowed on the direct path. One piece of code takes it for
// reads, writes and read-modify-writes alike: the segment's part, then the TLB's.
enum zv_miss_kind { ZV_MISS_READ, ZV_MISS_WRITE, ZV_MISS_RMW };

// Whether the segment is already checked for the kind of access and the len-byte access at offset
// lies within its limit; *laddr is its linear address. A flat segment needs neither the limit nor the
// base: an access past 4 GB crosses into page 0, which zv_miss_host refuses as any page-crossing
// access, and the general way then raises the fault.
template <zv_miss_kind KIND>
[[gnu::always_inline]] static inline bool zv_miss_segment(unsigned s, Bit32u offset, unsigned len, Bit32u *laddr) {
  constexpr bool write = KIND != ZV_MISS_READ;
  const zv_descriptor_t &d = C::sregs[s].cache;
  *laddr = offset;
  if (d.valid & (write ? ZV_SEG_FLAT_WRITE : ZV_SEG_FLAT_READ)) return true;
  *laddr += d.u.segment.base;
  return (d.valid & (write ? ZV_SEG_WRITE_CHECKED : ZV_SEG_READ_CHECKED)) &&
         offset <= d.u.segment.limit_scaled - (len - 1);
}

// The host address of the len-byte access at laddr when the page's walk record serves it on the direct
// path, the TLB entry filled as the walk would fill it; anything else returns null having changed
// nothing, for the general way to go on (which then finds the same). *kept: null because the entry
// allows the access, which stays within the page, and the inline direct path refused it.
template <zv_miss_kind KIND>
[[gnu::always_inline]] static inline Bit8u *zv_miss_host(Bit32u laddr, unsigned len, bool *kept) {
  constexpr unsigned write = KIND != ZV_MISS_READ;
  const unsigned user = C::user_pl(), access = write * 2 + user;
  const Bit32u lpage = laddr & 0xFFFFF000;
  // The entry's and the record's byte offsets straight from the address (bits 12-21 times 64, bits
  // 12-23 times 128).
  static_assert(sizeof(zv_tlb_entry_t) == 64 && ZV_TLB_SIZE == 1024 && ZV_WALK_MEMO_SIZE == 4096);
  zv_tlb_entry_t &t = *reinterpret_cast<zv_tlb_entry_t *>(reinterpret_cast<char *>(C::tlb) + ((laddr >> 6) & 0xFFC0));
  // An entry that allows the access is kept, stale or not.
  *kept = false;
  if (t.lin_page == lpage && ((t.access_bits >> access) & 1)) {
    *kept = (laddr & 0xFFF) + len <= 4096;
    return nullptr;
  }
  // (A record of the current generation says that paging is on.)
  const char *const memo = reinterpret_cast<const char *>(zv_walk_memo);
  const zv_walk_memo_t &w = *reinterpret_cast<const zv_walk_memo_t *>(memo + ((laddr >> 5) & 0x7FF80));
  if (w.key != zv_walk_memo_key(lpage) ||
      ((Bit32u(zv_access::load<4>(w.pde_host)) ^ w.pde) | (Bit32u(zv_access::load<4>(w.pte_host)) ^ w.pte)))
    return nullptr;
  // The direct path's test on the entry the access would get: the record serves the access, the entry
  // lets it go to the host view, and the access stays within the page.
  if (zv_memo_direct_page(w, write, user) != ((laddr + len - 1) & 0xFFFFF000)) return nullptr;
  // A write to a page with decoded instructions goes the general way, through the code check.
  if (write && (zv_memo_code_page(w)->stamp & ZV_ICACHE_DECODED)) return nullptr;
  zv_copy_memo_entry(t, w, write);
  Bit8u *const p = reinterpret_cast<Bit8u *>(zv_memo_host_base(w) + laddr);
  if (p == nullptr) __builtin_unreachable();  // a direct entry always has its host view
  return p;
}

// The read paths, for a plain read (RMW false: access kind 0, the segment's read check) and for the
// read half of a read-modify-write (access kind 2, the write check; the host address is kept for the
// write half).

// The rest of a read: the walks and access_linear. retry_first: the inline direct path has not been
// tried for this address.
template <bool RMW>
[[gnu::noinline]] static Bit64u zv_read_linear_slow(Bit32u laddr, unsigned len, bool retry_first) {
  Bit8u buf[8];
  Bit8u *p = host_after_prepare(laddr, len, RMW ? 1 : 0, retry_first);
  if (p) {
    if (RMW) {
      C::rmw_paddr.pages = 0;
      C::rmw_paddr.host_addr = p;
    }
  } else {
    C::access_linear(laddr, len, C::user_pl(), RMW ? 2 : 0, buf);
    p = buf;
  }
  return zv_load(p, len);
}

// A read within one page whose TLB entry allows it but that the direct path does not take. (The
// segment comes along unused, so that the miss path's arguments stay where they are.)
template <bool RMW>
[[gnu::noipa]] static Bit64u zv_read_not_direct(unsigned, Bit32u laddr, unsigned len) {
  Bit8u buf[8];
  C::access_linear(laddr, len, C::user_pl(), RMW ? 2 : 0, buf);
  return zv_load(buf, len);
}

// A read that needs the segment checks first.
template <bool RMW>
[[gnu::noinline]] static Bit64u zv_read_virtual_checked(unsigned s, Bit32u offset, unsigned len) {
  zv_segment_reg_t *seg = &C::sregs[s];
  if (RMW)
    C::write_virtual_checks(seg, offset, len);
  else
    C::read_virtual_checks(seg, offset, len);
  return zv_read_linear_slow<RMW>(seg->cache.u.segment.base + offset, len, true);
}

// A read across a page end on a checked segment: the segment's checks again (zv_miss_segment takes a
// flat segment at once, also for an access past 4 GB), then the TLB.
template <bool RMW>
[[gnu::noinline]] static Bit64u zv_read_virtual_other(unsigned s, Bit32u offset, unsigned len) {
  const zv_segment_reg_t &seg = C::sregs[s];
  const unsigned checked = RMW ? ZV_SEG_WRITE_CHECKED : ZV_SEG_READ_CHECKED;
  if (!((seg.cache.valid & checked) && offset <= seg.cache.u.segment.limit_scaled - (len - 1)))
    return zv_read_virtual_checked<RMW>(s, offset, len);
  const Bit32u laddr = seg.cache.u.segment.base + offset;
  // An entry that allows the access was refused by the inline direct path already.
  if ((laddr & 0xFFF) + len <= 4096 && zv_tlb_allows(laddr, (RMW ? 2 : 0) + C::user_pl()))
    return zv_read_not_direct<RMW>(s, laddr, len);
  return zv_read_linear_slow<RMW>(laddr, len, false);
}

// A read on a checked segment that the page's walk record does not serve on the direct path: the
// walks, or for one that crosses a page the general way from the offset (the linear address less the
// base, also for a flat segment, whose base is 0), which also raises the fault of an access past 4 GB.
template <bool RMW>
[[gnu::noipa]] static Bit64u zv_read_linear_other(unsigned s, Bit32u laddr, unsigned len) {
  if ((laddr & 0xFFF) + len > 4096)
    return zv_read_virtual_other<RMW>(s, laddr - C::sregs[s].cache.u.segment.base, len);
  return zv_read_linear_slow<RMW>(laddr, len, false);
}

template <bool RMW>
static inline Bit64u zv_read_virtual_slow(unsigned s, Bit32u offset, unsigned len) {
  constexpr zv_miss_kind kind = RMW ? ZV_MISS_RMW : ZV_MISS_READ;
  Bit32u laddr;
  if (!zv_miss_segment<kind>(s, offset, len, &laddr)) return zv_read_virtual_checked<RMW>(s, offset, len);
  bool kept;
  if (Bit8u *p = zv_miss_host<kind>(laddr, len, &kept)) {
    if (RMW) {
      C::rmw_paddr.pages = 0;
      C::rmw_paddr.host_addr = p;
    }
    return zv_load(p, len);
  }
  if (kept) return zv_read_not_direct<RMW>(s, laddr, len);
  return zv_read_linear_other<RMW>(s, laddr, len);
}

Bit64u C::read_virtual_slow(unsigned s, Bit32u offset, unsigned len) {
  return zv_read_virtual_slow<false>(s, offset, len);
}

Bit64u C::read_RMW_virtual_slow(unsigned s, Bit32u offset, unsigned len) {
  return zv_read_virtual_slow<true>(s, offset, len);
}

bool C::write_to_code(Bit32u laddr, unsigned len, unsigned access, Bit64u value) {
  const zv_tlb_entry_t &t = tlb[(laddr >> 12) & 0x3FF];
  if (t.direct_page[access] != ((laddr + len - 1) & 0xFFFFF000)) return false;
  Bit8u *const p = reinterpret_cast<Bit8u *>(t.host_base + laddr);
  const Bit64u mask = len == 8 ? ~Bit64u(0) : (Bit64u(1) << (8 * len)) - 1;
  if (((zv_load(p, len) ^ value) & mask) == 0) return true;
  const Bit32u first = laddr & 0xFFF;
  if (!icache.code_written(t.code_page, first, first + len - 1)) return false;
  zv_store(p, len, value);
  return true;
}

// The rest of a write on a checked segment: the walks, writes to decoded code, access_linear.
// retry_first: the inline direct path has not been tried for this address.
[[gnu::noinline]] static void zv_write_linear_slow(Bit32u laddr, unsigned len, Bit64u value, bool retry_first) {
  Bit8u *p = host_after_prepare(laddr, len, 1, retry_first);
  if (!p && C::write_to_code(laddr, len, 2 + C::user_pl(), value)) return;
  Bit8u buf[8];
  zv_store(p ? p : buf, len, value);
  if (!p) C::access_linear(laddr, len, C::user_pl(), 1, buf);
}

// A write within one page whose TLB entry allows it but that the direct path does not take (the
// segment unused, as for reads).
[[gnu::noipa]] static void zv_write_not_direct(unsigned, Bit32u laddr, unsigned len, Bit64u value) {
  if (C::write_to_code(laddr, len, 2 + C::user_pl(), value)) return;
  Bit8u buf[8];
  zv_store(buf, len, value);
  C::access_linear(laddr, len, C::user_pl(), 1, buf);
}

// A write that needs the segment checks first.
[[gnu::noinline]] static void zv_write_virtual_checked(unsigned s, Bit32u offset, unsigned len, Bit64u value) {
  zv_segment_reg_t *seg = &C::sregs[s];
  C::write_virtual_checks(seg, offset, len);
  zv_write_linear_slow(seg->cache.u.segment.base + offset, len, value, true);
}

// A write across a page end on a checked segment, as for reads.
[[gnu::noinline]] static void zv_write_virtual_other(unsigned s, Bit32u offset, unsigned len, Bit64u value) {
  const zv_segment_reg_t &seg = C::sregs[s];
  if (!((seg.cache.valid & ZV_SEG_WRITE_CHECKED) && offset <= seg.cache.u.segment.limit_scaled - (len - 1)))
    return zv_write_virtual_checked(s, offset, len, value);
  const Bit32u laddr = seg.cache.u.segment.base + offset;
  // An entry that allows the write was refused by the inline direct path already (decoded code, a
  // page without a host view).
  if ((laddr & 0xFFF) + len <= 4096 && zv_tlb_allows(laddr, 2 + C::user_pl()))
    return zv_write_not_direct(s, laddr, len, value);
  zv_write_linear_slow(laddr, len, value, false);
}

// A write the walk record does not serve on the direct path, as for reads.
[[gnu::noipa]] static void zv_write_linear_other(unsigned s, Bit32u laddr, unsigned len, Bit64u value) {
  if ((laddr & 0xFFF) + len > 4096)
    return zv_write_virtual_other(s, laddr - C::sregs[s].cache.u.segment.base, len, value);
  zv_write_linear_slow(laddr, len, value, false);
}

// The way on from a write miss for what the fast part below does not take: the whole of the miss
// (an entry of the page already there), or what follows when the walk record does not serve it. Both
// take the miss's arguments as they came, so that the fast part reaches them by a jump.
template <unsigned N>
[[gnu::noipa]] static void zv_write_miss_entry_kept(unsigned s, Bit32u laddr, C::write_value_t<N> value) {
  bool kept;
  if (Bit8u *p = zv_miss_host<ZV_MISS_WRITE>(laddr, N, &kept)) return zv_access::store<N>(p, value);
  if (kept) return zv_write_not_direct(s, laddr, N, value);
  zv_write_linear_other(s, laddr, N, value);
}
template <unsigned N>
[[gnu::noipa]] static void zv_write_miss_unserved(unsigned s, Bit32u laddr, C::write_value_t<N> value) {
  zv_write_linear_other(s, laddr, N, value);
}

// The usual miss: no entry of the page, and a walk record that still matches the tables and serves
// the write straight to the host view. The same tests as zv_miss_host, in the order of their outcome.
template <unsigned N>
void C::write_linear_miss(unsigned s, Bit32u laddr, write_value_t<N> value, zv_tlb_entry_t *entry) {
  const Bit32u lpage = laddr & 0xFFFFF000;
  // (The arguments pass through an empty asm, so that they stay in their registers for the jumps.)
#if defined(__x86_64__)
  asm("" : "+D"(s), "+S"(laddr), "+d"(value), "+c"(entry));
#endif
  zv_tlb_entry_t &t = *entry;
  if (t.lin_page == lpage) return zv_write_miss_entry_kept<N>(s, laddr, value);
  const char *const memo = reinterpret_cast<const char *>(zv_walk_memo);
  const zv_walk_memo_t &w = *reinterpret_cast<const zv_walk_memo_t *>(memo + ((laddr >> 5) & 0x7FF80));
  if (w.key != zv_walk_memo_key(lpage) ||
      ((Bit32u(zv_access::load<4>(w.pde_host)) ^ w.pde) | (Bit32u(zv_access::load<4>(w.pte_host)) ^ w.pte)))
    return zv_write_miss_unserved<N>(s, laddr, value);
  // The user bit as an index of its own (so that it goes into the address as it is).
  size_t user = user_pl();
  asm("" : "+r"(user));
  Bit32u direct;
  memcpy(&direct, w.head[1] + offsetof(zv_tlb_entry_t, direct_page) + 8 + 4 * user, 4);
  if (direct != ((laddr + N - 1) & 0xFFFFF000)) return zv_write_miss_unserved<N>(s, laddr, value);
  // A write to a page with decoded instructions goes the general way, through the code check.
  if (zv_memo_code_page(w)->stamp & ZV_ICACHE_DECODED) return zv_write_miss_unserved<N>(s, laddr, value);
  // The record's write entry: its first 32 bytes, then the host view and the code page.
  char *const to = reinterpret_cast<char *>(&t);
  memcpy(to, w.head[1], 16);
  memcpy(to + 16, w.head[1] + 16, 16);
  memcpy(to + 32, w.tail, 16);
  Bit8u *const p = reinterpret_cast<Bit8u *>(zv_memo_host_base(w) + laddr);
  zv_access::store<N>(p, value);
}
template void C::write_linear_miss<1>(unsigned, Bit32u, write_value_t<1>, zv_tlb_entry_t *);
template void C::write_linear_miss<2>(unsigned, Bit32u, write_value_t<2>, zv_tlb_entry_t *);
template void C::write_linear_miss<4>(unsigned, Bit32u, write_value_t<4>, zv_tlb_entry_t *);
template void C::write_linear_miss<8>(unsigned, Bit32u, write_value_t<8>, zv_tlb_entry_t *);

// The segment's test the direct path made failed, and would fail again: the checks themselves.
template <unsigned N>
void C::write_virtual_slow(unsigned s, Bit32u offset, write_value_t<N> value) {
  zv_write_virtual_checked(s, offset, N, value);
}
template void C::write_virtual_slow<1>(unsigned, Bit32u, write_value_t<1>);
template void C::write_virtual_slow<2>(unsigned, Bit32u, write_value_t<2>);
template void C::write_virtual_slow<4>(unsigned, Bit32u, write_value_t<4>);
template void C::write_virtual_slow<8>(unsigned, Bit32u, write_value_t<8>);

namespace {

template <unsigned N>
void write_rmw_paged(Bit64u value) {
  Bit8u buf[N];
  zv_access::store<N>(buf, value);
  if (C::rmw_paddr.pages == 1) {
    C::mem->writePhysicalPage(&zv_cpu, C::rmw_paddr.paddress1, N, buf);
  } else {
    C::mem->writePhysicalPage(&zv_cpu, C::rmw_paddr.paddress1, C::rmw_paddr.len1, buf);
    C::mem->writePhysicalPage(&zv_cpu, C::rmw_paddr.paddress2, C::rmw_paddr.len2, buf + C::rmw_paddr.len1);
  }
}

}  // namespace

void C::write_RMW_slow(unsigned len, Bit64u value) {
  switch (len) {
    case 1: return write_rmw_paged<1>(value);
    case 2: return write_rmw_paged<2>(value);
    case 4: return write_rmw_paged<4>(value);
    default: return write_rmw_paged<8>(value);
  }
}

void C::read_virtual_dqword(unsigned s, Bit32u offset, Bit8u *data) {
  Bit64u lo, hi;
  read_virtual_qword(s, offset, &lo);
  read_virtual_qword(s, offset + 8, &hi);
  zv_access::store<8>(data, lo);
  zv_access::store<8>(data + 8, hi);
}

void C::write_virtual_dqword(unsigned s, Bit32u offset, Bit8u *data) {
  Bit64u lo = zv_access::load<8>(data), hi = zv_access::load<8>(data + 8);
  write_virtual_qword(s, offset, &lo);
  write_virtual_qword(s, offset + 8, &hi);
}

void C::read_virtual_dqword_aligned(unsigned s, Bit32u offset, Bit8u *data) {
  if (offset & 0xF) exception(ZV_GP_EXCEPTION, 0, 0);
  read_virtual_dqword(s, offset, data);
}

void C::write_virtual_dqword_aligned(unsigned s, Bit32u offset, Bit8u *data) {
  if (offset & 0xF) exception(ZV_GP_EXCEPTION, 0, 0);
  write_virtual_dqword(s, offset, data);
}
