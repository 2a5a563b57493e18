// Addition and subtraction of two register values over every operand class.
#include "fpu/fpu_emu.h"

namespace {

// Magnitude comparison of two working-form values: 1 greater, -1 smaller, 0 equal.
int compare_magnitudes(int expa, const FPU_register *a, int expb, const FPU_register *b) {
  // Exponents may decide first only because both significands have their top bit set.
  if (expa != expb) return expa > expb ? 1 : -1;
  if (a->sig_hi != b->sig_hi) return a->sig_hi > b->sig_hi ? 1 : -1;
  if (a->sig_lo != b->sig_lo) return a->sig_lo > b->sig_lo ? 1 : -1;
  return 0;
}

// Gets two operands ready for the significand arithmetic: two valid values as they are, a denormal
// with a valid or denormal value in working form in `x` and `y`. Returns 1 when they are ready, 0 when
// a special operand (its tag resolved in `taga`/`tagb`) is for the caller to handle, and -1 when an
// unmasked denormal exception stops the operation.
int prepare_operands(const FPU_register *a, int *taga, const FPU_register *b, int *tagb, FPU_register *x,
                     FPU_register *y, const FPU_register **pa, const FPU_register **pb, int *expa, int *expb) {
  // Here `pa` and `pb` are not written, so the caller must have pointed them at `a` and `b`
  // beforehand.
  if (*taga == TAG_Valid && *tagb == TAG_Valid) {
    *expa = exponent(a);
    *expb = exponent(b);
    return 1;
  }
  // The refined tags go back through the pointers even when 0 is returned; the callers' NaN tests
  // depend on that.
  if (*taga == TAG_Special) *taga = FPU_Special(a);
  if (*tagb == TAG_Special) *tagb = FPU_Special(b);
  // A denormal paired with a zero, infinity or NaN leaves here without raising the denormal
  // exception. add_sub_specials_core raises it for zeros and infinities.
  if (!((*taga == TW_Denormal && (*tagb == TAG_Valid || *tagb == TW_Denormal)) ||
        (*taga == TAG_Valid && *tagb == TW_Denormal)))
    return 0;
  // One call serves both operands, even when both are denormal.
  if (denormal_operand() < 0) return -1;
  FPU_to_exp16(a, x);
  FPU_to_exp16(b, y);
  *pa = x;
  *pb = y;
  *expa = exponent16(x);
  *expb = exponent16(y);
  return 1;
}

// An exact zero difference: +0, or -0 when rounding down.
int exact_zero(FPU_register *dest, int control_w) {
  reg_copy(&CONST_Z, dest);
  if ((control_w & CW_RC) == RC_DOWN) setnegative(dest);
  return TAG_Zero;
}

// |a| - |b| with the sign rule of a subtraction of like-signed magnitudes: the sign of a when |a| is
// the larger, the inverse when |b| is.
int subtract_magnitudes(const FPU_register *a, int expa, Bit8u signa, const FPU_register *b, int expb,
                        FPU_register *dest, int control_w) {
  // The larger magnitude is passed first, so the difference is positive and the sign is chosen
  // separately. For 3 - 5 the second call forms 5 - 3 = 2 with the inverse of a's sign, giving -2.
  const int c = compare_magnitudes(expa, a, expb, b);
  if (c > 0) return FPU_u_sub(a, b, dest, control_w, signa, expa, expb);
  if (c < 0) return FPU_u_sub(b, a, dest, control_w, signa ^ SIGN_NEG, expb, expa);
  return exact_zero(dest, control_w);
}

}  // namespace

