// FCOM, FCOMP, FCOMPP (ordered: any NaN is invalid) and FUCOM, FUCOMP, FUCOMPP (unordered: only a
// signalling or unsupported operand is), and the comparison core shared with the memory forms.
#include "fpu/x87_ops.h"

namespace {

// Result of compare(): the order in bits 0-2, plus flags for a denormal, a NaN and a signalling NaN.
enum { kGreater = 1, kEqual = 2, kLess = 3, kUnordered = 4, kDenormal = 0x20, kNaN = 0x40, kSignalling = 0x80 };

// For the cases where st(0) settles the order by its sign alone: it is the larger in magnitude, or
// the signs differ.
int order_by_sign(bool negative) { return negative ? kLess : kGreater; }

// The NaN class also takes in unsupported patterns, recognised by an exponent that is not all ones
// or a clear top significand bit. Among true NaNs the next bit tells them apart: a high word of
// 0xC0000000 is quiet, 0xA0000000 signalling.
bool signalling_or_unsupported(const FPU_register *p, int cls) {
  if (cls != TW_NaN) return false;
  bool true_nan = (p->sign_exp & 0x7FFF) == 0x7FFF && (p->sig_hi & 0x80000000);
  if (!true_nan) return true;
  return (p->sig_hi & 0xC0000000) == 0x80000000;
}

// Gives the order of st(0) relative to b, so 2 in st(0) against 3 is kLess. The tag of b is passed
// in because a memory operand has no register tag.
int compare(const FPU_register *b, int tagb) {
  const FPU_register *a = &st(0);
  int taga = FPU_gettag0();
  if (taga == TAG_Special) taga = FPU_Special(a);
  if (tagb == TAG_Special) tagb = FPU_Special(b);
  bool sa = a->sign_exp & 0x8000, sb = b->sign_exp & 0x8000;

  bool a_num = taga == TAG_Valid || taga == TW_Denormal;
  bool b_num = tagb == TAG_Valid || tagb == TW_Denormal;
  if (!(a_num && b_num)) {
    if (taga == TAG_Zero) {
      // Signs of zeros are ignored, so +0 equals -0.
      if (tagb == TAG_Zero) return kEqual;
      if (tagb == TAG_Valid) return sb ? kGreater : kLess;
      if (tagb == TW_Denormal) return (sb ? kGreater : kLess) | kDenormal;
    }
    if (tagb == TAG_Zero) {
      if (taga == TAG_Valid) return order_by_sign(sa);
      if (taga == TW_Denormal) return order_by_sign(sa) | kDenormal;
    }
    if (taga == TW_Infinity) {
      if (tagb == TAG_Valid || tagb == TAG_Zero) return order_by_sign(sa);
      if (tagb == TW_Denormal) return order_by_sign(sa) | kDenormal;
      if (tagb == TW_Infinity) return sa == sb ? kEqual : order_by_sign(sa);
    }
    if (tagb == TW_Infinity) {
      if (taga == TAG_Valid || taga == TAG_Zero) return sb ? kGreater : kLess;
      if (taga == TW_Denormal) return (sb ? kGreater : kLess) | kDenormal;
    }
    // Reached with a NaN on either side whatever the other operand is, so a denormal beside a NaN
    // is not flagged.
    if (taga == TW_NaN || tagb == TW_NaN) {
      if (signalling_or_unsupported(a, taga) || signalling_or_unsupported(b, tagb))
        return kUnordered | kNaN | kSignalling;
      return kUnordered | kNaN;
    }
    // Only an empty tag can get here; flag it and compare the bits as they are.
    FPU_exception(EX_Invalid);
  }

  int denormal = (taga == TW_Denormal || tagb == TW_Denormal) ? kDenormal : 0;
  if (sa != sb) return order_by_sign(sa) | denormal;

  FPU_register x = *a, y = *b;
  int expa, expb;
  // Both operands are converted even if only one is denormal, so that the two exponents are in the
  // same form when subtracted.
  if (denormal) {
    FPU_to_exp16(a, &x);
    FPU_to_exp16(b, &y);
    expa = exponent16(&x);
    expb = exponent16(&y);
  } else {
    expa = exponent(&x);
    expb = exponent(&y);
  }
  if (!(x.sig_hi & 0x80000000)) FPU_exception(EX_Invalid);
  if (!(y.sig_hi & 0x80000000)) FPU_exception(EX_Invalid);

  Bit32s d = expa - expb;
  if (d == 0) {
    // With both top bits set the difference fits a signed word, at most 0x7FFFFFFF either way. The
    // low words have no such guarantee and are compared directly.
    d = Bit32s(x.sig_hi - y.sig_hi);
    if (d == 0) d = x.sig_lo > y.sig_lo ? 1 : x.sig_lo < y.sig_lo ? -1 : 0;
  }
  if (d > 0) return order_by_sign(sa) | denormal;
  // Smaller magnitude means greater for negatives: -2 against -3 gives kGreater.
  if (d < 0) return (sa ? kGreater : kLess) | denormal;
  return kEqual | denormal;
}

// The internal code tells which caller passed an order that is none of the four.
int codes_of(int order, int internal_code) {
  switch (order) {
    case kGreater:
      return 0;
    case kLess:
      return SW_C0;
    case kEqual:
      return SW_C3;
    case kUnordered:
      return SW_C3 | SW_C2 | SW_C0;
    default:
      FPU_internal(internal_code);
      return SW_C3 | SW_C2 | SW_C0;
  }
}

// Returns nonzero when an unmasked exception must keep the caller from popping. A set CW_Invalid
// bit means masked, so the result is 0 and the pop goes ahead with the unordered codes in place.
int compare_regs(int i, bool unordered) {
  if (FPU_gettag0() == TAG_Empty || FPU_gettagi(i) == TAG_Empty) {
    setcc(SW_C3 | SW_C2 | SW_C0);
    FPU_exception(EX_StackUnder);
    return !(I387.cwd & CW_Invalid);
  }
  int c = compare(&st(i), FPU_gettagi(i));
  if (c & kNaN) {
    setcc(SW_C3 | SW_C2 | SW_C0);
    // A quiet NaN is an ordinary unordered result for the FUCOM group and raises nothing.
    if (unordered && !(c & kSignalling)) return 0;
    FPU_exception(EX_Invalid);
    return !(I387.cwd & CW_Invalid);
  }
  setcc(codes_of(c & 7, unordered ? 0x123 : 0x122));
  // The codes are set before this, so they stand even when the denormal stops the pop.
  if (c & kDenormal) return denormal_operand() < 0;
  return 0;
}

}  // namespace

