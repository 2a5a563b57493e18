// The dispatcher through real x87 instructions on the processor test machine: which instructions
// deliver a pending error first, the memory-operand arithmetic's NaN and denormal rules, and the
// instruction and operand pointers each kind of instruction leaves.
#include <gtest/gtest.h>

#include "fpu/fpu_emu.h"
#include "tests/fpu/x87_machine.h"

using namespace zv_x87_test;

namespace {

struct ExemptCase {
  const char *name;
  std::vector<Bit8u> code;
  bool signals;
};

class PendingError : public ::testing::TestWithParam<ExemptCase> {};

TEST_P(PendingError, ControlInstructionsRunWithoutSignalling) {
  x87_reset();
  zv_cpu_c::cr0.ne = 1;
  x87().cwd = 0x037E;
  x87().swd = 0x8081;  // an unmasked invalid operation is pending
  const zv_test::run_result r = zv_test::run(GetParam().code);
  EXPECT_EQ(r.vector, GetParam().signals ? 16 : -1) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingError,
    ::testing::Values(ExemptCase{"fnstenv", {0xD9, 0x36, 0x00, 0x02}, false},
                      ExemptCase{"fnstcw", {0xD9, 0x3E, 0x00, 0x02}, false},
                      ExemptCase{"fnsave", {0xDD, 0x36, 0x00, 0x02}, false},
                      ExemptCase{"fnstsw_m16", {0xDD, 0x3E, 0x00, 0x02}, false},
                      ExemptCase{"fnclex", {0xDB, 0xE2}, false},
                      ExemptCase{"fninit", {0xDB, 0xE3}, false},
                      ExemptCase{"fnstsw_ax", {0xDF, 0xE0}, false},
                      ExemptCase{"fldcw", {0xD9, 0x2E, 0x00, 0x01}, true},
                      ExemptCase{"fldenv", {0xD9, 0x26, 0x00, 0x01}, true},
                      ExemptCase{"fprem", {0xD9, 0xF8}, true},
                      ExemptCase{"fadd", {0xD8, 0xC1}, true}),
    [](const ::testing::TestParamInfo<ExemptCase> &info) { return std::string(info.param.name); });

TEST(FpuDispatch, SignallingNaNFromMemory) {
  for (Bit32u cwd : {0x037Fu, 0x037Eu}) {
    x87_reset();
    x87().cwd = cwd;
    zv_test::poke32(kIn, 0x7FA00000);  // single signalling NaN
    set_st(0, 0x8000000000000000ULL, 0x3FFF, TAG_Valid);
    x87().top = 0;
    zv_test::run({0xD8, 0x06, 0x00, 0x01});  // FADD dword [0x100]
    if (cwd & 1) {
      EXPECT_EQ(sig_of(0), 0xE000000000000000ULL);  // made quiet
      EXPECT_EQ(st_reg(0).sign_exp, 0x7FFF);
      EXPECT_EQ(x87().swd & 0xFF, 0x01u);
    } else {
      EXPECT_EQ(sig_of(0), 0x8000000000000000ULL);  // unchanged
      EXPECT_EQ(st_reg(0).sign_exp, 0x3FFF);
      EXPECT_EQ(x87().swd & 0xFF, 0x81u);
    }
  }
}

TEST(FpuDispatch, ReversedDivisionOfZeroByADenormalIsAZeroDivide) {
  x87_reset();
  x87().cwd = 0x037D;                 // DM unmasked, ZM masked
  zv_test::poke32(kIn, 0x80000001);  // the smallest negative single denormal
  set_st(0, 0, 0x0000, TAG_Zero);
  zv_test::run({0xD8, 0x3E, 0x00, 0x01});  // FDIVR dword [0x100]: [x] / ST(0)
  EXPECT_EQ(st_reg(0).sign_exp, 0xFFFF);
  EXPECT_EQ(sig_of(0), 0x8000000000000000ULL);
  EXPECT_EQ(x87().swd & SW_Zero_Div, (Bit32u)SW_Zero_Div);
}

TEST(FpuDispatch, PointersByInstructionKind) {
  x87_reset();
  set_st(0, 0x8000000000000000ULL, 0x3FFF, TAG_Valid);
  set_st(1, 0x8000000000000000ULL, 0x3FFF, TAG_Valid);
  zv_test::poke32(zv_test::kExtraBase + 0x100, 0x3F800000);  // 1.0f, read through FS
  zv_test::poke16(kIn + 4, 0x037F);
  // FADD ST(0), ST(1); FS: FADD dword [0x100]; FLDCW [0x104]; FADD ST(0), ST(1)
  zv_test::run({0xD8, 0xC1, 0x64, 0xD8, 0x06, 0x00, 0x01, 0xD9, 0x2E, 0x04, 0x01});
  // The last instruction that set the pointers is the memory FADD at offset 2 (its prefix).
  EXPECT_EQ(x87().fip, 2u);
  EXPECT_EQ(x87().fcs, (Bit32u)zv_test::kCodeSeg | (0x006u << 16));
  EXPECT_EQ(x87().foo, 0x100u);
  EXPECT_EQ(x87().fos & 0xFFFF, (Bit32u)zv_test::kExtraSeg);
  EXPECT_EQ(st_reg(0).sign_exp, 0x4000);  // 1 + 1 + 1 = 3
  EXPECT_EQ(sig_of(0), 0xC000000000000000ULL);

  zv_test::run({0xD8, 0xC1});
  EXPECT_EQ(x87().fip, 0u);
  EXPECT_EQ(x87().fcs >> 16, 0x0C1u);
  EXPECT_EQ(x87().foo, 0u);
  EXPECT_EQ(x87().fos & 0xFFFF, (Bit32u)zv_test::kDataSeg);
}

}  // namespace
