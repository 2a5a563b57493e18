// Shifts and rotates: ROL, ROR, RCL, RCR, SHL, SHR, SAR on 8-, 16- and 32-bit operands, SHLD and SHRD.
// SHL and SHR leave their flags but CF to the lazy getters (OF, when the count is not 1, where it
// was); the others write the flags they define. Every shift is computed with host shift counts below
// the width of the host type.
#include "cpu/insn_util.h"

using namespace zvi;

namespace {

enum ShiftOp { ROL, ROR, RCL, RCR, SHL, SHR, SAR };

// C0/C1 take the immediate byte, D0/D1 a count of 1, D2/D3 CL: told apart by opcode bits 4 and 1.
inline unsigned group2_count(const zvInstruction_c *i) {
  const unsigned op = opcode(i);
  if (!(op & 0x10)) return ib(i);
  return (op & 0x02) ? r8(1) : 1;
}

// The count the processor keeps. For ROL and ROR it is the 5-bit count: a non-zero multiple of the
// width leaves the value alone but still sets CF, so the reduction modulo the width comes later.
template <unsigned W> inline unsigned masked_count(int op, unsigned count) {
  switch (op) {
    case RCL:
    case RCR: return W == 32 ? (count & 0x1F) : (count & 0x1F) % (W + 1);
    default: return count & 0x1F;
  }
}

// Writes CF and the ZF, SF and PF of a result straight into EFLAGS, in one update.
inline void set_c_szp(bool cf, Bit32u result, Bit32u msb) {
  const Bit32u f = (cf ? Bit32u(F_CF) : 0) | (parity(result) ? Bit32u(F_PF) : 0) |
                   (result == 0 ? Bit32u(F_ZF) : 0) | ((result & msb) ? Bit32u(F_SF) : 0);
  zv_cpu.eflags = (zv_cpu.eflags & ~(F_CF | F_PF | F_ZF | F_SF)) | f;
  zv_cpu.lazy_flags_status &= ~(LF_CF | LF_PF | LF_ZF | LF_SF);
}

// Where the count comes from: the opcode (group2_count), a count of 1 known at decoding (D0/D1, and
// C1 with an immediate that masks to 1), or the immediate byte (C0/C1), then never 1.
enum CountFrom { COUNT_BY_OPCODE, COUNT_ONE, COUNT_IB };

template <unsigned W, int OP, bool REG, int FROM = COUNT_BY_OPCODE>
[[gnu::always_inline]] inline void group2_form(zvInstruction_c *i) {
  typedef wt<W> X;
  typedef typename X::T T;
  const Bit32u mask = W == 32 ? 0xFFFFFFFFu : ((1u << W) - 1);
  const unsigned count = FROM == COUNT_ONE ? 1u
                         : FROM == COUNT_IB ? masked_count<W>(OP, ib(i))
                                            : masked_count<W>(OP, group2_count(i));
  const unsigned c = (OP == ROL || OP == ROR) ? count & (W - 1) : count;
  const bool by_one = FROM == COUNT_ONE || (FROM == COUNT_BY_OPCODE && c == 1);
  const bool reg = REG;
  T op = reg ? X::reg(rm(i)) : X::rmw(seg(i), ea());
  if (count == 0) return;
  Bit32u v = op, res = 0;
  switch (OP) {
    case ROL: res = ((v << c) | (v >> (W - c))) & mask; break;
    case ROR: res = ((v >> c) | (v << (W - c))) & mask; break;
    case RCL: {
      Bit64u cf = CF();
      res = Bit32u(((Bit64u(v) << c) | (cf << (c - 1)) | (Bit64u(v) >> (W + 1 - c))) & mask);
      break;
    }
    case RCR: {
      Bit64u cf = CF();
      res = Bit32u(((Bit64u(v) >> c) | (cf << (W - c)) | (Bit64u(v) << (W + 1 - c))) & mask);
      break;
    }
    case SHL: res = (v << c) & mask; break;
    case SHR: res = v >> c; break;
    case SAR:
      if (c <= W - 1)
        res = Bit32u(Bit32s(typename X::S(op)) >> c) & mask;
      else
        res = (v & X::msb) ? mask : 0;
      break;
  }
  if (reg)
    X::set(rm(i), T(res));
  else
    X::wb(T(res));
  switch (OP) {
    case ROL:
      setCF(res & 1);
      if (c == 1) setOF((v ^ res) & X::msb);
      break;
    case ROR:
    case RCL:
    case RCR:
      if (OP == ROR) setCF(res & X::msb);
      if (OP == RCL) setCF((v >> (W - c)) & 1);
      if (OP == RCR) setCF((v >> (c - 1)) & 1);
      if (c == 1) setOF((v ^ res) & X::msb);
      break;
    case SHL:
    case SHR: {
      // CF goes straight into EFLAGS: the bit shifted out last, which the host has at hand, where a
      // reader (ADC, RCL, JC after a shift) would otherwise decode the record.
      const bool cf = OP == SHR            ? (v >> (c - 1)) & 1
                      : FROM == COUNT_ONE ? (v >> (W - 1)) & 1
                                          : (Bit64u(v) << c >> W) & 1;
      // A count other than 1 keeps OF where it is: in EFLAGS, on the OSZAPC record of the instruction
      // before, or on an INC or DEC record in OSZAP. Unless it is the last, the shift records its
      // result in OSZAP (ZF, SF and PF come from the result alone, AF is clear after a shift) and
      // leaves OSZAPC as it is, so that OF needs no work here; else it takes OSZAPC and OF stays on
      // OSZAP. A count of 1 leaves OF to the shift's own OSZAPC record.
      const unsigned code = OP == SHL ? ZV_INSTR_SHL8 : ZV_INSTR_SHR8;
      const Bit32u of_field = zv_cpu.lazy_flags_status & LF_OF;
      if (!by_one && of_field != (ZV_LF_OSZAP & LF_OF)) {
        record_result<W>(zv_cpu.oszap, code, T(res));
        zv_cpu.lazy_flags_status = (ZV_LF_OSZAP & ~LF_OF) | of_field;
      } else {
        record_oszapc<W>(code, op, T(c), T(res));
        zv_cpu.lazy_flags_status =
            (ZV_LF_OSZAPC & ~(LF_OF | LF_CF)) | (by_one ? Bit32u(ZV_LF_OSZAPC & LF_OF) : of_field);
      }
      zv_cpu.eflags = (zv_cpu.eflags & ~F_CF) | Bit32u(cf);
      break;
    }
    case SAR:
      set_c_szp(c <= W - 1 ? (v >> (c - 1)) & 1 : (v & X::msb) != 0, res, X::msb);
      if (by_one) setOF(false);
      break;
  }
}

// The memory form out of line, so that the register form needs no saved registers.
template <unsigned W, int OP> [[gnu::noinline]] void group2_mem(zvInstruction_c *i) { group2_form<W, OP, false>(i); }

template <unsigned W, int OP> void group2(zvInstruction_c *i) {
  if (regform(i)) return group2_form<W, OP, true>(i);
  group2_mem<W, OP>(i);
}

inline unsigned double_shift_count(const zvInstruction_c *i) {
  unsigned op = opcode(i);
  return ((op == 0x1A4 || op == 0x1AC) ? ib(i) : r8(1)) & 0x1F;
}

template <unsigned W, bool LEFT> void double_shift(zvInstruction_c *i) {
  typedef wt<W> X;
  typedef typename X::T T;
  unsigned c = double_shift_count(i);
  if (c == 0) return;
  bool reg = regform(i);
  Bit32u src = X::reg(nnn(i));
  Bit32u dst = reg ? X::reg(rm(i)) : X::rmw(seg(i), ea());
  Bit32u res;
  bool cf;
  if (W == 32) {
    if (LEFT) {
      res = (dst << c) | (src >> (32 - c));
      cf = (dst >> (32 - c)) & 1;
    } else {
      res = (dst >> c) | (src << (32 - c));
      cf = (dst >> (c - 1)) & 1;
    }
  } else if (LEFT) {
    Bit32u t = (dst << 16) | src;
    Bit32u r = t << c;
    if (c > 16) r |= src << (c - 16);
    res = r >> 16;
    cf = (t >> (32 - c)) & 1;
  } else {
    Bit32u t = (src << 16) | dst;
    Bit32u r = t >> c;
    if (c > 16) r |= src << (32 - c);
    res = r & 0xFFFF;
    cf = (t >> (c - 1)) & 1;
  }
  if (reg)
    X::set(rm(i), T(res));
  else
    X::wb(T(res));
  set_c_szp(cf, res, X::msb);
  if (c == 1) setOF((dst ^ res) & X::msb);
}

}  // namespace

