// The transcendental instructions against values computed independently to high precision and
// rounded to 64 bits; the kernels may differ from the correctly rounded value in the last bit.
#include <gtest/gtest.h>

#include "tests/fpu/x87_machine.h"

using namespace zv_test;
using namespace zv_x87_test;

namespace {

// Each value is a 64-bit significand with an explicit integer bit, plus a word with the sign in
// bit 15 and an exponent biased by 0x3FFF. So 0x8000000000000000 with 0x3FFE is 0.5, and
// 0xC000000000000000 with 0xC000 is -3.
struct TransCase {
  const char *name;
  std::vector<Bit8u> code;
  Bit64u sig0;
  Bit16u se0;
  Bit64u sig1;  // ST(1) for the two-operand forms; se1 0 means none
  Bit16u se1;
  Bit64u want_sig;
  Bit16u want_se;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure, where it would otherwise dump the bytes of the struct.
void PrintTo(const TransCase &c, std::ostream *os) { *os << c.name; }

class X87Transcendental : public ::testing::TestWithParam<TransCase> {};

TEST_P(X87Transcendental, WithinOneUnitInTheLastPlace) {
  const TransCase &c = GetParam();
  x87_reset();
  // ST(0) and ST(1) become physical registers 6 and 7, so the push of FPTAN goes to register 5.
  x87().top = 6;
  set_st(0, c.sig0, c.se0, 0);
  // Zero can serve as the marker because no two-operand row has an ST(1) whose sign and exponent
  // word is zero.
  if (c.se1) set_st(1, c.sig1, c.se1, 0);
  // A vector of -1 means that no fault was raised. The check is fatal because after a fault the
  // registers hold no result worth comparing.
  ASSERT_EQ(run(c.code).vector, -1);
  // Second opcode byte F2 is FPTAN, which replaces ST(0) by the tangent and then pushes 1.0, so
  // the tangent ends up in ST(1). The two-operand instructions pop once and leave their result in
  // ST(0), as the one-operand ones do.
  bool ptan = c.code[1] == 0xF2;
  int result = ptan ? 1 : 0;
  if (ptan) {
    EXPECT_EQ(sig_of(0), 0x8000000000000000ull) << "FPTAN pushes 1.0";
    EXPECT_EQ(st_reg(0).sign_exp, 0x3FFF);
  }
  EXPECT_EQ(st_reg(result).sign_exp, c.want_se);
  Bit64u got = sig_of(result);
  // The significands are unsigned, so the smaller is taken from the larger; a plain difference
  // would wrap to a huge value when the result is one unit low.
  Bit64u diff = got > c.want_sig ? got - c.want_sig : c.want_sig - got;
  EXPECT_LE(diff, 1u) << std::hex << "got 0x" << got << " want 0x" << c.want_sig;
  EXPECT_EQ(tag_of(result), 0);
  EXPECT_EQ(x87().swd & 0x0400, 0u) << "C2 clear: the argument was reduced completely";
  // The mask covers invalid, denormal, zero divide, overflow and underflow. The precision flag,
  // 0x20, is left out because rounded results may set it.
  EXPECT_EQ(x87().swd & 0x1F, 0u) << "no exception other than precision";
}

// Operands such as 0.3 are the nearest 53-bit values, hence the zero low bits, and the wanted
// results belong to those values. That is why log2 0.8, from an inexact -0.2, ends in 5AD5 while
// log2 1.25, from an exact 0.25, ends in 57F2. FYL2XP1 takes the argument less 1 in ST(0). FPATAN
// divides ST(1) by ST(0) and uses both signs: 1/-1 gives 3pi/4, not -pi/4.
INSTANTIATE_TEST_SUITE_P(
    Cases, X87Transcendental,
    ::testing::Values(
        TransCase{"sin 0.5", {0xD9, 0xFE}, 0x8000000000000000ULL, 0x3FFE, 0x0000000000000000ULL, 0x0000, 0xF57743A2582F7F44ULL, 0x3FFD},
        TransCase{"sin 0.883 low range", {0xD9, 0xFE}, 0xE20C49BA5E354000ULL, 0x3FFE, 0x0000000000000000ULL, 0x0000, 0xC5CC2F47F64B05EEULL, 0x3FFE},
        TransCase{"sin 0.884 high range", {0xD9, 0xFE}, 0xE24DD2F1A9FBE800ULL, 0x3FFE, 0x0000000000000000ULL, 0x0000, 0xC5F5C39464D39AADULL, 0x3FFE},
        TransCase{"sin 2 reduced", {0xD9, 0xFE}, 0x8000000000000000ULL, 0x4000, 0x0000000000000000ULL, 0x0000, 0xE8C7B7568DA22EFDULL, 0x3FFE},
        TransCase{"sin -100 reduced", {0xD9, 0xFE}, 0xC800000000000000ULL, 0xC005, 0x0000000000000000ULL, 0x0000, 0x81A12DBC626DC038ULL, 0x3FFE},
        TransCase{"cos 0.6877 low range", {0xD9, 0xFF}, 0xB00D1B71758E2000ULL, 0x3FFE, 0x0000000000000000ULL, 0x0000, 0xC5D0312D37AEAF98ULL, 0x3FFE},
        TransCase{"cos 0.6878 high range", {0xD9, 0xFF}, 0xB013A92A30553000ULL, 0x3FFE, 0x0000000000000000ULL, 0x0000, 0xC5CC08289403299EULL, 0x3FFE},
        TransCase{"cos 0.3 low range", {0xD9, 0xFF}, 0x9999999999999800ULL, 0x3FFD, 0x0000000000000000ULL, 0x0000, 0xF490EEA1784DD306ULL, 0x3FFE},
        TransCase{"cos 0.01 low range", {0xD9, 0xFF}, 0xA3D70A3D70A3D800ULL, 0x3FF8, 0x0000000000000000ULL, 0x0000, 0xFFFCB9256CBD510AULL, 0x3FFE},
        TransCase{"sin 0.001", {0xD9, 0xFE}, 0x83126E978D4FE000ULL, 0x3FF5, 0x0000000000000000ULL, 0x0000, 0x83126D290C531036ULL, 0x3FF5},
        TransCase{"cos 1.5707963 within 2^-16 of pi/2", {0xD9, 0xFF}, 0xC90FDA6896C25000ULL, 0x3FFF, 0x0000000000000000ULL, 0x0000, 0xE62A99C8D31311CAULL, 0x3FE5},
        TransCase{"cos 1.5 near pi/2", {0xD9, 0xFF}, 0xC000000000000000ULL, 0x3FFF, 0x0000000000000000ULL, 0x0000, 0x90DEAA7E2FCD3A20ULL, 0x3FFB},
        TransCase{"cos 3 reduced", {0xD9, 0xFF}, 0xC000000000000000ULL, 0x4000, 0x0000000000000000ULL, 0x0000, 0xFD7025F42F2E9308ULL, 0xBFFE},
        TransCase{"tan 0.5", {0xD9, 0xF2}, 0x8000000000000000ULL, 0x3FFE, 0x0000000000000000ULL, 0x0000, 0x8BDA7ADF9A3A5219ULL, 0x3FFE},
        TransCase{"tan 1.2", {0xD9, 0xF2}, 0x9999999999999800ULL, 0x3FFF, 0x0000000000000000ULL, 0x0000, 0xA49E21D658B26513ULL, 0x4000},
        TransCase{"tan -3", {0xD9, 0xF2}, 0xC000000000000000ULL, 0xC000, 0x0000000000000000ULL, 0x0000, 0x91F7B892A5C37866ULL, 0x3FFC},
        TransCase{"2^x-1 of 0.5", {0xD9, 0xF0}, 0x8000000000000000ULL, 0x3FFE, 0x0000000000000000ULL, 0x0000, 0xD413CCCFE7799211ULL, 0x3FFD},
        TransCase{"2^x-1 of -0.5", {0xD9, 0xF0}, 0x8000000000000000ULL, 0xBFFE, 0x0000000000000000ULL, 0x0000, 0x95F619980C4336F7ULL, 0xBFFD},
        TransCase{"2^x-1 of 0.3", {0xD9, 0xF0}, 0x9999999999999800ULL, 0x3FFD, 0x0000000000000000ULL, 0x0000, 0xECB11EFFE0CA35B4ULL, 0x3FFC},
        TransCase{"2^x-1 of -0.9", {0xD9, 0xF0}, 0xE666666666666800ULL, 0xBFFE, 0x0000000000000000ULL, 0x0000, 0xEDA0411DAF99BECEULL, 0xBFFD},
        TransCase{"1 x log2 3", {0xD9, 0xF1}, 0xC000000000000000ULL, 0x4000, 0x8000000000000000ULL, 0x3FFF, 0xCAE00D1CFDEB43D0ULL, 0x3FFF},
        TransCase{"1.5 x log2 0.7", {0xD9, 0xF1}, 0xB333333333333000ULL, 0x3FFE, 0xC000000000000000ULL, 0x3FFF, 0xC59899E70DDCE30EULL, 0xBFFE},
        TransCase{"1 x log2 1.25 (fyl2xp1)", {0xD9, 0xF9}, 0x8000000000000000ULL, 0x3FFD, 0x8000000000000000ULL, 0x3FFF, 0xA4D3C25E68DC57F2ULL, 0x3FFD},
        TransCase{"1 x log2 0.8 (fyl2xp1)", {0xD9, 0xF9}, 0xCCCCCCCCCCCCD000ULL, 0xBFFC, 0x8000000000000000ULL, 0x3FFF, 0xA4D3C25E68DC5AD5ULL, 0xBFFD},
        TransCase{"atan 1/2", {0xD9, 0xF3}, 0x8000000000000000ULL, 0x4000, 0x8000000000000000ULL, 0x3FFF, 0xED63382B0DDA7B45ULL, 0x3FFD},
        TransCase{"atan 0.3", {0xD9, 0xF3}, 0x8000000000000000ULL, 0x3FFF, 0x9999999999999800ULL, 0x3FFD, 0x9539D330F5782DA1ULL, 0x3FFD},
        TransCase{"atan 1/-1", {0xD9, 0xF3}, 0x8000000000000000ULL, 0xBFFF, 0x8000000000000000ULL, 0x3FFF, 0x96CBE3F9990E91A8ULL, 0x4000},
        TransCase{"atan -5/3", {0xD9, 0xF3}, 0xC000000000000000ULL, 0x4000, 0xA000000000000000ULL, 0xC001, 0x83E3634A3D353E7DULL, 0xBFFF}));

// Arguments of 2^63 and more are out of range: C2 set, ST(0) unchanged, nothing pushed.
TEST(X87Transcendental, HugeArgumentSetsC2AndLeavesTheOperand) {
  // FSIN, FCOS, FPTAN and FSINCOS. The last two push a second result on success, so an unchanged
  // top shows that they stopped before the push.
  for (Bit8u op : {0xFE, 0xFF, 0xF2, 0xFB}) {
    x87_reset();
    x87().top = 6;
    // Exactly 2^63, the smallest magnitude that is refused.
    set_st(0, 0x8000000000000000ull, 0x3FFF + 63, 0);
    ASSERT_EQ(run({0xD9, op}).vector, -1);
    EXPECT_EQ(x87().swd & 0x0400, 0x0400u) << int(op);
    EXPECT_EQ(x87().top, 6) << int(op);
    EXPECT_EQ(st_reg(0).sign_exp, 0x3FFF + 63) << int(op);
  }
}

// Exact cases: sin x = x for tiny x with C1 set, cos of a tiny x is 1 with C1 clear, FSQRT of 4, the
// power-of-two path of FYL2X, FPTAN of +0 and FPATAN of zeros.
TEST(X87Transcendental, ExactAndSmallArguments) {
  // The tags are 0 for valid, 1 for zero and 3 for empty. c1 holds the status bit in place, 0x200
  // or 0, so it compares directly with the masked status word.
  struct Exact {
    std::vector<Bit8u> code;
    Bit64u sig0;
    Bit16u se0;
    int tag0;
    Bit64u sig1;
    Bit16u se1;
    int tag1;
    int result;
    Bit64u want_sig;
    Bit16u want_se;
    Bit32u c1;
  } cases[] = {
      {{0xD9, 0xFE}, 0x8000000000000000ull, 0x3FFF - 41, 0, 0, 0, 3, 0, 0x8000000000000000ull, 0x3FFF - 41, 0x200},
      {{0xD9, 0xFF}, 0x8000000000000000ull, 0x3FFF - 41, 0, 0, 0, 3, 0, 0x8000000000000000ull, 0x3FFF, 0},
      {{0xD9, 0xFA}, 0x8000000000000000ull, 0x4001, 0, 0, 0, 3, 0, 0x8000000000000000ull, 0x4000, 0},
      {{0xD9, 0xF1}, 0x8000000000000000ull, 0x4002, 0, 0xC000000000000000ull, 0x3FFF, 0, 0, 0x9000000000000000ull,
       0x4001, 0},
      {{0xD9, 0xF2}, 0, 0, 1, 0, 0, 3, 1, 0, 0, 0},
      {{0xD9, 0xF3}, 0, 0x8000, 1, 0, 0, 1, 0, 0xC90FDAA22168C235ull, 0x4000, 0x200},
      {{0xD9, 0xF3}, 0, 0, 1, 0, 0x8000, 1, 0, 0, 0x8000, 0},
  };
  // The FYL2X row has 8 in ST(0) and 1.5 in ST(1): 1.5 x 3 = 4.5, which is 0x9000000000000000 with
  // exponent word 0x4001. In the FPATAN rows the signs of the zeros decide: +0 over -0 gives pi,
  // rounded up and so with C1 set, while -0 over +0 gives -0.
  for (const Exact &c : cases) {
    x87_reset();
    x87().top = 6;
    set_st(0, c.sig0, c.se0, c.tag0);
    set_st(1, c.sig1, c.se1, c.tag1);
    ASSERT_EQ(run(c.code).vector, -1);
    EXPECT_EQ(sig_of(c.result), c.want_sig) << std::hex << int(c.code[1]);
    EXPECT_EQ(st_reg(c.result).sign_exp, c.want_se) << std::hex << int(c.code[1]);
    EXPECT_EQ(x87().swd & 0x0200, c.c1) << std::hex << int(c.code[1]);
  }
}

// FPREM and FPREM1: 10 by 3 and 11 by 3, and a remainder of zero.
TEST(X87Remainder, QuotientBitsInTheConditionCodes) {
  // The low three quotient bits are scattered over the codes: bit 2 in C0 (0x0100), bit 1 in C3
  // (0x4000) and bit 0 in C1 (0x0200). Quotient 3 is binary 011 and gives 0x4200; quotient 4 is
  // 100 and gives 0x0100.
  struct Rem {
    Bit8u op;
    Bit64u sig0;
    Bit16u se0;
    Bit64u want_sig;
    Bit16u want_se;
    Bit32u codes;
  } cases[] = {
      {0xF8, 0xA000000000000000ull, 0x4002, 0x8000000000000000ull, 0x3FFF, 0x4200},  // 10 rem 3 = 1, q 3
      {0xF5, 0xA000000000000000ull, 0x4002, 0x8000000000000000ull, 0x3FFF, 0x4200},  // FPREM1 10 by 3 = 1
      {0xF5, 0xB000000000000000ull, 0x4002, 0x8000000000000000ull, 0xBFFF, 0x0100},  // FPREM1 11 by 3 = -1, q 4
      {0xF8, 0xC000000000000000ull, 0x4001, 0, 0, 0x4000},                            // 6 rem 3 = +0, q 2
  };
  for (const Rem &c : cases) {
    x87_reset();
    x87().top = 6;
    set_st(0, c.sig0, c.se0, 0);
    // The divisor is 3 in each case.
    set_st(1, 0xC000000000000000ull, 0x4000, 0);
    ASSERT_EQ(run({0xD9, c.op}).vector, -1);
    EXPECT_EQ(sig_of(0), c.want_sig) << std::hex << int(c.op) << " " << c.sig0;
    // FPREM truncates the quotient, while FPREM1 rounds it to nearest: 11/3 becomes 4 and leaves
    // 11 - 12 = -1, hence the sign bit in 0xBFFF.
    EXPECT_EQ(st_reg(0).sign_exp, c.want_se) << std::hex << int(c.op) << " " << c.sig0;
    // The mask includes C2 (0x0400), so a match also proves that the reduction was complete.
    EXPECT_EQ(x87().swd & 0x4700, c.codes) << std::hex << int(c.op) << " " << c.sig0;
  }
}

// A remainder of exponents 64 or more apart is partial (C2 set); repeating FPREM converges on the exact
// remainder (2^200 = 4^100 leaves 1 modulo 3).
TEST(X87Remainder, PartialReductionConverges) {
  x87_reset();
  x87().top = 6;
  set_st(0, 0x8000000000000000ull, 0x3FFF + 200, 0);
  set_st(1, 0xC000000000000000ull, 0x4000, 0);
  int rounds = 0;
  do {
    ASSERT_EQ(run({0xD9, 0xF8}).vector, -1);
    // Each step subtracts a multiple of 3, so the value modulo 3 survives the partial steps. The
    // limit of 10 ends the loop if C2 stays set.
    rounds++;
  } while ((x87().swd & 0x0400) && rounds < 10);
  // The exponents are 200 and 1, a distance of 199, so one step cannot finish.
  EXPECT_GT(rounds, 1) << "the first step is partial";
  // Tells a finished reduction from a loop that ran into its limit.
  EXPECT_EQ(x87().swd & 0x0400, 0u);
  EXPECT_EQ(sig_of(0), 0x8000000000000000ull);
  EXPECT_EQ(st_reg(0).sign_exp, 0x3FFF) << "2^200 modulo 3 is 1";
}

// FXTRACT of 8 and FSCALE of 1 by 40000 (masked overflow) and by -3.
TEST(X87Special, FxtractAndFscale) {
  x87_reset();
  x87().top = 7;
  set_st(0, 0x8000000000000000ull, 0x4002, 0);
  ASSERT_EQ(run({0xD9, 0xF4}).vector, -1);
  EXPECT_EQ(x87().top, 6);
  // 8 is 1.0 x 2^3: the significand 1.0 is pushed on top and the exponent, as the number 3.0, is
  // left in ST(1).
  EXPECT_EQ(st_reg(0).sign_exp, 0x3FFF);
  EXPECT_EQ(st_reg(1).sign_exp, 0x4000);
  EXPECT_EQ(sig_of(1), 0xC000000000000000ull);

  // Exception flags are sticky, so each part starts from a reset to see only its own.
  x87_reset();
  x87().top = 6;
  set_st(0, 0x8000000000000000ull, 0x3FFF, 0);
  // The exponent range ends at 16383, so 2^40000 overflows, yet the count is still below the 2^31
  // limit tested next.
  set_st(1, 0x9C40000000000000ull, 0x400E, 0);  // 40000
  ASSERT_EQ(run({0xD9, 0xFD}).vector, -1);
  EXPECT_EQ(st_reg(0).sign_exp, 0x7FFF);
  EXPECT_EQ(x87().swd & 0x0228, 0x0228u) << "overflow and precision, rounded up";

  // A count of 2^31 or more gives infinity at once with only the overflow flag.
  x87_reset();
  x87().top = 6;
  set_st(0, 0x8000000000000000ull, 0x3FFF, 0);
  set_st(1, 0x8000000000000000ull, 0x3FFF + 31, 0);
  ASSERT_EQ(run({0xD9, 0xFD}).vector, -1);
  EXPECT_EQ(st_reg(0).sign_exp, 0x7FFF);
  // This mask takes in all six exception flags, so unlike the previous case the precision flag
  // must be clear.
  EXPECT_EQ(x87().swd & 0x003F, 0x0008u);

  x87_reset();
  x87().top = 6;
  set_st(0, 0xC000000000000000ull, 0x4000, 0);  // 3
  set_st(1, 0xC000000000000000ull, 0xC000, 0);  // -3
  ASSERT_EQ(run({0xD9, 0xFD}).vector, -1);
  // 3 x 2^-3 = 0.375: the exponent word drops from 0x4000 by 3 and the significand stays as it
  // was.
  EXPECT_EQ(st_reg(0).sign_exp, 0x3FFD);
  EXPECT_EQ(sig_of(0), 0xC000000000000000ull);
}

}  // namespace
