// FPU_round on working-form values with a given extension word, and the shift and normalisation
// helpers; expected values worked out from the bit patterns.
#include "tests/fpu/fpu_state_fixture.h"

using namespace zv_fpu_test;

namespace {

// Groups tests that call the rounding, shift and normalisation helpers directly, or reach the
// rounding through FPU_add. FpuState points current_i387 at a private record before each test, so
// flags land in state_.swd and can be compared. Most helpers rewrite the register or integer they
// are given and return a tag, sign or extension word, so the tests pass copies and check both
// results.
class FpuRounding : public FpuState {};

// A working-form record: unbiased exponent in the 16-bit word, no sign.
FPU_register work(int e, Bit64u sig) { return ext((Bit16u)e, sig); }

// The exponent goes in unbiased and comes out biased by 0x3FFF, with the sign folded into the top
// bit: 0 becomes 0x3FFF, 5 becomes 0x4004, and 0 with sign 0x80 becomes 0xBFFF.
TEST_F(FpuRounding, PrecisionRoundingAndRangeEnds) {
  struct Case {
    const char *what;
    // Bits 8-9 choose the precision (0x007F for 24 bits, 0x027F for 53, 0x037F for 64) and bits
    // 10-11 the direction (0x077F down, 0x0B7F up, 0x0F7F toward zero). 0x036F clears the
    // underflow mask.
    int cw;
    FPU_register in;
    // The 32 bits just below the significand: 0x80000000 is exactly half a unit at 64 bits, and a
    // 1 only shows that something nonzero follows.
    Bit32u extent;
    Bit8u sign;
    FPU_register want;
    // TAG_Special covers infinity as well as denormals, while the largest finite number, 0x7FFE
    // with all ones, is still TAG_Valid.
    int tag;
    // 0x20 is precision, 0x10 underflow, 0x08 overflow and 0x200 is C1, set when the magnitude was
    // rounded up. An unmasked exception adds the summary and busy bits, 0x8080.
    Bit32u swd;
  } cases[] = {
      {"24 bits: 1 + 2^-24 is a tie, to even", 0x007F, work(0, 0x8000008000000000ULL), 0, 0,
       ext(0x3FFF, 0x8000000000000000ULL), TAG_Valid, 0x0020},
      {"24 bits: 1 + 3 * 2^-24 rounds up", 0x007F, work(0, 0x8000018000000000ULL), 0, 0,
       ext(0x3FFF, 0x8000020000000000ULL), TAG_Valid, 0x0220},
      {"24 bits: a tie with a sticky low word rounds up", 0x007F, work(0, 0x8000008000000001ULL), 0, 0,
       ext(0x3FFF, 0x8000010000000000ULL), TAG_Valid, 0x0220},
      {"53 bits: 0x400 with a nonzero extension rounds up", 0x027F, work(0, 0x8000000000000400ULL), 1, 0,
       ext(0x3FFF, 0x8000000000000800ULL), TAG_Valid, 0x0220},
      {"53 bits: 0x400 alone is a tie, to even", 0x027F, work(0, 0x8000000000000400ULL), 0, 0,
       ext(0x3FFF, 0x8000000000000000ULL), TAG_Valid, 0x0020},
      {"64 bits: half with an even last bit stays", 0x037F, work(0, 0x8000000000000002ULL), 0x80000000u, 0,
       ext(0x3FFF, 0x8000000000000002ULL), TAG_Valid, 0x0020},
      {"64 bits: half with an odd last bit goes up", 0x037F, work(0, 0x8000000000000003ULL), 0x80000000u, 0,
       ext(0x3FFF, 0x8000000000000004ULL), TAG_Valid, 0x0220},
      {"reserved precision rounds as 64 bits", 0x017F, work(0, 0x8000000000000003ULL), 0x80000000u, 0x80,
       ext(0xBFFF, 0x8000000000000004ULL), TAG_Valid, 0x0220},
      {"exact: no flag", 0x037F, work(5, 0x8000000000000003ULL), 0, 0, ext(0x4004, 0x8000000000000003ULL),
       TAG_Valid, 0},
      {"64 bits: carry out of bit 63", 0x0B7F, work(0, 0xFFFFFFFFFFFFFFFFULL), 1, 0,
       ext(0x4000, 0x8000000000000000ULL), TAG_Valid, 0x0220},
      {"24 bits: carry out of bit 63", 0x087F, work(0, 0xFFFFFF0000000000ULL), 1, 0,
       ext(0x4000, 0x8000000000000000ULL), TAG_Valid, 0x0220},
      {"down: positive truncates", 0x077F, work(0, 0x8000000000000001ULL), 0xFFFFFFFFu, 0,
       ext(0x3FFF, 0x8000000000000001ULL), TAG_Valid, 0x0020},
      {"down: negative goes away from zero", 0x077F, work(0, 0x8000000000000001ULL), 1, 0x80,
       ext(0xBFFF, 0x8000000000000002ULL), TAG_Valid, 0x0220},
      {"up: negative truncates", 0x0B7F, work(0, 0x8000000000000001ULL), 0xFFFFFFFFu, 0x80,
       ext(0xBFFF, 0x8000000000000001ULL), TAG_Valid, 0x0020},
      {"toward zero truncates", 0x0F7F, work(0, 0x8000000000000001ULL), 0xFFFFFFFFu, 0,
       ext(0x3FFF, 0x8000000000000001ULL), TAG_Valid, 0x0020},
      {"a carry at the top of the range overflows", 0x0B7F, work(0x3FFF, 0xFFFFFFFFFFFFFFFFULL), 1, 0,
       ext(0x7FFF, 0x8000000000000000ULL), TAG_Special, 0x0228},
      {"an exponent of 16384 overflows whatever the rounding", 0x0F7F, work(0x4000, 0x8000000000000000ULL),
       0, 0, ext(0x7FFE, 0xFFFFFFFFFFFFFFFFULL), TAG_Valid, 0x0028},
      {"exact denormal: no underflow", 0x037F, work(-16383, 0x8000000000000000ULL), 0, 0,
       ext(0x0000, 0x4000000000000000ULL), TAG_Special, 0},
      {"inexact denormal: underflow and precision", 0x037F, work(-16383, 0x8000000000000001ULL), 0, 0,
       ext(0x0000, 0x4000000000000000ULL), TAG_Special, 0x0030},
      {"denormal rounding up into 2^-16382: valid, no underflow", 0x037F,
       work(-16383, 0xFFFFFFFFFFFFFFFFULL), 0, 0, ext(0x0001, 0x8000000000000000ULL), TAG_Valid, 0x0220},
      {"53 bits: denormalised, then rounded to 53 bits", 0x027F, work(-16390, 0x8000000000000C01ULL), 0, 0,
       ext(0x0000, 0x0080000000000000ULL), TAG_Special, 0x0030},
      {"rounded away to a signed zero", 0x037F, work(-16500, 0x8000000000000000ULL), 0, 0x80,
       ext(0x8000, 0), TAG_Zero, 0x0030},
      {"rounded up to the smallest denormal", 0x0B7F, work(-16500, 0x8000000000000000ULL), 0, 0,
       ext(0x0000, 1), TAG_Special, 0x0230},
      {"unmasked underflow keeps the precision, exponent + 24576", 0x036F,
       work(-16400, 0x8000000000000001ULL), 0, 0, ext(0x5FEF, 0x8000000000000001ULL), TAG_Valid, 0x8090},
  };
  // A denormal must be shifted before it is rounded. From exponent -16390, 0x8000000000000C01
  // moves right 8 places to 0x008000000000000C, and the 0xC is below half of a 53-bit unit, so it
  // drops. Rounding first would carry to 0x8000000000001000 and leave a stray 0x10 after the
  // shift.
  for (const Case &c : cases) {
    // The control word goes into the state as well as the argument, so both copies agree on the
    // precision, direction and masks.
    state_.cwd = (Bit32u)c.cw;
    state_.swd = 0;
    FPU_register r = c.in;
    EXPECT_EQ(FPU_round(&r, c.extent, c.cw, c.sign), c.tag) << c.what;
    EXPECT_TRUE(same_bits(r, c.want)) << c.what << ": " << show(r);
    // The whole word is compared, so a flag raised without cause fails the row just as a missing
    // one does.
    EXPECT_EQ(state_.swd, c.swd) << c.what;
  }
}

TEST_F(FpuRounding, ShiftsKeepTheBitsShiftedOut) {
  struct Case {
    Bit64u in;
    Bit32u n;
    Bit64u out;
    // shrx is the 32 bits directly below the new bit 0. shrxs also sets its own bit 0 when
    // anything below the half bit is nonzero, even if nothing left the word: 3 >> 2 gives
    // 0xC0000001, but 1 >> 1 stays at 0x80000000, so a tie can still be told from more than half.
    Bit32u shrx, shrxs;
  } cases[] = {
      {0x123456789ABCDEF0ULL, 0, 0x123456789ABCDEF0ULL, 0, 0},
      {0x0000000000000001ULL, 1, 0, 0x80000000u, 0x80000000u},      // exactly half
      {0x0000000000000003ULL, 2, 0, 0xC0000000u, 0xC0000001u},      // more than half
      {0x123456789ABCDEF0ULL, 32, 0x12345678ULL, 0x9ABCDEF0u, 0x9ABCDEF1u},
      {0x123456789ABCDEF0ULL, 40, 0x123456ULL, 0x789ABCDEu, 0x789ABCDFu},
      {0x1234567880000000ULL, 33, 0x91A2B3CULL, 0x40000000u, 0x40000001u},
      {0x1234567800000001ULL, 33, 0x91A2B3CULL, 0x00000000u, 0x00000001u},  // only the lost bit 0
      {0x1234567800000000ULL, 64, 0, 0x12345678u, 0x12345679u},
      {0x8000000000000000ULL, 64, 0, 0x80000000u, 0x80000000u},
      {0x8000000000000001ULL, 64, 0, 0x80000000u, 0x80000001u},
      {0x1234567800000000ULL, 80, 0, 0x1234u, 0x1235u},
      {0x1234567800000000ULL, 96, 0, 0, 1},
      {0, 100, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Both helpers shift in place, so each needs its own copy of the input.
    Bit64u a = c.in, b = c.in;
    EXPECT_EQ(FPU_shrx(&a, c.n), c.shrx) << std::hex << c.in << " >> " << std::dec << c.n;
    EXPECT_EQ(a, c.out) << std::hex << c.in << " >> " << std::dec << c.n;
    EXPECT_EQ(FPU_shrxs(&b, c.n), c.shrxs) << std::hex << c.in << " >> " << std::dec << c.n;
    EXPECT_EQ(b, c.out);
  }
}

TEST_F(FpuRounding, WorkingFormOfDenormalsAndZeros) {
  FPU_register x;
  // The smallest negative denormal: its only bit must move up 63 places to reach bit 63, and the
  // exponent falls by as much, to -16445.
  const FPU_register tiny = ext(0x8000, 1);
  EXPECT_EQ(FPU_to_exp16(&tiny, &x), SIGN_NEG);
  EXPECT_EQ(exponent16(&x), -16382 - 63);
  EXPECT_EQ(significand(&x), 0x8000000000000000ULL);

  // A biased exponent of 0 has the same scale as 1, namely -16382. With bit 63 already set there
  // is no shift, so the exponent stays there.
  const FPU_register pseudo = ext(0x0000, 0x8000000000000005ULL);  // integer bit already set
  EXPECT_EQ(FPU_to_exp16(&pseudo, &x), SIGN_POS);
  EXPECT_EQ(exponent16(&x), -16382);
  EXPECT_EQ(significand(&x), 0x8000000000000005ULL);

  const FPU_register normal = ext(0xC005, 0xC000000000000000ULL);
  EXPECT_EQ(FPU_to_exp16(&normal, &x), SIGN_NEG);
  EXPECT_EQ(exponent16(&x), 6);

  // Zero has no leading bit to find, so the old exponent 77 and the adjustment 100 are both
  // dropped and the word becomes 0.
  FPU_register z = work(77, 0);
  EXPECT_EQ(FPU_normalize_nuo(&z, 100), TAG_Zero);
  EXPECT_EQ(z.sign_exp, 0);
  // The top set bit of 0x300 is bit 9, so it moves 54 places; the second argument is then added to
  // the exponent: 10 - 54 + 5 = -39.
  FPU_register n = work(10, 0x0000000000000300ULL);
  EXPECT_EQ(FPU_normalize_nuo(&n, 5), TAG_Valid);
  EXPECT_EQ(significand(&n), 0xC000000000000000ULL);
  EXPECT_EQ(exponent16(&n), 10 - 54 + 5);
}

// Copies through an addition with zero are rounded to the precision control.
TEST_F(FpuRounding, AdditionOfZeroRoundsToThePrecisionControl) {
  struct Case {
    const char *what;
    int cw;
    FPU_register x;
    FPU_register want;
    int tag;
    // 0x02 marks a denormal operand and appears even when the result is valid. Underflow, 0x10,
    // needs a result that is both inexact and still denormal, so 0x7FFFFFFFFFFFFFFF rounded up to
    // 2^-16382 gives 0x0222 without it.
    Bit32u swd;
  } cases[] = {
      {"64 bits: unchanged", 0x037F, ext(0x4000, 0x80000000000004FFULL), ext(0x4000, 0x80000000000004FFULL),
       TAG_Valid, 0},
      {"53 bits: rounded", 0x027F, ext(0x4000, 0x80000000000003FFULL), ext(0x4000, 0x8000000000000000ULL),
       TAG_Valid, 0x0020},
      {"24 bits: rounded up", 0x007F, ext(0xC000, 0x80000080000004FFULL), ext(0xC000, 0x8000010000000000ULL),
       TAG_Valid, 0x0220},
      {"denormal changed and still denormal: underflow", 0x027F, ext(0x0000, 0x0000000000000FFFULL),
       ext(0x0000, 0x0000000000001000ULL), TAG_Special, 0x0232},
      {"denormal rounding up to 2^-16382: valid", 0x007F, ext(0x0000, 0x7FFFFFFFFFFFFFFFULL),
       ext(0x0001, 0x8000000000000000ULL), TAG_Valid, 0x0222},
      {"pseudo-denormal: biased exponent 1", 0x037F, ext(0x0000, 0x8000000000000001ULL),
       ext(0x0001, 0x8000000000000001ULL), TAG_Valid, 0x0002},
  };
  for (const Case &c : cases) {
    state_.cwd = (Bit32u)c.cw;
    state_.swd = 0;
    put(1, ext(0, 0));
    put(0, c.x);
    // Adding +0 cannot change the value, so a difference between ST(0) and x comes from the
    // rounding step or from the re-encoding of a pseudo-denormal.
    FPU_add(&st(1), FPU_gettagi(1), 0, c.cw);
    EXPECT_TRUE(same_bits(st(0), c.want)) << c.what << ": " << show(st(0));
    EXPECT_EQ(FPU_gettag0(), c.tag) << c.what;
    EXPECT_EQ(state_.swd, c.swd) << c.what;
  }
}

}  // namespace
