// The operand shapes of the two-operand ALU instructions (ADD, OR, ADC, SBB, AND, SUB, XOR, CMP, TEST),
// shared by the arithmetic and logical handlers. Each shape fetches its operands, computes, writes the
// destination and records the operation for the lazy flags, in that order, so a fault while fetching
// leaves destination and flags untouched.
#pragma once

#include "cpu/insn_util.h"

namespace zvi {

enum AluOp { OP_ADD, OP_OR, OP_ADC, OP_SBB, OP_AND, OP_SUB, OP_XOR, OP_CMP, OP_TEST };

// Instruction code of the 8-bit form; the 16- and 32-bit forms follow it.
constexpr unsigned alu_code(int op) {
  return op == OP_ADD ? 1 : op == OP_SUB ? 4 : op == OP_ADC ? 7 : op == OP_SBB ? 10 : op == OP_CMP ? 13
       : op == OP_OR ? 28 : op == OP_AND ? 31 : op == OP_TEST ? 34 : 37;
}
constexpr bool alu_writes(int op) { return op != OP_CMP && op != OP_TEST; }
constexpr bool alu_carry_in(int op) { return op == OP_ADC || op == OP_SBB; }
constexpr bool alu_logic(int op) { return op == OP_OR || op == OP_AND || op == OP_XOR || op == OP_TEST; }

template <unsigned W, int OP>
inline typename wt<W>::T alu_compute(typename wt<W>::T a, typename wt<W>::T b, unsigned c) {
  typedef typename wt<W>::T T;
  switch (OP) {
    case OP_ADD: return T(a + b);
    case OP_ADC: return T(a + b + c);
    case OP_SUB:
    case OP_CMP: return T(a - b);
    case OP_SBB: return T(a - (b + c));
    case OP_OR: return T(a | b);
    case OP_AND:
    case OP_TEST: return T(a & b);
    default: return T(a ^ b);
  }
}

template <unsigned W, int OP>
inline void alu_record(typename wt<W>::T a, typename wt<W>::T b, typename wt<W>::T r, unsigned c) {
  if (alu_logic(OP)) return record_logic<W>(alu_code(OP), r);
  if (alu_carry_in(OP)) *static_cast<volatile Bit32u *>(&zv_cpu.oszapc.prev_CF) = c;  // a plain store, as in record_oszapc
  record_oszapc<W>(alu_code(OP), a, b, r);
}

// The carry into ADC and SBB (0 for the others); -1 when only the getter knows CF, in which case the
// form runs again once the getters have settled the flags.
template <int OP> [[gnu::always_inline]] inline int alu_carry() { return alu_carry_in(OP) ? lazy::cf() : 0; }

// Register-form selection: 0 tests the flag, 1 memory form only, 2 register form only.
enum { FORM_ANY = 0, FORM_MEM = 1, FORM_REG = 2 };

// The memory operand through the checked path (faults, page walks, I/O memory): out of line, so that
// the forms below keep the direct path free of calls.
template <unsigned W, int OP> [[gnu::noipa]] void alu_E_checked(zvInstruction_c *i, typename wt<W>::T b, unsigned c) {
  typedef typename wt<W>::T T;
  constexpr unsigned N = W / 8;
  T a, r;
  if (alu_writes(OP)) {
    a = T(zv_cpu_c::read_RMW_virtual_slow(seg(i), ea(), N));
    r = alu_compute<W, OP>(a, b, c);
    zv_access::write_rmw<N>(r);
  } else {
    a = T(zv_cpu_c::read_virtual_slow(seg(i), ea(), N));
    r = alu_compute<W, OP>(a, b, c);
  }
  alu_record<W, OP>(a, b, r, c);
}

template <unsigned W, int OP, int FORM>
inline void alu_E(zvInstruction_c *i, typename wt<W>::T b, unsigned c) {
  typedef wt<W> X;
  constexpr unsigned N = W / 8;
  typename X::T a, r;
  bool reg = FORM == FORM_REG || (FORM == FORM_ANY && regform(i));
  if (reg) {
    a = X::reg(rm(i));
    r = alu_compute<W, OP>(a, b, c);
    if (alu_writes(OP)) X::set(rm(i), r);
  } else if (alu_writes(OP)) {
    Bit8u *const p = zv_access::write_ptr<N>(seg(i), ea());
    if (!p) return alu_E_checked<W, OP>(i, b, c);
    a = typename X::T(zv_access::load<N>(p));
    r = alu_compute<W, OP>(a, b, c);
    zv_access::store<N>(p, r);
  } else {
    const Bit8u *const p = zv_access::read_ptr<N>(seg(i), ea());
    if (!p) return alu_E_checked<W, OP>(i, b, c);
    a = typename X::T(zv_access::load<N>(p));
    r = alu_compute<W, OP>(a, b, c);
  }
  alu_record<W, OP>(a, b, r, c);
}

// E destination, G source.
template <unsigned W, int OP, int FORM> [[gnu::always_inline]] inline void alu_EG_form(zvInstruction_c *i) {
  const int c = alu_carry<OP>();
  if (c < 0) return with_flags_settled<alu_EG_form<W, OP, FORM>>(i);
  alu_E<W, OP, FORM>(i, wt<W>::reg(nnn(i)), c);
}

// E destination, immediate source.
template <unsigned W, int OP, int FORM> [[gnu::always_inline]] inline void alu_EI_form(zvInstruction_c *i) {
  const int c = alu_carry<OP>();
  if (c < 0) return with_flags_settled<alu_EI_form<W, OP, FORM>>(i);
  alu_E<W, OP, FORM>(i, wt<W>::imm(i), c);
}

// G destination, E source. The memory operand through the checked path, out of line.
template <unsigned W, int OP> [[gnu::noipa]] void alu_GE_checked(zvInstruction_c *i, unsigned c) {
  typedef wt<W> X;
  const typename X::T a = X::reg(nnn(i)), b = typename X::T(zv_cpu_c::read_virtual_slow(seg(i), ea(), W / 8));
  const typename X::T r = alu_compute<W, OP>(a, b, c);
  if (alu_writes(OP)) X::set(nnn(i), r);
  alu_record<W, OP>(a, b, r, c);
}

// A: where the memory operand's offset comes from (see ea()).
template <unsigned W, int OP, int FORM, unsigned A = ZV_EA_RESOLVED>
[[gnu::always_inline]] inline void alu_GE_form(zvInstruction_c *i) {
  typedef wt<W> X;
  const int c = alu_carry<OP>();
  if (c < 0) return with_flags_settled<alu_GE_form<W, OP, FORM, A>>(i);
  typename X::T a = X::reg(nnn(i)), b;
  bool reg = FORM == FORM_REG || (FORM == FORM_ANY && regform(i));
  if (reg) {
    b = X::reg(rm(i));
  } else {
    const Bit32u offset = ea<A>(i);
    const Bit8u *const p = zv_access::read_ptr<W / 8>(seg(i), offset);
    if (!p) {
      if (A != ZV_EA_RESOLVED) zv_cpu_c::rm_addr = offset;
      return alu_GE_checked<W, OP>(i, c);
    }
    b = typename X::T(zv_access::load<W / 8>(p));
  }
  typename X::T r = alu_compute<W, OP>(a, b, c);
  if (alu_writes(OP)) X::set(nnn(i), r);
  alu_record<W, OP>(a, b, r, c);
}

// A handler that takes both forms sees the memory form: decoding gives the register forms handlers
// of their own (cpu/plain_insns.cc). So the memory form is inline and the register form out of line.
template <unsigned W, int OP> [[gnu::noipa]] void alu_EG_reg(zvInstruction_c *i) { alu_EG_form<W, OP, FORM_REG>(i); }
template <unsigned W, int OP> [[gnu::noipa]] void alu_EI_reg(zvInstruction_c *i) { alu_EI_form<W, OP, FORM_REG>(i); }
template <unsigned W, int OP> [[gnu::noipa]] void alu_GE_reg(zvInstruction_c *i) { alu_GE_form<W, OP, FORM_REG>(i); }

template <unsigned W, int OP, int FORM = FORM_ANY> inline void alu_EG(zvInstruction_c *i) {
  if (FORM != FORM_ANY) return alu_EG_form<W, OP, FORM>(i);
  if (__builtin_expect(regform(i), 0)) return alu_EG_reg<W, OP>(i);
  alu_EG_form<W, OP, FORM_MEM>(i);
}

template <unsigned W, int OP, int FORM = FORM_ANY> inline void alu_EI(zvInstruction_c *i) {
  if (FORM != FORM_ANY) return alu_EI_form<W, OP, FORM>(i);
  if (__builtin_expect(regform(i), 0)) return alu_EI_reg<W, OP>(i);
  alu_EI_form<W, OP, FORM_MEM>(i);
}

template <unsigned W, int OP, int FORM = FORM_ANY> inline void alu_GE(zvInstruction_c *i) {
  if (FORM != FORM_ANY) return alu_GE_form<W, OP, FORM>(i);
  if (__builtin_expect(regform(i), 0)) return alu_GE_reg<W, OP>(i);
  alu_GE_form<W, OP, FORM_MEM>(i);
}

// Accumulator destination, immediate source.
template <unsigned W, int OP> [[gnu::always_inline]] inline void alu_AI(zvInstruction_c *i) {
  typedef wt<W> X;
  const int c = alu_carry<OP>();
  if (c < 0) return with_flags_settled<alu_AI<W, OP>>(i);
  typename X::T a = X::reg(0), b = X::imm(i);
  typename X::T r = alu_compute<W, OP>(a, b, c);
  if (alu_writes(OP)) X::set(0, r);
  alu_record<W, OP>(a, b, r, c);
}

}  // namespace zvi

