// 96-bit fixed-point fractions (Xsig) for the transcendental kernels: Horner evaluation, products,
// shifts, addition with exponent carry, division, normalisation and rounding to 64 bits. Plain
// unsigned arithmetic without exceptions; only broken invariants are reported.
#include "fpu/fpu_emu.h"

namespace {

inline Bit64u mul32x32(Bit32u a, Bit32u b) { return (Bit64u)a * b; }

// (h:m:l) += v placed at word position pos (0 low, 1 middle, 2 high); returns the carry out of h.
inline unsigned add_at(Xsig *x, Bit64u v, int pos) {
  Bit32u *w[3] = {&x->lsw, &x->midw, &x->msw};
  unsigned carry = 0;
  Bit64u acc = v;
  for (int k = pos; k < 3; k++) {
    acc += *w[k];
    *w[k] = (Bit32u)acc;
    acc >>= 32;
    if (acc == 0) return 0;
  }
  carry = acc ? 1 : 0;
  return carry;
}

}  // namespace

void mul32_Xsig(Xsig *x, Bit32u b) {
  const Bit64u p0 = mul32x32(x->lsw, b), p1 = mul32x32(x->midw, b), p2 = mul32x32(x->msw, b);
  // The 128-bit product is p0 + p1 * 2^32 + p2 * 2^64; keep its top 96 bits.
  Bit64u acc = (p0 >> 32) + (Bit32u)p1;
  const Bit32u lsw = (Bit32u)acc;
  acc = (acc >> 32) + (p1 >> 32) + (Bit32u)p2;
  const Bit32u midw = (Bit32u)acc;
  acc = (acc >> 32) + (p2 >> 32);
  x->lsw = lsw;
  x->midw = midw;
  x->msw = (Bit32u)acc;
}

void mul64_Xsig(Xsig *x, const Bit64u *b) {
  Xsig h = *x, l = *x;
  mul32_Xsig(&h, (Bit32u)(*b >> 32));
  mul32_Xsig(&l, (Bit32u)*b);
  Bit64u acc = (Bit64u)h.lsw + l.midw;
  x->lsw = (Bit32u)acc;
  acc = (acc >> 32) + h.midw + l.msw;
  x->midw = (Bit32u)acc;
  x->msw = (Bit32u)((acc >> 32) + h.msw);
}

void mul_Xsig_Xsig(Xsig *x, const Xsig *y) {
  const Bit32u saved = (Bit32u)(mul32x32(x->msw, y->lsw) >> 32);
  const Bit64u top = XSIG_LL(y);
  mul64_Xsig(x, &top);
  add_at(x, saved, 0);
}

void shr_Xsig(Xsig *x, int n) {
  if (n <= 0) return;
  while (n >= 32) {
    x->lsw = x->midw;
    x->midw = x->msw;
    x->msw = 0;
    n -= 32;
  }
  if (n > 0) {
    x->lsw = (x->lsw >> n) | (x->midw << (32 - n));
    x->midw = (x->midw >> n) | (x->msw << (32 - n));
    x->msw >>= n;
  }
}

void add_two_Xsig(Xsig *dest, const Xsig *x2, int *exp) {
  Bit64u acc = (Bit64u)dest->lsw + x2->lsw;
  dest->lsw = (Bit32u)acc;
  acc = (acc >> 32) + dest->midw + x2->midw;
  dest->midw = (Bit32u)acc;
  acc = (acc >> 32) + dest->msw + x2->msw;
  dest->msw = (Bit32u)acc;
  if (acc >> 32) {
    (*exp)++;
    dest->lsw = (dest->lsw >> 1) | (dest->midw << 31);
    dest->midw = (dest->midw >> 1) | (dest->msw << 31);
    dest->msw = (dest->msw >> 1) | 0x80000000u;
  }
}

void polynomial_Xsig(Xsig *accum, const Bit64u *x, const Bit64u terms[], int n) {
  const Bit32u xh = (Bit32u)(*x >> 32), xl = (Bit32u)*x;
  Xsig p;
  p.lsw = 0;
  set_XSIG_LL(&p, terms[n]);
  unsigned c = 0;
  for (int i = n - 1; i >= 0; i--) {
    // P = P * x / 2^64, keeping the top 96 bits of the 160-bit product and dropping the partial
    // products that fall wholly below them.
    Xsig r{0, 0, 0};
    add_at(&r, mul32x32(p.lsw, xh) >> 32, 0);
    add_at(&r, mul32x32(p.midw, xl) >> 32, 0);
    add_at(&r, mul32x32(p.midw, xh), 0);
    add_at(&r, mul32x32(p.msw, xl), 0);
    add_at(&r, mul32x32(p.msw, xh), 1);
    if (c) {
      // The overflowed unit of P times x.
      add_at(&r, xl, 1);
      add_at(&r, xh, 2);
      c = 0;
    }
    c = add_at(&r, terms[i], 1);
    p = r;
  }
  Bit64u acc = (Bit64u)accum->lsw + p.lsw;
  accum->lsw = (Bit32u)acc;
  acc = (acc >> 32) + accum->midw + p.midw;
  accum->midw = (Bit32u)acc;
  acc = (acc >> 32) + accum->msw + p.msw;
  accum->msw = (Bit32u)acc;
}