int FPU_compare_st_data(const FPU_register *loaded_data, Bit8u loaded_tag) {
  int c = compare(loaded_data, loaded_tag);
  if (c & kNaN) {
    FPU_exception(EX_Invalid);
    setcc(SW_C3 | SW_C2 | SW_C0);
  } else {
    setcc(codes_of(c & 7, 0x121));
  }
  if (c & kDenormal) return denormal_operand() < 0;
  return 0;
}

int compare_st_st(int i) { return compare_regs(i, false); }
int compare_u_st_st(int i) { return compare_regs(i, true); }

void fcom_st(void) { compare_st_st(I387.rm); }

void fcompst(void) {
  // After an unmasked exception the operands stay on the stack for the handler to see.
  if (!compare_st_st(I387.rm)) FPU_pop();
}

void fcompp(void) {
  // The double pop removes st(0) and st(1), so only the form naming st(1) is valid.
  if (I387.rm != 1) {
    FPU_illegal();
    return;
  }
  if (!compare_st_st(1)) {
    FPU_pop();
    FPU_pop();
  }
}

void fucom_(void) { compare_u_st_st(I387.rm); }

void fucomp(void) {
  if (!compare_u_st_st(I387.rm)) FPU_pop();
}

void fucompp(void) {
  if (I387.rm != 1) {
    FPU_illegal();
    return;
  }
  // One test guards both pops: either both operands leave the stack or neither does.
  if (!compare_u_st_st(1)) {
    FPU_pop();
    FPU_pop();
  }
}
