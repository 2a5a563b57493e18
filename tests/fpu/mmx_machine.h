// Helpers for the MMX and SSE tests on the processor test machine: a clean x87 state and direct
// access to the physical register slots that the MMX registers alias.
#pragma once

#include "tests/support/cpu_machine.h"

namespace zv_mmx_test {

inline FPU_register &slot(unsigned n) { return zv_cpu_c::the_i387.regs[n]; }
inline Bit64u mm(unsigned n) { return (Bit64u(slot(n).sig_hi) << 32) | slot(n).sig_lo; }
inline Bit16u sign_exp(unsigned n) { return slot(n).sign_exp; }
// Fills a slot as an x87 value would: significand and sign-and-exponent word.
inline void set_slot(unsigned n, Bit64u sig, Bit16u se) {
  slot(n).sig_lo = Bit32u(sig);
  slot(n).sig_hi = Bit32u(sig >> 32);
  slot(n).sign_exp = se;
}

// Resets the test machine with the x87 state as after FNINIT (all tags empty, top 0) and every
// register slot holding a distinct non-MMX value.
inline void mmx_reset() {
  zv_test::machine_reset();
  i387_t &s = zv_cpu_c::the_i387;
  s.cwd = 0x037F;
  s.swd = 0;
  s.twd = 0xFFFF;
  s.top = 0;
  for (unsigned n = 0; n < 8; n++) set_slot(n, 0x8000000000000000ull | n, Bit16u(0x3FFF + n));
}

constexpr Bit32u kDataOperand = zv_test::kDataBase + 0x100;  // DS:0x100

}  // namespace zv_mmx_test
