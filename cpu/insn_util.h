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

// ---- general registers by instruction-set number ---------------------------------------------------
inline Bit32u r32(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
inline void set32(unsigned n, Bit32u v) { zv_cpu_c::gen_reg[n].erx = v; }
inline Bit16u r16(unsigned n) { return zv_cpu_c::gen_reg[n].word.rx; }
inline void set16(unsigned n, Bit16u v) { zv_cpu_c::gen_reg[n].word.rx = v; }
// 8-bit numbering: 0-3 the low bytes of registers 0-3, 4-7 bits 8-15 of registers 0-3.
inline Bit8u r8(unsigned n) { return zv_cpu_c::read_8bit_reg(n); }
inline void set8(unsigned n, Bit8u v) { zv_cpu_c::write_8bit_reg(n, v); }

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

// The flag readers. CF, ZF and SF of the common recorded operations are computed here from the record
// with the getters' formulas; everything else goes to the getters (which also report bad records).
// Reading a flag here leaves it lazy, the getters write it into EFLAGS: the value is the same.
namespace lazy {
// Bit k set: instruction code k belongs to the entry (OSZAPC without INC and DEC, or OSZAP with only
// them) and has the width (8, 16 or 32 bits, codes 1, 2, 3 mod 3).
constexpr Bit64u codes(unsigned width_index, bool incdec) {
  Bit64u m = 0;
  for (unsigned k = ZV_INSTR_ADD8; k <= ZV_INSTR_SHL32; k++) {
    const bool is_incdec = k >= ZV_INSTR_INC8 && k <= ZV_INSTR_DEC32;
    if ((k - 1) % 3 == width_index && is_incdec == incdec) m |= Bit64u(1) << k;
  }
  return m;
}
// By [incdec][width index], evaluated at compile time.
inline constexpr Bit64u kCodes[2][3] = {{codes(0, false), codes(1, false), codes(2, false)},
                                        {codes(0, true), codes(1, true), codes(2, true)}};
// The recorded result of the entry a ZF/SF field names (1 OSZAPC, 2 OSZAP), shifted so that its sign
// bit is bit 31; false when the getter must decide.
inline bool result_msb_aligned(Bit32u field, Bit32u *r) {
  const bool incdec = field == 2;
  const lazy_flags_entry &e = incdec ? zv_cpu_c::oszap : zv_cpu_c::oszapc;
  const Bit32u k = e.instr;
  if (k > ZV_INSTR_SHL32) return false;
  if ((kCodes[incdec][2] >> k) & 1) {
    *r = e.result_32;
  } else if ((kCodes[incdec][0] >> k) & 1) {
    *r = Bit32u(e.result_8) << 24;
  } else if ((kCodes[incdec][1] >> k) & 1) {
    *r = Bit32u(e.result_16) << 16;
  } else {
    return false;
  }
  return true;
}
}  // namespace lazy

inline bool CF() {
  const Bit32u field = zv_cpu.lazy_flags_status & 0xF;
  if (!field) return zv_cpu.eflags & F_CF;
  const lazy_flags_entry &e = zv_cpu.oszapc;
  if (field == 1) {
    switch (e.instr) {
      case ZV_INSTR_ADD32: return e.result_32 < e.op1_32;
      case ZV_INSTR_SUB32:
      case ZV_INSTR_CMP32: return e.op1_32 < e.op2_32;
      case ZV_INSTR_SUB8:
      case ZV_INSTR_CMP8: return e.op1_8 < e.op2_8;
      case ZV_INSTR_OR32:
      case ZV_INSTR_AND32:
      case ZV_INSTR_TEST32:
      case ZV_INSTR_XOR32:
      case ZV_INSTR_OR8:
      case ZV_INSTR_AND8:
      case ZV_INSTR_TEST8:
      case ZV_INSTR_XOR8: return false;
      case ZV_INSTR_SHL32: return e.op2_32 >= 1 && e.op2_32 <= 32 && ((Bit64u(e.op1_32) >> (32 - e.op2_32)) & 1);
      case ZV_INSTR_SHR32: return e.op2_32 >= 1 && e.op2_32 <= 32 && ((Bit64u(e.op1_32) >> (e.op2_32 - 1)) & 1);
      default: break;
    }
  }
  return zv_cpu_c::get_CFLazy() != 0;
}
inline bool ZF() {
  const Bit32u field = (zv_cpu.lazy_flags_status & LF_ZF) >> 12;
  if (!field) return zv_cpu.eflags & F_ZF;
  Bit32u r;
  if ((field == 1 || field == 2) && lazy::result_msb_aligned(field, &r)) return r == 0;
  return zv_cpu_c::get_ZFLazy() != 0;
}
inline bool SF() {
  const Bit32u field = (zv_cpu.lazy_flags_status & LF_SF) >> 16;
  if (!field) return zv_cpu.eflags & F_SF;
  Bit32u r;
  if ((field == 1 || field == 2) && lazy::result_msb_aligned(field, &r)) return r >> 31;
  return zv_cpu_c::get_SFLazy() != 0;
}
inline bool PF() { return (zv_cpu.lazy_flags_status & LF_PF) ? zv_cpu_c::get_PFLazy() != 0 : (zv_cpu.eflags & F_PF); }
inline bool AF() { return (zv_cpu.lazy_flags_status & LF_AF) ? zv_cpu_c::get_AFLazy() != 0 : (zv_cpu.eflags & F_AF); }
inline bool OF() { return (zv_cpu.lazy_flags_status & LF_OF) ? zv_cpu_c::get_OFLazy() != 0 : (zv_cpu.eflags & F_OF); }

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

// The sixteen conditions of Jcc and SETcc, by the low four bits of the opcode. Compound conditions
// read their flags in a fixed order and stop once the result is known.
[[gnu::always_inline]] inline bool condition(unsigned cc) {
  switch (cc & 0xF) {
    case 0x0: return OF();
    case 0x1: return !OF();
    case 0x2: return CF();
    case 0x3: return !CF();
    case 0x4: return ZF();
    case 0x5: return !ZF();
    case 0x6: return CF() || ZF();
    case 0x7: return !CF() && !ZF();
    case 0x8: return SF();
    case 0x9: return !SF();
    case 0xA: return PF();
    case 0xB: return !PF();
    case 0xC: return SF() != OF();
    case 0xD: return SF() == OF();
    case 0xE: return ZF() || SF() != OF();
    default: return !ZF() && SF() == OF();
  }
}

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
  static void rec(lazy_flags_entry &e, T a, T b, T r) { e.op1_8 = a; e.op2_8 = b; e.result_8 = r; }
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
  static void rec(lazy_flags_entry &e, T a, T b, T r) { e.op1_16 = a; e.op2_16 = b; e.result_16 = r; }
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
  static void rec(lazy_flags_entry &e, T a, T b, T r) { e.op1_32 = a; e.op2_32 = b; e.result_32 = r; }
};

// Records an OSZAPC operation; code_base is the 8-bit instruction code (ADD 1, SUB 4, ...).
template <unsigned W>
inline void record_oszapc(unsigned code_base, typename wt<W>::T a, typename wt<W>::T b,
                          typename wt<W>::T r) {
  wt<W>::rec(zv_cpu.oszapc, a, b, r);
  zv_cpu.oszapc.instr = code_base + wt<W>::idx;
  zv_cpu.lazy_flags_status = 0x111111;
}

// Reads the r/m operand of width W: the rm register or a plain read at the effective address.
template <unsigned W> inline typename wt<W>::T read_E(const zvInstruction_c *i) {
  return regform(i) ? wt<W>::reg(rm(i)) : wt<W>::rd(seg(i), ea());
}

}  // namespace zvi
