// The non-transcendental members of the D9 F0-FF group: FDECSTP, FINCSTP, FXTRACT, FSQRT, FRNDINT and
// FSCALE, and the common responses to an empty or NaN operand of the one-operand instructions.
#include "fpu/x87_special.h"

// Handles the stack pointer moves, exponent extraction, square root, rounding and scaling of
// ST(0), plus shared error responses. Each numeric routine splits on the tag, refines special
// values with FPU_Special, and gives up when a denormal exception is unmasked. Valid and denormal
// operands meet in one path once a denormal has been expanded to a 16-bit working exponent. That
// form has no room for the sign, so the sign is saved first and put back at the end.
void single_arg_error(FPU_register *st0_ptr, Bit8u st0_tag) {
  if (st0_tag == TAG_Empty)
    FPU_stack_underflow();
  else if (st0_tag == TW_NaN)
    real_1op_NaN(st0_ptr);
  else
    FPU_internal(0x112);
}

// NaN response for instructions that leave two results: both ST(0) and ST(1) end up as NaNs. The
// operand must already be classified, as anything but TW_NaN is an internal error.
void single_arg_2_error(FPU_register *st0_ptr, Bit8u st0_tag) {
  if (st0_tag != TW_NaN) {
    FPU_internal(0x112);
    return;
  }
  bool true_nan = (st0_ptr->sign_exp & 0x7FFF) == 0x7FFF && (st0_ptr->sig_hi & 0x80000000);
  if (true_nan) {
    // A clear quiet bit marks a signalling NaN. Unmasked, the routine returns before the push and
    // the stack is unchanged; masked, the NaN is made quiet in place.
    if (!(st0_ptr->sig_hi & 0x40000000)) {
      FPU_exception(EX_Invalid);
      if (!(I387.cwd & CW_Invalid)) return;
      st0_ptr->sig_hi |= 0x40000000;
    }
    FPU_push();
    // st0_ptr still points at the old register, which the push has turned into ST(1).
    FPU_copy_to_reg0(st0_ptr, TAG_Special);
    return;
  }
  FPU_exception(EX_Invalid);
  if (I387.cwd & CW_Invalid) {
    FPU_copy_to_reg0(&CONST_QNaN, TAG_Special);
    FPU_push();
    FPU_copy_to_reg0(&CONST_QNaN, TAG_Special);
  }
}

void convert_l2reg(const Bit32s *arg, int deststnr) {
  if (*arg == 0) {
    FPU_copy_to_regi(&CONST_Z, TAG_Zero, deststnr);
    return;
  }
  FPU_register *dest = &st(deststnr);
  bool negative = *arg < 0;
  // Unsigned negation gives the right magnitude even for the most negative integer, 0x80000000.
  dest->sig_hi = negative ? 0u - Bit32u(*arg) : Bit32u(*arg);
  dest->sig_lo = 0;
  // Exponent 31 makes the upper word an integer. For 5 the normalising shifts left by 29 and
  // leaves exponent 2, that is 1.25 x 4.
  setexponent16(dest, 31);
  FPU_normalize_nuo(dest, EXTENDED_Ebias);
  FPU_settagi(deststnr, TAG_Valid);
  if (negative) setnegative(dest);
}

// Moves the top alone; no tag or register content changes, so this is not a push.
void fdecstp(FPU_register *, Bit8u) {
  clear_C1();
  I387.top--;
}

void fincstp(FPU_register *, Bit8u) {
  clear_C1();
  I387.top++;
}

