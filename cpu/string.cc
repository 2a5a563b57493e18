// String instructions MOVS, CMPS, SCAS, STOS and LODS. Each call is one iteration (the execution loop
// repeats them); repeated MOVS, STOS, SCASB and CMPSB also have block paths that do many iterations
// within one guest page in one call through host pointers and then account for the iterations done.
#include <algorithm>
#include <cstring>

#include "cpu/host_pointer.h"

using namespace zvi;

namespace {

inline Bit32u src_index(const zvInstruction_c *i) { return as32(i) ? r32(ESI) : r16(ESI); }
inline Bit32u dst_index(const zvInstruction_c *i) { return as32(i) ? r32(EDI) : r16(EDI); }
inline Bit32s step(unsigned width) { return (zv_cpu_c::eflags & F_DF) ? -Bit32s(width) : Bit32s(width); }

// Steps an index register by delta: all 32 bits, or within 16 bits keeping the upper half.
inline void advance(const zvInstruction_c *i, unsigned reg, Bit32s delta) {
  if (as32(i))
    set32(reg, r32(reg) + Bit32u(delta));
  else
    set16(reg, Bit16u(r16(reg) + delta));
}

template <unsigned W> void movs(zvInstruction_c *i) {
  typename wt<W>::T v = wt<W>::rd(seg_or_ds(i), src_index(i));
  wt<W>::wr(ZV_SEG_REG_ES, dst_index(i), v);
  advance(i, ESI, step(W / 8));
  advance(i, EDI, step(W / 8));
}

template <unsigned W> void cmps(zvInstruction_c *i) {
  typedef typename wt<W>::T T;
  T a = wt<W>::rd(seg_or_ds(i), src_index(i));
  T b = wt<W>::rd(ZV_SEG_REG_ES, dst_index(i));
  record_oszapc<W>(40, a, b, T(a - b));
  advance(i, ESI, step(W / 8));
  advance(i, EDI, step(W / 8));
}

template <unsigned W> void scas(zvInstruction_c *i) {
  typedef typename wt<W>::T T;
  T a = wt<W>::reg(EAX);
  T b = wt<W>::rd(ZV_SEG_REG_ES, dst_index(i));
  record_oszapc<W>(43, a, b, T(a - b));
  advance(i, EDI, step(W / 8));
}

template <unsigned W> void stos(zvInstruction_c *i) {
  wt<W>::wr(ZV_SEG_REG_ES, dst_index(i), wt<W>::reg(EAX));
  advance(i, EDI, step(W / 8));
}

template <unsigned W> void lods(zvInstruction_c *i) {
  wt<W>::set(EAX, wt<W>::rd(seg_or_ds(i), src_index(i)));
  advance(i, ESI, step(W / 8));
}

// Whether a block of n bytes at offset fits the segment without wrapping.
inline bool block_fits(Bit32u offset, Bit32u n, Bit32u limit) {
  if (zv_cpu_c::eflags & F_DF) return offset >= n - 1;
  return Bit64u(offset) + n - 1 <= limit;
}

// Charges the iterations the block did beyond the one the loop charges, and leaves the count one
// above the final value for the loop's own decrement.
inline void account_block(Bit32u n) { zv_pc_system.countdown -= n - 1; }

// Ends a block of n of the count iterations as the per-iteration path would have: the ticks charged,
// ECX one above its final value, EDI (and, with a source, ESI) moved by d bytes, in the address size.
inline void finish_block(bool big, Bit32u count, Bit32u n, Bit32u di, Bit32u d, bool with_source = false,
                         Bit32u si = 0) {
  account_block(n);
  if (big) {
    set32(ECX, count - n + 1);
    set32(EDI, di + d);
    if (with_source) set32(ESI, si + d);
  } else {
    set16(ECX, Bit16u(count - n + 1));
    set16(EDI, Bit16u(di + d));
    if (with_source) set16(ESI, Bit16u(si + d));
  }
}

// REP MOVSB with 16-bit addresses (the caller's test) inside one source and one destination page.
[[gnu::noinline]] bool movsb_block(zvInstruction_c *i) {
  if (zv_cpu_c::async_event) return false;
  Bit32u count = r16(ECX);
  if (count == 0) return false;
  unsigned s = seg_or_ds(i);
  Bit32u si = r16(ESI), di = r16(EDI);
  zv_cpu_c::read_virtual_checks(&zv_cpu_c::sregs[s], si, 1);
  zv_cpu_c::write_virtual_checks(&zv_cpu_c::sregs[ZV_SEG_REG_ES], di, 1);
  Bit32u src_room, dst_room;
  Bit8u *src = host_byte(s, si, false, &src_room);
  if (!src) return false;
  Bit8u *dst = host_byte(ZV_SEG_REG_ES, di, true, &dst_room);
  if (!dst) return false;
  Bit32u n = std::min(std::min(count, src_room), std::min(dst_room, zv_pc_system.countdown));
  if (n == 0) return false;
  const zv_descriptor_t &sd = zv_cpu_c::sregs[s].cache, &dd = zv_cpu_c::sregs[ZV_SEG_REG_ES].cache;
  if (!(sd.valid & 2) || !(dd.valid & 4)) return false;
  Bit32u src_limit = std::min<Bit32u>(sd.u.segment.limit_scaled, 0xFFFF);
  Bit32u dst_limit = std::min<Bit32u>(dd.u.segment.limit_scaled, 0xFFFF);
  if (!block_fits(si, n, src_limit) || !block_fits(di, n, dst_limit)) return false;
  if (zv_cpu_c::eflags & F_DF) {
    for (Bit32u k = 0; k < n; k++) *(dst - k) = *(src - k);
  } else {
    for (Bit32u k = 0; k < n; k++) dst[k] = src[k];
  }
  const Bit32u d = (zv_cpu_c::eflags & F_DF) ? Bit32u(0) - n : n;
  finish_block(false, count, n, di, d, true, si);
  return true;
}

// REP MOVSW and REP MOVSD (either address size) inside one source and one destination page: the
// elements one after another in the loop's order, as the per-iteration path would move them. Taken only
// when both segments are already checked for the access and every element lies within both limits, so
// no iteration of the block could fault; the page walks happen in the order of the first iteration.
// With `guard_code` the block is refused when the destination page holds decoded instructions, so
// that the per-iteration path drops them write by write as it always does.
template <unsigned W, bool guard_code = false>
[[gnu::noinline]] bool movs_block(zvInstruction_c *i) {
  typedef typename wt<W * 8>::T T;
  if (!rep(i) || zv_cpu_c::async_event) return false;
  const bool big = as32(i);
  const Bit32u count = big ? r32(ECX) : r16(ECX);
  if (count < 2) return false;
  const unsigned s = seg_or_ds(i);
  const zv_descriptor_t &sd = zv_cpu_c::sregs[s].cache, &dd = zv_cpu_c::sregs[ZV_SEG_REG_ES].cache;
  if (!(sd.valid & 2) || !(dd.valid & 4)) return false;
  const Bit32u si = src_index(i), di = dst_index(i);
  const Bit32u src_limit = big ? sd.u.segment.limit_scaled : std::min<Bit32u>(sd.u.segment.limit_scaled, 0xFFFF);
  const Bit32u dst_limit = big ? dd.u.segment.limit_scaled : std::min<Bit32u>(dd.u.segment.limit_scaled, 0xFFFF);
  // The first element within both limits.
  if (Bit64u(si) + W - 1 > src_limit || Bit64u(di) + W - 1 > dst_limit) return false;
  const bool down = (zv_cpu_c::eflags & F_DF) != 0;
  Bit32u src_room, dst_room;
  Bit8u *src = host_byte(s, si, false, &src_room);
  if (!src) return false;
  bool code = false;
  Bit8u *dst = host_byte(ZV_SEG_REG_ES, di, true, &dst_room, guard_code ? &code : nullptr);
  if (!dst || code) return false;
  // Whole elements in each page: upwards from the first byte, or downwards with the first element
  // ending inside the page.
  Bit32u src_n, dst_n;
  if (down) {
    Bit32u src_in = src_room - 1, dst_in = dst_room - 1;  // offsets within the pages
    if (src_in + W > 0x1000 || dst_in + W > 0x1000) return false;
    src_n = src_in / W + 1;
    dst_n = dst_in / W + 1;
    // No element below offset 0.
    src_n = std::min(src_n, si / W + 1);
    dst_n = std::min(dst_n, di / W + 1);
  } else {
    src_n = src_room / W;
    dst_n = dst_room / W;
    // No element beyond either limit.
    src_n = Bit32u(std::min<Bit64u>(src_n, (Bit64u(src_limit) + 1 - si) / W));
    dst_n = Bit32u(std::min<Bit64u>(dst_n, (Bit64u(dst_limit) + 1 - di) / W));
  }
  const Bit32u n = std::min(std::min(count, zv_pc_system.countdown), std::min(src_n, dst_n));
  if (n < 2) return false;
  // Apart, the two blocks are one copy; overlapping, the elements go one by one as they would in the
  // loop's order.
  const Bit8u *const src_low = down ? src - (n - 1) * W : src;
  Bit8u *const dst_low = down ? dst - (n - 1) * W : dst;
  if (src_low + n * W <= dst_low || dst_low + n * W <= src_low) {
    memcpy(dst_low, src_low, n * W);
  } else {
    for (Bit32u k = 0; k < n; k++) {
      const Bit32s at = down ? -Bit32s(k * W) : Bit32s(k * W);
      T v;
      memcpy(&v, src + at, W);
      memcpy(dst + at, &v, W);
    }
  }
  finish_block(big, count, n, di, down ? Bit32u(0) - n * W : n * W, true, si);
  return true;
}

[[gnu::noinline]] bool stosb_block(zvInstruction_c *i) {
  if (!rep(i) || zv_cpu_c::async_event) return false;
  bool big = as32(i);
  Bit32u count = big ? r32(ECX) : r16(ECX);
  if (count == 0) return false;
  Bit32u di = dst_index(i);
  zv_cpu_c::write_virtual_checks(&zv_cpu_c::sregs[ZV_SEG_REG_ES], di, 1);
  Bit32u room;
  Bit8u *dst = host_byte(ZV_SEG_REG_ES, di, true, &room);
  if (!dst) return false;
  Bit32u n = std::min(std::min(count, room), zv_pc_system.countdown);
  if (n == 0) return false;
  const zv_descriptor_t &dd = zv_cpu_c::sregs[ZV_SEG_REG_ES].cache;
  if (!(dd.valid & 4)) return false;
  Bit32u limit = big ? dd.u.segment.limit_scaled : std::min<Bit32u>(dd.u.segment.limit_scaled, 0xFFFF);
  if (!block_fits(di, n, limit)) return false;
  Bit8u al = r8(0);
  if (zv_cpu_c::eflags & F_DF) {
    for (Bit32u k = 0; k < n; k++) *(dst - k) = al;
  } else {
    for (Bit32u k = 0; k < n; k++) dst[k] = al;
  }
  finish_block(big, count, n, di, (zv_cpu_c::eflags & F_DF) ? Bit32u(0) - n : n);
  return true;
}

// REP STOSW and REP STOSD (either address size) inside one page, for pages without decoded
// instructions: the stores of the per-iteration path, which could none of them fault.
template <unsigned W>
[[gnu::noinline]] bool stos_block(zvInstruction_c *i) {
  typedef typename wt<W * 8>::T T;
  if (!rep(i) || zv_cpu_c::async_event) return false;
  const bool big = as32(i);
  const Bit32u count = big ? r32(ECX) : r16(ECX);
  if (count < 2) return false;
  const zv_descriptor_t &dd = zv_cpu_c::sregs[ZV_SEG_REG_ES].cache;
  if (!(dd.valid & 4)) return false;
  const Bit32u di = dst_index(i);
  const Bit32u limit = big ? dd.u.segment.limit_scaled : std::min<Bit32u>(dd.u.segment.limit_scaled, 0xFFFF);
  if (Bit64u(di) + W - 1 > limit) return false;
  const bool down = (zv_cpu_c::eflags & F_DF) != 0;
  Bit32u room;
  bool code;
  Bit8u *dst = host_byte(ZV_SEG_REG_ES, di, true, &room, &code);
  if (!dst || code) return false;
  Bit32u n;
  if (down) {
    if (room - 1 + W > 0x1000) return false;
    n = std::min((room - 1) / W + 1, di / W + 1);
  } else {
    n = Bit32u(std::min<Bit64u>(room / W, (Bit64u(limit) + 1 - di) / W));
  }
  n = std::min(std::min(count, zv_pc_system.countdown), n);
  if (n < 2) return false;
  const T v = T(r32(EAX));
  for (Bit32u k = 0; k < n; k++) memcpy(dst + (down ? -Bit32s(k * W) : Bit32s(k * W)), &v, W);
  finish_block(big, count, n, di, down ? Bit32u(0) - n * W : n * W);
  return true;
}

// The index of the compare at which a byte compare of up to n bytes stops: the first byte that
// meets the repeat condition's end (equal for REPNE, different for REPE), else the last one. src is
// null for SCASB, which compares with AL. Forward REPNE SCASB and REPE CMPSB, the scan and the string
// compare, look at many bytes per step.
Bit32u last_compare(const Bit8u *src, const Bit8u *dst, Bit32u n, Bit32s dir, bool stop_on_equal) {
  if (dir > 0 && !src && stop_on_equal) {
    const void *hit = memchr(dst, r8(0), n);
    return hit ? Bit32u(static_cast<const Bit8u *>(hit) - dst) : n - 1;
  }
  Bit32u k = 0;
  if (dir > 0 && src && !stop_on_equal)
    while (k + 8 <= n - 1 && zv_access::load<8>(src + k) == zv_access::load<8>(dst + k)) k += 8;
  for (; k < n - 1; k++) {
    const Bit8u a = src ? src[dir * Bit32s(k)] : r8(0);
    if ((a == dst[dir * Bit32s(k)]) == stop_on_equal) break;
  }
  return k;
}

// REPE and REPNE SCASB (compare with AL) and CMPSB (compare with DS:ESI) inside one page of each
// operand: compares bytes as the per-iteration path would until the repeat condition stops it, then
// leaves the flags of the last compare. Reads only, so pages with decoded instructions are fine.
template <bool with_source>
[[gnu::noinline]] bool compare_bytes_block(zvInstruction_c *i) {
  if (!rep(i) || zv_cpu_c::async_event) return false;
  const bool big = as32(i);
  const Bit32u count = big ? r32(ECX) : r16(ECX);
  if (count < 2) return false;
  const unsigned s = seg_or_ds(i);
  const zv_descriptor_t &sd = zv_cpu_c::sregs[s].cache, &dd = zv_cpu_c::sregs[ZV_SEG_REG_ES].cache;
  if ((with_source && !(sd.valid & 2)) || !(dd.valid & 2)) return false;
  const Bit32u si = src_index(i), di = dst_index(i);
  const bool down = (zv_cpu_c::eflags & F_DF) != 0;
  // Bytes within a limit from an offset, in the direction of the string.
  auto span = [&](Bit32u offset, const zv_descriptor_t &d) -> Bit64u {
    const Bit32u limit = big ? d.u.segment.limit_scaled : std::min<Bit32u>(d.u.segment.limit_scaled, 0xFFFF);
    if (offset > limit) return 0;
    return down ? Bit64u(offset) + 1 : Bit64u(limit) + 1 - offset;
  };
  Bit64u n = std::min<Bit64u>(std::min(count, zv_pc_system.countdown), span(di, dd));
  if (with_source) n = std::min(n, span(si, sd));
  if (n < 2) return false;
  Bit32u room;
  const Bit8u *src = nullptr;
  if (with_source) {
    src = host_byte(s, si, false, &room);
    if (!src) return false;
    n = std::min<Bit64u>(n, room);
  }
  const Bit8u *dst = host_byte(ZV_SEG_REG_ES, di, false, &room);
  if (!dst) return false;
  n = std::min<Bit64u>(n, room);
  if (n < 2) return false;
  const bool stop_on_equal = rep(i) == 2;
  const Bit32s dir = down ? -1 : 1;
  const Bit32u last = last_compare(src, dst, Bit32u(n), dir, stop_on_equal);
  const Bit8u a = with_source ? src[dir * Bit32s(last)] : r8(0), b = dst[dir * Bit32s(last)];
  record_oszapc<8>(with_source ? 40 : 43, a, b, Bit8u(a - b));
  finish_block(big, count, last + 1, di, down ? Bit32u(0) - (last + 1) : last + 1, with_source, si);
  return true;
}

// One MOVSB with 32-bit addresses when both bytes take the direct path (plain RAM, segments checked):
// the byte, then ESI and EDI. Nothing changes otherwise, so the general iteration starts afresh.
inline bool movsb_direct32(zvInstruction_c *i) {
  const Bit32u esi = r32(ESI), edi = r32(EDI);
  const Bit8u *const src = zv_access::read_ptr<1>(seg_or_ds(i), esi);
  if (!src) return false;
  Bit8u *const dst = zv_access::write_ptr<1>(ZV_SEG_REG_ES, edi);
  if (!dst) return false;
  *dst = *src;
  const Bit32u delta = Bit32u(step(1));
  set32(ESI, esi + delta);
  set32(EDI, edi + delta);
  return true;
}

// The repeated form and the general single iteration, out of line, so that the direct path saves no
// registers.
[[gnu::noipa]] void movsb_repeated(zvInstruction_c *i) {
  if (as32(i) ? movs_block<1, true>(i) : movsb_block(i)) return;
  movs<8>(i);
}
[[gnu::noipa]] void movsb_single(zvInstruction_c *i) { movs<8>(i); }
}  // namespace

