// The direct path of guest memory access, inline in every caller: a segment already checked for this
// kind of access, the offset within its limit, the page in the TLB with the access allowed and a host
// view of the page. Anything else goes to the checked path in cpu/access.cc.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace zv_access {

static_assert(sizeof(zv_tlb_entry_t) == 64 && ZV_TLB_SIZE == 1024, "the TLB index is a byte offset of bits 12-21");
// The TLB entry of linear laddr: its byte offset straight from the address (bits 12-21 times 64),
// shared by every field read.
inline const zv_tlb_entry_t &entry_of(Bit32u laddr) {
  return *reinterpret_cast<const zv_tlb_entry_t *>(reinterpret_cast<const char *>(zv_cpu_c::tlb) + ((laddr >> 6) & 0xFFC0));
}

// Whether entry t lets a len-byte access at laddr go straight to its host view, given the entry's
// direct page for the access (tag) and whether it writes.
inline bool entry_direct(const zv_tlb_entry_t &t, Bit32u tag, Bit32u laddr, unsigned len, bool write) {
  if (tag != ((laddr + len - 1) & 0xFFFFF000)) return false;
  if (write) {
    // A write to a chunk of decoded instructions goes through physical memory, whose write hook stales
    // them; the direct path itself makes no call.
    const zv_code_page_t *const cp = t.code_page;
    if (cp->stamp & ZV_ICACHE_DECODED) {
      const Bit32u first = laddr & 0xFFF, last = first + len - 1;
      if (cp->code & ((Bit64u(1) << (first >> 6)) | (Bit64u(1) << (last >> 6)))) return false;
    }
  }
  return true;
}

// The TLB entry through which a len-byte access at linear laddr goes straight to host memory, or
// null. access is the access index, write * 2 + user. (An entry rather than the host address, so that
// callers test a pointer the compiler knows for non-null on the way in.)
inline const zv_tlb_entry_t *direct_entry(Bit32u laddr, unsigned len, unsigned access) {
  const zv_tlb_entry_t &t = entry_of(laddr);
  if (t.direct_page[access] != ((laddr + len - 1) & 0xFFFFF000)) return nullptr;
  return !(access & 2) || entry_direct(t, t.direct_page[access], laddr, len, true) ? &t : nullptr;
}

inline Bit8u *host_of(const zv_tlb_entry_t *t, Bit32u laddr) {
  Bit8u *const p = reinterpret_cast<Bit8u *>(t->host_base + laddr);
  if (p == nullptr) __builtin_unreachable();  // a direct entry always has its host view
  return p;
}

// The host address of a len-byte access at linear laddr with the current privilege, for a read or
// (WRITE) a write known at compile time, or null: the write's half of direct_page is picked by the
// displacement, the user bit alone indexes it.
template <bool WRITE>
inline Bit8u *direct_here(Bit32u laddr, unsigned len) {
  const zv_tlb_entry_t &t = entry_of(laddr);
  const Bit32u *const tags = t.direct_page + (WRITE ? 2 : 0);
  return entry_direct(t, tags[zv_cpu_c::user_pl()], laddr, len, WRITE) ? host_of(&t, laddr) : nullptr;
}

// The host address of a len-byte access at linear laddr, or null.
inline Bit8u *direct_access(Bit32u laddr, unsigned len, unsigned access) {
  const zv_tlb_entry_t *t = direct_entry(laddr, len, access);
  return t ? host_of(t, laddr) : nullptr;
}

// The same for an N-byte access with the current privilege; access_shift is 0 for reads and 2 for
// writes.
template <unsigned N>
inline Bit8u *direct_linear(Bit32u laddr, unsigned access_shift) {
  return direct_access(laddr, N, access_shift + zv_cpu_c::user_pl());
}

// Whether the segment is already checked for this kind of access (checked_bit ZV_SEG_READ_CHECKED or
// ZV_SEG_WRITE_CHECKED) and the N-byte access at offset lies within its limit; *laddr is its linear
// address. A flat segment needs neither the limit nor the base: an access that would run past 4 GB
// has its last byte in page 0, which the direct test of the entry of page 0xFFFFF refuses, and the
// checked path then raises the fault.
template <unsigned N>
inline bool segment_checked_at(std::size_t at, Bit32u offset, unsigned checked_bit, Bit32u *laddr) {
  static_assert(ZV_SEG_FLAT_READ == ZV_SEG_READ_CHECKED << 2 && ZV_SEG_FLAT_WRITE == ZV_SEG_WRITE_CHECKED << 2);
  const zv_descriptor_t &c = reinterpret_cast<const zv_segment_reg_t *>(reinterpret_cast<const char *>(zv_cpu_c::sregs) + at)->cache;
  if (__builtin_expect(c.valid & (checked_bit << 2), 1)) {
    *laddr = offset;
    return true;
  }
  // The register's byte offset goes through an empty asm, so that the compiler reads these fields at
  // sregs + offset as it read the flat bit, and forms no address for them on the direct path (a
  // register known at compile time has fixed addresses anyway).
  if (!__builtin_constant_p(at)) asm("" : "+r"(at));
  const zv_descriptor_t &d = reinterpret_cast<const zv_segment_reg_t *>(reinterpret_cast<const char *>(zv_cpu_c::sregs) + at)->cache;
  *laddr = d.u.segment.base + offset;
  return (d.valid & checked_bit) && offset <= d.u.segment.limit_scaled - (N - 1);
}
template <unsigned N>
inline bool segment_checked(unsigned s, Bit32u offset, unsigned checked_bit, Bit32u *laddr) {
  return segment_checked_at<N>(std::size_t(s) * sizeof(zv_segment_reg_t), offset, checked_bit, laddr);
}