// Splits ST(0) into an exponent, left in ST(1), and a significand in the new ST(0): 12 gives 3 and
// 1.5. The free slot is checked first because two results replace one operand.
void fxtract(FPU_register *st0_ptr, Bit8u st0_tag) {
  FPU_register *st_new_ptr;
  if (FPU_stackoverflow(&st_new_ptr)) {
    FPU_stack_overflow();
    return;
  }
  clear_C1();
  Bit8u sign = getsign(st0_ptr);
  if (st0_tag == TAG_Valid || st0_tag == TAG_Special) {
    int cls = st0_tag == TAG_Valid ? TAG_Valid : FPU_Special(st0_ptr);
    if (cls == TAG_Valid || cls == TW_Denormal) {
      Bit32s e;
      if (cls == TW_Denormal) {
        if (denormal_operand() < 0) return;
        FPU_push();
        FPU_to_exp16(st0_ptr, st_new_ptr);
        e = exponent16(st_new_ptr);
      } else {
        FPU_push();
        // The copy must precede convert_l2reg, which overwrites the original operand, now ST(1).
        reg_copy(st0_ptr, st_new_ptr);
        e = exponent(st_new_ptr);
      }
      convert_l2reg(&e, 1);
      setexponentpos(st_new_ptr, 0);
      setsign(st_new_ptr, sign);
      FPU_settag0(TAG_Valid);
      return;
    }
    if (cls == TW_Infinity) {
      // The exponent of an infinity is +infinity whatever its sign; the significand keeps the
      // sign.
      setpositive(st0_ptr);
      FPU_push();
      FPU_copy_to_reg0(&CONST_INF, TAG_Special);
      setsign(&st(0), sign);
      return;
    }
    if (cls == TW_NaN) {
      if (real_1op_NaN(st0_ptr) < 0) return;
      FPU_push();
      FPU_copy_to_reg0(st0_ptr, TAG_Special);
      return;
    }
  } else if (st0_tag == TAG_Zero) {
    // A zero has exponent minus infinity, delivered as a masked division by zero; that result
    // becomes ST(1) after the push.
    if (FPU_divide_by_zero(0, SIGN_NEG) < 0) return;
    FPU_push();
    FPU_copy_to_reg0(&CONST_Z, TAG_Zero);
    setsign(&st(0), sign);
    return;
  } else if (st0_tag == TAG_Empty) {
    if (I387.cwd & CW_Invalid) {
      // Both result registers receive the underflow response, one before and one after the push.
      FPU_stack_underflow();
      FPU_push();
      FPU_stack_underflow();
    } else {
      FPU_exception(EX_StackUnder);
    }
    return;
  }
  FPU_internal(0x119);
}

static void fsqrt_valid(FPU_register *st0_ptr, int e) {
  // Takes the root with exponent 0 or 1 and adds half of the even remainder afterwards. For e = -3
  // the parts are 1 and -2, since -3 = 2 x (-2) + 1; the right shift must round down for this to
  // hold.
  setexponent16(st0_ptr, e & 1);
  int tag = FPU_u_sqrt(st0_ptr, int(I387.cwd), SIGN_POS);
  st0_ptr->sign_exp = Bit16u(st0_ptr->sign_exp + (e >> 1));
  FPU_settag0(tag);
}

void fsqrt_(FPU_register *st0_ptr, Bit8u st0_tag) {
  clear_C1();
  if (st0_tag == TAG_Valid) {
    if (signnegative(st0_ptr)) {
      arith_invalid(0);
      return;
    }
    fsqrt_valid(st0_ptr, exponent(st0_ptr));
    return;
  }
  // Zero is its own root, and a negative zero keeps its sign without an invalid exception.
  if (st0_tag == TAG_Zero) return;
  if (st0_tag == TAG_Special) {
    int cls = FPU_Special(st0_ptr);
    if (cls == TW_Infinity) {
      if (signnegative(st0_ptr)) arith_invalid(0);
      return;
    }
    if (cls == TW_Denormal) {
      if (signnegative(st0_ptr)) {
        arith_invalid(0);
        return;
      }
      if (denormal_operand() < 0) return;
      FPU_to_exp16(st0_ptr, st0_ptr);
      fsqrt_valid(st0_ptr, exponent16(st0_ptr));
      return;
    }
    // single_arg_error compares against TW_NaN, so the class must replace the plain special tag.
    st0_tag = Bit8u(cls);
  }
  single_arg_error(st0_ptr, st0_tag);
}

void frndint_(FPU_register *st0_ptr, Bit8u st0_tag) {
  if (st0_tag == TAG_Special) {
    int cls = FPU_Special(st0_ptr);
    if (cls == TW_Denormal) {
      if (denormal_operand() < 0) return;
    } else if (cls == TW_Infinity) {
      return;
    } else {
      single_arg_error(st0_ptr, Bit8u(cls));
      return;
    }
  } else if (st0_tag == TAG_Zero) {
    return;
  } else if (st0_tag == TAG_Empty) {
    single_arg_error(st0_ptr, st0_tag);
    return;
  }
  // Above exponent 63 the lowest significand bit is worth at least 2, so the value is already an
  // integer.
  if (exponent(st0_ptr) > 63) return;
  Bit8u sign = getsign(st0_ptr);
  int flags = FPU_round_to_int(st0_ptr, TAG_Valid);
  if (flags) set_precision_flag(flags);
  // The rounded integer fills the significand, so exponent 63 gives it the right weight before
  // normalising. A zero significand gets the zero tag, and -0.4 rounded to nearest becomes -0.
  setexponent16(st0_ptr, 63);
  int tag = FPU_normalize_nuo(st0_ptr, EXTENDED_Ebias) ? TAG_Zero : TAG_Valid;
  setsign(st0_ptr, sign);
  FPU_settag0(tag);
}

