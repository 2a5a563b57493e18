// Guest virtual memory access: segment checks, then the TLB's direct host path or access_linear.
#include "cpu/cpu.h"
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

void zv_cpu_c::write_virtual_checks(zv_segment_reg_t *seg, Bit32u offset, unsigned length) {
  zv_descriptor_t &d = seg->cache;
  if (!protected_mode) {
    if (!zv_fits_expand_up(offset, d.u.segment.limit_scaled, length))
      exception(int_number(seg), 0, 0);
    if (d.u.segment.limit_scaled >= 7) d.valid |= 4;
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
      if (d.u.segment.limit_scaled >= 7) d.valid |= 4;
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
    if (d.u.segment.limit_scaled >= 7) d.valid |= 2;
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
      if (d.u.segment.limit_scaled >= 7) d.valid |= 2;
      return;
    case 4: case 5: case 6: case 7:
      if (!zv_fits_expand_down(d, offset, length)) exception(int_number(seg), 0, 0);
      return;
    default:
      zv_cpu.info("read_virtual_checks(): execute only");
      exception(int_number(seg), 0, 0);
  }
}

namespace {

typedef zv_cpu_c C;

template <unsigned N>
inline Bit64u load_le(const Bit8u *p) {
  Bit64u v = 0;
  for (unsigned k = 0; k < N; k++) v |= Bit64u(p[k]) << (8 * k);
  return v;
}

template <unsigned N>
inline void store_le(Bit8u *p, Bit64u v) {
  for (unsigned k = 0; k < N; k++) p[k] = Bit8u(v >> (8 * k));
}

// The page stamp of the physical page a host page pointer points into.
inline Bit32u *stamp_of(const Bit8u *host) {
  Bit32u page = Bit32u((host - C::mem->vector) >> 12);
  return page < C::icache.stamp_pages ? &C::icache.page_write_stamp[page] : nullptr;
}

// A direct write may go ahead unless the page holds cached code whose write count is used up (then
// the checked path resets the page).
inline bool direct_write_ok(Bit32u *stamp) {
  return !stamp || !(*stamp & 0x20000000) || (*stamp & ZV_ICACHE_COUNT_MASK);
}
inline void note_direct_write(Bit32u *stamp) {
  if (stamp && (*stamp & 0x20000000)) (*stamp)--;
}

template <unsigned N>
inline Bit64u read_n(unsigned s, Bit32u offset) {
  zv_segment_reg_t *seg = &C::sregs[s];
  if (!((seg->cache.valid & 2) && offset <= seg->cache.u.segment.limit_scaled - (N - 1)))
    C::read_virtual_checks(seg, offset, N);
  Bit32u laddr = seg->cache.u.segment.base + offset;
  unsigned user = C::user_pl();
  const zv_tlb_entry_t &t = C::tlb[(laddr >> 12) & 0x3FF];
  if ((N == 1 || (laddr & 0xFFF) <= 0x1000 - N) && t.lin_page == (laddr & 0xFFFFF000) &&
      (t.access_bits & (1u << user)) && t.host_page)
    return load_le<N>(t.host_page + (laddr & 0xFFF));
  Bit8u buf[N];
  C::access_linear(laddr, N, user, 0, buf);
  return load_le<N>(buf);
}

template <unsigned N>
inline void write_n(unsigned s, Bit32u offset, Bit64u value) {
  zv_segment_reg_t *seg = &C::sregs[s];
  if (!((seg->cache.valid & 4) && offset <= seg->cache.u.segment.limit_scaled - (N - 1)))
    C::write_virtual_checks(seg, offset, N);
  Bit32u laddr = seg->cache.u.segment.base + offset;
  unsigned user = C::user_pl();
  const zv_tlb_entry_t &t = C::tlb[(laddr >> 12) & 0x3FF];
  if ((N == 1 || (laddr & 0xFFF) <= 0x1000 - N) && t.lin_page == (laddr & 0xFFFFF000) &&
      (t.access_bits & (4u << user)) && t.host_page) {
    Bit32u *stamp = stamp_of(t.host_page);
    if (direct_write_ok(stamp)) {
      store_le<N>(t.host_page + (laddr & 0xFFF), value);
      note_direct_write(stamp);
      return;
    }
  }
  Bit8u buf[N];
  store_le<N>(buf, value);
  C::access_linear(laddr, N, user, 1, buf);
}

template <unsigned N>
inline Bit64u read_rmw_n(unsigned s, Bit32u offset) {
  zv_segment_reg_t *seg = &C::sregs[s];
  if (!((seg->cache.valid & 4) && offset <= seg->cache.u.segment.limit_scaled - (N - 1)))
    C::write_virtual_checks(seg, offset, N);
  Bit32u laddr = seg->cache.u.segment.base + offset;
  unsigned user = C::user_pl();
  const zv_tlb_entry_t &t = C::tlb[(laddr >> 12) & 0x3FF];
  if ((N == 1 || (laddr & 0xFFF) <= 0x1000 - N) && t.lin_page == (laddr & 0xFFFFF000) &&
      (t.access_bits & (4u << user)) && t.host_page) {
    Bit32u *stamp = stamp_of(t.host_page);
    if (direct_write_ok(stamp)) {
      Bit8u *host = t.host_page + (laddr & 0xFFF);
      C::rmw_paddr.pages = 0;
      C::rmw_paddr.host_addr = host;
      note_direct_write(stamp);
      return load_le<N>(host);
    }
  }
  Bit8u buf[N];
  C::access_linear(laddr, N, user, 2, buf);
  return load_le<N>(buf);
}

template <unsigned N>
inline void write_rmw_n(Bit64u value) {
  if (C::rmw_paddr.pages == 0) {
    store_le<N>(C::rmw_paddr.host_addr, value);
    return;
  }
  Bit8u buf[N];
  store_le<N>(buf, value);
  if (C::rmw_paddr.pages == 1) {
    C::mem->writePhysicalPage(&zv_cpu, C::rmw_paddr.paddress1, N, buf);
  } else {
    C::mem->writePhysicalPage(&zv_cpu, C::rmw_paddr.paddress1, C::rmw_paddr.len1, buf);
    C::mem->writePhysicalPage(&zv_cpu, C::rmw_paddr.paddress2, C::rmw_paddr.len2, buf + C::rmw_paddr.len1);
  }
}

}  // namespace

