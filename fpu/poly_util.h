// Small fixed-point helpers shared by the polynomial kernels.
#pragma once

#include "fpu/x87_special.h"

// 1 - v as a fraction: the two's complement of the 96-bit value.
static inline void negate_Xsig(Xsig *x) {
  Bit32u lo = ~x->lsw + 1;
  Bit32u carry = lo == 0;
  Bit32u mid = ~x->midw + carry;
  carry = carry && mid == 0;
  x->msw = ~x->msw + carry;
  x->midw = mid;
  x->lsw = lo;
}

// 96-bit addition without a carry out.
static inline void add_Xsig_Xsig(Xsig *dest, const Xsig *x2) {
  Bit64u lo = Bit64u(dest->lsw) + x2->lsw;
  Bit64u mid = Bit64u(dest->midw) + x2->midw + (lo >> 32);
  dest->lsw = Bit32u(lo);
  dest->midw = Bit32u(mid);
  dest->msw = dest->msw + x2->msw + Bit32u(mid >> 32);
}

static inline Xsig make_Xsig(Bit64u top, Bit32u low) {
  Xsig x;
  set_XSIG_LL(&x, top);
  x.lsw = low;
  return x;
}

// The high 32 bits of a 32 x 32 product.
static inline Bit32u mul_32_32(Bit32u a, Bit32u b) { return Bit32u((Bit64u(a) * b) >> 32); }
