// Multiply and divide: products, CF/OF, and the divide errors that leave every register unchanged.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

// Runs short machine-code sequences on the emulated CPU and compares the registers, flags and
// fault vector they leave with values worked out by hand. A table row supplies code and starting
// registers to one shared test body. Two separate tests run several instructions in a row to see
// how flags survive from one to the next.
constexpr Bit32u CF = 0x1, OF = 0x800, ZF = 0x40;
Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }

// Code without a 0x66 prefix works on 8 or 16 bits, with it on 32. Results are compared as whole
// 32-bit registers, so a row must also state the bits the instruction leaves alone.
struct MulDivCase {
  const char *name;
  std::vector<Bit8u> code;  // EBX or BL is the operand
  Bit32u eax, edx, ebx;
  int vector;               // -1 or 0 (divide error)
  Bit32u expect_eax, expect_edx;
  int expect_cf_of;         // 1 set, 0 clear, -1 not checked
};

class MulDivTable : public ::testing::TestWithParam<MulDivCase> {};

TEST_P(MulDivTable, Result) {
  const MulDivCase &c = GetParam();
  machine_reset();
  reg(0) = c.eax;
  reg(2) = c.edx;
  reg(3) = c.ebx;
  run_result r = run(c.code);
  EXPECT_EQ(r.vector, c.vector) << c.name;
  EXPECT_EQ(reg(0), c.expect_eax) << c.name;
  EXPECT_EQ(reg(2), c.expect_edx) << c.name;
  if (c.expect_cf_of >= 0) {
    // Both bits are compared at once, so a result with just one of them set fails either way.
    EXPECT_EQ(flags() & (CF | OF), c.expect_cf_of ? (CF | OF) : 0u) << c.name;
  }
}

// Signed multiplies set CF and OF when the product does not fit the lower half: -1 x 127 gives
// 0xFF81, which AL 0x81 sign-extends to, but -1 x -128 gives 0x0080, too big for a signed byte.
// Byte divides put the remainder in AH: 0x0107 / 0x10 gives 0x10 remainder 7, so 0x0710.
INSTANTIATE_TEST_SUITE_P(
    Cases, MulDivTable,
    ::testing::Values(
        MulDivCase{"mul8", {0xF6, 0xE3}, 0x10, 0, 0x10, -1, 0x0100, 0, 1},
        MulDivCase{"imul8 -1 x -128", {0xF6, 0xEB}, 0xFF, 0, 0x80, -1, 0x0080, 0, 1},
        MulDivCase{"imul8 -1 x 127", {0xF6, 0xEB}, 0xFF, 0, 0x7F, -1, 0xFF81, 0, 0},
        MulDivCase{"mul16", {0xF7, 0xE3}, 0xFFFF, 0, 0xFFFF, -1, 0xFFFF0001 & 0xFFFF, 0xFFFE, 1},
        MulDivCase{"mul32", {0x66, 0xF7, 0xE3}, 0x80000000, 0, 2, -1, 0, 1, 1},
        MulDivCase{"imul32 fits", {0x66, 0xF7, 0xEB}, 0xFFFFFFFF, 0, 5, -1, 0xFFFFFFFB, 0xFFFFFFFF, 0},
        MulDivCase{"imul gw,ew,iw 32767", {0x69, 0xC3, 0xFF, 0x7F}, 0, 0, 1, -1, 0x7FFF, 0, 0},
        MulDivCase{"imul gw,ew,iw 32768", {0x69, 0xC3, 0x00, 0x40}, 0, 0, 2, -1, 0x8000, 0, 1},
        MulDivCase{"imul 6b by -1", {0x6B, 0xC3, 0xFF}, 0, 0, 0x8000, -1, 0x8000, 0, 1},
        MulDivCase{"imul gd,ed overflow", {0x66, 0x0F, 0xAF, 0xC3}, 0x40000000, 0, 2, -1, 0x80000000, 0, 1},
        MulDivCase{"div8 by zero", {0xF6, 0xF3}, 0x1234, 7, 0, 0, 0x1234, 7, -1},
        MulDivCase{"div8 quotient too big", {0xF6, 0xF3}, 0x1000, 0, 0x10, 0, 0x1000, 0, -1},
        MulDivCase{"div8", {0xF6, 0xF3}, 0x0107, 0, 0x10, -1, 0x0710, 0, -1},
        MulDivCase{"idiv8 -128 / -1", {0xF6, 0xFB}, 0xFF80, 0, 0xFF, 0, 0xFF80, 0, -1},
        MulDivCase{"idiv8 -7 / 2", {0xF6, 0xFB}, 0xFFF9, 0, 2, -1, 0xFFFD, 0, -1},
        MulDivCase{"idiv16 min / -1", {0xF7, 0xFB}, 0x0000, 0x8000, 0xFFFF, 0, 0, 0x8000, -1},
        MulDivCase{"idiv16", {0xF7, 0xFB}, 0xFFF9, 0xFFFF, 2, -1, 0xFFFD, 0xFFFF, -1},
        MulDivCase{"idiv32 min / -1", {0x66, 0xF7, 0xFB}, 0, 0x80000000, 0xFFFFFFFF, 0, 0, 0x80000000, -1},
        MulDivCase{"idiv32 quotient too big", {0x66, 0xF7, 0xFB}, 0, 1, 1, 0, 0, 1, -1},
        MulDivCase{"div32 quotient too big", {0x66, 0xF7, 0xF3}, 0, 1, 1, 0, 0, 1, -1},
        MulDivCase{"div32", {0x66, 0xF7, 0xF3}, 0, 1, 0x10, -1, 0x10000000, 0, -1},
        MulDivCase{"idiv32 negative remainder", {0x66, 0xF7, 0xFB}, 0xFFFFFFF9, 0xFFFFFFFF, 2, -1, 0xFFFFFFFD,
                   0xFFFFFFFF, -1}),
    [](const ::testing::TestParamInfo<MulDivCase> &p) {
      std::string n = p.param.name;
      // GoogleTest accepts only letters, digits and underscores here, and names must stay distinct
      // after the replacement: "idiv16 min / -1" becomes "idiv16_min____1".
      for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Multiplies touch CF and OF only: ZF from an earlier instruction reads as before.
TEST(MulDiv, MultiplyLeavesOtherFlags) {
  machine_reset();
  reg(0) = 0x10;
  reg(3) = 0x10;
  // The compare also clears CF and OF, so finding them set proves that the multiply did it: 0x10 x
  // 0x10 = 0x100 spills into AH.
  run_result r = run({0x38, 0xC0, 0xF6, 0xE3});  // cmp al,al (ZF=1); mul bl
  ASSERT_EQ(r.vector, -1);
  EXPECT_TRUE(flags() & ZF);
  EXPECT_EQ(flags() & (CF | OF), CF | OF);
}

// Divides change no flag, lazily held ones included.
TEST(MulDiv, DivideLeavesFlags) {
  machine_reset();
  reg(0) = 0x80;
  reg(3) = 0x02;
  // 0x80 + 0x80 leaves AL 0 with carry and signed overflow; the dividend is then 0, so no divide
  // error interferes.
  run_result r = run({0x04, 0x80, 0xB4, 0x00, 0xF6, 0xF3});  // add al,0x80 (CF ZF...); mov ah,0; div bl
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(flags() & (CF | ZF | OF), CF | ZF | OF);
}

}  // namespace
