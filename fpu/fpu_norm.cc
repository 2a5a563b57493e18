// Moving between the stored register form and the working form, and the right shifts that keep the
// bits shifted out for the rounding.
#include "fpu/fpu_emu.h"

int FPU_normalize_nuo(FPU_register *x, int bias) {
  if (x->sig_hi & 0x80000000) {
    setexponent16(x, exponent16(x) + bias);
    return TAG_Valid;
  }
  if (x->sig_hi == 0 && x->sig_lo == 0) {
    x->sign_exp = 0;
    return TAG_Zero;
  }
  int e = exponent16(x);
  if (x->sig_hi == 0) {
    x->sig_hi = x->sig_lo;
    x->sig_lo = 0;
    e -= 32;
  }
  Bit64u s = significand(x);
  while (!(s & 0x8000000000000000ULL)) {
    s <<= 1;
    e--;
  }
  set_significand(x, s);
  setexponent16(x, e + bias);
  return TAG_Valid;
}

Bit8u FPU_to_exp16(const FPU_register *a, FPU_register *x) {
  const Bit8u sign = getsign(a);
  x->sig_lo = a->sig_lo;
  x->sig_hi = a->sig_hi;
  if ((a->sign_exp & 0x7FFF) == 0) {
    setexponent16(x, EXTENDED_Emin);
    if (!(x->sig_hi & 0x80000000)) FPU_normalize_nuo(x, 0);  // a pseudo-denormal keeps its bits
  } else {
    setexponent16(x, exponent(a));
  }
  if (!(x->sig_hi & 0x80000000)) FPU_internal(0x180);
  return sign;
}

Bit32u FPU_shrx(Bit64u *l, Bit32u x) {
  const Bit64u v = *l;
  if (x == 0) return 0;
  if (x < 32) {
    *l = v >> x;
    return (Bit32u)v << (32 - x);
  }
  if (x < 64) {
    *l = v >> x;
    return (Bit32u)(v >> (x - 32));
  }
  *l = 0;
  if (x < 96) return (Bit32u)((v >> 32) >> (x - 64));
  return 0;
}

Bit32u FPU_shrxs(Bit64u *x, Bit32u y) {
  const Bit64u v = *x;
  if (y == 0) return 0;
  if (y >= 96) {
    *x = 0;
    return v ? 1 : 0;
  }
  Bit32u out;
  bool sticky;
  if (y < 64) {
    *x = v >> y;
    if (y <= 32) {
      out = (Bit32u)((v << (64 - y)) >> 32);
      sticky = false;
    } else {
      out = (Bit32u)(v >> (y - 32));
      sticky = (v & ((1ULL << (y - 32)) - 1)) != 0;
    }
  } else {
    *x = 0;
    out = (Bit32u)((v >> 32) >> (y - 64));
    // Everything of the value below the returned word.
    const unsigned below = y - 32;  // bits 0..below-1 lie below the returned word
    sticky = below >= 64 ? v != 0 : (v & ((1ULL << below) - 1)) != 0;
  }
  if (sticky || (out & 0x7FFFFFFF)) out |= 1;
  return out;
}
