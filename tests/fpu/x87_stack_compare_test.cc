// Register stack, tags and constants; the condition codes of FCOM, FUCOM, FTST and FXAM.
#include <gtest/gtest.h>

#include "tests/fpu/x87_machine.h"

using namespace zv_test;
using namespace zv_x87_test;

namespace {

// Executes short x87 sequences on the emulated processor and checks the register stack, the tag
// word and the status word they leave behind. The tests reset the unit, plant registers or memory
// operands where needed, run the bytes and read the state back. Planting depends on top, because
// ST(i) is turned into a physical register at that moment; top therefore has to be right before a
// register is set. The comparisons share one parameterized body, while pops held back by unmasked
// exceptions and memory operands have tests of their own.
constexpr Bit64u kOne = 0x8000000000000000ull;
// C3 sits apart from the other three because bits 11 to 13 of the status word hold top; the mask
// 0x4700 used below covers all four codes.
constexpr Bit32u C0 = 0x0100, C1 = 0x0200, C2 = 0x0400, C3 = 0x4000;

TEST(X87Stack, PushesExchangesAndTags) {
  x87_reset();
  // FLD1, FLDZ, FXCH ST(1), FINCSTP, FFREE ST(7)
  ASSERT_EQ(run({0xD9, 0xE8, 0xD9, 0xEE, 0xD9, 0xC9, 0xD9, 0xF7}).vector, -1);
  // Trace: FLD1 fills register 7 and FLDZ register 6, FXCH swaps their contents and tags, and
  // FINCSTP moves top from 6 to 7 without freeing register 6.
  EXPECT_EQ(x87().top & 7, 7);
  EXPECT_EQ(x87().twd, 0x4FFFu) << "register 7 zero, register 6 valid, the rest empty";
  EXPECT_EQ(st_reg(0).sign_exp, 0);
  EXPECT_EQ(x87().regs[6].sign_exp, 0x3FFF);
  // With top at 7, ST(7) is (7 + 7) & 7 = 6. Its tag goes from 00 to 11, which turns 0x4FFF into
  // 0x7FFF.
  ASSERT_EQ(run({0xDD, 0xC7}).vector, -1);  // FFREE ST(7) = register 6
  EXPECT_EQ(x87().twd, 0x7FFFu);
  EXPECT_EQ(x87().regs[6].sign_exp, 0x3FFF) << "FFREE changes only the tag";
}

TEST(X87Stack, FxchWithOneEmptyRegisterAndFldOfAnEmptyRegister) {
  x87_reset();
  ASSERT_EQ(run({0xD9, 0xE8, 0xD9, 0xC9}).vector, -1);  // FLD1, FXCH ST(1) with ST(1) empty
  // FLD1 left top at 7, so ST(1) wraps round to register 0. The masked response treats the empty
  // side as the indefinite and still exchanges.
  EXPECT_EQ(x87().regs[0].sign_exp, 0x3FFF) << "ST(1) got the old ST(0)";
  EXPECT_EQ(st_reg(0).sign_exp, 0xFFFF);
  EXPECT_EQ(sig_of(0), 0xC000000000000000ull);
  // The mask 0x027F keeps the exception flags, SF and C1. 0x41 is IE with SF, and the clear C1
  // marks an underflow of the stack, not an overflow.
  EXPECT_EQ(x87().swd & 0x027F, 0x41u);

  x87_reset();
  set_st(0, kOne, 0x3FFF, 0);
  x87().top = 0;
  ASSERT_EQ(run({0xD9, 0xC2}).vector, -1);  // FLD ST(2), empty: ST(0) becomes the indefinite in place
  EXPECT_EQ(x87().top, 0);
  EXPECT_EQ(st_reg(0).sign_exp, 0xFFFF);
  EXPECT_EQ(x87().swd & 0x027F, 0x41u);
}

TEST(X87Stack, ConstantsFollowTheRoundingControl) {
  x87_reset();
  x87().cwd = 0x0F7F;  // toward zero
  ASSERT_EQ(run({0xD9, 0xEB}).vector, -1);  // FLDPI
  // Pi lies between two representable significands: chopping gives the one ending in 234, rounding
  // to nearest the one ending in 235.
  EXPECT_EQ(sig_of(0), 0xC90FDAA22168C234ull);
  x87_reset();
  ASSERT_EQ(run({0xD9, 0xEB}).vector, -1);
  EXPECT_EQ(sig_of(0), 0xC90FDAA22168C235ull);
  x87_reset();
  x87().cwd = 0x0B7F;  // up
  ASSERT_EQ(run({0xD9, 0xE9}).vector, -1);  // FLDL2T
  // Rounding up gives one unit more than the value ending in AFE that rounding to nearest yields.
  EXPECT_EQ(sig_of(0), 0xD49A784BCD1B8AFFull);
  // FLD1 onto a full stack: the indefinite, stack overflow with C1.
  x87_reset();
  // Tag 0 everywhere means that no register is empty, so the push into register 7 finds it
  // occupied.
  x87().twd = 0;
  ASSERT_EQ(run({0xD9, 0xE8}).vector, -1);
  EXPECT_EQ(x87().top & 7, 7);
  EXPECT_EQ(st_reg(0).sign_exp, 0xFFFF);
  EXPECT_EQ(x87().swd & 0x027F, 0x241u);
}

TEST(X87Control, FninitFnclexAndFnstswAx) {
  x87_reset();
  x87().swd = 0x41FF;
  x87().top = 5;
  x87().fip = 0x1234;
  ASSERT_EQ(run({0xDB, 0xE2, 0xDF, 0xE0}).vector, -1);  // FNCLEX, FNSTSW AX
  // FNCLEX clears the low byte and bit 15, leaving 0x4100 of 0x41FF. Top is kept in its own field
  // and merged on the store: 5 << 11 is 0x2800, which gives 0x6900.
  EXPECT_EQ(zv_cpu_c::gen_reg[0].word.rx, 0x6900);
  EXPECT_EQ(x87().fip, 0x1234u) << "FNCLEX and FNSTSW AX keep the instruction pointer";
  // FNINIT empties the tags but keeps the contents; FXAM then sees an empty negative register.
  x87_reset();
  set_st(0, kOne, 0xBFFF, 0);
  ASSERT_EQ(run({0xDB, 0xE3, 0xD9, 0xE5}).vector, -1);
  EXPECT_EQ(x87().twd, 0xFFFFu);
  EXPECT_EQ(x87().regs[0].sign_exp, 0xBFFF);
  // C3 with C0 reports an empty register. C1 is the sign of the old contents, here -1.0, so it is
  // set in spite of the empty tag.
  EXPECT_EQ(x87().swd & 0x4700, C3 | C1 | C0);
}

// One comparison of ST(0), the fields ending in 0, with ST(1), the fields ending in 1. Tags are 0
// valid, 1 zero, 2 special and 3 empty. Since top starts at 6, a top_after of 6 means no pop, 7
// one pop and 0 two pops.
struct CompareCase {
  const char *name;
  std::vector<Bit8u> code;
  Bit64u sig0;
  Bit16u se0;
  int tag0;
  Bit64u sig1;
  Bit16u se1;
  int tag1;
  Bit32u codes;
  Bit32u flags;
  int top_after;
};
void PrintTo(const CompareCase &c, std::ostream *os) { *os << c.name; }

class X87Compare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(X87Compare, ConditionCodes) {
  const CompareCase &c = GetParam();
  x87_reset();
  x87().top = 6;
  set_st(0, c.sig0, c.se0, c.tag0);
  set_st(1, c.sig1, c.se1, c.tag1);
  // Starting with all codes set proves that the instruction also clears them; "3 greater than 2"
  // expects 0 and would otherwise pass without any write.
  x87().swd = 0x4700;  // every condition code set beforehand
  ASSERT_EQ(run(c.code).vector, -1);
  EXPECT_EQ(x87().swd & 0x4700, c.codes);
  // The mask includes ES in bit 7, so a masked exception that wrongly raised the error summary
  // fails here.
  EXPECT_EQ(x87().swd & 0x00FF, c.flags);
  EXPECT_EQ(x87().top & 7, c.top_after);
}

// FCOMP2 names ST(2), which is register (6 + 2) & 7 = 0; the test body never fills it, so it is
// still empty.
const std::vector<Bit8u> FCOM1 = {0xD8, 0xD1}, FCOMP1 = {0xD8, 0xD9}, FUCOM1 = {0xDD, 0xE1},
                         FUCOMPP = {0xDA, 0xE9}, FTST = {0xD9, 0xE4}, FXAM = {0xD9, 0xE5}, FCOMP2 = {0xD8, 0xDA};
// Bit 62 separates the two NaNs: set in the quiet one, clear in the signalling one. kThree is the
// significand 1.5, which makes 3 with exponent word 0x4000.
constexpr Bit64u kQNaN = 0xC000000000000001ull, kSNaN = 0x8000000000000001ull, kThree = 0xC000000000000000ull;

// The exponent word gives kOne its value: 0x3FFF is 1, 0x4000 is 2 and 0x7FFF is infinity. FTST
// and FXAM look only at ST(0), so their second operand is tagged empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, X87Compare,
    ::testing::Values(
        CompareCase{"2 less than 3", FCOM1, kOne, 0x4000, 0, kThree, 0x4000, 0, C0, 0, 6},
        CompareCase{"3 greater than 2", FCOM1, kThree, 0x4000, 0, kOne, 0x4000, 0, 0, 0, 6},
        CompareCase{"+0 equals -0", FCOM1, 0, 0x0000, 1, 0, 0x8000, 1, C3, 0, 6},
        CompareCase{"-1 less than +0", FCOM1, kOne, 0xBFFF, 0, 0, 0, 1, C0, 0, 6},
        CompareCase{"+inf equals +inf", FCOM1, kOne, 0x7FFF, 2, kOne, 0x7FFF, 2, C3, 0, 6},
        CompareCase{"+inf greater than -inf", FCOM1, kOne, 0x7FFF, 2, kOne, 0xFFFF, 2, 0, 0, 6},
        CompareCase{"-2 less than -1", FCOM1, kOne, 0xC000, 0, kOne, 0xBFFF, 0, C0, 0, 6},
        CompareCase{"quiet NaN unordered, no flag", FUCOM1, kOne, 0x3FFF, 0, kQNaN, 0x7FFF, 2,
                    C3 | C2 | C0, 0, 6},
        CompareCase{"quiet NaN ordered is invalid", FCOM1, kOne, 0x3FFF, 0, kQNaN, 0x7FFF, 2,
                    C3 | C2 | C0, 0x01, 6},
        CompareCase{"signalling NaN pops both under FUCOMPP", FUCOMPP, kSNaN, 0x7FFF, 2, kOne, 0x3FFF, 0,
                    C3 | C2 | C0, 0x01, 0},
        CompareCase{"equal pops once under FCOMP", FCOMP1, kOne, 0x3FFF, 0, kOne, 0x3FFF, 0, C3, 0, 7},
        CompareCase{"empty ST(2) under FCOMP", FCOMP2, kOne, 0x3FFF, 0, kOne, 0x3FFF, 0, C3 | C2 | C0,
                    0x41, 7},
        CompareCase{"denormal against a number", FCOM1, kOne, 0x3FFF, 0, 1, 0x0000, 2, 0, 0x02, 6},
        CompareCase{"FTST of -0", FTST, 0, 0x8000, 1, 0, 0, 3, C3, 0, 6},
        CompareCase{"FTST of a negative denormal", FTST, 1, 0x8000, 2, 0, 0, 3, C0, 0x02, 6},
        CompareCase{"FTST of a NaN", FTST, kQNaN, 0x7FFF, 2, 0, 0, 3, C3 | C2 | C0, 0x01, 6},
        CompareCase{"FXAM of a negative number", FXAM, kOne, 0xBFFF, 0, 0, 0, 3, C2 | C1, 0, 6},
        CompareCase{"FXAM of a denormal", FXAM, 1, 0x0000, 2, 0, 0, 3, C3 | C2, 0, 6},
        CompareCase{"FXAM of -infinity", FXAM, kOne, 0xFFFF, 2, 0, 0, 3, C2 | C1 | C0, 0, 6},
        CompareCase{"FXAM of a NaN", FXAM, kQNaN, 0x7FFF, 2, 0, 0, 3, C0, 0, 6},
        CompareCase{"FXAM of an unsupported value", FXAM, 0x4000000000000000ull, 0x4000, 2, 0, 0, 3, 0, 0,
                    6}));