int norm_Xsig(Xsig *x) {
  int count = 0;
  if (!(x->msw | x->midw | x->lsw)) return 0;  // nothing to normalise; the loop below would not end
  if (x->msw == 0) {
    if (x->midw) {
      x->msw = x->midw;
      x->midw = x->lsw;
      x->lsw = 0;
      count = 32;
    } else {
      x->msw = x->lsw;
      x->midw = 0;
      x->lsw = 0;
      count = 64;
    }
  }
  while (!(x->msw & 0x80000000u)) {
    x->msw = (x->msw << 1) | (x->midw >> 31);
    x->midw = (x->midw << 1) | (x->lsw >> 31);
    x->lsw <<= 1;
    count++;
  }
  return -count;
}

int round_Xsig(Xsig *x) {
  int count = 0;
  if (!(x->msw | x->midw)) return 0;  // as norm_Xsig: a value without its top 64 bits is left alone
  if (x->msw == 0) {
    x->msw = x->midw;
    x->midw = x->lsw;
    x->lsw = 0;
    count = 32;
  }
  while (!(x->msw & 0x80000000u)) {
    x->msw = (x->msw << 1) | (x->midw >> 31);
    x->midw = (x->midw << 1) | (x->lsw >> 31);
    x->lsw <<= 1;
    count++;
  }
  if (x->lsw & 0x80000000u) {
    x->midw++;
    if (x->midw == 0) {
      x->msw++;
      if (x->msw == 0) {
        x->msw = 0x80000000u;
        count--;
      }
    }
  }
  return -count;
}

void div_Xsig(const Xsig *aa, const Xsig *bb, Xsig *dest) {
  const Xsig b = *bb;
  if (!(b.msw & 0x80000000u)) {
    FPU_internal(0x240);
    return;
  }
  Xsig A = *aa;
  shr_Xsig(&A, 1);
  const Bit32u d = b.msw + 1;

  // First digit.
  Bit32u q1 = d ? (Bit32u)((((Bit64u)A.msw << 32) | A.midw) / d) : A.msw;
  Xsig t = b;
  mul32_Xsig(&t, q1);
  {
    Bit64u lo = (Bit64u)A.lsw - t.lsw;
    A.lsw = (Bit32u)lo;
    Bit64u mid = (Bit64u)A.midw - t.midw - ((lo >> 32) ? 1 : 0);
    A.midw = (Bit32u)mid;
    A.msw = A.msw - t.msw - ((mid >> 32) ? 1 : 0);
  }
  if (A.msw > 1) FPU_internal(0x241);
  while (A.msw != 0 || A.midw > b.msw) {
    const Bit64u low = ((Bit64u)A.midw << 32) | A.lsw;
    const Bit64u sub = XSIG_LL(&b);
    const Bit64u r = low - sub;
    if (low < sub) A.msw--;
    A.midw = (Bit32u)(r >> 32);
    A.lsw = (Bit32u)r;
    q1++;
  }

  // Second digit.
  Bit32u q2 = d ? (Bit32u)((((Bit64u)A.midw << 32) | A.lsw) / d) : A.midw;
  {
    Bit64u rem = ((Bit64u)A.midw << 32) | A.lsw;
    const Bit64u p1 = mul32x32(q2, b.msw);
    rem -= p1;
    const Bit64u p2 = mul32x32(q2, b.midw) >> 32;
    rem -= p2;
    A.midw = (Bit32u)(rem >> 32);
    A.lsw = (Bit32u)rem;
  }
  if (A.midw > 1) FPU_internal(0x242);
  while (A.midw != 0 || A.lsw > b.msw) {
    const Bit64u rem = (((Bit64u)A.midw << 32) | A.lsw) - b.msw;
    A.midw = (Bit32u)(rem >> 32);
    A.lsw = (Bit32u)rem;
    // The first digit's correction compares only one word, so this digit may reach 2^32: carry it.
    if (++q2 == 0) q1++;
  }

  // Third digit.
  Bit32u q3 = d ? (Bit32u)(((Bit64u)A.lsw << 32) / d) : A.lsw;
  const Bit32u r = A.lsw - (Bit32u)(mul32x32(q3, b.msw) >> 32);
  if (r > 2) FPU_internal(0x243);
  dest->lsw = q3 - r;
  dest->midw = q2;
  dest->msw = q1;
}