// Computes a sum: a subtraction passes the inverse of b's sign. The signs come as arguments
// because they may differ from those in the registers, which is why each copy below is followed by
// setsign. Callers must have dealt with NaNs and with pairs of finite nonzero values. `dest` may
// be the same register as `a` or `b`.
int add_sub_specials_core(const FPU_register *a, Bit8u taga, Bit8u signa, const FPU_register *b,
                          Bit8u tagb, Bit8u signb, FPU_register *dest, int deststnr, int control_w) {
  if ((taga == TW_Denormal || tagb == TW_Denormal) && denormal_operand() < 0) return (int)0x80000000u;

  if (taga == TAG_Zero && tagb != TW_Infinity) {
    if (tagb == TAG_Zero) {
      reg_copy(a, dest);
      Bit8u s = signa;
      // Zeros of like sign keep it; +0 plus -0 gives +0, or -0 when rounding down.
      if (signa != signb) s = ((control_w & CW_RC) == RC_DOWN) ? SIGN_NEG : SIGN_POS;
      setsign(dest, s);
      FPU_settagi(deststnr, TAG_Zero);
      return TAG_Zero;
    }
    reg_copy(b, dest);
    int tag = tagb;
    // A zero exponent field has the same weight as a field of 1, so with the top bit set the value
    // is an ordinary valid number once the field reads 1.
    if (tagb == TW_Denormal && (b->sig_hi & 0x80000000)) {
      dest->sign_exp = (Bit16u)((dest->sign_exp & 0x8000) | 1);  // pseudo-denormal
      tag = TAG_Valid;
    } else if (tag > TAG_Empty) {
      // The tag word keeps two bits per register, so storing TW_Denormal (4) unchanged would read
      // back as 0, valid.
      tag = TAG_Special;
    }
    setsign(dest, signb);
    FPU_settagi(deststnr, tag);
    return tag;
  }

  // The mirror case: b is zero and a, a finite nonzero value, passes through with signa.
  if (tagb == TAG_Zero && taga != TW_Infinity) {
    reg_copy(a, dest);
    int tag = taga;
    if (taga == TW_Denormal && (a->sig_hi & 0x80000000)) {
      dest->sign_exp = (Bit16u)((dest->sign_exp & 0x8000) | 1);
      tag = TAG_Valid;
    } else if (tag > TAG_Empty) {
      tag = TAG_Special;
    }
    setsign(dest, signa);
    FPU_settagi(deststnr, tag);
    return tag;
  }

  if (taga == TW_Infinity) {
    // An infinity absorbs a finite operand or an infinity of the same sign.
    if (tagb != TW_Infinity || signa == signb) {
      FPU_copy_to_regi(a, TAG_Special, deststnr);
      setsign(dest, signa);
      return TW_Infinity;
    }
    return arith_invalid(deststnr);  // infinity minus infinity
  }
  if (tagb == TW_Infinity) {
    FPU_copy_to_regi(b, TAG_Special, deststnr);
    setsign(dest, signb);
    return TW_Infinity;
  }

  FPU_internal(0x101);
  return (int)0x80000000u;
}

// Wraps the core to apply precision control, since a value added to zero is copied at its full 64
// bits and may be too long for a 24- or 53-bit setting. Results that are zero, infinite or already
// at full precision return before the rounding.
int add_sub_specials(const FPU_register *a, Bit8u taga, Bit8u signa, const FPU_register *b, Bit8u tagb,
                     Bit8u signb, FPU_register *dest, int deststnr, int control_w) {
  const int result = add_sub_specials_core(a, taga, signa, b, tagb, signb, dest, deststnr, control_w);
  if (result < 0) return result;
  if (result == TAG_Zero || result == TW_Infinity) return result;
  if ((control_w & CW_PC) == PR_64_BITS && (taga == TAG_Zero || tagb == TAG_Zero)) return result;
  // This pattern is the default NaN, the masked answer to infinity minus infinity, and must not be
  // rounded as a number.
  if ((dest->sign_exp & 0x7FFF) == 0x7FFF && dest->sig_hi == 0xC0000000 && dest->sig_lo == 0) return result;

  // A finite nonzero operand copied through: round it to the precision control.
  const FPU_register copy = *dest;
  // Read before the next step, which overwrites the whole sign and exponent word.
  const Bit8u sign = getsign(dest);
  setexponent16(dest, (int)(dest->sign_exp & 0x7FFF) - EXTENDED_Ebias);
  int tag;
  if (dest->sig_hi & 0x80000000) {
    tag = FPU_round(dest, 0, control_w, sign);
  } else {
    // A zero field unbiases to -16383, while a denormal has the weight of -16382.
    setexponent16(dest, exponent16(dest) + 1);  // a denormal reads -16382
    tag = FPU_round(dest, 0, control_w, sign);
    // If the top bit is still clear the value remains denormal and its field goes back from 1 to
    // 0. If rounding carried into the top bit, the field of 1 is right for the smallest normal
    // number.
    if (!(dest->sig_hi & 0x80000000)) dest->sign_exp = (Bit16u)(dest->sign_exp - 1);
  }
  // A result that is still tiny and differs from the copy taken before rounding has lost bits, so
  // underflow is raised here.
  if ((dest->sign_exp & 0x7FFF) == 0 &&
      (dest->sign_exp != copy.sign_exp || dest->sig_hi != copy.sig_hi || dest->sig_lo != copy.sig_lo))
    FPU_exception(EX_Underflow);
  // The tag is worked out anew from the bits, because rounding can turn a denormal into zero or
  // into a normal number.
  const int new_tag = (dest->sig_hi == 0 && dest->sig_lo == 0)
                          ? TAG_Zero
                          : ((dest->sign_exp & 0x7FFF) == 0 ? TAG_Special : TAG_Valid);
  FPU_settagi(deststnr, new_tag);
  return tag;
}

