// Exception recording and the masked and unmasked responses, with expected values worked out from
// the bit patterns: the cases the host reference cannot show (unmasked exceptions, NaN choice, stack
// faults, the internal-error report).
#include "tests/fpu/fpu_state_fixture.h"
#include "tests/support/log_capture.h"

using namespace zv_fpu_test;

namespace {

// The first argument holds sign and biased exponent, the second the significand with its explicit
// integer bit. Exponent 0x3FFF is 2^0, so the same significand with 0x4000 is 2.
const FPU_register kOne = ext(0x3FFF, 0x8000000000000000ULL);
const FPU_register kTwo = ext(0x4000, 0x8000000000000000ULL);
const FPU_register kPosInf = ext(0x7FFF, 0x8000000000000000ULL);
const FPU_register kNegInf = ext(0xFFFF, 0x8000000000000000ULL);
const FPU_register kIndefinite = ext(0xFFFF, 0xC000000000000000ULL);

// Status flags are sticky, so steps within a test clear state_.swd by hand before expecting an
// exact value. Tests that set no cwd or swd first rely on the fixture starting with exceptions
// masked and flags clear.
class FpuExceptions : public FpuState {};

// The summary bits follow from all flags in the status word, not just the new one. In the sixth
// row the precision exception is masked, but IE is already set and unmasked, so 0x01 + 0x20 gains
// ES 0x80 and B 0x8000, giving 0x80A1.
TEST_F(FpuExceptions, StatusFlagsSummaryAndC1) {
  struct Case {
    Bit32u cwd, swd_before;
    int code;
    Bit32u swd_after;
  } cases[] = {
      {0x037F, SW_C1, EX_StackUnder, 0x0041},              // masked: IE SF, C1 cleared, no ES
      {0x037E, SW_C1, EX_StackUnder, 0x8000 | 0x80 | 0x41},  // IM unmasked: ES and B as well
      {0x037F, 0, EX_StackOver, 0x0241},                   // overflow sets C1
      {0x037F, SW_C1, EX_PrecisionDown, 0x0020},           // lost down clears C1
      {0x037F, 0, EX_PrecisionUp, 0x0220},
      {0x037E, SW_Invalid, EX_Precision, 0x80A1},          // an earlier unmasked IE sets ES again
      {0x037F, 0, 0xFFFF, 0x027F},                         // only IE..SF and C1 survive
      {0x037F, SW_C3, EX_ZeroDiv, SW_C3 | 0x04},           // other bits stay
  };
  for (const Case &c : cases) {
    state_.cwd = c.cwd;
    state_.swd = c.swd_before;
    FPU_exception(c.code);
    EXPECT_EQ(state_.swd, c.swd_after) << std::hex << c.code << " cw " << c.cwd;
  }
}

// Two-operand NaN responses through FPU_add (ST(0) + ST(1) into ST(0)).
TEST_F(FpuExceptions, NaNOperandsOfAnAddition) {
  const FPU_register qnan_a = ext(0x7FFF, 0xC000000000001000ULL);
  const FPU_register qnan_a_neg = ext(0xFFFF, 0xC000000000001000ULL);
  const FPU_register qnan_b = ext(0x7FFF, 0xD000000000000000ULL);
  const FPU_register snan_a = ext(0x7FFF, 0x8000000000001000ULL);
  // The quiet-and-signalling row depends on this value: made quiet it would be 0xE000000000000000
  // and beat qnan_a, so the expected qnan_a shows that the choice is not made on the quieted form.
  const FPU_register snan_b = ext(0xFFFF, 0xA000000000000000ULL);
  const FPU_register unsupported = ext(0x7FFF, 0x4000000000000000ULL);  // integer bit clear
  struct Case {
    const char *what;
    FPU_register st0, st1;
    Bit32u cwd;
    // Either the tag of the stored result or, when an unmasked exception stops the operation, a
    // value with the top bit set, which is negative as an int.
    int result;
    FPU_register st0_after;
    Bit32u swd;
  } cases[] = {
      {"quiet NaN + number", qnan_a, kOne, 0x037F, TAG_Special, qnan_a, 0},
      {"number + quiet NaN", kOne, qnan_b, 0x037F, TAG_Special, qnan_b, 0},
      {"signalling NaN, IM masked: made quiet", snan_a, kOne, 0x037F, TAG_Special,
       ext(0x7FFF, 0xC000000000001000ULL), SW_Invalid},
      {"signalling NaN, IM unmasked: destination kept", snan_a, kOne, 0x037E, (int)0x80000002u, snan_a,
       0x8081},
      {"two quiet NaNs: the larger significand", qnan_a, qnan_b, 0x037F, TAG_Special, qnan_b, 0},
      {"equal significands: the caller's default, here ST(0)", qnan_a, qnan_a_neg, 0x037F, TAG_Special,
       qnan_a, 0},
      {"two signalling NaNs: the larger, made quiet", snan_a, snan_b, 0x037F, TAG_Special,
       ext(0xFFFF, 0xE000000000000000ULL), SW_Invalid},
      {"quiet and signalling: signalling operation", qnan_a, snan_b, 0x037F, TAG_Special, qnan_a,
       SW_Invalid},
      {"unsupported encoding: the indefinite", unsupported, kOne, 0x037F, TAG_Special, kIndefinite,
       SW_Invalid},
      {"unsupported encoding, IM unmasked", unsupported, kOne, 0x037E, (int)0x80000002u, unsupported,
       0x8081},
  };
  for (const Case &c : cases) {
    state_.cwd = c.cwd;
    state_.swd = 0;
    // Marks all eight registers empty, so no tag from the previous row remains.
    state_.twd = 0xFFFF;
    put(1, c.st1);
    put(0, c.st0);
    // The control word is supplied twice: as this argument and in state_.cwd, from which
    // FPU_exception, which takes only a code, must get its masks. The two have to agree.
    const int r = FPU_add(&st(1), FPU_gettagi(1), 0, (int)c.cwd);
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_TRUE(same_bits(st(0), c.st0_after)) << c.what << ": " << show(st(0));
    EXPECT_EQ(state_.swd, c.swd) << c.what;
    // This holds for the unmasked rows too, because the operand they leave in ST(0) is itself a
    // NaN or an unsupported encoding.
    EXPECT_EQ(FPU_gettag0(), TAG_Special) << c.what;
  }
}

// The operand is changed in place through the pointer. Making it quiet sets bit 62 and keeps sign
// and payload: 0x8000000000000001 becomes 0xC000000000000001.
TEST_F(FpuExceptions, OneOperandNaN) {
  FPU_register q = ext(0x7FFF, 0xC000000000000001ULL);
  EXPECT_EQ(real_1op_NaN(&q), TAG_Special);
  EXPECT_EQ(state_.swd, 0u);

  FPU_register s = ext(0xFFFF, 0x8000000000000001ULL);
  EXPECT_EQ(real_1op_NaN(&s), TAG_Special);
  EXPECT_TRUE(same_bits(s, ext(0xFFFF, 0xC000000000000001ULL)));
  EXPECT_EQ(state_.swd, (Bit32u)SW_Invalid);

  state_.cwd = 0x037E;
  state_.swd = 0;
  // A fresh signalling NaN is needed, since the masked call has already turned s into a quiet one.
  FPU_register s2 = ext(0x7FFF, 0x8000000000000001ULL);
  EXPECT_EQ(real_1op_NaN(&s2), (int)0x80000002u);
  EXPECT_TRUE(same_bits(s2, ext(0x7FFF, 0x8000000000000001ULL)));
  EXPECT_EQ(state_.swd, 0x8081u);
}

TEST_F(FpuExceptions, InvalidOperationsMaskedAndUnmasked) {
  // +inf - +inf, inf * 0, 0 / 0 and inf / inf.
  for (Bit32u cwd : {0x037Fu, 0x037Eu}) {
    // Bit 0 of the control word is IM: set in 0x037F, clear in 0x037E.
    const bool masked = cwd & 1;
    struct {
      const char *what;
      FPU_register a, b;
      int op;  // 0 add, 1 sub, 2 mul, 3 div
    } cases[] = {{"inf + -inf", kPosInf, kNegInf, 0},
                 {"inf - inf", kPosInf, kPosInf, 1},
                 {"inf * 0", kPosInf, ext(0x8000, 0), 2},
                 {"0 / 0", ext(0, 0), ext(0x8000, 0), 3},
                 {"inf / -inf", kPosInf, kNegInf, 3}};
    for (const auto &c : cases) {
      state_.cwd = cwd;
      state_.swd = 0;
      // Both operands are reloaded for each case because a masked response overwrites ST(0).
      put(1, c.b);
      put(0, c.a);
      int r = 0;
      switch (c.op) {
        case 0: r = FPU_add(&st(1), FPU_gettagi(1), 0, (int)cwd); break;
        // Subtraction and division take flags and a register number, where addition and
        // multiplication take a source pointer, its tag and the destination number. With flags 0
        // the result is ST(0) op ST(1), stored in ST(0).
        case 1: r = FPU_sub(0, 1, (int)cwd); break;
        case 2: r = FPU_mul(&st(1), FPU_gettagi(1), 0, (int)cwd); break;
        default: r = FPU_div(0, 1, (int)cwd); break;
      }
      if (masked) {
        EXPECT_GE(r, 0) << c.what;
        EXPECT_TRUE(same_bits(st(0), kIndefinite)) << c.what << ": " << show(st(0));
        EXPECT_EQ(state_.swd, (Bit32u)SW_Invalid) << c.what;
      } else {
        EXPECT_LT(r, 0) << c.what;
        EXPECT_TRUE(same_bits(st(0), c.a)) << c.what << ": " << show(st(0));
        // 0x8081 is B, ES and IE.
        EXPECT_EQ(state_.swd, 0x8081u) << c.what;
      }
    }
  }
}

TEST_F(FpuExceptions, DivideByZeroGivesTheSignedInfinityOrLeavesTheDestination) {
  put(1, ext(0x8000, 0));  // -0
  put(0, kTwo);
  EXPECT_EQ(FPU_div(0, 1, 0x037F), TAG_Special);
  EXPECT_TRUE(same_bits(st(0), kNegInf));
  EXPECT_EQ(state_.swd, (Bit32u)SW_Zero_Div);

  state_.cwd = 0x037B;  // ZM clear
  state_.swd = 0;
  // Only ST(0) is reloaded: the masked division replaced it with -inf, while the divisor -0 is
  // still in ST(1).
  put(0, kTwo);
  EXPECT_LT(FPU_div(0, 1, 0x037B), 0);
  EXPECT_TRUE(same_bits(st(0), kTwo));
  EXPECT_EQ(state_.swd, 0x8084u);
}

TEST_F(FpuExceptions, UnmaskedDenormalOperandStopsTheOperation) {
  state_.cwd = 0x037D;  // DM clear
  // A zero exponent with a nonzero significand and a clear integer bit is a denormal.
  put(1, ext(0x0000, 0x0000000000000010ULL));
  put(0, kOne);
  EXPECT_EQ(FPU_add(&st(1), FPU_gettagi(1), 0, 0x037D), (int)0x80000000u);
  EXPECT_TRUE(same_bits(st(0), kOne));
  // 0x8082 is B, ES and DE. The sum would be inexact, so the absence of PE shows that the addition
  // stopped before rounding.
  EXPECT_EQ(state_.swd, 0x8082u);
}

// Results beyond the exponent range with the exception unmasked keep their significand and carry an
// exponent wrapped by 0x6000 (24576).
TEST_F(FpuExceptions, UnmaskedOverflowAndUnderflowWrapTheExponent) {
  // In the inexact row the biased exponents give 0x7FFE + 0x4000 - 0x3FFF = 0x7FFF, plus 1 because
  // the significand product is at least 2. Then 0x8000 - 0x6000 = 0x2000, and the sign makes it
  // 0xA000. The discarded part is far below half a unit, so C1 stays clear.
  struct Case {
    const char *what;
    Bit32u cwd;
    FPU_register a, b;
    FPU_register want;
    Bit32u swd;
  } cases[] = {
      // 2^16383 * 2 = 2^16384: biased 0x7FFF - 0x6000.
      {"overflow, exact", 0x0377, ext(0x7FFE, 0x8000000000000000ULL), kTwo,
       ext(0x1FFF, 0x8000000000000000ULL), 0x8088},
      // 2^-16382 * 0.5 = 2^-16383: biased 0 + 0x6000.
      {"underflow, exact", 0x036F, ext(0x0001, 0x8000000000000000ULL), ext(0x3FFE, 0x8000000000000000ULL),
       ext(0x6000, 0x8000000000000000ULL), 0x8090},
      // Negative overflow with an inexact product rounded to nearest (up in magnitude).
      {"overflow, inexact", 0x0377, ext(0xFFFE, 0xFFFFFFFFFFFFFFFFULL), ext(0x4000, 0xFFFFFFFFFFFFFFFFULL),
       ext(0xA000, 0xFFFFFFFFFFFFFFFEULL), 0x80A8},
  };
  for (const Case &c : cases) {
    state_.cwd = c.cwd;
    state_.swd = 0;
    put(1, c.b);
    put(0, c.a);
    // Unlike an unmasked invalid operation, unmasked overflow and underflow still store a result,
    // so the return value is an ordinary tag.
    EXPECT_EQ(FPU_mul(&st(1), FPU_gettagi(1), 0, (int)c.cwd), TAG_Valid) << c.what;
    EXPECT_TRUE(same_bits(st(0), c.want)) << c.what << ": " << show(st(0));
    EXPECT_EQ(state_.swd & 0xFFFF, c.swd) << c.what;
  }
}

// The product 2^16384 is too large at every precision. Rounding away from zero gives infinity and
// sets C1 (0x08 + 0x20 + 0x200 = 0x0228). Otherwise the result is the largest finite value of the
// selected precision: 53 bits leave the low 11 significand bits zero, 24 bits the low 40.
TEST_F(FpuExceptions, MaskedOverflowByRoundingModeAndPrecision) {
  struct Case {
    Bit32u cwd;
    Bit16u sign;
    FPU_register want;
    Bit32u swd;
  } cases[] = {
      {0x037F, 0, kPosInf, 0x0228},                                      // nearest: infinity, C1 1
      {0x0E7F, 0, ext(0x7FFE, 0xFFFFFFFFFFFFF800ULL), 0x0028},          // toward zero, 53 bits
      {0x0C7F, 0x8000, ext(0xFFFE, 0xFFFFFF0000000000ULL), 0x0028},     // toward zero, 24 bits
      {0x077F, 0, ext(0x7FFE, 0xFFFFFFFFFFFFFFFFULL), 0x0028},          // down, positive
      {0x077F, 0x8000, kNegInf, 0x0228},                                 // down, negative
      {0x0B7F, 0x8000, ext(0xFFFE, 0xFFFFFFFFFFFFFFFFULL), 0x0028},     // up, negative
  };
  for (const Case &c : cases) {
    state_.cwd = c.cwd;
    state_.swd = 0;
    put(1, kTwo);
    // The multiplier is +2, so this operand alone decides the sign of the product.
    put(0, ext((Bit16u)(0x7FFE | c.sign), 0x8000000000000000ULL));
    FPU_mul(&st(1), FPU_gettagi(1), 0, (int)c.cwd);
    EXPECT_TRUE(same_bits(st(0), c.want)) << std::hex << c.cwd << ": " << show(st(0));
    EXPECT_EQ(state_.swd, c.swd) << std::hex << c.cwd;
    EXPECT_EQ(FPU_gettag0(), FPU_tagof(&c.want));
  }
}

TEST_F(FpuExceptions, UnderflowHelperFlushesVeryTinyValuesToPositiveZero) {
  // Working form keeps the exponent unbiased, as a 16-bit two's complement number. The smallest
  // denormal is 2^-16445, so this value is half of it. The flush raises UE and PE (0x0030) and
  // clears C1.
  FPU_register r = ext((Bit16u)(-16446), 0x8000000000000000ULL);  // working form
  state_.swd = SW_C1;
  EXPECT_EQ(arith_underflow(&r), TAG_Zero);
  EXPECT_TRUE(same_bits(r, ext(0, 0)));
  EXPECT_EQ(state_.swd, 0x0030u);

  FPU_register r2 = ext((Bit16u)(-16445), 0x8000000000000000ULL);
  state_.swd = 0;
  EXPECT_EQ(arith_underflow(&r2), TAG_Valid);
  // The exponent comes back biased but not clamped: -16445 + 16383 = -62, stored as 0xFFC2.
  EXPECT_EQ(r2.sign_exp, (Bit16u)(-16445 + 0x3FFF));
}

TEST_F(FpuExceptions, StackFaults) {
  // Masked overflow: one push of the indefinite.
  state_.top = 0;
  // The push moves top from 0 down to 7, modulo 8. FPU_gettag and state_.regs use physical
  // register numbers, whereas st and FPU_gettagi count from the top.
  FPU_stack_overflow();
  EXPECT_EQ(state_.top & 7, 7);
  EXPECT_TRUE(same_bits(state_.regs[7], kIndefinite));
  EXPECT_EQ(FPU_gettag(7), TAG_Special);
  EXPECT_EQ(state_.swd, 0x0241u);

  // Unmasked overflow: nothing moves.
  state_.cwd = 0x037E;
  state_.swd = 0;
  FPU_stack_overflow();
  EXPECT_EQ(state_.top & 7, 7);
  // 0x82C1 is B, C1, ES, SF and IE. C1 set marks overflow; the underflow cases below leave it
  // clear.
  EXPECT_EQ(state_.swd, 0x82C1u);

  // Masked underflow with pop: ST(2) gets the indefinite, ST(0) empties and the stack pops.
  state_.cwd = 0x037F;
  state_.swd = 0;
  // With top at 3, ST(0) is physical register 3 and ST(2) is register 5, which is where the checks
  // after the pop look.
  state_.top = 3;
  put(0, kOne);
  put(2, kOne);
  FPU_stack_underflow_pop(2);
  EXPECT_EQ(state_.top, 4);
  EXPECT_EQ(FPU_gettag(3), TAG_Empty);
  EXPECT_TRUE(same_bits(state_.regs[5], kIndefinite));
  EXPECT_EQ(state_.swd, 0x0041u);

  // Unmasked underflow leaves the register alone.
  state_.cwd = 0x037E;
  state_.swd = 0;
  put(1, kTwo);
  FPU_stack_underflow_i(1);
  EXPECT_TRUE(same_bits(st(1), kTwo));
  EXPECT_EQ(state_.swd, 0x80C1u);
}

// The return value is 1 only when the precision exception is unmasked. In the masked case C1
// survives, unlike FPU_exception with the same code, which clears it.
TEST_F(FpuExceptions, PrecisionFlagHelpers) {
  state_.swd = SW_C1;
  EXPECT_EQ(set_precision_flag(EX_PrecisionDown), 0);
  EXPECT_EQ(state_.swd, 0x0220u);  // masked: C1 keeps its value
  // Clears PM, bit 5: 0x037F - 0x20.
  state_.cwd = 0x035F;
  state_.swd = SW_C1;
  EXPECT_EQ(set_precision_flag(EX_PrecisionDown), 1);
  EXPECT_EQ(state_.swd, 0x80A0u);  // unmasked: C1 cleared
}

TEST_F(FpuExceptions, InternalErrorOnlyLogs) {
  LogCapture log;
  // The logger is a global that outlives this test, so it is created only if none exists yet.
  if (!genlog) genlog = new logfunctions(io);  // what start-up creates
  // An arbitrary pattern, so that any flag recorded by the call would show.
  state_.swd = 0x1234;
  FPU_internal(0x113);
  EXPECT_TRUE(log.contains("math abort: FPU emulator: Internal error type 0x0113"));
  EXPECT_EQ(state_.swd, 0x1234u);
}

}  // namespace