// The block paths are out of line and entered only with a repeat prefix, so that a single string
// instruction runs without their frames.
void zv_cpu_c::MOVSB_XbYb(zvInstruction_c *i) {
  if (rep(i)) return movsb_repeated(i);
  if (as32(i) && movsb_direct32(i)) return;
  movsb_single(i);
}
void zv_cpu_c::MOVSW_XvYv(zvInstruction_c *i) {
  if (os32(i)) {
    if (!(rep(i) && movs_block<4>(i))) movs<32>(i);
  } else {
    if (!(rep(i) && movs_block<2>(i))) movs<16>(i);
  }
}
void zv_cpu_c::CMPSB_XbYb(zvInstruction_c *i) {
  if (!(rep(i) && compare_bytes_block<true>(i))) cmps<8>(i);
}
void zv_cpu_c::CMPSW_XvYv(zvInstruction_c *i) {
  if (os32(i))
    cmps<32>(i);
  else
    cmps<16>(i);
}
void zv_cpu_c::SCASB_ALXb(zvInstruction_c *i) {
  if (!(rep(i) && compare_bytes_block<false>(i))) scas<8>(i);
}
void zv_cpu_c::SCASW_eAXXv(zvInstruction_c *i) {
  if (os32(i))
    scas<32>(i);
  else
    scas<16>(i);
}
void zv_cpu_c::STOSB_YbAL(zvInstruction_c *i) {
  if (!(rep(i) && stosb_block(i))) stos<8>(i);
}
void zv_cpu_c::STOSW_YveAX(zvInstruction_c *i) {
  if (os32(i)) {
    if (!(rep(i) && stos_block<4>(i))) stos<32>(i);
  } else {
    if (!(rep(i) && stos_block<2>(i))) stos<16>(i);
  }
}
void zv_cpu_c::LODSB_ALXb(zvInstruction_c *i) { lods<8>(i); }
void zv_cpu_c::LODSW_eAXXv(zvInstruction_c *i) {
  if (os32(i))
    lods<32>(i);
  else
    lods<16>(i);
}