int FPU_add(const FPU_register *b, int tagb, int deststnr, int control_w) {
  FPU_register *a = &st(0);
  FPU_register *dest = &st(deststnr);
  // Both signs are read before any write, since `dest` can be the register of either operand.
  const Bit8u signb = getsign(b), signa = getsign(a);
  const Bit8u saved_sign = getsign(dest);
  int taga = FPU_gettag0();
  int tag;

  FPU_register x, y;
  const FPU_register *pa = a, *pb = b;
  int expa, expb;
  const int ready = prepare_operands(a, &taga, b, &tagb, &x, &y, &pa, &pb, &expa, &expb);
  if (ready < 0) return (int)0x80000000u;
  if (ready == 0) {
    // NaNs are taken out first, because add_sub_specials would copy one through as if it were a
    // finite value.
    if (taga == TW_NaN || tagb == TW_NaN) {
      if (deststnr == 0) return real_2op_NaN(b, tagb, deststnr, a);
      return real_2op_NaN(a, taga, deststnr, a);
    }
    return add_sub_specials(a, (Bit8u)taga, signa, b, (Bit8u)tagb, signb, dest, deststnr, control_w);
  }

  if (signa == signb) {
    tag = FPU_u_add(pa, pb, dest, control_w, signa, expa, expb);
  } else {
    // Unlike signs subtract the smaller magnitude from the larger and keep the sign of the larger:
    // 3 plus -5 gives -2.
    const int c = compare_magnitudes(expa, pa, expb, pb);
    if (c > 0)
      tag = FPU_u_sub(pa, pb, dest, control_w, signa, expa, expb);
    else if (c < 0)
      tag = FPU_u_sub(pb, pa, dest, control_w, signb, expb, expa);
    else {
      FPU_settagi(deststnr, exact_zero(dest, control_w));
      return TAG_Zero;
    }
  }
  if (tag < 0) {
    // A negative tag means an unmasked exception or internal error, so the destination gets its
    // old sign back and its tag is left alone.
    setsign(dest, saved_sign);
    return tag;
  }
  FPU_settagi(deststnr, tag);
  return tag;
}

namespace {

// Forms ST(0) minus the other operand, or the reverse with REV. `mem` is read only with LOADED and
// `rm` only without it.
int sub_common(int flags, const FPU_register *mem, int rm, int control_w) {
  FPU_register *a = &st(0);
  int taga = FPU_gettag0();
  const FPU_register *b;
  int tagb;
  int deststnr;
  if (flags & LOADED) {
    b = mem;
    // The tag shares the word with the flags, which all lie above the low four bits.
    tagb = flags & 0x0F;
    deststnr = 0;
  } else {
    b = &st(rm);
    tagb = FPU_gettagi(rm);
    deststnr = (flags & DEST_RM) ? rm : 0;
  }
  FPU_register *dest = &st(deststnr);
  const Bit8u saved_sign = getsign(dest);
  Bit8u signa = getsign(a), signb = getsign(b);
  // Negating both operands reverses the subtraction, as b - a = (-a) - (-b). With ST(0) = 3 and b
  // = 5 this becomes -3 - (-5) = 2, so the code below needs no second set of cases.
  if (flags & REV) {
    signa ^= SIGN_NEG;
    signb ^= SIGN_NEG;
  }

  FPU_register x, y;
  const FPU_register *pa = a, *pb = b;
  int expa, expb;
  const int ready = prepare_operands(a, &taga, b, &tagb, &x, &y, &pa, &pb, &expa, &expb);
  if (ready < 0) return (int)0x80000000u;
  if (ready == 0) {
    if (taga == TW_NaN || tagb == TW_NaN) {
      // The default NaN is the minuend for a memory operand and the subtrahend for the register
      // forms, with REV swapping the two.
      const FPU_register *d1 = (flags & REV) ? b : a;
      const FPU_register *d2 = (flags & REV) ? a : b;
      if (flags & LOADED) return real_2op_NaN(b, tagb, deststnr, d1);
      if (flags & DEST_RM) return real_2op_NaN(a, taga, deststnr, d2);
      return real_2op_NaN(b, tagb, deststnr, d2);
    }
    // add_sub_specials adds, so b goes in with its sign inverted.
    return add_sub_specials(a, (Bit8u)taga, signa, b, (Bit8u)tagb, signb ^ SIGN_NEG, dest, deststnr,
                            control_w);
  }

  int tag;
  // Signs are 0 or 0x80, so the index is 2 for a negative a plus 1 for a negative b. Like signs (0
  // and 3) subtract magnitudes; unlike signs add them under the sign of a, so a = -3 and b = 5
  // take case 2 and give -8.
  switch ((signa * 2 + signb) / SIGN_NEG) {
    case 0:
    case 3:
      tag = subtract_magnitudes(pa, expa, signa, pb, expb, dest, control_w);
      break;
    case 1:
      tag = FPU_u_add(pa, pb, dest, control_w, SIGN_POS, expa, expb);
      break;
    case 2:
      tag = FPU_u_add(pa, pb, dest, control_w, SIGN_NEG, expa, expb);
      break;
    default:
      FPU_internal(0x111);
      return -1;
  }
  if (tag < 0) {
    setsign(dest, saved_sign);
    return tag;
  }
  FPU_settagi(deststnr, tag);
  return tag;
}

}  // namespace

// Clearing LOADED keeps the null memory pointer from being used, whatever flags the caller passes.
int FPU_sub(int flags, int rm, int control_w) { return sub_common(flags & ~LOADED, nullptr, rm, control_w); }

// The caller supplies the operand's tag in the low bits of `flags`; the result goes to ST(0).
int FPU_sub(int flags, const FPU_register *b, int control_w) { return sub_common(flags | LOADED, b, 0, control_w); }
