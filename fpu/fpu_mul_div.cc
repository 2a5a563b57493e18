// Multiplication and division of two register values over every operand class.
#include "fpu/fpu_emu.h"

// Multiplies and divides by sorting the operands into classes first. Two normal values go straight
// to FPU_u_mul or FPU_u_div; pairs with a denormal are first widened by FPU_to_exp16, and zeros,
// NaNs and infinities are answered without arithmetic. The order of the tests matters, since each
// branch relies on the earlier ones having removed their cases. A negative result means an
// unmasked exception and is passed up to the caller.
static inline bool is_denormal_pair(int taga, int tagb) {
  return (taga == TW_Denormal && (tagb == TAG_Valid || tagb == TW_Denormal)) ||
         (taga == TAG_Valid && tagb == TW_Denormal);
}

int FPU_mul(const FPU_register *b, int tagb, int deststnr, int control_w) {
  FPU_register *a = &st(deststnr);
  FPU_register *dest = a;
  // dest is the same register as a, so its sign is kept for the failure path, and the product's
  // sign is worked out before anything is written.
  const Bit8u saved_sign = getsign(dest);
  const Bit8u sign = getsign(a) ^ getsign(b);
  int taga = FPU_gettagi(deststnr);
  int tag;

  if (taga == TAG_Valid && tagb == TAG_Valid) {
    tag = FPU_u_mul(a, b, dest, control_w, sign, exponent(a) + exponent(b));
  } else {
    if (taga == TAG_Special) taga = FPU_Special(a);
    if (tagb == TAG_Special) tagb = FPU_Special(b);
    if (is_denormal_pair(taga, tagb)) {
      if (denormal_operand() < 0) return (int)0x80000000u;
      // The working form has room for exponents that the stored form cannot hold: the smallest
      // denormal, with only bit 0 set, normalises to -16382 - 63 = -16445.
      FPU_register x, y;
      FPU_to_exp16(a, &x);
      FPU_to_exp16(b, &y);
      tag = FPU_u_mul(&x, &y, dest, control_w, sign, exponent16(&x) + exponent16(&y));
    } else if (taga <= TW_Denormal && tagb <= TW_Denormal) {
      // One of them is zero.
      if ((taga == TW_Denormal || tagb == TW_Denormal) && denormal_operand() < 0) return (int)0x80000000u;
      // The zero constant is positive, so the sign must follow the copy: -3 * 0 gives -0.
      FPU_copy_to_regi(&CONST_Z, TAG_Zero, deststnr);
      setsign(dest, sign);
      return TAG_Zero;
    } else if (taga == TW_NaN || tagb == TW_NaN) {
      // NaNs are taken before infinities and zeros, so a NaN times anything goes through the NaN
      // rules. st(0) wins if both significands are equal.
      return real_2op_NaN(b, tagb, deststnr, &st(0));
    } else if ((taga == TW_Infinity && tagb == TAG_Zero) || (tagb == TW_Infinity && taga == TAG_Zero)) {
      // Infinity times zero has to be caught before the branches below, which would return
      // infinity.
      return arith_invalid(deststnr);
    } else {
      if ((taga == TW_Denormal || tagb == TW_Denormal) && denormal_operand() < 0) return (int)0x80000000u;
      if (taga == TW_Infinity) {
        FPU_copy_to_regi(a, TAG_Special, deststnr);
        setsign(dest, sign);
        return TAG_Special;
      }
      if (tagb == TW_Infinity) {
        FPU_copy_to_regi(b, TAG_Special, deststnr);
        setsign(dest, sign);
        return TAG_Special;
      }
      FPU_internal(0x102);
      return (int)0x80000000u;
    }
  }
  if (tag < 0) {
    // After an unmasked exception the destination gets back the sign it had on entry, and its tag
    // is left alone.
    setsign(dest, saved_sign);
    return tag;
  }
  FPU_settagi(deststnr, tag);
  return tag;
}