// Guest memory is little-endian: on a little-endian host a value is one host load or store.
template <unsigned N>
inline Bit64u load(const Bit8u *p) {
  if constexpr (std::endian::native == std::endian::little && (N == 2 || N == 4 || N == 8)) {
    typedef std::conditional_t<N == 2, Bit16u, std::conditional_t<N == 4, Bit32u, Bit64u>> T;
    T v;
    memcpy(&v, p, N);
    return v;
  } else {
    Bit64u v = 0;
    for (unsigned k = 0; k < N; k++) v |= Bit64u(p[k]) << (8 * k);
    return v;
  }
}

template <unsigned N>
inline void store(Bit8u *p, Bit64u v) {
  if constexpr (std::endian::native == std::endian::little && (N == 2 || N == 4 || N == 8)) {
    typedef std::conditional_t<N == 2, Bit16u, std::conditional_t<N == 4, Bit32u, Bit64u>> T;
    T w = T(v);
    memcpy(p, &w, N);
  } else {
    for (unsigned k = 0; k < N; k++) p[k] = Bit8u(v >> (8 * k));
  }
}

// The host address of an N-byte read (write) at seg:offset when the direct path takes it, or null.
template <unsigned N>
inline const Bit8u *read_ptr(unsigned s, Bit32u offset) {
  Bit32u laddr;
  return segment_checked<N>(s, offset, ZV_SEG_READ_CHECKED, &laddr) ? direct_here<false>(laddr, N) : nullptr;
}
template <unsigned N>
inline Bit8u *write_ptr(unsigned s, Bit32u offset) {
  Bit32u laddr;
  return segment_checked<N>(s, offset, ZV_SEG_WRITE_CHECKED, &laddr) ? direct_here<true>(laddr, N) : nullptr;
}

template <unsigned N>
inline Bit64u read(unsigned s, Bit32u offset) {
  if (const Bit8u *p = read_ptr<N>(s, offset)) return load<N>(p);
  return zv_cpu_c::read_virtual_slow(s, offset, N);
}

// A refused write on a checked segment goes on from its linear address, the segment's test made.
// value() gives the value where each way needs it (so that a register is read straight into place).
template <unsigned N, typename V>
[[gnu::always_inline]] inline void write_value(unsigned s, Bit32u offset, V value) {
  // The slow ways take the register's number back from its byte offset in sregs, each on its own
  // (through a volatile empty asm: else the compiler keeps a copy of the number on the direct path).
  const std::size_t at = std::size_t(s) * sizeof(zv_segment_reg_t);
  const auto number = [s, at] {
    if (__builtin_constant_p(s)) return s;
    std::size_t a = at;
    asm volatile("" : "+r"(a));
    return unsigned(a / sizeof(zv_segment_reg_t));
  };
  Bit32u laddr;
  if (!segment_checked_at<N>(at, offset, ZV_SEG_WRITE_CHECKED, &laddr))
    return zv_cpu_c::write_virtual_slow<N>(number(), offset, value());
  if (Bit8u *const p = direct_here<true>(laddr, N); __builtin_expect(p != nullptr, 1)) return store<N>(p, value());
  // The miss gets the entry the direct test read, at hand already.
  zv_cpu_c::write_linear_miss<N>(number(), laddr, value(), const_cast<zv_tlb_entry_t *>(&entry_of(laddr)));
}
template <unsigned N>
[[gnu::always_inline]] inline void write(unsigned s, Bit32u offset, Bit64u value) {
  write_value<N>(s, offset, [value] { return value; });
}

template <unsigned N>
inline Bit64u read_rmw(unsigned s, Bit32u offset) {
  if (Bit8u *p = write_ptr<N>(s, offset)) {
    zv_cpu_c::rmw_paddr.pages = 0;
    zv_cpu_c::rmw_paddr.host_addr = p;
    return load<N>(p);
  }
  return zv_cpu_c::read_RMW_virtual_slow(s, offset, N);
}

// The write half of a read-modify-write: to the host view the read found, else through physical memory.
template <unsigned N>
inline void write_rmw(Bit64u value) {
  if (__builtin_expect(zv_cpu_c::rmw_paddr.pages == 0, 1)) return store<N>(zv_cpu_c::rmw_paddr.host_addr, value);
  zv_cpu_c::write_RMW_slow(N, value);
}

