// FSIN, FCOS, FSINCOS and FPTAN with their argument reduction by pi/2. The reduction works on ST(0)
// in place and keeps a better pi/2 than 64 bits by a correction with the next bits of pi/2.
#include "fpu/x87_special.h"

// Working-form register holding a positive integer n (exponent 63, normalised).
static void integer_register(FPU_register *r, Bit64u n) {
  // Exponent 63 lets the significand read as a plain integer, and normalising then shifts it up
  // while the exponent falls. With n = 1 the shift is 63 places and the exponent ends at 0.
  set_significand(r, n);
  setexponent16(r, 63);
  FPU_normalize_nuo(r, 0);
}

// pi/2's correction times n, as a negative value: the part of n x pi/2 that CONST_PI2 misses.
static int pi2_correction(FPU_register *t, Bit64u n) {
  integer_register(t, n);
  int tag = FPU_u_mul(&CONST_PI2extra, t, t, FULL_PRECISION, SIGN_POS, exponent(&CONST_PI2extra) + exponent16(t));
  setsign(t, getsign(&CONST_PI2extra));
  return tag;
}

// Reduces |ST(0)| in place and returns the quadrant, or the octant for FPTAN. At exponent 63 or
// more it sets C2 and returns -1 with the operand untouched, so callers must test for -1 before
// using ST(0).
int trig_arg(FPU_register *st0_ptr, int flags) {
  if (exponent(st0_ptr) >= 63) {
    I387.swd |= SW_C2;
    return -1;
  }
  // Raising the exponent by one doubles the value, so dividing by pi/2 counts steps of pi/4 in the
  // real argument. The decrement near the end halves the remainder again.
  if (flags & FPTAN) st0_ptr->sign_exp++;
  Bit32u saved_cw = I387.cwd, saved_sw = I387.swd;
  // The quotient has to be cut off, not rounded up, or q times pi/2 could exceed the argument and
  // the remainder would turn negative.
  I387.cwd = (I387.cwd & ~Bit32u(CW_RC)) | RC_CHOP;
  setpositive(st0_ptr);

  FPU_register tmp;
  int tag = FPU_u_div(st0_ptr, &CONST_PI2, &tmp, FULL_PRECISION_CHOP, SIGN_POS);
  FPU_round_to_int(&tmp, Bit8u(tag));
  Bit64u q = significand(&tmp);
  int st0_tag = TAG_Valid;
  if (q) {
    Bit64u r;
    rem_kernel(significand(st0_ptr), &r, significand(&CONST_PI2), q, exponent(st0_ptr) - exponent(&CONST_PI2));
    set_significand(&tmp, r);
    setexponent16(&tmp, exponent(&CONST_PI2));
    st0_tag = FPU_normalize_nuo(&tmp, EXTENDED_Ebias) ? TAG_Zero : TAG_Valid;
    FPU_copy_to_reg0(&tmp, st0_tag);
  }

  // cos r equals sin(pi/2 - r), so even quadrants of a cosine and odd ones of a sine take the
  // complement, and poly_sine serves both. Odd FPTAN octants are mirrored in the same way.
  if (((flags & FCOS) && !(q & 1)) || (!(flags & FCOS) && (q & 1))) {
    st0_tag = FPU_sub(REV | LOADED | TAG_Valid, &CONST_PI2, FULL_PRECISION);
    if (exponent(st0_ptr) <= exponent(&CONST_PI2extra) + 64 || q > 1) {
      // The value is now (q + 1) x pi/2 minus the argument, hence the correction for q + 1. A
      // negative result means the argument lies just past that multiple, so it is made positive
      // and counted in the next quadrant.
      int ttag = pi2_correction(&tmp, q + 1);
      st0_tag = FPU_add(&tmp, ttag, 0, FULL_PRECISION);
      if (signnegative(st0_ptr) && !(flags & FPTAN)) {
        setpositive(st0_ptr);
        q++;
      }
    }
  } else if ((q > 0 && exponent(st0_ptr) <= exponent(&CONST_PI2extra) + 64) || q > 1) {
    int ttag = pi2_correction(&tmp, q);
    st0_tag = FPU_sub(LOADED | (ttag & 0x0F), &tmp, FULL_PRECISION);
    if (exponent(st0_ptr) == exponent(&CONST_PI2) && significand(st0_ptr) > significand(&CONST_PI2)) {
      st0_tag = FPU_sub(REV | LOADED | TAG_Valid, &CONST_PI2, FULL_PRECISION);
      q++;
    }
  }

  FPU_settag0(st0_tag);
  // Both words go back to their saved values, so neither the chop mode nor exception flags from
  // the intermediate steps reach the program. The cleared C2 reports a complete reduction.
  I387.cwd = saved_cw;
  I387.swd = saved_sw & ~Bit32u(SW_C2);
  if (flags & FPTAN) {
    st0_ptr->sign_exp--;
    return int(q & 7);
  }
  return int(q & 3) | (flags & FCOS);
}

int fsin(FPU_register *st0_ptr, Bit8u st0_tag) {
  Bit8u arg_sign = getsign(st0_ptr);
  if (st0_tag == TAG_Valid) {
    // Below 2^-39 the next term of the series, x^3/6, is less than 2^-80 of x, so the operand
    // itself serves as its sine and only the precision flag is raised.
    if (exponent(st0_ptr) > -40) {
      int q = trig_arg(st0_ptr, 0);
      if (q == -1) return 1;
      poly_sine(st0_ptr);
      if (q & 2) changesign(st0_ptr);
      setsign(st0_ptr, getsign(st0_ptr) ^ arg_sign);
    }
    set_precision_flag_up();
    return 0;
  }
  if (st0_tag == TAG_Zero) {
    setcc(0);
    return 0;
  }
  if (st0_tag == TAG_Special) st0_tag = Bit8u(FPU_Special(st0_ptr));
  if (st0_tag == TW_Denormal) {
    if (denormal_operand() < 0) return 1;
    FPU_to_exp16(st0_ptr, st0_ptr);
    FPU_settag0(FPU_round(st0_ptr, 1, FULL_PRECISION, arg_sign));
    return 0;
  }
  if (st0_tag == TW_Infinity) {
    arith_invalid(0);
    return 1;
  }
  single_arg_error(st0_ptr, st0_tag);
  return 1;
}