// The 32-bit register forms of SHL, SHR and SAR by 1 and by an immediate count, chosen at decoding.
void zv_cpu_c::SHL_Gd1(zvInstruction_c *i) { group2_form<32, SHL, true, COUNT_ONE>(i); }
void zv_cpu_c::SHR_Gd1(zvInstruction_c *i) { group2_form<32, SHR, true, COUNT_ONE>(i); }
void zv_cpu_c::SAR_Gd1(zvInstruction_c *i) { group2_form<32, SAR, true, COUNT_ONE>(i); }
void zv_cpu_c::SHL_GdIb(zvInstruction_c *i) { group2_form<32, SHL, true, COUNT_IB>(i); }
void zv_cpu_c::SHR_GdIb(zvInstruction_c *i) { group2_form<32, SHR, true, COUNT_IB>(i); }
void zv_cpu_c::SAR_GdIb(zvInstruction_c *i) { group2_form<32, SAR, true, COUNT_IB>(i); }

// The other register forms of the rotates and shifts, chosen at decoding: ROL and ROR at every width,
// SHL, SHR and SAR on bytes and words, by any count.
void zv_cpu_c::ROL_EGb(zvInstruction_c *i) { group2_form<8, ROL, true>(i); }
void zv_cpu_c::ROL_EGw(zvInstruction_c *i) { group2_form<16, ROL, true>(i); }
void zv_cpu_c::ROL_EGd(zvInstruction_c *i) { group2_form<32, ROL, true>(i); }
void zv_cpu_c::ROR_EGb(zvInstruction_c *i) { group2_form<8, ROR, true>(i); }
void zv_cpu_c::ROR_EGw(zvInstruction_c *i) { group2_form<16, ROR, true>(i); }
void zv_cpu_c::ROR_EGd(zvInstruction_c *i) { group2_form<32, ROR, true>(i); }
void zv_cpu_c::SHL_EGb(zvInstruction_c *i) { group2_form<8, SHL, true>(i); }
void zv_cpu_c::SHL_EGw(zvInstruction_c *i) { group2_form<16, SHL, true>(i); }
void zv_cpu_c::SHR_EGb(zvInstruction_c *i) { group2_form<8, SHR, true>(i); }
void zv_cpu_c::SHR_EGw(zvInstruction_c *i) { group2_form<16, SHR, true>(i); }
void zv_cpu_c::SAR_EGb(zvInstruction_c *i) { group2_form<8, SAR, true>(i); }
void zv_cpu_c::SAR_EGw(zvInstruction_c *i) { group2_form<16, SAR, true>(i); }

#define ZV_GROUP2(NAME)                                                          \
  void zv_cpu_c::NAME##_Eb(zvInstruction_c *i) { group2<8, NAME>(i); }           \
  void zv_cpu_c::NAME##_Ew(zvInstruction_c *i) { group2<16, NAME>(i); }          \
  void zv_cpu_c::NAME##_Ed(zvInstruction_c *i) { group2<32, NAME>(i); }

ZV_GROUP2(ROL)
ZV_GROUP2(ROR)
ZV_GROUP2(RCL)
ZV_GROUP2(RCR)
ZV_GROUP2(SHL)
ZV_GROUP2(SHR)
ZV_GROUP2(SAR)

void zv_cpu_c::SHLD_EwGw(zvInstruction_c *i) { double_shift<16, true>(i); }
void zv_cpu_c::SHLD_EdGd(zvInstruction_c *i) { double_shift<32, true>(i); }
void zv_cpu_c::SHRD_EwGw(zvInstruction_c *i) { double_shift<16, false>(i); }
void zv_cpu_c::SHRD_EdGd(zvInstruction_c *i) { double_shift<32, false>(i); }
