// Shared pieces of the MMX instruction handlers: the register file (the 64-bit significands of the
// eight physical x87 registers), operand fetch, lane-wise arithmetic and the saturation routines.
//
// Register numbers are physical: the entry check sets the stack top to 0, so MM i and ST(i) are the
// same register while MMX code runs. Every handler reads all its operands (memory faults leave by
// the processor's guest-fault exception) before it writes its one destination.
#pragma once

#include "cpu/cpu.h"

namespace zv_mmx {

inline Bit64u reg(unsigned n) {
  const FPU_register &r = zv_cpu_c::the_i387.regs[n & 7];
  return (Bit64u(r.sig_hi) << 32) | r.sig_lo;
}

// An MMX write replaces the whole significand and marks the slot with sign set and exponent all
// ones, so x87 code that later reads it sees a NaN-class value.
inline void set_reg(unsigned n, Bit64u v) {
  FPU_register &r = zv_cpu_c::the_i387.regs[n & 7];
  r.sig_lo = Bit32u(v);
  r.sig_hi = Bit32u(v >> 32);
  r.sign_exp = 0xFFFF;
}

// The second operand: MMX register r/m, or the 64-bit memory operand.
inline Bit64u source_q(const zvInstruction_c *i) {
  if (i->register_form()) return reg(i->modrm_rm());
  Bit64u v;
  zv_cpu_c::read_virtual_qword(i->seg(), zv_cpu_c::rm_addr, &v);
  return v;
}

// The second operand of the low-half unpacks: only doubleword 0 is used, so a memory operand is a
// 32-bit read (the four bytes after it are never touched).
inline Bit64u source_d(const zvInstruction_c *i) {
  if (i->register_form()) return reg(i->modrm_rm());
  Bit32u v;
  zv_cpu_c::read_virtual_dword(i->seg(), zv_cpu_c::rm_addr, &v);
  return v;
}

// Lane k of width sizeof(L) bytes, read as type L.
template <typename L>
inline L lane(Bit64u v, unsigned k) {
  return L(v >> (k * sizeof(L) * 8));
}

// Applies f to every pair of lanes of type L and packs the results.
template <typename L, typename F>
inline Bit64u lanewise(Bit64u a, Bit64u b, F f) {
  constexpr unsigned width = sizeof(L) * 8;
  constexpr Bit64u mask = (Bit64u(1) << width) - 1;
  Bit64u r = 0;
  for (unsigned k = 0; k < 64 / width; k++)
    r |= (Bit64u(L(f(lane<L>(a, k), lane<L>(b, k)))) & mask) << (k * width);
  return r;
}

// The common course of a two-operand instruction: entry check, a = MM reg, b = the second operand,
// MM reg = op(a, b).
template <typename Op>
inline void binary(const zvInstruction_c *i, Op op) {
  zv_cpu_c::prepareMMX();
  Bit64u a = reg(i->modrm_reg());
  Bit64u b = source_q(i);
  set_reg(i->modrm_reg(), op(a, b));
}

}  // namespace zv_mmx

// Saturation of a wider signed value to a narrower lane.
inline Bit8s SaturateWordSToByteS(Bit32s v) { return Bit8s(v < -128 ? -128 : v > 127 ? 127 : v); }
inline Bit16s SaturateDwordSToWordS(Bit32s v) { return Bit16s(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline Bit8u SaturateWordSToByteU(Bit32s v) { return Bit8u(v < 0 ? 0 : v > 255 ? 255 : v); }
inline Bit16u SaturateDwordSToWordU(Bit32s v) { return Bit16u(v < 0 ? 0 : v > 65535 ? 65535 : v); }
