// Helpers for the x87 tests on the processor test machine: direct access to the stack registers and
// tags, and the x87 state as after FNINIT.
#pragma once

#include <vector>

#include "framework/logio.h"
#include "tests/support/cpu_machine.h"

namespace zv_x87_test {

inline i387_t &x87() { return zv_cpu_c::the_i387; }

inline FPU_register &st_reg(int i) { return x87().regs[(x87().top + i) & 7]; }
inline int tag_of(int i) { return (x87().twd >> (((x87().top + i) & 7) * 2)) & 3; }

// ST(i) = the 80-bit value (significand, sign and exponent word) with the given tag.
inline void set_st(int i, Bit64u sig, Bit16u se, int tag) {
  FPU_register &r = st_reg(i);
  r.sig_lo = Bit32u(sig);
  r.sig_hi = Bit32u(sig >> 32);
  r.sign_exp = se;
  int n = ((x87().top + i) & 7) * 2;
  x87().twd = (x87().twd & ~(3u << n)) | (Bit32u(tag) << n);
}
inline Bit64u sig_of(int i) { return (Bit64u(st_reg(i).sig_hi) << 32) | st_reg(i).sig_lo; }

// The machine reset leaves the unit as after FNINIT; the processor's CR0 bits are cleared. The
// emulator reports through the general logger, which the program's start-up would create.
inline void x87_reset() {
  if (!io) io = new iofunctions("/dev/stderr");
  if (!genlog) genlog = new logfunctions(io);
  zv_test::machine_reset();
  zv_cpu_c::cr0.em = zv_cpu_c::cr0.ts = zv_cpu_c::cr0.mp = zv_cpu_c::cr0.ne = 0;
}

// Operand addresses used by the tests: DS:0x100 for inputs, DS:0x200 for outputs.
constexpr Bit32u kIn = zv_test::kDataBase + 0x100, kOut = zv_test::kDataBase + 0x200;

inline std::vector<Bit8u> le64(Bit64u v) {
  std::vector<Bit8u> b;
  for (int k = 0; k < 8; k++) b.push_back(Bit8u(v >> (8 * k)));
  return b;
}

}  // namespace zv_x87_test