int f_cos(FPU_register *st0_ptr, Bit8u st0_tag) {
  if (st0_tag == TAG_Special) st0_tag = Bit8u(FPU_Special(st0_ptr));
  if (st0_tag == TAG_Valid || st0_tag == TW_Denormal) {
    if (st0_tag == TW_Denormal && denormal_operand() < 0) return 1;
    if (st0_tag == TW_Denormal || exponent(st0_ptr) <= -40) {
      setcc(0);
      FPU_copy_to_reg0(&CONST_1, TAG_Valid);
    } else if (exponent(st0_ptr) < 0 ||
               (exponent(st0_ptr) == 0 && significand(st0_ptr) <= 0xC90FDAA22168C234ull)) {
      poly_cos(st0_ptr);
    } else {
      int q = trig_arg(st0_ptr, FCOS);
      if (q == -1) return 1;
      poly_sine(st0_ptr);
      // The cosine is negative in quadrants 1 and 2, where q + 1 has bit 1 set. The FCOS bit that
      // trig_arg adds to q does not disturb this test.
      if ((q + 1) & 2) changesign(st0_ptr);
    }
    set_precision_flag_down();
    return 0;
  }
  if (st0_tag == TAG_Zero) {
    FPU_copy_to_reg0(&CONST_1, TAG_Valid);
    setcc(0);
    return 0;
  }
  if (st0_tag == TW_Infinity) {
    arith_invalid(0);
    return 1;
  }
  single_arg_error(st0_ptr, st0_tag);
  return 1;
}

void fcos(FPU_register *st0_ptr, Bit8u st0_tag) { f_cos(st0_ptr, st0_tag); }
void fsin_(FPU_register *st0_ptr, Bit8u st0_tag) { fsin(st0_ptr, st0_tag); }

// The common start of the pushing instructions: an empty ST(0) (with a second indefinite pushed when
// masked) or a full ST(-1) ends them. Returns whether the instruction goes on.
static bool push_allowed(Bit8u st0_tag) {
  if (st0_tag == TAG_Empty) {
    FPU_stack_underflow();
    if (I387.cwd & CW_Invalid) {
      FPU_push();
      FPU_stack_underflow();
    }
    return false;
  }
  FPU_register *st_new_ptr;
  if (FPU_stackoverflow(&st_new_ptr)) {
    FPU_stack_overflow();
    return false;
  }
  return true;
}

void fsincos(FPU_register *st0_ptr, Bit8u st0_tag) {
  if (!push_allowed(st0_tag)) return;
  int cls = st0_tag == TAG_Special ? FPU_Special(st0_ptr) : st0_tag;
  if (cls == TW_NaN) {
    single_arg_2_error(st0_ptr, TW_NaN);
    return;
  }
  if (cls == TW_Infinity) {
    if (arith_invalid(0) >= 0) {
      FPU_push();
      arith_invalid(0);
    }
    return;
  }
  FPU_register arg;
  reg_copy(st0_ptr, &arg);
  // The sine overwrites ST(0), so the cosine needs the saved copy. A nonzero return puts the
  // operand back and leaves the stack unpushed.
  if (fsin(st0_ptr, st0_tag)) {
    FPU_copy_to_reg0(&arg, st0_tag);
    return;
  }
  FPU_push();
  FPU_copy_to_reg0(&arg, st0_tag);
  f_cos(&st(0), st0_tag);
}

void fptan(FPU_register *st0_ptr, Bit8u st0_tag) {
  static const int invert[8] = {0, 1, 1, 0, 0, 1, 1, 0};
  if (!push_allowed(st0_tag)) return;
  Bit8u arg_sign = getsign(st0_ptr);
  int cls = st0_tag == TAG_Special ? FPU_Special(st0_ptr) : st0_tag;
  if (cls == TAG_Valid && exponent(st0_ptr) > -40) {
    int q = trig_arg(st0_ptr, FPTAN);
    if (q == -1) return;
    poly_tan(st0_ptr, invert[q]);
    // Tangent is negative in every second quadrant, which is bit 1 of the octant number. The
    // operand's own sign, dropped by the reduction, flips that.
    setsign(st0_ptr, (((q & 2) != 0) != (arg_sign != 0)) ? SIGN_NEG : SIGN_POS);
    set_precision_flag_up();
  } else if (cls == TAG_Valid || cls == TW_Denormal) {
    if (cls == TW_Denormal && denormal_operand() < 0) return;
    // tan x = x at this size.
    FPU_to_exp16(st0_ptr, st0_ptr);
    FPU_settag0(FPU_round(st0_ptr, 1, FULL_PRECISION, arg_sign));
  } else if (cls == TAG_Zero) {
    setcc(0);
  } else if (cls == TW_Infinity) {
    if (arith_invalid(0) >= 0) {
      FPU_push();
      arith_invalid(0);
    }
    return;
  } else {
    single_arg_2_error(st0_ptr, Bit8u(cls));
    return;
  }
  FPU_push();
  FPU_copy_to_reg0(&CONST_1, TAG_Valid);
}
