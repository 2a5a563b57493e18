// Bit scans, bit tests with register and immediate offsets, BSWAP and SETcc.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

constexpr Bit32u CF = 0x1, ZF = 0x40, SF = 0x80, OF = 0x800;
Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }

TEST(Bit, ScanForward) {
  machine_reset();
  reg(0) = 0x80000000;
  reg(2) = 0x1234;
  run_result r = run({0x66, 0x0F, 0xBC, 0xD0});  // bsf edx,eax
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(2), 31u);
  EXPECT_FALSE(flags() & ZF);
}

TEST(Bit, ScanOfZeroLeavesDestination) {
  machine_reset();
  reg(0) = 0;
  reg(2) = 0x1234;
  run({0x66, 0x0F, 0xBD, 0xD0});  // bsr edx,eax
  EXPECT_EQ(reg(2), 0x1234u);
  EXPECT_TRUE(flags() & ZF);
}

TEST(Bit, ScanReverseWord) {
  machine_reset();
  reg(0) = 0xFFFF0001;
  reg(2) = 0xAAAA5555;
  run({0x0F, 0xBD, 0xD0});  // bsr dx,ax
  EXPECT_EQ(reg(2), 0xAAAA0000u);
}

TEST(Bit, BswapWithAndWithoutPrefix) {
  machine_reset();
  reg(0) = 0x12345678;
  reg(3) = 0x12345678;
  run({0x0F, 0xC8, 0x66, 0x0F, 0xCB});  // bswap eax; bswap ebx (operand-size prefix)
  EXPECT_EQ(reg(0), 0x78563412u);
  EXPECT_EQ(reg(3), 0x78563412u);
}

struct BtCase {
  const char *name;
  std::vector<Bit8u> code;  // memory operand at DS:0x1000, offset register EBX
  Bit32u ebx;
  Bit32u mem_addr;  // doubleword or word whose bit is tested
  Bit32u mem_value;
  bool expect_cf;
  Bit32u expect_mem;
};

class BtTable : public ::testing::TestWithParam<BtCase> {};

TEST_P(BtTable, Memory) {
  const BtCase &c = GetParam();
  machine_reset();
  poke32(kDataBase + c.mem_addr, c.mem_value);
  reg(3) = c.ebx;
  run_result r = run(c.code);
  ASSERT_EQ(r.vector, -1) << c.name;
  EXPECT_EQ((flags() & CF) != 0, c.expect_cf) << c.name;
  EXPECT_EQ(peek32(kDataBase + c.mem_addr), c.expect_mem) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BtTable,
    ::testing::Values(
        BtCase{"bt32 offset -1 reaches below", {0x66, 0x0F, 0xA3, 0x1E, 0x00, 0x10}, 0xFFFFFFFF, 0x0FFC,
               0x80000000, true, 0x80000000},
        BtCase{"bt32 offset 35", {0x66, 0x0F, 0xA3, 0x1E, 0x00, 0x10}, 35, 0x1004, 0x08, true, 0x08},
        BtCase{"bt16 offset -1", {0x0F, 0xA3, 0x1E, 0x00, 0x10}, 0xFFFF, 0x0FFE, 0x8000, true, 0x8000},
        BtCase{"bts imm 35 stays at ea", {0x66, 0x0F, 0xBA, 0x2E, 0x00, 0x10, 35}, 0, 0x1000, 0, false, 0x08},
        BtCase{"btr reg offset", {0x66, 0x0F, 0xB3, 0x1E, 0x00, 0x10}, 4, 0x1000, 0xFF, true, 0xEF},
        BtCase{"btc reg offset", {0x66, 0x0F, 0xBB, 0x1E, 0x00, 0x10}, 0, 0x1000, 0x00, false, 0x01}),
    [](const ::testing::TestParamInfo<BtCase> &p) {
      std::string n = p.param.name;
      for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Bit, BtcTwiceRestores) {
  machine_reset();
  reg(0) = 0x10;
  run({0x0F, 0xBA, 0xF8, 4, 0x0F, 0xBA, 0xF8, 4});  // btc ax,4 twice
  EXPECT_EQ(reg(0), 0x10u);
  EXPECT_FALSE(flags() & CF);  // complement of the starting bit
}

TEST(Bit, RegisterOffsetIsModuloWidth) {
  machine_reset();
  reg(0) = 0;
  reg(3) = 33;
  run({0x66, 0x0F, 0xAB, 0xD8});  // bts eax,ebx
  EXPECT_EQ(reg(0), 2u);
}

// SETcc reads the lazy flags exactly as the materialised ones: run every condition after a CMP.
TEST(Bit, SetccAfterCompare) {
  struct Pair {
    Bit32u a, b;
  };
  for (Pair p : {Pair{1, 2}, Pair{2, 1}, Pair{5, 5}, Pair{0x80, 1}, Pair{0x7F, 0xFF}}) {
    for (unsigned cc = 0; cc < 16; cc++) {
      machine_reset();
      reg(0) = p.a;
      reg(3) = p.b;
      // cmp al,bl; setcc cl; pushf; pop dx; setcc ch (from the materialised flags)
      run({0x38, 0xD8, 0x0F, Bit8u(0x90 + cc), 0xC1, 0x9C, 0x5A, 0x52, 0x9D, 0x0F, Bit8u(0x90 + cc), 0xC5});
      Bit32u f = reg(2);
      bool cf = f & CF, zf = f & ZF, sf = f & SF, of = f & OF, pf = f & 4;
      bool want[16] = {of, !of, cf, !cf, zf, !zf, cf || zf, !cf && !zf, sf, !sf, pf, !pf, sf != of, sf == of,
                       zf || sf != of, !zf && sf == of};
      EXPECT_EQ(reg(1) & 0xFF, want[cc] ? 1u : 0u) << "cc " << cc << " a " << p.a << " b " << p.b;
      EXPECT_EQ((reg(1) >> 8) & 0xFF, want[cc] ? 1u : 0u) << "cc " << cc;
    }
  }
}

TEST(Bit, SetccToMemory) {
  machine_reset();
  poke(kDataBase + 0x50, {0xAA});
  run({0xF9, 0x0F, 0x92, 0x06, 0x50, 0x00});  // stc; setb [0x50]
  EXPECT_EQ(peek8(kDataBase + 0x50), 1);
}

}  // namespace
