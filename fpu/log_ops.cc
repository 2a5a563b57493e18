// F2XM1, FYL2X, FYL2XP1 and FPATAN: the operand classes of each instruction around the kernels.
#include "fpu/x87_special.h"

namespace {

// Splits TAG_Special into its TW_ classes and passes other tags through, so one variable can be
// compared with both TAG_ and TW_ codes.
int refine(const FPU_register *r, int tag) { return tag == TAG_Special ? FPU_Special(r) : tag; }
bool number(int cls) { return cls == TAG_Valid || cls == TW_Denormal; }
// A pair of numbers with at least one denormal: the denormal-operand report decides.
bool denormal_pair(int c0, int c1) { return number(c0) && number(c1) && (c0 == TW_Denormal || c1 == TW_Denormal); }

// Converts in place to the working form, where sign_exp holds a signed 16-bit exponent. A sign
// that is still needed must be read before this call.
void to_working(FPU_register *r, int cls) {
  if (cls == TW_Denormal)
    FPU_to_exp16(r, r);
  else
    setexponent16(r, exponent(r));
}

}  // namespace

void f2xm1(FPU_register *st0_ptr, Bit8u st0_tag) {
  clear_C1();
  int cls = refine(st0_ptr, st0_tag);
  if (cls == TW_Denormal && denormal_operand() < 0) return;
  if (number(cls)) {
    // Only magnitudes below 1 go to the kernel; larger ones leave ST(0) unchanged, though the
    // precision flag is still set.
    if (exponent(st0_ptr) < 0) {
      FPU_register a;
      FPU_to_exp16(st0_ptr, &a);
      poly_2xm1(getsign(st0_ptr), &a, st0_ptr);
    }
    set_precision_flag_up();
    return;
  }
  // 2^0 - 1 is 0, so a zero stays in place with its sign.
  if (cls == TAG_Zero) return;
  if (cls == TW_Infinity) {
    // 2^x - 1 tends to -1 for minus infinity, while plus infinity is already its own result.
    if (signnegative(st0_ptr)) {
      FPU_copy_to_reg0(&CONST_1, TAG_Valid);
      setnegative(&st(0));
    }
    return;
  }
  single_arg_error(st0_ptr, Bit8u(cls));
}

