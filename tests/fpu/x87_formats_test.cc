// Loads and stores of every memory format through the execution loop: rounding by the control word,
// the special values, the integer and BCD conversions and the masked and unmasked invalid responses.
#include <gtest/gtest.h>

#include "tests/fpu/x87_machine.h"

using namespace zv_test;
using namespace zv_x87_test;

namespace {

// Instruction bytes with a [disp16] operand: DS:0x100 (input) or DS:0x200 (output).
std::vector<Bit8u> at_in(Bit8u op, Bit8u reg) { return {op, Bit8u((reg << 3) | 6), 0x00, 0x01}; }
std::vector<Bit8u> at_out(Bit8u op, Bit8u reg) { return {op, Bit8u((reg << 3) | 6), 0x00, 0x02}; }

const auto FLD_m32 = at_in(0xD9, 0), FLD_m64 = at_in(0xDD, 0), FLD_m80 = at_in(0xDB, 5),
           FILD_m16 = at_in(0xDF, 0), FILD_m32 = at_in(0xDB, 0), FILD_m64 = at_in(0xDF, 5),
           FBLD = at_in(0xDF, 4);
const auto FSTP_m32 = at_out(0xD9, 3), FSTP_m64 = at_out(0xDD, 3), FSTP_m80 = at_out(0xDB, 7),
           FISTP_m16 = at_out(0xDF, 3), FISTP_m32 = at_out(0xDB, 3), FISTP_m64 = at_out(0xDF, 7),
           FBSTP = at_out(0xDF, 6);

struct FormatCase {
  const char *name;
  std::vector<Bit8u> load, input, store, output;
  Bit32u cwd;
  Bit32u flags;  // IE..PE, SF and C1 of the status word after the store
};
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class X87Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(X87Formats, LoadThenStore) {
  const FormatCase &c = GetParam();
  x87_reset();
  x87().cwd = c.cwd;
  poke(kIn, c.input);
  poke(kOut, std::vector<Bit8u>(c.output.size() + 2, 0xAA));
  ASSERT_EQ(run(concat(c.load, c.store)).vector, -1);
  EXPECT_EQ(peek(kOut, unsigned(c.output.size())), c.output);
  EXPECT_EQ(peek8(kOut + Bit32u(c.output.size())), 0xAA) << "the store wrote past its operand";
  EXPECT_EQ(x87().swd & 0x027F, c.flags);
  EXPECT_EQ(x87().twd, 0xFFFFu) << "the store popped";
  EXPECT_EQ(x87().top & 7, c.load.empty() ? 1 : 0);
}

const Bit32u kNear = 0x037F, kUp = 0x0B7F, kChop = 0x0F7F;
const Bit32u PE = 0x20, C1 = 0x200, IE = 0x01, DE = 0x02, OE = 0x08, UE = 0x10, SF = 0x40;

INSTANTIATE_TEST_SUITE_P(
    Cases, X87Formats,
    ::testing::Values(
        FormatCase{"single 1.5 to double", FLD_m32, {0x00, 0x00, 0xC0, 0x3F}, FSTP_m64,
                   le64(0x3FF8000000000000ull), kNear, 0},
        FormatCase{"double 1+2^-52 to single, nearest", FLD_m64, le64(0x3FF0000000000001ull), FSTP_m32,
                   {0x00, 0x00, 0x80, 0x3F}, kNear, PE},
        FormatCase{"double 1+2^-52 to single, up", FLD_m64, le64(0x3FF0000000000001ull), FSTP_m32,
                   {0x01, 0x00, 0x80, 0x3F}, kUp, PE | C1},
        FormatCase{"signalling single NaN made quiet", FLD_m32, {0x01, 0x00, 0x80, 0x7F}, FSTP_m32,
                   {0x01, 0x00, 0xC0, 0x7F}, kNear, IE},
        FormatCase{"smallest single denormal is exact", FLD_m32, {0x01, 0x00, 0x00, 0x00}, FSTP_m80,
                   {0, 0, 0, 0, 0, 0, 0, 0x80, 0x6A, 0x3F}, kNear, DE},
        FormatCase{"word -32768", FILD_m16, {0x00, 0x80}, FSTP_m64, le64(0xC0E0000000000000ull), kNear, 0},
        FormatCase{"qword -2^63", FILD_m64, le64(0x8000000000000000ull), FSTP_m80,
                   {0, 0, 0, 0, 0, 0, 0, 0x80, 0x3E, 0xC0}, kNear, 0},
        FormatCase{"qword -1 back to qword", FILD_m64, le64(~0ull), FISTP_m64, le64(~0ull), kNear, 0},
        FormatCase{"bcd -1234 to dword", FBLD, {0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0x80}, FISTP_m32,
                   {0x2E, 0xFB, 0xFF, 0xFF}, kNear, 0},
        FormatCase{"bcd -0 to extended", FBLD, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, FSTP_m80,
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, kNear, 0},
        FormatCase{"dword 999999999 to bcd", FILD_m32, {0xFF, 0xC9, 0x9A, 0x3B}, FBSTP,
                   {0x99, 0x99, 0x99, 0x99, 0x09, 0, 0, 0, 0, 0}, kNear, 0},
        FormatCase{"32767.5 does not fit a word", FLD_m80, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x0D, 0x40},
                   FISTP_m16, {0x00, 0x80}, kNear, IE},
        FormatCase{"-32768.4 fits a word", FLD_m80, {0, 0, 0, 0, 0x66, 0x66, 0x00, 0x80, 0x0E, 0xC0},
                   FISTP_m16, {0x00, 0x80}, kNear, PE},
        FormatCase{"2.5 to dword under up", FLD_m32, {0x00, 0x00, 0x20, 0x40}, FISTP_m32,
                   {0x03, 0x00, 0x00, 0x00}, kUp, PE | C1},
        FormatCase{"2.5 to dword ties to even", FLD_m32, {0x00, 0x00, 0x20, 0x40}, FISTP_m32,
                   {0x02, 0x00, 0x00, 0x00}, kNear, PE},
        FormatCase{"1.5 x 2^-1074 to double ties to even", FLD_m80,
                   {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xCD, 0x3B}, FSTP_m64, le64(2), kNear, UE | PE | C1},
        FormatCase{"just below the smallest normal double rounds up without underflow", FLD_m80,
                   {0x00, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x3C}, FSTP_m64,
                   le64(0x0010000000000000ull), kNear, PE | C1},
        FormatCase{"2^130 to single overflows to infinity", FLD_m80, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x81, 0x40},
                   FSTP_m32, {0x00, 0x00, 0x80, 0x7F}, kNear, OE | PE | C1},
        FormatCase{"2^130 to single toward zero gives the largest single", FLD_m80,
                   {0, 0, 0, 0, 0, 0, 0, 0x80, 0x81, 0x40}, FSTP_m32, {0xFF, 0xFF, 0x7F, 0x7F}, kChop,
                   OE | PE},
        FormatCase{"999999999999999999.375 to bcd", FLD_m80,
                   {0xF6, 0xFF, 0x3F, 0x76, 0x3A, 0x6B, 0x0B, 0xDE, 0x3A, 0x40}, FBSTP,
                   {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x00}, kNear, PE},
        FormatCase{"10^18 does not fit bcd", FILD_m64, le64(1000000000000000000ull), FBSTP,
                   {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}, kNear, IE},
        FormatCase{"+infinity to dword", FLD_m32, {0x00, 0x00, 0x80, 0x7F}, FISTP_m32,
                   {0x00, 0x00, 0x00, 0x80}, kNear, IE},
        FormatCase{"empty register to extended", {}, {}, FSTP_m80, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF},
                   kNear, IE | SF},
        FormatCase{"empty register to double", {}, {}, FSTP_m64, le64(0xFFF8000000000000ull), kNear,
                   IE | SF}));