// Unmasked: FCOMP of a quiet NaN raises ES and does not pop; an unmasked denormal does not pop either.
TEST(X87Compare, UnmaskedExceptionsStopThePop) {
  x87_reset();
  // Bit 0 is clear, which unmasks the invalid exception; 0x037D further down clears bit 1 for the
  // denormal one.
  x87().cwd = 0x037E;
  x87().top = 6;
  set_st(0, kOne, 0x3FFF, 0);
  set_st(1, kQNaN, 0x7FFF, 2);
  ASSERT_EQ(run(FCOMP1).vector, -1);
  EXPECT_EQ(x87().top, 6);
  // 0x8081 is IE, the error summary in bit 7 and the busy bit 15. The run itself reports no vector
  // because the error waits for a later x87 instruction.
  EXPECT_EQ(x87().swd & 0x80FF, 0x8081u);

  x87_reset();
  x87().cwd = 0x037D;
  x87().top = 6;
  set_st(0, kOne, 0x3FFF, 0);
  set_st(1, 1, 0x0000, 2);
  ASSERT_EQ(run(FCOMP1).vector, -1);
  EXPECT_EQ(x87().top, 6);
  EXPECT_EQ(x87().swd & 0x80FF, 0x8082u);
}

// Memory comparisons: FCOM dword and FICOM word.
TEST(X87Compare, MemoryOperands) {
  x87_reset();
  poke(kIn, {0x00, 0x00, 0x40, 0x40});  // 3.0
  poke(kIn + 4, {0x02, 0x00});          // 2
  // FLD dword [0x100], FCOM dword [0x100], FNSTSW AX -> word [0x200]; FICOM word [0x104]
  ASSERT_EQ(run({0xD9, 0x06, 0x00, 0x01, 0xD8, 0x16, 0x00, 0x01, 0xDD, 0x3E, 0x00, 0x02, 0xDE, 0x16, 0x04,
                 0x01})
                .vector,
            -1);
  // The codes of FCOM, 3.0 against itself, are read from memory because FICOM has since
  // overwritten them in the status word.
  EXPECT_EQ(peek16(kOut) & 0x4700, C3);
  EXPECT_EQ(x87().swd & 0x4700, 0u) << "3 is greater than 2";
}

}  // namespace
