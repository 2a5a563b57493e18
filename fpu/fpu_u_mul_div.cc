// Unsigned multiplication and division of working-form significands (bit 63 set), built from 32 x 32
// products and 64-by-32 divisions.
#include "fpu/fpu_emu.h"

namespace {

// 128-bit product of two 64-bit values as (high, low).
void mul64x64(Bit64u a, Bit64u b, Bit64u &hi, Bit64u &lo) {
  const Bit64u a0 = (Bit32u)a, a1 = a >> 32, b0 = (Bit32u)b, b1 = b >> 32;
  const Bit64u p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const Bit64u mid = (p00 >> 32) + (Bit32u)p01 + (Bit32u)p10;
  lo = (mid << 32) | (Bit32u)p00;
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

}  // namespace

int FPU_u_mul(const FPU_register *a, const FPU_register *b, FPU_register *c, int control_w, Bit8u sign,
              int expon) {
  if (!(a->sig_hi & 0x80000000) || !(b->sig_hi & 0x80000000)) FPU_internal(0x205);
  Bit64u hi, lo;
  mul64x64(significand(a), significand(b), hi, lo);
  int e = expon + 1;
  if (e < EXP_WAY_UNDER) e = EXP_WAY_UNDER;
  if (e > 0x7FFE) e = 0x7FFE;
  if (!(hi & 0x8000000000000000ULL)) {
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    e--;
  }
  Bit32u ext = (Bit32u)(lo >> 32);
  if ((Bit32u)lo) ext |= 1;
  set_significand(c, hi);
  setexponent16(c, e);
  return FPU_round(c, ext, control_w, sign);
}

int FPU_u_div(const FPU_register *a, const FPU_register *b, FPU_register *dest, int control_w, Bit8u sign) {
  int e = (int)(Bit16s)a->sign_exp - (int)(Bit16s)b->sign_exp;
  if (e > 0x7FFF) e = 0x7FFF;
  if (e < EXP_WAY_UNDER) e = EXP_WAY_UNDER;
  if (!(b->sig_hi & 0x80000000)) FPU_internal(0x202);
  const Bit64u n = significand(a);
  const Bit64u D = significand(b);
  Bit32u q1, q2, ext;

  if (b->sig_lo == 0) {
    // Three quotient words by a 32-bit divisor.
    const Bit64u d = b->sig_hi;
    if (d == 0) {
      // Only reached after the internal error above; give something defined.
      set_significand(dest, 0);
      setexponent16(dest, 0);
      return FPU_round(dest, 0, control_w, sign);
    }
    const bool flag = (n >> 32) >= d;
    Bit64u q = n / d;
    Bit64u r = n % d;
    Bit32u Q1 = (Bit32u)q;
    Bit64u t = r << 32;
    Bit32u Q2 = (Bit32u)(t / d);
    r = t % d;
    t = r << 32;
    Bit32u Q3 = (Bit32u)(t / d);
    r = t % d;
    if (flag) {
      // The remainder after Q3 and the bit shifted out of it stand for lower bits (sticky).
      const Bit32u lost = (Q3 & 1) | (r ? 1 : 0);
      Q3 = (Q3 >> 1) | (Q2 << 31);
      Q2 = (Q2 >> 1) | (Q1 << 31);
      Q1 = (Q1 >> 1) | 0x80000000u;
      Q3 |= lost;
      e++;
    } else if (r) {
      Q3 |= 1;
    }
    q1 = Q1;
    q2 = Q2;
    ext = Q3;
  } else {
    const bool flag = n >= D;
    Bit64u R = flag ? n - D : n;
    const Bit32u dh = b->sig_hi;
    Bit32u q[2];
    for (int k = 0; k < 2; k++) {
      Bit32u qe = (dh == 0xFFFFFFFFu) ? (Bit32u)(R >> 32) : (Bit32u)(R / ((Bit64u)dh + 1));
      // 96-bit remainder (R * 2^32) - qe * D as top : (R64).
      Bit64u p_hi, p_lo;
      mul64x64(D, qe, p_hi, p_lo);  // p_hi holds bits 64..95 of the product
      // (R << 32) as a 96-bit value: top = R >> 32, low64 = R << 32.
      Bit64u low64 = R << 32;
      Bit64u top = R >> 32;
      const Bit64u nlow = low64 - p_lo;
      top = top - p_hi - (low64 < p_lo ? 1 : 0);
      low64 = nlow;
      if (top) {
        if (top > 1) FPU_internal(0x203);
        const Bit64u l2 = low64 - D;
        top -= (low64 < D) ? 1 : 0;
        low64 = l2;
        qe++;
        if (k == 1 && qe == 0) q[0]++;
        if (top) FPU_internal(0x203);
      }
      R = low64;
      if (R >= D) {
        R -= D;
        qe++;
        if (k == 1 && qe == 0) {
          q[0]++;
          if (q[0] == 0) FPU_internal(0x203);
        }
      }
      q[k] = qe;
    }
    q1 = q[0];
    q2 = q[1];
    if (flag) {
      ext = (q2 << 31) | (R ? 0x00FF0000u : 0);
      q2 = (q2 >> 1) | (q1 << 31);
      q1 = (q1 >> 1) | 0x80000000u;
      e++;
    } else if (R == 0) {
      ext = 0;
    } else if (R & 0x8000000000000000ULL) {
      ext = 0xFF000000u;
    } else {
      const Bit64u twoR = R << 1;
      ext = twoR < D ? 0x7F000000u : (twoR == D ? 0x80000000u : 0xFF000000u);
    }
  }
  dest->sig_hi = q1;
  dest->sig_lo = q2;
  setexponent16(dest, e - 1);
  return FPU_round(dest, ext, control_w, sign);
}
