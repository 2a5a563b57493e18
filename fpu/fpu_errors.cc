// x87 exception conditions: the status-word flags, the choice between the masked response (a
// default result is written) and the unmasked one (the destination is left alone and ES is set), and
// the special values the masked responses write. Nothing here interrupts the guest: a pending error
// is delivered at the start of the next non-control x87 instruction.
#include "fpu/fpu_emu.h"

// Records x87 exceptions in the status word and writes the values a masked exception leaves
// behind. Most handlers follow one path: test the mask bit in cwd, write a default or rescaled
// value if the response calls for one, then hand an EX_ code to FPU_exception, which merges it
// into swd and raises the summary bits while an unmasked flag is pending. Where a handler returns
// a tag, a negative value (bit 31 set) tells the caller that an unmasked exception stopped the
// operation. The state is reached through current_i387, which must be set beforehand.
const FPU_register CONST_QNaN = {0x00000000, 0xC0000000, 0xFFFF, {0, 0, 0}};
const FPU_register CONST_INF = {0x00000000, 0x80000000, 0x7FFF, {0, 0, 0}};
const FPU_register CONST_Z = {0x00000000, 0x00000000, 0x0000, {0, 0, 0}};

// A set control bit means masked, so after a reset to 0x037F all six exceptions get their default
// results.
static inline bool masked(Bit32u cw_bit) { return (current_i387->cwd & cw_bit) != 0; }

void FPU_exception(int n) {
  Bit32u code = (Bit32u)n & SW_Exc_Mask;
  current_i387->swd |= code;
  // The test covers every pending flag, also those raised by earlier instructions.
  if (current_i387->swd & ~current_i387->cwd & CW_Exceptions) current_i387->swd |= SW_Summary | SW_Backward;
  // C1 tells stack overflow from underflow, and rounded up from down.
  if ((code & (SW_Stack_Fault | SW_Precision)) && !(code & SW_C1)) current_i387->swd &= ~SW_C1;
}

void FPU_illegal(void) { math_abort(nullptr, FPU_SIGILL); }

void FPU_internal(int code) { printk("FPU emulator: Internal error type 0x%04x\n", code); }

static inline bool is_true_nan(const FPU_register *x) {
  return (x->sign_exp & 0x7FFF) == 0x7FFF && (x->sig_hi & 0x80000000);
}

// A signalling NaN is made quiet in place and keeps its payload: sig_hi 0x80000001 becomes
// 0xC0000001. If invalid is unmasked the register stays as it was and the result is negative.
int real_1op_NaN(FPU_register *a) {
  if (is_true_nan(a)) {
    if (a->sig_hi & 0x40000000) return TAG_Special;  // quiet
    if (masked(CW_Invalid)) a->sig_hi |= 0x40000000;
    FPU_exception(EX_Invalid);
    return masked(CW_Invalid) ? TAG_Special : (int)(0x80000000u | TAG_Special);
  }
  // An unsupported encoding.
  if (masked(CW_Invalid)) reg_copy(&CONST_QNaN, a);
  FPU_exception(EX_Invalid);
  return masked(CW_Invalid) ? TAG_Special : (int)(0x80000000u | TAG_Special);
}

