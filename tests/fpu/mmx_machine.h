// Helpers for the MMX and SSE tests on the processor test machine: a clean x87 state and direct
// access to the physical register slots that the MMX registers alias.
#pragma once

#include <cstring>

#include "tests/support/cpu_machine.h"

namespace zv_mmx_test {

inline Bit8u *slot(unsigned n) { return reinterpret_cast<Bit8u *>(&zv_cpu_c::the_i387.regs[n]); }

// The register slot layout: significand low and high doublewords, then the sign-and-exponent word.
inline Bit64u mm(unsigned n) {
  Bit32u lo, hi;
  memcpy(&lo, slot(n), 4);
  memcpy(&hi, slot(n) + 4, 4);
  return (Bit64u(hi) << 32) | lo;
}
inline Bit16u sign_exp(unsigned n) {
  Bit16u v;
  memcpy(&v, slot(n) + 8, 2);
  return v;
}
// Fills a slot as an x87 value would: significand and sign-and-exponent word.
inline void set_slot(unsigned n, Bit64u sig, Bit16u se) {
  Bit32u lo = Bit32u(sig), hi = Bit32u(sig >> 32);
  memcpy(slot(n), &lo, 4);
  memcpy(slot(n) + 4, &hi, 4);
  memcpy(slot(n) + 8, &se, 2);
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
