// Environment and state images in their 16- and 32-bit forms, the entry checks of the x87 handlers,
// FWAIT, and the delivery of a pending error with CR0.NE set and clear.
#include <gtest/gtest.h>

#include "devices/devices.h"
#include "tests/fpu/x87_machine.h"
#include "tests/support/log_capture.h"

using namespace zv_test;
using namespace zv_x87_test;

namespace {

constexpr Bit64u kOne = 0x8000000000000000ull;

TEST(X87Environment, RealModeImageKeepsTwentyBitPointers) {
  x87_reset();
  x87().fip = 0x12345;
  x87().foo = 0x6789A;
  x87().cwd = 0x0372;
  ASSERT_EQ(run({0xD9, 0x36, 0x00, 0x01}).vector, -1);  // FNSTENV [0x100]
  EXPECT_EQ(peek16(kIn + 0), 0x0372);
  EXPECT_EQ(peek16(kIn + 4), 0xFFFF);
  EXPECT_EQ(peek16(kIn + 6), 0x2345);
  EXPECT_EQ(peek16(kIn + 8), 0x1000);
  EXPECT_EQ(peek16(kIn + 10), 0x789A);
  EXPECT_EQ(peek16(kIn + 12), 0x6000);
  EXPECT_EQ(x87().cwd & 0x3F, 0x3Fu) << "FNSTENV masks every exception";
  x87().fip = x87().foo = 0;
  ASSERT_EQ(run({0xD9, 0x26, 0x00, 0x01}).vector, -1);  // FLDENV [0x100]
  EXPECT_EQ(x87().fip, 0x12345u);
  EXPECT_EQ(x87().foo, 0x6789Au);
  EXPECT_EQ(x87().cwd, 0x0372u);
}

TEST(X87Environment, FldenvSetsErrorSummaryAndReconcilesTags) {
  x87_reset();
  for (int n = 0; n < 8; n++) x87().regs[n] = FPU_register{0, 0, 0, {0, 0, 0}};
  // cwd with IM unmasked, swd with IE and top 3, tag word all "valid".
  poke(kIn, {0x7E, 0x03, 0x01, 0x18, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(run({0xD9, 0x26, 0x00, 0x01}).vector, -1);
  EXPECT_EQ(x87().swd & 0x8080, 0x8080u);
  EXPECT_EQ(x87().top, 3);
  EXPECT_EQ(x87().twd, 0x5555u) << "zero registers get the zero tag, not the loaded one";
}

TEST(X87Environment, ProtectedModeImageIs28Bytes) {
  x87_reset();
  enter_protected_mode();
  x87().cwd = 0x0372;
  x87().fcs = 0xF8000008;  // opcode bits and the meaningless top bits
  x87().fip = 0x12345678;
  poke(kIn, std::vector<Bit8u>(32, 0xAA));
  ASSERT_EQ(run({0xD9, 0x35, 0x00, 0x01, 0x03, 0x00}).vector, -1);  // FNSTENV [0x30100]
  EXPECT_EQ(peek32(kIn + 0), 0xFFFF0372u);
  EXPECT_EQ(peek32(kIn + 4), 0xFFFF0000u);
  EXPECT_EQ(peek32(kIn + 8), 0xFFFFFFFFu);
  EXPECT_EQ(peek32(kIn + 12), 0x12345678u);
  EXPECT_EQ(peek32(kIn + 16), 0x00000008u);
  EXPECT_EQ(peek8(kIn + 28), 0xAA);
  // FNSTCW afterwards: every exception masked.
  ASSERT_EQ(run({0xD9, 0x3D, 0x00, 0x02, 0x03, 0x00}).vector, -1);
  EXPECT_EQ(peek16(kOut), 0x037F);
}

// With a 32-bit code segment a 0x66 prefix selects the 14-byte image, which holds selectors (not the
// 20-bit pointer parts of real mode); the 28-byte FLDENV takes the opcode from the word at 18.
TEST(X87Environment, ProtectedModePrefixedImageAndOpcodeOfThe32BitLoad) {
  x87_reset();
  enter_protected_mode();
  x87().fip = 0x12345678;
  x87().fcs = 0x07AB0008;
  x87().foo = 0x00ABCDEF;
  x87().fos = 0x0010;
  poke(kIn, std::vector<Bit8u>(32, 0xAA));
  ASSERT_EQ(run({0x66, 0xD9, 0x35, 0x00, 0x01, 0x03, 0x00}).vector, -1);  // FNSTENV [0x30100], 16-bit
  EXPECT_EQ(peek16(kIn + 6), 0x5678);
  EXPECT_EQ(peek16(kIn + 8), 0x0008) << "the code selector, without the opcode";
  EXPECT_EQ(peek16(kIn + 10), 0xCDEF);
  EXPECT_EQ(peek16(kIn + 12), 0x0010) << "the operand selector";
  EXPECT_EQ(peek8(kIn + 14), 0xAA) << "the image is 14 bytes";

  poke(kIn, {0x7F, 0x03, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12,
             0x08, 0x00, 0xCD, 0xFF, 0xEF, 0xCD, 0xAB, 0x00, 0x10, 0x00, 0x55, 0x66});
  ASSERT_EQ(run({0xD9, 0x25, 0x00, 0x01, 0x03, 0x00}).vector, -1);  // FLDENV [0x30100], 32-bit
  EXPECT_EQ(x87().fcs & 0x07FFFFFF, 0x07CD0008u) << "opcode = word at 18 & 0x7FF";
  EXPECT_EQ(x87().fip, 0x12345678u);
  EXPECT_EQ(x87().foo, 0x00ABCDEFu);
  EXPECT_EQ(x87().fos & 0xFFFF, 0x0010u);
  EXPECT_EQ(x87().cwd, 0x037Fu);
}

TEST(X87Environment, SaveAndRestoreTheWholeUnit) {
  x87_reset();
  poke(kIn + 94, std::vector<Bit8u>(4, 0xAA));
  // FLD1, FLDPI, FLDZ, FNSAVE [0x100]
  ASSERT_EQ(run({0xD9, 0xE8, 0xD9, 0xEB, 0xD9, 0xEE, 0xDD, 0x36, 0x00, 0x01}).vector, -1);
  EXPECT_EQ(x87().twd, 0xFFFFu) << "FNSAVE leaves the unit reset";
  EXPECT_EQ(x87().cwd, 0x037Fu);
  EXPECT_EQ(peek16(kIn + 2) >> 11 & 7, 5);
  EXPECT_EQ(peek16(kIn + 4), 0x07FF) << "tags of physical registers 5, 6, 7: zero, valid, valid";
  EXPECT_EQ(peek16(kIn + 14 + 8), 0x0000) << "ST(0) is the zero";
  EXPECT_EQ(peek32(kIn + 24 + 4), 0xC90FDAA2u) << "ST(1) is pi";
  EXPECT_EQ(peek16(kIn + 34 + 8), 0x3FFF) << "ST(2) is one";
  EXPECT_EQ(peek8(kIn + 94), 0xAA) << "the 16-bit image is 94 bytes";
  for (int n = 0; n < 8; n++) x87().regs[n] = FPU_register{0, 0, 0, {0, 0, 0}};
  ASSERT_EQ(run({0xDD, 0x26, 0x00, 0x01}).vector, -1);  // FRSTOR [0x100]
  EXPECT_EQ(x87().top, 5);
  EXPECT_EQ(x87().twd, 0x07FFu);
  EXPECT_EQ(sig_of(1), 0xC90FDAA22168C235ull);
  EXPECT_EQ(st_reg(2).sign_exp, 0x3FFF);
}

TEST(X87Environment, OperandSizePrefixInRealModeKeepsThe16BitImage) {
  x87_reset();
  for (int n = 0; n < 8; n++) x87().regs[n] = FPU_register{0, 0, 0x1234, {0, 0, 0}};
  poke(kIn, std::vector<Bit8u>(120, 0xAA));
  ASSERT_EQ(run({0x66, 0xDD, 0x36, 0x00, 0x01}).vector, -1);  // FNSAVE with 0x66
  EXPECT_EQ(peek8(kIn + 93), 0x12);
  EXPECT_EQ(peek8(kIn + 94), 0xAA);
}

struct EntryCase {
  const char *name;
  std::vector<Bit8u> code;
  bool em, ts, mp, es;
  int vector;
};
void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

class X87Entry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(X87Entry, ChecksBeforeAnythingChanges) {
  const EntryCase &c = GetParam();
  x87_reset();
  x87().top = 6;
  set_st(0, kOne, 0x3FFF, 0);
  set_st(1, kOne, 0x3FFF, 0);
  if (c.es) x87().swd = 0x0081;
  x87().fip = 0x5555;
  zv_cpu_c::cr0.em = c.em;
  zv_cpu_c::cr0.ts = c.ts;
  zv_cpu_c::cr0.mp = c.mp;
  zv_cpu_c::cr0.ne = 1;
  LogCapture log;
  run_result r = run(c.code);
  EXPECT_EQ(r.vector, c.vector);
  EXPECT_EQ(st_reg(0).sign_exp, 0x3FFF);
  EXPECT_EQ(x87().top, 6);
  EXPECT_EQ(x87().fip, 0x5555u);
  if (c.vector == 6) {
    EXPECT_TRUE(log.contains("FCMOVB_ST0_STj: required P6 FPU, configure --enable-fpu, cpu-level=6"));
  }
}

const std::vector<Bit8u> FADD = {0xD8, 0xC1}, FWAIT = {0x9B}, FNOP = {0xD9, 0xD0}, FNENI = {0xDB, 0xE0},
                         FCMOVB = {0xDA, 0xC1};

INSTANTIATE_TEST_SUITE_P(Cases, X87Entry,
                         ::testing::Values(EntryCase{"fadd with ts", FADD, false, true, false, false, 7},
                                           EntryCase{"fadd with em", FADD, true, false, false, false, 7},
                                           EntryCase{"fadd with a pending error", FADD, false, false, false, true, 16},
                                           EntryCase{"fwait with ts alone", FWAIT, false, true, false, false, -1},
                                           EntryCase{"fwait with ts and mp", FWAIT, false, true, true, false, 7},
                                           EntryCase{"fwait with em", FWAIT, true, false, false, true, 16},
                                           EntryCase{"fnop with ts", FNOP, false, true, false, false, 7},
                                           EntryCase{"fneni with ts", FNENI, false, true, false, false, 7},
                                           EntryCase{"fnop with a pending error", FNOP, false, false, false, true, -1},
                                           EntryCase{"fcmovb with em", FCMOVB, true, false, false, false, 6}));

// CR0.NE clear: the pending error is reported as IRQ 13 and the instruction still runs; FWAIT still
// raises exception 16.
TEST(X87Errors, PendingErrorWithNeClearRaisesIrq13AndCompletes) {
  x87_reset();
  // An interrupt controller that only records the lines raised.
  struct recording_pic : zv_pic_stub_c {
    std::vector<unsigned> raised;
    void raise_irq(unsigned irq) override { raised.push_back(irq); }
  } pic;
  zv_pic_stub_c *previous = zv_devices.pic;
  zv_devices.pic = &pic;
  x87().cwd = 0x037E;
  x87().swd = 0x0081;
  LogCapture log;
  EXPECT_EQ(run({0xD9, 0xE8}).vector, -1);  // FLD1
  EXPECT_TRUE(log.contains("math_abort: MSDOS compatibility FPU exception"));
  EXPECT_EQ(x87().top & 7, 7);
  EXPECT_EQ(st_reg(0).sign_exp, 0x3FFF);
  EXPECT_EQ(x87().swd & 0x80, 0x80u) << "the error stays pending";
  EXPECT_EQ(pic.raised, std::vector<unsigned>{13});
  EXPECT_EQ(run({0x9B}).vector, 16);
  zv_devices.pic = previous;
}

// An unmasked error of one instruction is delivered at the next one; control instructions are exempt.
TEST(X87Errors, UnmaskedErrorIsDeliveredAtTheNextInstruction) {
  x87_reset();
  zv_cpu_c::cr0.ne = 1;
  x87().cwd = 0x037E;
  // FLD1, FLD ST(2) of an empty register (unmasked stack fault), FNSTSW AX, FNSTCW, FNCLEX skipped
  ASSERT_EQ(run({0xD9, 0xE8, 0xD9, 0xC2, 0xDF, 0xE0, 0xD9, 0x3E, 0x00, 0x02}).vector, -1);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].word.rx & 0x80FF, 0x80C1);
  run_result r = run({0xD9, 0xE8});
  EXPECT_EQ(r.vector, 16);
  EXPECT_EQ(x87().top & 7, 7) << "the faulting FLD1 did not run";
}

// FCOMI, FCOMIP, FUCOMI and FUCOMIP belong to later processors: invalid opcode before anything
// changes, with or without the unit available, and the run goes on.
TEST(X87Errors, CompareIntoEflagsRaisesInvalidOpcode) {
  struct Case {
    const char *name;
    std::vector<Bit8u> code;
  } cases[] = {{"FCOMI_ST0_STj", {0xDB, 0xF1}},
               {"FCOMIP_ST0_STj", {0xDF, 0xF1}},
               {"FUCOMI_ST0_STj", {0xDB, 0xE9}},
               {"FUCOMIP_ST0_STj", {0xDF, 0xE9}}};
  for (const Case &c : cases) {
    for (int em = 0; em <= 1; em++) {
      SCOPED_TRACE(std::string(c.name) + (em ? " with em" : ""));
      x87_reset();
      LogCapture log;
      x87().top = 6;
      set_st(0, kOne, 0x3FFF, 0);
      set_st(1, kOne, 0x3FFF, 0);
      zv_cpu_c::cr0.em = em;
      const Bit32u flags = zv_cpu_c::read_eflags();
      EXPECT_EQ(run(c.code).vector, 6);
      zv_cpu_c::cr0.em = 0;
      EXPECT_EQ(x87().top, 6);
      EXPECT_EQ(zv_cpu_c::read_eflags() & 0x8D5, flags & 0x8D5);
      EXPECT_TRUE(log.contains(std::string(c.name) + ": required P6 FPU, configure --enable-fpu, cpu-level=6"));
      EXPECT_FALSE(log.contains("math_abort"));
    }
  }
}

}  // namespace
