// FPREM and FPREM1: the partial remainder of ST(0) by ST(1), with the low three quotient bits in the
// condition codes and C2 set while the reduction is incomplete.
#include "fpu/x87_special.h"

// y = ((st0 << n) - q * st1) modulo 2^64: the remainder fits in 64 bits, so the wrapped products do.
void rem_kernel(Bit64u st0, Bit64u *y, Bit64u st1, Bit64u q, int n) { *y = (st0 << n) - q * st1; }

static void do_fprem(FPU_register *st0_ptr, Bit8u st0_tag, int round) {
  FPU_register *st1_ptr = &st(1);
  Bit8u st1_tag = Bit8u(FPU_gettagi(1));
  // Both tags are refined up front, so the tests below can compare classes such as TW_Denormal and
  // TW_Infinity directly.
  int c0 = st0_tag == TAG_Special ? FPU_Special(st0_ptr) : st0_tag;
  int c1 = st1_tag == TAG_Special ? FPU_Special(st1_ptr) : st1_tag;
  bool num0 = c0 == TAG_Valid || c0 == TW_Denormal, num1 = c1 == TAG_Valid || c1 == TW_Denormal;

  if (num0 && num1) {
    if ((c0 == TW_Denormal || c1 == TW_Denormal) && denormal_operand() < 0) return;
    FPU_register t0, t1, tmp;
    Bit8u s0 = FPU_to_exp16(st0_ptr, &t0);
    Bit8u s1 = FPU_to_exp16(st1_ptr, &t1);
    int e1 = exponent16(&t1);
    int d = exponent16(&t0) - e1;
    // The division below is only a means to the quotient, so the guest's control and status words
    // are saved here and put back before the result is stored.
    Bit32u saved_cw = I387.cwd, saved_sw = I387.swd & 0xFFFF;
    I387.cwd = (I387.cwd & ~Bit32u(CW_RC)) | RC_CHOP;
    Bit32u cc = 0;
    Bit64u q = 0;

    if (d >= 64) {
      // n lies in 32..63 and leaves d a multiple of 32: d = 100 gives n = 36 and d = 64. The
      // exponents n and 0 set below keep the quotient under 2^64, so q holds it whole.
      int n = (d & 31) + 32;
      reg_copy(&t0, &tmp);
      setexponent16(&tmp, n);
      FPU_register divisor = t1;
      setexponent16(&divisor, 0);
      d -= n;
      FPU_register x;
      FPU_u_div(&tmp, &divisor, &x, FULL_PRECISION_CHOP, SIGN_POS);
      FPU_round_to_int(&x, TAG_Valid);
      q = significand(&x);
      Bit64u r;
      rem_kernel(significand(&t0), &r, significand(&t1), q, n);
      set_significand(&tmp, r);
      // Shifting the dividend left by n lowered the weight of its last bit, so the partial
      // remainder belongs to exponent e1 plus the d that is left.
      setexponent16(&tmp, e1 + d);
      // C2 is set even for a zero remainder; a repeat of the instruction then takes the
      // zero-dividend path, which clears it.
      if (r == 0) {
        I387.cwd = saved_cw;
        I387.swd = (I387.swd & ~0xFFFFu) | saved_sw;
        FPU_copy_to_reg0(&CONST_Z, TAG_Zero);
        setsign(&st(0), s0);
        setcc(SW_C2);
        return;
      }
      cc = SW_C2;
    } else if (d > -2) {
      FPU_register x;
      FPU_u_div(&t0, &t1, &x, FULL_PRECISION_CHOP, Bit8u(s0 ^ s1));
      // A quotient below one leaves the dividend as the remainder. This covers d = -1, so the
      // shift by d in the other branch is never negative.
      if (exponent(&x) < 0) {
        reg_copy(&t0, &tmp);
        q = 0;
      } else {
        FPU_round_to_int(&x, TAG_Valid);
        q = significand(&x);
        Bit64u r;
        rem_kernel(significand(&t0), &r, significand(&t1), q, d);
        set_significand(&tmp, r);
        setexponent16(&tmp, e1);
      }
      Bit64u ts = significand(&tmp);
      // Below 2^62 the remainder is under half the divisor, whose top bit is set, so rounding to
      // nearest cannot change it.
      if (round == RC_RND && (ts >> 62)) {
        int e = e1 - exponent16(&tmp);
        if (e <= 1) {
          // y is the distance to the next multiple of the divisor, which is doubled when the
          // remainder's exponent is one lower. A tie goes to the even quotient: 3 by 2 has q = 1
          // and y equal to ts, so q becomes 2 and the result -1.
          unsigned __int128 m1 = significand(&t1);
          unsigned __int128 y = (e == 0 ? m1 : (m1 << 1)) - ts;
          if (y < ts || (y == ts && (q & 1))) {
            set_significand(&tmp, Bit64u(y));
            q++;
            s0 ^= SIGN_NEG;
          }
        }
      }
      if (q & 4) cc |= SW_C0;
      if (q & 2) cc |= SW_C3;
      if (q & 1) cc |= SW_C1;
    } else {
      // With d at -2 or less the dividend is under half the divisor, so it is the remainder under
      // either rounding and ST(0) stays as it is.
      I387.cwd = saved_cw;
      setcc(0);
      return;
    }

    I387.cwd = saved_cw;
    I387.swd = (I387.swd & ~0xFFFFu) | saved_sw;
    int zero = FPU_normalize_nuo(&tmp, 0);
    FPU_copy_to_reg0(&tmp, TAG_Valid);
    FPU_register *r = &st(0);
    int e = exponent16(r);
    int tag;
    if (!zero && e <= EXP_UNDER && !(I387.cwd & CW_Underflow)) {
      setcc(cc);
      tag = arith_underflow(r);
      setsign(r, s0);
      FPU_settag0(tag);
      return;
    }
    if (zero) {
      r->sign_exp = 0;
      setsign(r, s0);
      tag = TAG_Zero;
    } else if (e > EXP_UNDER) {
      // This clears the sign bit, so the sign must be set after it.
      setexponentpos(r, e);
      setsign(r, s0);
      tag = TAG_Valid;
    } else {
      tag = FPU_round(r, 0, FULL_PRECISION, s0);
    }
    FPU_settag0(tag);
    // Set last, so that C1 carries the quotient bit whatever the rounding left there.
    setcc(cc);
    return;
  }

  // Tested before the infinity case, which would otherwise take an empty ST(1) for an invalid
  // operation.
  if (c0 == TAG_Empty || c1 == TAG_Empty) {
    FPU_stack_underflow();
    return;
  }
  if (c0 == TAG_Zero) {
    if (num1 || c1 == TW_Infinity) {
      if (c1 == TW_Denormal && denormal_operand() < 0) return;
      setcc(0);
      return;
    }
    if (c1 == TAG_Zero) {
      arith_invalid(0);
      return;
    }
  } else if (num0) {
    if (c1 == TAG_Zero) {
      arith_invalid(0);
      return;
    }
    if (c1 == TW_Infinity) {
      if (c0 == TW_Denormal && denormal_operand() < 0) return;
      setcc(0);
      return;
    }
  } else if (c0 == TW_Infinity && c1 != TW_NaN) {
    arith_invalid(0);
    return;
  }
  if (c0 != TW_NaN && c1 != TW_NaN) FPU_internal(0x118);
  real_2op_NaN(st1_ptr, st1_tag, 0, st1_ptr);
}

void fprem(FPU_register *st0_ptr, Bit8u st0_tag) { do_fprem(st0_ptr, st0_tag, RC_CHOP); }
// For 5 by 3, fprem leaves 2 with C1 set (q = 1), while this leaves -1 with C3 set (q = 2).
void fprem1(FPU_register *st0_ptr, Bit8u st0_tag) { do_fprem(st0_ptr, st0_tag, RC_RND); }