// The twelve handlers of an ALU instruction at its usual operand forms.
#define ZV_ALU_HANDLERS(NAME, OP)                                                          \
  void zv_cpu_c::NAME##_EbGb(zvInstruction_c *i) { zvi::alu_EG<8, zvi::OP>(i); }          \
  void zv_cpu_c::NAME##_GbEb(zvInstruction_c *i) { zvi::alu_GE<8, zvi::OP>(i); }          \
  void zv_cpu_c::NAME##_ALIb(zvInstruction_c *i) { zvi::alu_AI<8, zvi::OP>(i); }          \
  void zv_cpu_c::NAME##_EbIb(zvInstruction_c *i) { zvi::alu_EI<8, zvi::OP>(i); }          \
  void zv_cpu_c::NAME##_EwGw(zvInstruction_c *i) { zvi::alu_EG<16, zvi::OP>(i); }         \
  void zv_cpu_c::NAME##_GwEw(zvInstruction_c *i) { zvi::alu_GE<16, zvi::OP>(i); }         \
  void zv_cpu_c::NAME##_AXIw(zvInstruction_c *i) { zvi::alu_AI<16, zvi::OP>(i); }         \
  void zv_cpu_c::NAME##_EwIw(zvInstruction_c *i) { zvi::alu_EI<16, zvi::OP>(i); }         \
  void zv_cpu_c::NAME##_EdGd(zvInstruction_c *i) { zvi::alu_EG<32, zvi::OP>(i); }         \
  void zv_cpu_c::NAME##_GdEd(zvInstruction_c *i) { zvi::alu_GE<32, zvi::OP>(i); }         \
  void zv_cpu_c::NAME##_EAXId(zvInstruction_c *i) { zvi::alu_AI<32, zvi::OP>(i); }        \
  void zv_cpu_c::NAME##_EdId(zvInstruction_c *i) { zvi::alu_EI<32, zvi::OP>(i); }

