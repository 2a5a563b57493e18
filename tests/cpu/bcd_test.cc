// Decimal adjusts: the worked cases, including the borrow that DAS keeps and AAM's divide error.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

constexpr Bit32u CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, OF = 0x800;
Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }

struct BcdCase {
  const char *name;
  std::vector<Bit8u> code;
  Bit16u ax;
  Bit32u flags_in;  // written with POPF before the code
  // The expected exception number: -1 for none, 0 for the divide error.
  int vector;
  Bit16u expect_ax;
  Bit32u check_mask, expect_flags;
};

class BcdTable : public ::testing::TestWithParam<BcdCase> {};

TEST_P(BcdTable, Result) {
  const BcdCase &c = GetParam();
  machine_reset();
  reg(0) = c.ax;
  // Bit 1 of the flags register always reads as 1, so it is set in the image too.
  reg(1) = c.flags_in | 2;
  // The flags travel through CX and the stack, which leaves AX free for the operand.
  run_result r = run(concat({0x51, 0x9D}, c.code));  // push cx; popf
  EXPECT_EQ(r.vector, c.vector) << c.name;
  EXPECT_EQ(Bit16u(reg(0)), c.expect_ax) << c.name;
  // The mask limits the check to the flags a row is about; a mask of 0 checks none.
  EXPECT_EQ(flags() & c.check_mask, c.expect_flags) << c.name;
}

constexpr Bit32u ALL = CF | PF | AF | ZF | SF | OF;

// DAA on 0x7D adds 6 because the low digit D is above 9, giving 0x83. DAS on 0x03 with AF set
// subtracts 6 and wraps to 0xFD, and that borrow must stay in CF. AAA on 0x00FA adds 0x106 to the
// whole of AX, so AH rises by 2. AAM splits 0x4F, which is 79, into 7 and 9, and AAD joins them
// again.
INSTANTIATE_TEST_SUITE_P(
    Cases, BcdTable,
    ::testing::Values(
        BcdCase{"daa 99+01", {0x27}, 0x009A, 0, -1, 0x0000, ALL & ~OF, CF | AF | ZF | PF},
        BcdCase{"daa 99+61", {0x27}, 0x00FA, 0, -1, 0x0060, CF | AF, CF | AF},
        BcdCase{"daa 38+45", {0x27}, 0x007D, 0, -1, 0x0083, CF | AF, AF},
        BcdCase{"daa keeps of", {0x27}, 0x007D, OF, -1, 0x0083, OF, OF},
        BcdCase{"das 00-01", {0x2F}, 0x00FF, AF | CF, -1, 0x0099, CF | AF, CF | AF},
        BcdCase{"das keeps first borrow", {0x2F}, 0x0003, AF, -1, 0x00FD, CF | AF, CF | AF},
        BcdCase{"aaa carry into ah", {0x37}, 0x00FA, 0, -1, 0x0200, CF | AF, CF | AF},
        BcdCase{"aaa leaves zf sf pf of", {0x37}, 0x0005, ZF | SF | PF | OF, -1, 0x0005, ALL, ZF | SF | PF | OF},
        BcdCase{"aas", {0x3F}, 0x0503, AF, -1, 0x030D, CF | AF, CF | AF},
        BcdCase{"aam 10", {0xD4, 0x0A}, 0x004F, 0, -1, 0x0709, CF | AF | ZF, 0},
        BcdCase{"aam 0 divide error", {0xD4, 0x00}, 0x004F, 0, 0, 0x004F, 0, 0},
        BcdCase{"aad 10", {0xD5, 0x0A}, 0x0709, CF, -1, 0x004F, CF, 0},
        BcdCase{"aad 0xff", {0xD5, 0xFF}, 0xFFFF, 0, -1, 0x0000, ALL, CF | ZF | OF | PF}),
    [](const ::testing::TestParamInfo<BcdCase> &p) {
      // Test names take no blanks or signs, so "daa 99+01" becomes daa_99_01.
      std::string n = p.param.name;
      for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