// Computes ST(1) * log2(ST(0)). The result is written to ST(1) and the pop then makes it the new
// top. Where an exception report returns a negative value, the early returns leave the stack
// unpopped.
void fyl2x(FPU_register *st0_ptr, Bit8u st0_tag) {
  FPU_register *st1_ptr = &st(1);
  int st1_tag = FPU_gettagi(1);
  int c0 = refine(st0_ptr, st0_tag), c1 = refine(st1_ptr, st1_tag);
  clear_C1();
  if ((c0 == TAG_Valid && c1 == TAG_Valid) || denormal_pair(c0, c1)) {
    if (denormal_pair(c0, c1) && denormal_operand() < 0) return;
    if (signnegative(st0_ptr)) {
      if (arith_invalid(1) >= 0) FPU_pop();
      return;
    }
    // ST(0) may be overwritten from here on, because each path below ends in the pop.
    to_working(st0_ptr, c0);
    if (significand(st0_ptr) == 0x8000000000000000ull) {
      // ST(0) = 2^e: the result is e x ST(1), exactly.
      int e = exponent16(st0_ptr);
      FPU_register er;
      // The integer |e| sits in the upper word, whose top bit weighs 2^31, and is then normalised.
      // For ST(0) = 0.125, e is -3: 3 becomes 0xC0000000 with exponent 1, and the sign is set
      // afterwards. For ST(0) = 1, e is 0 and the factor is tagged as zero.
      er.sig_hi = Bit32u(e < 0 ? -e : e);
      er.sig_lo = 0;
      setexponent16(&er, 31);
      int tag = FPU_normalize_nuo(&er, EXTENDED_Ebias) ? TAG_Zero : TAG_Valid;
      setsign(&er, e < 0 ? SIGN_NEG : SIGN_POS);
      tag = FPU_mul(&er, tag, 1, FULL_PRECISION);
      if (tag >= 0) FPU_settagi(1, tag);
    } else {
      Bit8u sign1 = getsign(st1_ptr);
      to_working(st1_ptr, c1);
      poly_l2(st0_ptr, st1_ptr, sign1);
    }
    FPU_pop();
    return;
  }
  if (c0 == TAG_Empty || c1 == TAG_Empty) {
    FPU_stack_underflow_pop(1);
    return;
  }
  // This range test relies on the empty class having been dealt with above; two nonzero numbers
  // were taken by the first branch.
  if (c0 <= TW_Denormal && c1 <= TW_Denormal) {
    // One of them is zero.
    if (c0 == TAG_Zero) {
      if (c1 == TAG_Zero) {
        if (arith_invalid(1) < 0) return;
      } else {
        // log2(0) is minus infinity, so the infinite result has the sign opposite to ST(1).
        Bit8u sign = getsign(st1_ptr) ^ SIGN_NEG;
        if (FPU_divide_by_zero(1, sign) < 0) return;
        setsign(st1_ptr, sign);
      }
    } else if (signnegative(st0_ptr)) {
      if (arith_invalid(1) < 0) return;
    } else {
      if (c0 == TW_Denormal && denormal_operand() < 0) return;
      // ST(1) is zero and stays so; only its sign can change. Below 1 the logarithm is negative:
      // ST(0) = 0.5 with ST(1) = +0 gives -0.
      if (exponent(st0_ptr) < 0) changesign(st1_ptr);
    }
  } else if (c0 == TW_NaN || c1 == TW_NaN) {
    if (real_2op_NaN(st0_ptr, st0_tag, 1, st0_ptr) < 0) return;
  } else if (c0 == TW_Infinity) {
    // Minus infinity has no logarithm, and plus infinity times zero is undefined.
    if (signnegative(st0_ptr) || c1 == TAG_Zero) {
      if (arith_invalid(1) < 0) return;
    } else {
      if (c1 == TW_Denormal && denormal_operand() < 0) return;
      // The copy replaces ST(1), so its sign has to be saved first.
      Bit8u sign = getsign(st1_ptr);
      FPU_copy_to_reg1(&CONST_INF, TAG_Special);
      setsign(st1_ptr, sign);
    }
  } else {
    // ST(1) infinite, ST(0) finite.
    if (c0 == TAG_Zero) {
      changesign(st1_ptr);
    } else if (signnegative(st0_ptr)) {
      if (arith_invalid(1) < 0) return;
    } else {
      if (c0 == TW_Denormal && denormal_operand() < 0) return;
      if (exponent(st0_ptr) >= 0) {
        // Exponent 0 with only the integer bit set is exactly 1.0, whose logarithm 0 times
        // infinity is invalid. Above 1 the infinity in ST(1) is already the answer; below 1 its
        // sign flips.
        if (exponent(st0_ptr) == 0 && significand(st0_ptr) == 0x8000000000000000ull && arith_invalid(1) < 0)
          return;
      } else {
        changesign(st1_ptr);
      }
    }
  }
  FPU_pop();
}

void fyl2xp1(FPU_register *st0_ptr, Bit8u st0_tag) {
  FPU_register *st1_ptr = &st(1);
  int st1_tag = FPU_gettagi(1);
  int c0 = refine(st0_ptr, st0_tag), c1 = refine(st1_ptr, st1_tag);
  clear_C1();
  if ((c0 == TAG_Valid && c1 == TAG_Valid) || denormal_pair(c0, c1)) {
    if (denormal_pair(c0, c1) && denormal_operand() < 0) return;
    // The kernel works on copies, so ST(0) is still intact if it reports failure and the function
    // returns without popping.
    FPU_register a, b;
    Bit8u s0 = FPU_to_exp16(st0_ptr, &a), s1 = FPU_to_exp16(st1_ptr, &b);
    if (poly_l2p1(s0, s1, &a, &b, st1_ptr)) return;
    FPU_pop();
    return;
  }
  if (c0 == TAG_Empty || c1 == TAG_Empty) {
    FPU_stack_underflow_pop(1);
    return;
  }
  if (c0 == TAG_Zero) {
    if (number(c1) || c1 == TAG_Zero) {
      if (c1 == TW_Denormal && denormal_operand() < 0) return;
      // log2(1 + 0) is a zero with the sign of ST(0), so the product's sign is the exclusive or of
      // both: -0 with +3 gives -0.
      setsign(st0_ptr, getsign(st0_ptr) ^ getsign(st1_ptr));
      FPU_copy_to_reg1(st0_ptr, TAG_Zero);
    } else if (c1 == TW_Infinity) {
      if (arith_invalid(1) < 0) return;
    } else if (c1 == TW_NaN) {
      if (real_2op_NaN(st0_ptr, st0_tag, 1, st0_ptr) < 0) return;
    } else {
      FPU_internal(0x116);
      return;
    }
  } else if (number(c0)) {
    if (c1 == TAG_Zero || c1 == TW_Infinity) {
      if (c0 == TW_Denormal && denormal_operand() < 0) return;
      // log2(1 + x) has the sign of x, so a zero or infinite ST(1) keeps its magnitude and changes
      // sign for negative ST(0).
      if (signnegative(st0_ptr)) changesign(st1_ptr);
    } else if (c1 == TW_NaN) {
      if (real_2op_NaN(st0_ptr, st0_tag, 1, st0_ptr) < 0) return;
    }
  } else if (c0 == TW_Infinity) {
    if (c1 == TW_NaN) {
      if (real_2op_NaN(st0_ptr, st0_tag, 1, st0_ptr) < 0) return;
    } else if (signnegative(st0_ptr)) {
      if (c1 == TW_Denormal && denormal_operand() < 0) return;
      if (arith_invalid(1) < 0) return;
    } else if (c1 == TAG_Zero) {
      if (arith_invalid(1) < 0) return;
    } else {
      if (c1 == TW_Denormal && denormal_operand() < 0) return;
      Bit8u sign = getsign(st1_ptr);
      FPU_copy_to_reg1(&CONST_INF, TAG_Special);
      setsign(st1_ptr, sign);
    }
  } else if (c0 == TW_NaN) {
    if (real_2op_NaN(st0_ptr, st0_tag, 1, st0_ptr) < 0) return;
  } else {
    FPU_internal(0x117);
    return;
  }
  FPU_pop();
}