// An unmasked invalid operation writes nothing and keeps the value on the stack.
TEST(X87Stores, UnmaskedInvalidWritesNothingAndDoesNotPop) {
  x87_reset();
  x87().cwd = 0x037E;
  poke(kIn, {0x00, 0x00, 0x80, 0x7F});
  poke(kOut, {0xAA, 0xAA, 0xAA, 0xAA});
  ASSERT_EQ(run(concat(FLD_m32, FISTP_m32)).vector, -1);
  EXPECT_EQ(peek32(kOut), 0xAAAAAAAAu);
  EXPECT_EQ(x87().top & 7, 7);
  EXPECT_EQ(tag_of(0), 2);
  EXPECT_EQ(x87().swd & 0x80FF, 0x8081u);
}

// A signalling NaN load with the invalid exception unmasked leaves the stack as it was.
TEST(X87Loads, UnmaskedSignallingNaNIsNotPushed) {
  x87_reset();
  x87().cwd = 0x037E;
  poke(kIn, {0x01, 0x00, 0x80, 0x7F});
  ASSERT_EQ(run(FLD_m32).vector, -1);
  EXPECT_EQ(x87().top, 0);
  EXPECT_EQ(x87().twd, 0xFFFFu);
  EXPECT_EQ(x87().swd & 0x80FF, 0x8081u);
}