// The destination register is also the first operand, and b is the second. tagb may be TAG_Special
// or already refined. default_nan decides only between two NaNs with equal significands, which can
// then differ only in sign.
int real_2op_NaN(const FPU_register *b, int tagb, int deststnr, const FPU_register *default_nan) {
  FPU_register *dest = &st(deststnr);
  const FPU_register *a = dest;
  int taga = FPU_gettagi(deststnr);
  if (taga == TAG_Special) taga = FPU_Special(a);
  if (tagb == TAG_Special) tagb = FPU_Special(b);

  // Encodings without the integer bit are handled first, so they give the default NaN even when
  // the other operand is a proper NaN whose payload would otherwise be kept.
  if ((taga == TW_NaN && !is_true_nan(a)) || (tagb == TW_NaN && !is_true_nan(b))) {
    if (masked(CW_Invalid)) FPU_copy_to_regi(&CONST_QNaN, TAG_Special, deststnr);
    FPU_exception(EX_Invalid);
    return masked(CW_Invalid) ? TAG_Special : (int)(0x80000000u | TAG_Special);
  }

  const FPU_register *x;
  bool signalling;
  if (taga == TW_NaN) {
    if (tagb == TW_NaN) {
      // The AND keeps the quiet bit only if both operands have it, so one signalling NaN is
      // enough: 0xC0000000 with 0x80000001 counts as signalling.
      signalling = !(a->sig_hi & b->sig_hi & 0x40000000);
      Bit64u sa = significand(a), sb = significand(b);
      if (sa > sb)
        x = a;
      else if (sb > sa)
        x = b;
      else
        x = default_nan;
    } else {
      signalling = !(a->sig_hi & 0x40000000);
      x = a;
    }
  } else if (tagb == TW_NaN) {
    signalling = !(b->sig_hi & 0x40000000);
    x = b;
  } else {
    FPU_internal(0x113);
    x = &CONST_QNaN;
    signalling = false;
  }

  // This has to precede the copy, because the unmasked response leaves the destination unchanged.
  if (signalling && !masked(CW_Invalid)) {
    FPU_exception(EX_Invalid);
    return (int)(0x80000000u | TAG_Special);
  }
  if (!(x->sig_hi & 0x80000000)) x = &CONST_QNaN;
  FPU_copy_to_regi(x, TAG_Special, deststnr);
  if (!signalling) return TAG_Special;
  // The quiet bit is set in the destination after the copy, since x may point at an operand that
  // must not change.
  dest->sig_hi |= 0x40000000;
  FPU_exception(EX_Invalid);
  return TAG_Special;
}

// The masked result is 0, not the tag; TAG_Special travels with the copy. Callers can rely on the
// sign of the result.
int arith_invalid(int deststnr) {
  FPU_exception(EX_Invalid);
  if (masked(CW_Invalid)) {
    FPU_copy_to_regi(&CONST_QNaN, TAG_Special, deststnr);
    return 0;
  }
  return (int)0x80000000u;
}

int FPU_divide_by_zero(int deststnr, Bit8u sign) {
  int tag = (int)0x80000000u;
  if (masked(CW_ZeroDiv)) {
    FPU_copy_to_regi(&CONST_INF, TAG_Special, deststnr);
    // CONST_INF is positive, so the quotient's sign goes on after the copy: -3 / 0 gives minus
    // infinity.
    setsign(&st(deststnr), sign);
    tag = TAG_Special;
  }
  FPU_exception(EX_ZeroDiv);
  return tag;
}

int set_precision_flag(int flags) {
  if (masked(CW_Precision)) {
    // A masked precision flag cannot by itself make an error pending, so the bits are set without
    // going through FPU_exception.
    current_i387->swd |= (Bit32u)flags & (SW_Precision | SW_C1);
    return 0;
  }
  FPU_exception(flags);
  return 1;
}

void set_precision_flag_up(void) {
  if (masked(CW_Precision))
    current_i387->swd |= SW_Precision | SW_C1;
  else
    FPU_exception(EX_PrecisionUp);
}

void set_precision_flag_down(void) {
  if (masked(CW_Precision)) {
    // C1 may still be set from an earlier instruction and would then report this result as rounded
    // up.
    current_i387->swd &= ~SW_C1;
    current_i387->swd |= SW_Precision;
  } else {
    FPU_exception(EX_PrecisionDown);
  }
}

// Multiplication and division call this before they write a result, so on a negative answer they
// can return with the destination untouched.
int denormal_operand(void) {
  if (masked(CW_Denormal)) {
    current_i387->swd |= SW_Denorm_Op;
    return TAG_Special;
  }
  FPU_exception(EX_Denormal);
  return (int)(0x80000000u | TAG_Special);
}