void C::read_virtual_byte(unsigned s, Bit32u offset, Bit8u *data) { *data = Bit8u(read_n<1>(s, offset)); }
void C::read_virtual_word(unsigned s, Bit32u offset, Bit16u *data) { *data = Bit16u(read_n<2>(s, offset)); }
void C::read_virtual_dword(unsigned s, Bit32u offset, Bit32u *data) { *data = Bit32u(read_n<4>(s, offset)); }
void C::read_virtual_qword(unsigned s, Bit32u offset, Bit64u *data) { *data = read_n<8>(s, offset); }
void C::write_virtual_byte(unsigned s, Bit32u offset, Bit8u *data) { write_n<1>(s, offset, *data); }
void C::write_virtual_word(unsigned s, Bit32u offset, Bit16u *data) { write_n<2>(s, offset, *data); }
void C::write_virtual_dword(unsigned s, Bit32u offset, Bit32u *data) { write_n<4>(s, offset, *data); }
void C::write_virtual_qword(unsigned s, Bit32u offset, Bit64u *data) { write_n<8>(s, offset, *data); }
void C::read_RMW_virtual_byte(unsigned s, Bit32u offset, Bit8u *data) { *data = Bit8u(read_rmw_n<1>(s, offset)); }
void C::read_RMW_virtual_word(unsigned s, Bit32u offset, Bit16u *data) {
  *data = Bit16u(read_rmw_n<2>(s, offset));
}
void C::read_RMW_virtual_dword(unsigned s, Bit32u offset, Bit32u *data) {
  *data = Bit32u(read_rmw_n<4>(s, offset));
}
void C::read_RMW_virtual_qword(unsigned s, Bit32u offset, Bit64u *data) { *data = read_rmw_n<8>(s, offset); }
void C::write_RMW_virtual_byte(Bit8u value) { write_rmw_n<1>(value); }
void C::write_RMW_virtual_word(Bit16u value) { write_rmw_n<2>(value); }
void C::write_RMW_virtual_dword(Bit32u value) { write_rmw_n<4>(value); }
void C::write_RMW_virtual_qword(Bit64u value) { write_rmw_n<8>(value); }

void C::read_virtual_dqword(unsigned s, Bit32u offset, Bit8u *data) {
  Bit64u lo, hi;
  read_virtual_qword(s, offset, &lo);
  read_virtual_qword(s, offset + 8, &hi);
  store_le<8>(data, lo);
  store_le<8>(data + 8, hi);
}

void C::write_virtual_dqword(unsigned s, Bit32u offset, Bit8u *data) {
  Bit64u lo = load_le<8>(data), hi = load_le<8>(data + 8);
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