// Whether the GDT entry of selector raw still lies at linear laddr within the table's limit and holds
// the eight bytes `bytes`, read through the TLB's direct path as access kind `access`: what a kept
// segment load or far jump needs to find before it repeats the last one.
inline bool gdt_entry_holds(Bit16u raw, Bit32u laddr, Bit64u bytes, unsigned access) {
  const Bit32u off = Bit32u(raw & 0xFFF8);
  if (off + 7 > zv_cpu_c::gdtr.limit || zv_cpu_c::gdtr.base + off != laddr) return false;
  const Bit8u *p = direct_access(laddr, 8, access);
  return p && load<8>(p) == bytes;
}

// The stack on the direct path: a flat 32-bit stack segment already checked for the access kind
// needs no room test of its own. Pushing or popping N bytes is refused by the checked stack
// primitives only where the bytes would run past 4 GB (a push at ESP 1 to N - 1, a pop at ESP above
// 4 GB - N), and those bytes cross into page 0, which the direct test refuses: the primitives then
// raise the fault. Outside protected mode the rules are the same.
template <unsigned N, bool WRITE>
inline Bit8u *flat_stack_ptr(Bit32u offset) {
  const zv_descriptor_t &ss = zv_cpu_c::sregs[ZV_SEG_REG_SS].cache;
  if (!(ss.valid & (WRITE ? ZV_SEG_FLAT32_WRITE : ZV_SEG_FLAT32_READ))) return nullptr;
  return direct_here<WRITE>(offset, N);
}

// A 32-bit push: the direct path on a flat 32-bit stack inline, else zv_cpu_c::push_32 (which tries
// it first too, for its other callers).
inline void push32(Bit32u value) {
  Bit32u &esp = zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx;
  if (Bit8u *p = flat_stack_ptr<4, true>(esp - 4)) {
    store<4>(p, value);
    esp -= 4;
    return;
  }
  zv_cpu_c::push_32(value);
}

}  // namespace zv_access

inline void zv_cpu_c::read_virtual_byte(unsigned s, Bit32u offset, Bit8u *data) {
  *data = Bit8u(zv_access::read<1>(s, offset));
}
inline void zv_cpu_c::read_virtual_word(unsigned s, Bit32u offset, Bit16u *data) {
  *data = Bit16u(zv_access::read<2>(s, offset));
}
inline void zv_cpu_c::read_virtual_dword(unsigned s, Bit32u offset, Bit32u *data) {
  *data = Bit32u(zv_access::read<4>(s, offset));
}
inline void zv_cpu_c::read_virtual_qword(unsigned s, Bit32u offset, Bit64u *data) {
  *data = zv_access::read<8>(s, offset);
}
[[gnu::always_inline]] inline void zv_cpu_c::write_virtual_byte(unsigned s, Bit32u offset, Bit8u *data) {
  zv_access::write<1>(s, offset, *data);
}
[[gnu::always_inline]] inline void zv_cpu_c::write_virtual_word(unsigned s, Bit32u offset, Bit16u *data) {
  zv_access::write<2>(s, offset, *data);
}
[[gnu::always_inline]] inline void zv_cpu_c::write_virtual_dword(unsigned s, Bit32u offset, Bit32u *data) {
  zv_access::write<4>(s, offset, *data);
}
[[gnu::always_inline]] inline void zv_cpu_c::write_virtual_qword(unsigned s, Bit32u offset, Bit64u *data) {
  zv_access::write<8>(s, offset, *data);
}
inline void zv_cpu_c::write_RMW_virtual_byte(Bit8u value) { zv_access::write_rmw<1>(value); }
inline void zv_cpu_c::write_RMW_virtual_word(Bit16u value) { zv_access::write_rmw<2>(value); }
inline void zv_cpu_c::write_RMW_virtual_dword(Bit32u value) { zv_access::write_rmw<4>(value); }
inline void zv_cpu_c::write_RMW_virtual_qword(Bit64u value) { zv_access::write_rmw<8>(value); }
inline void zv_cpu_c::read_RMW_virtual_byte(unsigned s, Bit32u offset, Bit8u *data) {
  *data = Bit8u(zv_access::read_rmw<1>(s, offset));
}
inline void zv_cpu_c::read_RMW_virtual_word(unsigned s, Bit32u offset, Bit16u *data) {
  *data = Bit16u(zv_access::read_rmw<2>(s, offset));
}
inline void zv_cpu_c::read_RMW_virtual_dword(unsigned s, Bit32u offset, Bit32u *data) {
  *data = Bit32u(zv_access::read_rmw<4>(s, offset));
}
inline void zv_cpu_c::read_RMW_virtual_qword(unsigned s, Bit32u offset, Bit64u *data) {
  *data = zv_access::read_rmw<8>(s, offset);
}
