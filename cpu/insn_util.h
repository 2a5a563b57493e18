// Shorthands shared by the integer instruction handlers: decoded-instruction fields, register views by
// instruction-set number, arithmetic-flag reads and direct flag writes, and width traits that let one
// template serve the 8-, 16- and 32-bit forms of an instruction.
#pragma once

#include "cpu/cpu.h"

namespace zvi {

// ---- decoded-instruction fields -------------------------------------------------------------------
inline unsigned rm(const zvInstruction_c *i) { return i->rm_num; }
inline unsigned nnn(const zvInstruction_c *i) { return i->nnn_num; }
inline bool regform(const zvInstruction_c *i) { return (i->meta_info >> 22) & 1; }
inline bool os32(const zvInstruction_c *i) { return (i->meta_info >> 4) & 1; }
inline bool as32(const zvInstruction_c *i) { return (i->meta_info >> 5) & 1; }
inline unsigned seg(const zvInstruction_c *i) { return i->meta_info & 7; }
inline unsigned opcode(const zvInstruction_c *i) { return (i->meta_info >> 13) & 0x1FF; }
inline unsigned rep(const zvInstruction_c *i) { return (i->meta_info >> 9) & 3; }
inline Bit8u ib(const zvInstruction_c *i) { return i->imm.Ib; }
inline Bit16u iw(const zvInstruction_c *i) { return i->imm.Iw; }
inline Bit32u id(const zvInstruction_c *i) { return i->imm.Id; }
inline Bit16u disp16(const zvInstruction_c *i) { return i->disp.Iw; }
inline Bit8u disp8(const zvInstruction_c *i) { return i->disp.Ib; }
// The segment of a string source, XLAT and moffs: the override prefix's, else DS.
inline unsigned seg_or_ds(const zvInstruction_c *i) { return seg(i) == 7 ? 3 : seg(i); }
inline Bit32u ea() { return zv_cpu.rm_addr; }
// Where a memory form's offset comes from: rm_addr, which the caller resolved (ZV_EA_RESOLVED), or, in
// a variant given at decoding to an operand without index, the base register (ZV_NO_REGISTER reads
// zero) plus the displacement, computed here with 32-bit (ZV_EA_BASE32) or 16-bit (ZV_EA_BASE16)
// addressing. A variant that leaves its direct path stores the offset into rm_addr for the checked one.
enum : unsigned { ZV_EA_RESOLVED = 0, ZV_EA_BASE32 = 32, ZV_EA_BASE16 = 16 };
template <unsigned A> inline Bit32u ea(const zvInstruction_c *i) {
  if (A == ZV_EA_RESOLVED) return zv_cpu.rm_addr;
  const Bit32u offset = zv_cpu_c::gen_reg[i->ea.base].erx + i->disp.Id;
  return A == ZV_EA_BASE16 ? Bit16u(offset) : offset;
}

// ---- general registers by instruction-set number ---------------------------------------------------
inline Bit32u r32(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
inline void set32(unsigned n, Bit32u v) { zv_cpu_c::gen_reg[n].erx = v; }
inline Bit16u r16(unsigned n) { return zv_cpu_c::gen_reg[n].word.rx; }
inline void set16(unsigned n, Bit16u v) { zv_cpu_c::gen_reg[n].word.rx = v; }
// 8-bit numbering: 0-3 the low bytes of registers 0-3, 4-7 bits 8-15 of registers 0-3. Decoding gives
// only 0-7, so the table of their offsets needs no mask.
inline Bit8u r8(unsigned n) {
  if (n > 7) __builtin_unreachable();
  return zv_cpu_c::read_8bit_reg(n);
}
inline void set8(unsigned n, Bit8u v) {
  if (n > 7) __builtin_unreachable();
  zv_cpu_c::write_8bit_reg(n, v);
}

enum { EAX = 0, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

// ---- arithmetic flags ------------------------------------------------------------------------------
enum : Bit32u {
  F_CF = 0x001, F_PF = 0x004, F_AF = 0x010, F_ZF = 0x040, F_SF = 0x080, F_TF = 0x100, F_IF = 0x200,
  F_DF = 0x400, F_OF = 0x800, F_NT = 0x4000, F_RF = 0x10000, F_VM = 0x20000, F_AC = 0x40000,
  F_ID = 0x200000
};
enum : Bit32u {
  LF_CF = 0xFF00000Fu,  // the CF field together with bits 24-31, cleared with it
  LF_PF = 0x000000F0u,
  LF_AF = 0x00000F00u,
  LF_ZF = 0x0000F000u,
  LF_SF = 0x000F0000u,
  LF_OF = 0x00F00000u
};

// The flag readers. Every record also keeps its operands and result sign-extended in the 32-bit
// fields (see record_oszapc), which keeps bit 31 equal to the sign bit of the width and keeps unsigned
// order and equality: ZF, SF and PF of any record, and CF and OF of every code, come from the 32-bit
// fields here with the getters' formulas. Reading a flag here leaves it lazy, the getters write it
// into EFLAGS: the value is the same. A record these readers do not know (no handler makes one) goes
// to the getters, which report it.
namespace lazy {
// The recorded result a non-zero ZF, SF or PF field names (mask is the field's LF_ mask). The status
// fields hold 0 (EFLAGS), 1 (OSZAPC) or 2 (OSZAP): bit 0 of a field says OSZAPC, bit 1 OSZAP.
inline Bit32u result_of(Bit32u field, Bit32u mask) {
  if (__builtin_expect(field & (ZV_LF_OSZAPC & mask), 1)) return zv_cpu_c::oszapc.result_32;
  return zv_cpu_c::oszap.result_32;
}

// ZF by those bits, one test each.
inline bool zf() {
  const Bit32u status = zv_cpu.lazy_flags_status;
  if (status & (ZV_LF_OSZAPC & LF_ZF)) return zv_cpu_c::oszapc.result_32 == 0;
  if (status & (ZV_LF_OSZAP & LF_ZF)) return zv_cpu_c::oszap.result_32 == 0;
  return (zv_cpu.eflags & F_ZF) != 0;
}
inline bool sf() {
  const Bit32u field = zv_cpu.lazy_flags_status & LF_SF;
  return field ? result_of(field, LF_SF) >> 31 : (zv_cpu.eflags & F_SF) != 0;
}
inline bool pf() {
  const Bit32u field = zv_cpu.lazy_flags_status & LF_PF;
  return field ? !__builtin_parity(result_of(field, LF_PF) & 0xFF) : (zv_cpu.eflags & F_PF) != 0;
}

// The shift codes: CF from the counted operand at its own width (the low W bits of op1).
#define ZV_LAZY_SHIFT_CF(W)                                                                            \
  case ZV_INSTR_SHR##W:                                                                                \
    return n >= 1 && n <= 32 && ((Bit64u(a & (0xFFFFFFFFu >> (32 - W))) >> (n - 1)) & 1);              \
  case ZV_INSTR_SHL##W:                                                                                \
    return n >= 1 && n <= W && ((Bit64u(a) >> (W - n)) & 1);

// CF: 0 or 1, or -1 when only the getter knows. CF's field holds 0 or 1 (OSZAP leaves it), so its
// bit 0 says which.
[[gnu::always_inline]] inline int cf() {
  if (!(zv_cpu.lazy_flags_status & (ZV_LF_OSZAPC & LF_CF))) return zv_cpu.eflags & F_CF;
  const lazy_flags_entry &e = zv_cpu_c::oszapc;
  const Bit32u a = e.op1_32, b = e.op2_32, n = b;
  if (e.instr == ZV_INSTR_CMP32) return a < b;  // the usual one, ahead of the table
  // (The result only past the compare, which does not need it.)
  const Bit32u r = e.result_32;
  switch (e.instr) {
    case ZV_INSTR_ADD8: case ZV_INSTR_ADD16: case ZV_INSTR_ADD32:
    case ZV_INSTR_XADD8: case ZV_INSTR_XADD16: case ZV_INSTR_XADD32: return r < a;
    case ZV_INSTR_ADC8: case ZV_INSTR_ADC16: case ZV_INSTR_ADC32: return r < a || (e.prev_CF && r == a);
    case ZV_INSTR_SUB8: case ZV_INSTR_SUB16: case ZV_INSTR_SUB32:
    case ZV_INSTR_CMP8: case ZV_INSTR_CMP16: case ZV_INSTR_CMP32:
    case ZV_INSTR_CMPS8: case ZV_INSTR_CMPS16: case ZV_INSTR_CMPS32:
    case ZV_INSTR_SCAS8: case ZV_INSTR_SCAS16: case ZV_INSTR_SCAS32: return a < b;
    case ZV_INSTR_SBB8: case ZV_INSTR_SBB16: case ZV_INSTR_SBB32: return a < r || (e.prev_CF && b == 0xFFFFFFFFu);
    case ZV_INSTR_NEG8: case ZV_INSTR_NEG16: case ZV_INSTR_NEG32: return a != 0;
    case ZV_INSTR_OR8: case ZV_INSTR_OR16: case ZV_INSTR_OR32:
    case ZV_INSTR_AND8: case ZV_INSTR_AND16: case ZV_INSTR_AND32:
    case ZV_INSTR_TEST8: case ZV_INSTR_TEST16: case ZV_INSTR_TEST32:
    case ZV_INSTR_XOR8: case ZV_INSTR_XOR16: case ZV_INSTR_XOR32: return 0;
    ZV_LAZY_SHIFT_CF(8)
    ZV_LAZY_SHIFT_CF(16)
    ZV_LAZY_SHIFT_CF(32)
    default: return -1;
  }
}
#undef ZV_LAZY_SHIFT_CF

// OF of the OSZAP record (INC, DEC): 0 or 1, or -1 when only the getter knows.
[[gnu::always_inline]] inline int of_oszap() {
  const Bit32u r = zv_cpu_c::oszap.result_32;
  switch (zv_cpu_c::oszap.instr) {
    case ZV_INSTR_INC8: return r == 0xFFFFFF80u;
    case ZV_INSTR_INC16: return r == 0xFFFF8000u;
    case ZV_INSTR_INC32: return r == 0x80000000u;
    case ZV_INSTR_DEC8: return r == 0x7Fu;
    case ZV_INSTR_DEC16: return r == 0x7FFFu;
    case ZV_INSTR_DEC32: return r == 0x7FFFFFFFu;
    default: return -1;
  }
}

// OF of the OSZAPC record: 0 or 1, or -1 when only the getter knows.
[[gnu::always_inline]] inline int of_oszapc() {
  const lazy_flags_entry &e = zv_cpu_c::oszapc;
  const Bit32u a = e.op1_32, b = e.op2_32, r = e.result_32;
  // The usual ones ahead of the table: compare, and the logical operations.
  if (e.instr == ZV_INSTR_CMP32) return ((a ^ b) & (a ^ r)) >> 31;
  if (e.instr - ZV_INSTR_OR8 <= ZV_INSTR_XOR32 - ZV_INSTR_OR8) return 0;
  switch (e.instr) {
    case ZV_INSTR_ADD8: case ZV_INSTR_ADD16: case ZV_INSTR_ADD32:
    case ZV_INSTR_ADC8: case ZV_INSTR_ADC16: case ZV_INSTR_ADC32:
    case ZV_INSTR_XADD8: case ZV_INSTR_XADD16: case ZV_INSTR_XADD32: return ((a ^ r) & (b ^ r)) >> 31;
    case ZV_INSTR_SUB8: case ZV_INSTR_SUB16: case ZV_INSTR_SUB32:
    case ZV_INSTR_SBB8: case ZV_INSTR_SBB16: case ZV_INSTR_SBB32:
    case ZV_INSTR_CMP8: case ZV_INSTR_CMP16:
    case ZV_INSTR_CMPS8: case ZV_INSTR_CMPS16: case ZV_INSTR_CMPS32:
    case ZV_INSTR_SCAS8: case ZV_INSTR_SCAS16: case ZV_INSTR_SCAS32: return ((a ^ b) & (a ^ r)) >> 31;
    case ZV_INSTR_NEG8: return a == 0xFFFFFF80u;
    case ZV_INSTR_NEG16: return a == 0xFFFF8000u;
    case ZV_INSTR_NEG32: return a == 0x80000000u;
    // A shift by one: the sign changed (SHL), the sign shifted out (SHR); other counts keep OF.
    case ZV_INSTR_SHL8: case ZV_INSTR_SHL16: case ZV_INSTR_SHL32:
      return b == 1 ? (a ^ r) >> 31 : (zv_cpu.eflags & F_OF) != 0;
    case ZV_INSTR_SHR8: case ZV_INSTR_SHR16: case ZV_INSTR_SHR32:
      return b == 1 ? a >> 31 : (zv_cpu.eflags & F_OF) != 0;
    default: return -1;
  }
}

// OF: 0 or 1, or -1 when only the getter knows.
[[gnu::always_inline]] inline int of() {
  const Bit32u field = zv_cpu.lazy_flags_status & LF_OF;
  if (!field) return (zv_cpu.eflags & F_OF) != 0;
  if (field == (ZV_LF_OSZAPC & LF_OF)) return of_oszapc();
  return field == (ZV_LF_OSZAP & LF_OF) ? of_oszap() : -1;
}

inline int inv(int v) { return v < 0 ? v : !v; }

// The sixteen conditions of Jcc and SETcc by the low four bits of the opcode: 0 or 1, or -1 when a
// flag needs its getter.
[[gnu::always_inline]] inline int condition(unsigned cc) {
  switch (cc & 0xF) {
    case 0x0: return of();
    case 0x1: return inv(of());
    case 0x2: return cf();
    case 0x3: return inv(cf());
    case 0x4: return zf();
    case 0x5: return !zf();
    case 0x6: { const int c = cf(); return c ? c : zf(); }
    case 0x7: { const int c = cf(); return c ? (c < 0 ? c : 0) : !zf(); }
    case 0x8: return sf();
    case 0x9: return !sf();
    case 0xA: return pf();
    case 0xB: return !pf();
    case 0xC: { const int o = of(); return o < 0 ? o : sf() != bool(o); }
    case 0xD: { const int o = of(); return o < 0 ? o : sf() == bool(o); }
    case 0xE: { if (zf()) return 1; const int o = of(); return o < 0 ? o : sf() != bool(o); }
    case 0xF: { if (zf()) return 0; const int o = of(); return o < 0 ? o : sf() == bool(o); }
    default: __builtin_unreachable();
  }
}

// Whether condition cc after a 32-bit compare whose record holds every flag (CMP then Jcc, the usual
// case) comes straight from the compared values: every condition but those the readers above give
// as cheaply (ZF, SF, PF).
[[gnu::always_inline]] inline bool after_cmp32(unsigned cc) {
  if ((cc & 0xE) == 0x4 || (cc & 0xC) == 0x8) return false;
  return zv_cpu.lazy_flags_status == ZV_LF_OSZAPC && zv_cpu_c::oszapc.instr == ZV_INSTR_CMP32;
}

// The condition after such a compare: the record's result is op1 - op2, which gives the unsigned
// (CF, ZF) and signed (SF, OF) orders of the operands.
[[gnu::always_inline]] inline bool cmp32_condition(unsigned cc) {
  const Bit32u a = zv_cpu_c::oszapc.op1_32, b = zv_cpu_c::oszapc.op2_32;
  const Bit32s sa = Bit32s(a), sb = Bit32s(b);
  switch (cc & 0xF) {
    case 0x0: return ((a ^ b) & (a ^ zv_cpu_c::oszapc.result_32)) >> 31;
    case 0x1: return !(((a ^ b) & (a ^ zv_cpu_c::oszapc.result_32)) >> 31);
    case 0x2: return a < b;
    case 0x3: return a >= b;
    case 0x6: return a <= b;
    case 0x7: return a > b;
    case 0xC: return sa < sb;
    case 0xD: return sa >= sb;
    case 0xE: return sa <= sb;
    case 0xF: return sa > sb;
    default: __builtin_unreachable();
  }
}
}  // namespace lazy

inline bool CF() { const int v = lazy::cf(); return v >= 0 ? v : zv_cpu_c::get_CFLazy() != 0; }
inline bool ZF() { return lazy::zf(); }
inline bool SF() { return lazy::sf(); }
inline bool PF() { return lazy::pf(); }
inline bool AF() { return (zv_cpu.lazy_flags_status & LF_AF) ? zv_cpu_c::get_AFLazy() != 0 : (zv_cpu.eflags & F_AF); }
inline bool OF() { const int v = lazy::of(); return v >= 0 ? v : zv_cpu_c::get_OFLazy() != 0; }

// The condition of Jcc and SETcc; every lazy flag it reads is settled first when a getter must decide.
inline bool condition(unsigned cc) {
  const int v = lazy::condition(cc);
  if (v >= 0) return v;
  zv_cpu_c::read_eflags();
  return lazy::condition(cc);
}

// Runs handler H after the getters have settled every arithmetic flag in EFLAGS: the way out of a
// fast path that met a record the readers do not know, kept out of line so that the fast path needs
// no saved registers.
template <void (*H)(zvInstruction_c *)> [[gnu::noinline]] void with_flags_settled(zvInstruction_c *i) {
  zv_cpu_c::read_eflags();
  H(i);
}

// Writes one arithmetic flag straight into EFLAGS and takes it out of the lazy state.
inline void set_flag(Bit32u bit, Bit32u field, bool v) {
  zv_cpu.eflags = v ? (zv_cpu.eflags | bit) : (zv_cpu.eflags & ~bit);
  zv_cpu.lazy_flags_status &= ~field;
}
inline void setCF(bool v) { set_flag(F_CF, LF_CF, v); }
inline void setPF(bool v) { set_flag(F_PF, LF_PF, v); }
inline void setAF(bool v) { set_flag(F_AF, LF_AF, v); }
inline void setZF(bool v) { set_flag(F_ZF, LF_ZF, v); }
inline void setSF(bool v) { set_flag(F_SF, LF_SF, v); }
inline void setOF(bool v) { set_flag(F_OF, LF_OF, v); }
// PF: set when the low byte has an even number of set bits.
inline bool parity(Bit32u v) { return !__builtin_parity(v & 0xFF); }

inline unsigned cpl() { return zv_cpu.sregs[ZV_SEG_REG_CS].selector.rpl; }
inline unsigned iopl() { return (zv_cpu.eflags >> 12) & 3; }
inline bool ss_big() { return zv_cpu_c::sregs[ZV_SEG_REG_SS].cache.u.segment.d_b != 0; }
// The stack offset: ESP for a 32-bit stack, SP zero-extended for a 16-bit one.
inline Bit32u stack_offset() { return ss_big() ? r32(ESP) : r16(ESP); }
// Moves the stack pointer by delta: ESP, or SP within 16 bits.
inline void stack_adjust(Bit32s delta) {
  if (ss_big())
    set32(ESP, r32(ESP) + Bit32u(delta));
  else
    set16(ESP, Bit16u(r16(ESP) + delta));
}
inline void drop_prefetch() { zv_cpu_c::invalidate_prefetch_q(); }
[[noreturn]] inline void gp0() { zv_cpu_c::exception(13, 0, 0); __builtin_unreachable(); }

// ---- width traits ----------------------------------------------------------------------------------
template <unsigned W> struct wt;

template <> struct wt<8> {
  typedef Bit8u T;
  typedef Bit8s S;
  enum : unsigned { idx = 0 };
  static constexpr T msb = 0x80;
  static T reg(unsigned n) { return r8(n); }
  static void set(unsigned n, T v) { set8(n, v); }
  static T imm(const zvInstruction_c *i) { return ib(i); }
  static T rd(unsigned s, Bit32u off) { T v; zv_cpu_c::read_virtual_byte(s, off, &v); return v; }
  static void wr(unsigned s, Bit32u off, T v) { zv_cpu_c::write_virtual_byte(s, off, &v); }
  static T rmw(unsigned s, Bit32u off) { T v; zv_cpu_c::read_RMW_virtual_byte(s, off, &v); return v; }
  static void wb(T v) { zv_cpu_c::write_RMW_virtual_byte(v); }
};
template <> struct wt<16> {
  typedef Bit16u T;
  typedef Bit16s S;
  enum : unsigned { idx = 1 };
  static constexpr T msb = 0x8000;
  static T reg(unsigned n) { return r16(n); }
  static void set(unsigned n, T v) { set16(n, v); }
  static T imm(const zvInstruction_c *i) { return iw(i); }
  static T rd(unsigned s, Bit32u off) { T v; zv_cpu_c::read_virtual_word(s, off, &v); return v; }
  static void wr(unsigned s, Bit32u off, T v) { zv_cpu_c::write_virtual_word(s, off, &v); }
  static T rmw(unsigned s, Bit32u off) { T v; zv_cpu_c::read_RMW_virtual_word(s, off, &v); return v; }
  static void wb(T v) { zv_cpu_c::write_RMW_virtual_word(v); }
};
template <> struct wt<32> {
  typedef Bit32u T;
  typedef Bit32s S;
  enum : unsigned { idx = 2 };
  static constexpr T msb = 0x80000000u;
  static T reg(unsigned n) { return r32(n); }
  static void set(unsigned n, T v) { set32(n, v); }
  static T imm(const zvInstruction_c *i) { return id(i); }
  static T rd(unsigned s, Bit32u off) { T v; zv_cpu_c::read_virtual_dword(s, off, &v); return v; }
  static void wr(unsigned s, Bit32u off, T v) { zv_cpu_c::write_virtual_dword(s, off, &v); }
  static T rmw(unsigned s, Bit32u off) { T v; zv_cpu_c::read_RMW_virtual_dword(s, off, &v); return v; }
  static void wb(T v) { zv_cpu_c::write_RMW_virtual_dword(v); }
};

// A value of width W sign-extended to 32 bits.
template <unsigned W> inline Bit32u sx(typename wt<W>::T v) { return Bit32u(Bit32s(typename wt<W>::S(v))); }

// Records an OSZAPC operation; code_base is the 8-bit instruction code (ADD 1, SUB 4, ...). The
// values go in sign-extended to 32 bits: the readers use them so, the getters at the width's low bits.
template <unsigned W>
inline void record_oszapc(unsigned code_base, typename wt<W>::T a, typename wt<W>::T b,
                          typename wt<W>::T r) {
  lazy_flags_entry &e = zv_cpu.oszapc;
  e.op1_32 = sx<W>(a);
  // One store each: the compiler would pack neighbouring fields into a vector store, which takes
  // more instructions than the plain stores.
  *static_cast<volatile Bit32u *>(&e.op2_32) = sx<W>(b);
  e.result_32 = sx<W>(r);
  e.instr = code_base + wt<W>::idx;
  zv_cpu.lazy_flags_status = ZV_LF_OSZAPC;
}

// Records an operation whose flags depend on its result only into entry e.
template <unsigned W> inline void record_result(lazy_flags_entry &e, unsigned code_base, typename wt<W>::T r) {
  e.result_32 = sx<W>(r);
  e.instr = code_base + wt<W>::idx;
}

// Records an OR, AND, TEST or XOR: their flags depend on the result only.
template <unsigned W> inline void record_logic(unsigned code_base, typename wt<W>::T r) {
  record_result<W>(zv_cpu.oszapc, code_base, r);
  zv_cpu.lazy_flags_status = ZV_LF_OSZAPC;
}

// Records INC or DEC (code_base 16 or 19) for OSZAP, which holds only the result; CF keeps its field.
template <unsigned W> inline void record_oszap(unsigned code_base, typename wt<W>::T r) {
  record_result<W>(zv_cpu.oszap, code_base, r);
  zv_cpu.lazy_flags_status = (zv_cpu.lazy_flags_status & ZV_LF_MASK_CF) | ZV_LF_OSZAP;
}

// Runs f(i, operand) on the r/m operand of width W: the register form inline, the memory read out of
// line, so that the register form of the handler needs no saved registers.
template <unsigned W, class F> [[gnu::noinline]] void on_E_mem(zvInstruction_c *i, F f) {
  f(i, wt<W>::rd(seg(i), ea()));
}
template <unsigned W, class F> [[gnu::always_inline]] inline void on_E(zvInstruction_c *i, F f) {
  if (regform(i)) return f(i, wt<W>::reg(rm(i)));
  on_E_mem<W>(i, f);
}

// Reads the r/m operand of width W: the rm register or a plain read at the effective address.
template <unsigned W> inline typename wt<W>::T read_E(const zvInstruction_c *i) {
  return regform(i) ? wt<W>::reg(rm(i)) : wt<W>::rd(seg(i), ea());
}

}  // namespace zvi