// The register forms of an ALU instruction, chosen at decoding (cpu/plain_insns.cc): the same forms
// without the test of the ModR/M mod field. E register with G, G with E register, E register with an
// immediate (80/81/83).
#define ZV_ALU_REG_EG_EI(NAME, OP)                                                         \
  void zv_cpu_c::NAME##_EGbGb(zvInstruction_c *i) { zvi::alu_EG<8, zvi::OP, zvi::FORM_REG>(i); }  \
  void zv_cpu_c::NAME##_EGwGw(zvInstruction_c *i) { zvi::alu_EG<16, zvi::OP, zvi::FORM_REG>(i); } \
  void zv_cpu_c::NAME##_EGdGd(zvInstruction_c *i) { zvi::alu_EG<32, zvi::OP, zvi::FORM_REG>(i); } \
  void zv_cpu_c::NAME##_EGbIb(zvInstruction_c *i) { zvi::alu_EI<8, zvi::OP, zvi::FORM_REG>(i); }  \
  void zv_cpu_c::NAME##_EGwIw(zvInstruction_c *i) { zvi::alu_EI<16, zvi::OP, zvi::FORM_REG>(i); } \
  void zv_cpu_c::NAME##_EGdId(zvInstruction_c *i) { zvi::alu_EI<32, zvi::OP, zvi::FORM_REG>(i); }
#define ZV_ALU_REG_HANDLERS(NAME, OP)                                                      \
  ZV_ALU_REG_EG_EI(NAME, OP)                                                               \
  void zv_cpu_c::NAME##_GbEGb(zvInstruction_c *i) { zvi::alu_GE<8, zvi::OP, zvi::FORM_REG>(i); }  \
  void zv_cpu_c::NAME##_GwEGw(zvInstruction_c *i) { zvi::alu_GE<16, zvi::OP, zvi::FORM_REG>(i); } \
  void zv_cpu_c::NAME##_GdEGd(zvInstruction_c *i) { zvi::alu_GE<32, zvi::OP, zvi::FORM_REG>(i); }