// FPU_round passes dest with a biased exponent and no sign bit, and adds the sign afterwards. Here
// sign only selects the rounding direction.
int arith_round_overflow(FPU_register *dest, Bit8u sign) {
  int tag = TAG_Valid;
  bool largest = false;
  if (!masked(CW_Overflow)) {
    // The wrapped exponent of the unmasked response.
    dest->sign_exp = (Bit16u)(dest->sign_exp - 0x6000);
  } else {
    const Bit32u rc = current_i387->cwd & CW_RC;
    // Rounding toward zero for this sign stops at the largest finite value. Under RC_DOWN a
    // positive result stays finite while a negative one becomes infinity.
    if (rc == RC_CHOP || (rc == RC_DOWN && !(sign & 0x80)) || (rc == RC_UP && (sign & 0x80))) {
      largest = true;
      dest->sign_exp = 0x7FFE;
      switch (current_i387->cwd & CW_PC) {
        case PR_24_BITS:
          dest->sig_hi = 0xFFFFFF00;
          dest->sig_lo = 0;
          break;
        case PR_53_BITS:
          dest->sig_hi = 0xFFFFFFFF;
          // The 32 ones in sig_hi and the top 21 here make up the 53 bits of this precision.
          dest->sig_lo = 0xFFFFF800;
          break;
        default:
          dest->sig_hi = 0xFFFFFFFF;
          dest->sig_lo = 0xFFFFFFFF;
          break;
      }
    } else {
      reg_copy(&CONST_INF, dest);
      tag = TAG_Special;
    }
  }
  FPU_exception(EX_Overflow);
  // The largest finite value lies below the true magnitude, so it counts as rounded down; infinity
  // lies above it and counts as rounded up.
  if (masked(CW_Overflow)) FPU_exception(largest ? EX_PrecisionDown : EX_PrecisionUp);
  return tag;
}

// No sign or rounding control is consulted, so the masked result is positive infinity in every
// rounding mode.
int arith_overflow(FPU_register *dest) {
  int tag = TAG_Valid;
  if (masked(CW_Overflow)) {
    reg_copy(&CONST_INF, dest);
    tag = TAG_Special;
  } else {
    // A biased exponent of 0x7FFF becomes 0x1FFF, which is back in range; a guest handler can undo
    // the scaling by 2^24576.
    dest->sign_exp = (Bit16u)(dest->sign_exp - 0x6000);
  }
  FPU_exception(EX_Overflow);
  if (masked(CW_Overflow)) FPU_exception(EX_PrecisionUp);
  return tag;
}

int arith_underflow(FPU_register *dest) {
  int tag = TAG_Valid;
  if (!masked(CW_Underflow)) {
    // The exponent is still unbiased here, so the bias is added along with the wrap: -16384 +
    // 24576 + 16383 = 24575, or 0x5FFF.
    dest->sign_exp = (Bit16u)(dest->sign_exp + 0x6000 + EXTENDED_Ebias);
  } else if (exponent16(dest) <= EXP_UNDER - 63) {
    // EXP_UNDER is -16383, so the limit is -16446. Reaching -16382 from there takes a shift of 64,
    // which leaves nothing of the significand.
    reg_copy(&CONST_Z, dest);
    current_i387->swd &= ~SW_C1;
    tag = TAG_Zero;
  } else {
    dest->sign_exp = (Bit16u)(dest->sign_exp + EXTENDED_Ebias);
  }
  FPU_exception(EX_Underflow);
  if (masked(CW_Underflow)) FPU_exception(EX_Precision);
  return tag;
}

void FPU_stack_overflow(void) {
  if (masked(CW_Invalid)) {
    // The masked response still pushes. top moves first because register 0 is located from it.
    current_i387->top--;
    FPU_copy_to_reg0(&CONST_QNaN, TAG_Special);
  }
  FPU_exception(EX_StackOver);
}

void FPU_stack_underflow(void) {
  if (masked(CW_Invalid)) FPU_copy_to_reg0(&CONST_QNaN, TAG_Special);
  FPU_exception(EX_StackUnder);
}

void FPU_stack_underflow_i(int i) {
  if (masked(CW_Invalid)) FPU_copy_to_regi(&CONST_QNaN, TAG_Special, i);
  FPU_exception(EX_StackUnder);
}

void FPU_stack_underflow_pop(int i) {
  if (masked(CW_Invalid)) {
    // i counts from the current top, so the write must come before the pop.
    FPU_copy_to_regi(&CONST_QNaN, TAG_Special, i);
    FPU_pop();
  }
  FPU_exception(EX_StackUnder);
}