// Computes the angle of the point with x = ST(0) and y = ST(1), so the sign of ST(0) selects the
// quadrant even when it is zero or infinite.
void fpatan(FPU_register *st0_ptr, Bit8u st0_tag) {
  FPU_register *st1_ptr = &st(1);
  int st1_tag = FPU_gettagi(1);
  int c0 = refine(st0_ptr, st0_tag), c1 = refine(st1_ptr, st1_tag);
  clear_C1();
  if ((c0 == TAG_Valid && c1 == TAG_Valid) || denormal_pair(c0, c1)) {
    if (denormal_pair(c0, c1) && denormal_operand() < 0) return;
    poly_atan(st0_ptr, st0_tag, st1_ptr, Bit8u(st1_tag));
    FPU_pop();
    return;
  }
  if (c0 == TAG_Empty || c1 == TAG_Empty) {
    FPU_stack_underflow_pop(1);
    return;
  }
  // Saved now because the constants copied below overwrite ST(1); the angle takes the sign of y.
  Bit8u sign = getsign(st1_ptr);
  if (c0 == TW_NaN || c1 == TW_NaN) {
    if (real_2op_NaN(st0_ptr, st0_tag, 1, st0_ptr) >= 0) FPU_pop();
    return;
  }
  if (c0 == TW_Infinity || c1 == TW_Infinity) {
    if (c0 == TW_Infinity) {
      if (c1 == TW_Infinity) {
        if (signpositive(st0_ptr)) {
          FPU_copy_to_reg1(&CONST_PI4, TAG_Valid);
        } else {
          // 3*pi/4 is formed as pi/4 + pi/2. The sum is made positive and gets the sign of y
          // below.
          int tag = FPU_u_add(&CONST_PI4, &CONST_PI2, st1_ptr, FULL_PRECISION, SIGN_POS, exponent(&CONST_PI4),
                              exponent(&CONST_PI2));
          if (tag >= 0) FPU_settagi(1, tag);
        }
      } else {
        if (c1 == TW_Denormal && denormal_operand() < 0) return;
        if (signpositive(st0_ptr)) {
          // A finite y over plus infinity gives an exact zero, so this path returns before the
          // precision flag is set at the end.
          FPU_copy_to_reg1(&CONST_Z, TAG_Zero);
          setsign(st1_ptr, sign);
          FPU_pop();
          return;
        }
        FPU_copy_to_reg1(&CONST_PI, TAG_Valid);
      }
    } else {
      if (c0 == TW_Denormal && denormal_operand() < 0) return;
      FPU_copy_to_reg1(&CONST_PI2, TAG_Valid);
    }
    setsign(st1_ptr, sign);
  } else if (c1 == TAG_Zero) {
    if (c0 == TW_Denormal && denormal_operand() < 0) return;
    if (signpositive(st0_ptr)) {
      FPU_pop();
      return;
    }
    FPU_copy_to_reg1(&CONST_PI, TAG_Valid);
    setsign(st1_ptr, sign);
  } else if (c0 == TAG_Zero) {
    if (c1 == TW_Denormal && denormal_operand() < 0) return;
    FPU_copy_to_reg1(&CONST_PI2, TAG_Valid);
    setsign(st1_ptr, sign);
  } else {
    FPU_internal(0x125);
    return;
  }
  FPU_pop();
  // Paths reaching this point delivered a rounded multiple of pi, which is inexact. It follows the
  // pop, so the result is already in ST(0).
  set_precision_flag_up();
}