// ST(0) x 2^scale for a valid ST(0) in working form (the sign kept aside).
static void fscale_valid(FPU_register *st0_ptr, FPU_register *st1_ptr, Bit8u sign) {
  // Such a scale would not fit a signed 32-bit integer, so the result is taken straight to
  // infinity or zero.
  if (exponent(st1_ptr) > 30) {
    if (signpositive(st1_ptr)) {
      FPU_exception(EX_Overflow);
      FPU_copy_to_reg0(&CONST_INF, TAG_Special);
    } else {
      FPU_exception(EX_Underflow);
      FPU_copy_to_reg0(&CONST_Z, TAG_Zero);
    }
    setsign(st0_ptr, sign);
    return;
  }
  FPU_register tmp;
  reg_copy(st1_ptr, &tmp);
  Bit32u saved_cw = I387.cwd;
  // The scale is ST(1) cut toward zero, so -2.7 scales by -2. The caller's rounding mode has to be
  // back before FPU_round uses it below.
  I387.cwd = (I387.cwd & ~Bit32u(CW_RC)) | RC_CHOP;
  FPU_round_to_int(&tmp, TAG_Valid);
  I387.cwd = saved_cw;
  Bit32s scale = Bit32s(tmp.sig_lo);
  if (signnegative(st1_ptr)) scale = -scale;
  Bit32s e = exponent16(st0_ptr) + scale;
  // Both clamps keep the exponent within the 16-bit working field and still let FPU_round see an
  // extreme value.
  if (e < EXP_WAY_UNDER) e = EXP_WAY_UNDER;
  if (e > 0x7FFF) e = 0x7FFF;
  setexponent16(st0_ptr, e);
  FPU_settag0(FPU_round(st0_ptr, 0, int(I387.cwd), sign));
}

void fscale(FPU_register *st0_ptr, Bit8u st0_tag) {
  FPU_register *st1_ptr = &st(1);
  Bit8u st1_tag = Bit8u(FPU_gettagi(1));
  clear_C1();
  Bit8u sign = getsign(st0_ptr);
  if (st0_tag == TAG_Valid && st1_tag == TAG_Valid) {
    setexponent16(st0_ptr, exponent(st0_ptr));
    fscale_valid(st0_ptr, st1_ptr, sign);
    return;
  }
  int c0 = st0_tag == TAG_Special ? FPU_Special(st0_ptr) : st0_tag;
  int c1 = st1_tag == TAG_Special ? FPU_Special(st1_ptr) : st1_tag;
  if (c0 == TAG_Empty || c1 == TAG_Empty) {
    FPU_stack_underflow();
    return;
  }
  if (c0 == TAG_Valid || c0 == TW_Denormal) {
    switch (c1) {
      case TAG_Valid:
        // ST(0) is a denormal.
        if (denormal_operand() < 0) return;
        FPU_to_exp16(st0_ptr, st0_ptr);
        fscale_valid(st0_ptr, st1_ptr, sign);
        return;
      case TAG_Zero:
        // A scale of zero leaves ST(0) as it is, so just the exception is reported.
        if (c0 == TW_Denormal) denormal_operand();
        return;
      case TW_Denormal:
        // A denormal scale is cut to zero, so ST(0) stays unchanged whatever the exception
        // returns.
        denormal_operand();
        return;
      case TW_Infinity:
        if (c0 == TW_Denormal && denormal_operand() < 0) return;
        if (signpositive(st1_ptr))
          FPU_copy_to_reg0(&CONST_INF, TAG_Special);
        else
          FPU_copy_to_reg0(&CONST_Z, TAG_Zero);
        setsign(st0_ptr, sign);
        return;
      case TW_NaN:
        real_2op_NaN(st1_ptr, st1_tag, 0, st0_ptr);
        return;
    }
  } else if (c0 == TAG_Zero || c0 == TW_Infinity) {
    switch (c1) {
      case TAG_Valid:
      case TAG_Zero:
        return;
      case TW_Denormal:
        denormal_operand();
        return;
      case TW_Infinity:
        // 0 x 2^+inf and inf x 2^-inf have no value.
        if ((c0 == TAG_Zero) == signpositive(st1_ptr)) arith_invalid(0);
        return;
      case TW_NaN:
        real_2op_NaN(st1_ptr, st1_tag, 0, st0_ptr);
        return;
    }
  } else if (c0 == TW_NaN) {
    real_2op_NaN(st1_ptr, st1_tag, 0, st0_ptr);
    return;
  }
  FPU_internal(0x115);
}
