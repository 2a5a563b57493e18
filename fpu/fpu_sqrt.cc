// Square root of a significand for FSQRT. The caller has dealt with signs, zeros, infinities, NaNs
// and denormals and hands over a value in [1, 4) (unbiased exponent 0 or 1). The root is computed
// exactly, digit by digit, to 96 bits: the top 64 become the significand and the low 32, with bit 0
// standing for a nonzero remainder, the extension word, so the rounding sees exactly whether the
// discarded part is zero, below, at or above one half (an exact half cannot occur).
#include "fpu/fpu_emu.h"

namespace {

// A 128-bit unsigned number in two 64-bit words.
struct U128 {
  Bit64u hi, lo;
};

inline U128 shl2_or(U128 v, unsigned bits2) {
  return U128{(v.hi << 2) | (v.lo >> 62), (v.lo << 2) | bits2};
}
inline bool ge(U128 a, U128 b) { return a.hi != b.hi ? a.hi > b.hi : a.lo >= b.lo; }
inline U128 sub(U128 a, U128 b) { return U128{a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo}; }

}  // namespace

int FPU_u_sqrt(FPU_register *n, int control_w, Bit8u sign) {
  const Bit64u sig = significand(n);
  const int e = exponent16(n) & 1;
  // The radicand is sig * 2^(127 + e), a 192-bit number whose root lies in [2^95, 2^96).
  const int shift = 127 + e;
  auto radicand_bit = [&](int k) -> unsigned {
    const int j = k - shift;
    return (j >= 0 && j < 64) ? (unsigned)((sig >> j) & 1) : 0;
  };
  U128 rem{0, 0}, root{0, 0};
  for (int i = 95; i >= 0; i--) {
    rem = shl2_or(rem, (radicand_bit(2 * i + 1) << 1) | radicand_bit(2 * i));
    const U128 trial = shl2_or(root, 1);  // 4 * root + 1
    root = U128{(root.hi << 1) | (root.lo >> 63), root.lo << 1};
    if (ge(rem, trial)) {
      rem = sub(rem, trial);
      root.lo |= 1;
    }
  }
  // root = g * 2^32 + x.
  const Bit64u g = (root.hi << 32) | (root.lo >> 32);
  Bit32u extent = (Bit32u)root.lo;
  if (rem.hi || rem.lo) extent |= 1;
  set_significand(n, g);
  setexponent16(n, 0);
  return FPU_round(n, extent, control_w, sign);
}