// FLD m80 accepts every bit pattern as it stands; an unnormal is tagged special.
TEST(X87Loads, ExtendedLoadKeepsBitsAndTagsByContents) {
  x87_reset();
  poke(kIn, {0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x40});
  ASSERT_EQ(run(FLD_m80).vector, -1);
  EXPECT_EQ(sig_of(0), 0x1234567812345678ull);
  EXPECT_EQ(st_reg(0).sign_exp, 0x4000);
  EXPECT_EQ(tag_of(0), 2);
}

// A load onto a full stack with the invalid exception masked pushes the indefinite.
TEST(X87Loads, StackOverflowPushesIndefinite) {
  x87_reset();
  x87().twd = 0;
  poke(kIn, {0x00, 0x00, 0x80, 0x3F});
  ASSERT_EQ(run(FLD_m32).vector, -1);
  EXPECT_EQ(x87().top & 7, 7);
  EXPECT_EQ(sig_of(0), 0xC000000000000000ull);
  EXPECT_EQ(st_reg(0).sign_exp, 0xFFFF);
  EXPECT_EQ(x87().swd & 0x027F, 0x241u);
}

// A store whose operand crosses the segment limit faults before any byte is written, and a load that
// faults leaves the stack where it was.
TEST(X87Stores, SegmentFaultLeavesMemoryAndStackAlone) {
  x87_reset();
  set_st(-1, 0x8000000000000000ull, 0x3FFF, 0);
  x87().top = 7;
  poke(kDataBase + 0xFFF8, std::vector<Bit8u>(8, 0xAA));
  run_result r = run({0xDB, 0x3E, 0xF8, 0xFF});  // FSTP tword [0xFFF8]
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(peek(kDataBase + 0xFFF8, 8), std::vector<Bit8u>(8, 0xAA));
  EXPECT_EQ(x87().top & 7, 7);
  x87_reset();
  r = run({0xDB, 0x2E, 0xF8, 0xFF});  // FLD tword [0xFFF8]
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(x87().top, 0);
  EXPECT_EQ(x87().twd, 0xFFFFu);
}

// FLDCW keeps bit 6 set and recomputes the error summary; FNSTCW and FNSTSW write two bytes.
TEST(X87ControlWord, LoadAndStoreOfControlAndStatusWords) {
  x87_reset();
  x87().swd = 0x0001;  // IE pending, masked
  poke(kIn, {0x00, 0x00});
  poke(kOut, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
  ASSERT_EQ(run({0xD9, 0x2E, 0x00, 0x01, 0xD9, 0x3E, 0x00, 0x02, 0xDD, 0x3E, 0x02, 0x02}).vector, -1);
  EXPECT_EQ(x87().cwd, 0x0040u);
  EXPECT_EQ(peek16(kOut), 0x0040);
  EXPECT_EQ(peek16(kOut + 2), 0x8081);
  EXPECT_EQ(peek8(kOut + 4), 0xAA);
}

}  // namespace