namespace {

// Serves all division forms. LOADED takes the other operand from mem, with its tag in the low four
// bits of flags; otherwise it is st(rm). REV makes st(0) the divisor instead of the dividend, and
// DEST_RM sends the result to st(rm) instead of st(0).
int div_common(int flags, const FPU_register *mem, int rm, int control_w) {
  const int deststnr = (flags & DEST_RM) ? rm : 0;
  FPU_register *dest = &st(deststnr);
  const FPU_register *a, *b;  // dividend, divisor
  int taga, tagb;
  const FPU_register *other;
  int tag_other;
  if (flags & LOADED) {
    other = mem;
    tag_other = flags & 0x0F;
  } else {
    other = &st(rm);
    tag_other = FPU_gettagi(rm);
  }
  if (flags & REV) {
    a = other;
    taga = tag_other;
    b = &st(0);
    tagb = FPU_gettag0();
  } else {
    a = &st(0);
    taga = FPU_gettag0();
    b = other;
    tagb = tag_other;
  }
  const Bit8u sign = getsign(a) ^ getsign(b);
  int tag;

  if (taga == TAG_Valid && tagb == TAG_Valid) {
    // The division gets copies with the sign cleared, since the sign is passed separately and dest
    // is one of the operand registers in the register forms.
    FPU_register x = *a, y = *b;
    setpositive(&x);
    setpositive(&y);
    tag = FPU_u_div(&x, &y, dest, control_w, sign);
    if (tag < 0) return tag;
    FPU_settagi(deststnr, tag);
    return tag;
  }
  if (taga == TAG_Special) taga = FPU_Special(a);
  if (tagb == TAG_Special) tagb = FPU_Special(b);
  if (is_denormal_pair(taga, tagb)) {
    if (denormal_operand() < 0) return (int)0x80000000u;
    FPU_register x, y;
    FPU_to_exp16(a, &x);
    FPU_to_exp16(b, &y);
    tag = FPU_u_div(&x, &y, dest, control_w, sign);
    if (tag < 0) return tag;
    FPU_settagi(deststnr, tag);
    return tag;
  }
  if (taga <= TW_Denormal && tagb <= TW_Denormal) {
    // At least one operand is zero here, because the other finite pairs have already returned. 0 /
    // 0 is invalid, while 5 / 0 is a divide by zero.
    if (tagb == TAG_Zero) {
      if (taga == TAG_Zero) return arith_invalid(deststnr);
      return FPU_divide_by_zero(deststnr, sign);
    }
    // Dividend zero, divisor finite nonzero.
    if (tagb == TW_Denormal && denormal_operand() < 0) return (int)0x80000000u;
    FPU_copy_to_regi(&CONST_Z, TAG_Zero, deststnr);
    setsign(dest, sign);
    return TAG_Zero;
  }
  // real_2op_NaN treats the destination as its first operand, so the operands are regrouped as
  // destination and other, whatever their roles in the division. For equal significands the
  // register forms prefer the divisor, which is st(0) under REV and st(rm) otherwise; the loaded
  // form prefers st(0).
  if (taga == TW_NaN || tagb == TW_NaN) {
    const bool rev = (flags & REV) != 0;
    if (flags & LOADED) return real_2op_NaN(mem, flags & 0x0F, 0, &st(0));
    if (flags & DEST_RM) {
      int tag0 = FPU_gettag0();
      if (tag0 == TAG_Special) tag0 = FPU_Special(&st(0));
      return real_2op_NaN(&st(0), tag0, rm, rev ? &st(0) : &st(rm));
    }
    int tagr = FPU_gettagi(rm);
    if (tagr == TAG_Special) tagr = FPU_Special(&st(rm));
    return real_2op_NaN(&st(rm), tagr, 0, rev ? &st(0) : &st(rm));
  }
  if (taga == TW_Infinity) {
    // Infinity over infinity has no defined quotient, so it is tested before infinity is copied as
    // the result.
    if (tagb == TW_Infinity) return arith_invalid(deststnr);
    if (tagb == TW_Denormal && denormal_operand() < 0) return (int)0x80000000u;
    FPU_copy_to_regi(a, TAG_Special, deststnr);
    setsign(dest, sign);
    return TW_Infinity;
  }
  if (tagb == TW_Infinity) {
    if (taga == TW_Denormal && denormal_operand() < 0) return (int)0x80000000u;
    // A finite value over infinity gives a signed zero: -5 / +infinity is -0.
    FPU_copy_to_regi(&CONST_Z, TAG_Zero, deststnr);
    setsign(dest, sign);
    return TAG_Zero;
  }
  FPU_internal(0x102);
  return (int)0x80000000u;
}

}  // namespace

// LOADED is cleared so that the null operand pointer is not used.
int FPU_div(int flags, int rm, int control_w) { return div_common(flags & ~LOADED, nullptr, rm, control_w); }

// With rm fixed at 0 the result goes to st(0) whether or not DEST_RM is set. The caller puts the
// tag of b in the low four bits of flags.
int FPU_div(int flags, const FPU_register *b, int control_w) { return div_common(flags | LOADED, b, 0, control_w); }
