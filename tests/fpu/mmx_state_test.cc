// The MMX entry checks and their effect on the x87 state, EMMS, the register write rule, and the
// data moves with registers and memory.
#include <gtest/gtest.h>

#include "tests/fpu/mmx_machine.h"

using namespace zv_test;
using namespace zv_mmx_test;

namespace {

Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
i387_t &x87() { return zv_cpu_c::the_i387; }

// The x87 state after FLD1 on an empty stack: top 7, only register 7 tagged.
void x87_after_fld1() {
  x87().top = 7;
  x87().twd = 0x3FFF;
}

struct EntryCase {
  const char *name;
  std::vector<Bit8u> code;
  bool em, ts, es, ne;
  int vector;
};
void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

class MmxEntryCheck : public ::testing::TestWithParam<EntryCase> {};

// A failed check raises its exception before any state changes.
TEST_P(MmxEntryCheck, RaisesBeforeTouchingState) {
  const EntryCase &c = GetParam();
  mmx_reset();
  x87_after_fld1();
  zv_cpu_c::cr0.em = c.em;
  zv_cpu_c::cr0.ts = c.ts;
  zv_cpu_c::cr0.ne = c.ne;
  if (c.es) x87().swd = 0x0081;  // invalid operation, unmasked: error summary set
  reg(0) = 0x11223344;
  run_result r = run(c.code);
  EXPECT_EQ(r.vector, c.vector) << c.name;
  EXPECT_EQ(r.fault_ip, 0u) << c.name << ": the fault points at the MMX instruction";
  EXPECT_EQ(x87().twd, 0x3FFFu) << c.name;
  EXPECT_EQ(x87().top & 7, 7) << c.name;
  EXPECT_EQ(mm(1), 0x8000000000000001ull) << c.name;
  EXPECT_EQ(sign_exp(1), 0x4000) << c.name;
  EXPECT_EQ(sign_exp(2), 0x4001) << c.name;
  EXPECT_EQ(reg(0), 0x11223344u) << c.name;
}

const std::vector<Bit8u> kPaddb = {0x0F, 0xFC, 0xCA}, kEmms = {0x0F, 0x77}, kMovdToEax = {0x0F, 0x7E, 0xC8},
                         kMovdToMm2 = {0x0F, 0x6E, 0xD0};

INSTANTIATE_TEST_SUITE_P(
    Cases, MmxEntryCheck,
    ::testing::Values(EntryCase{"em gives invalid opcode", kPaddb, true, false, false, false, 6},
                      EntryCase{"em wins over ts", kPaddb, true, true, false, false, 6},
                      EntryCase{"em wins over a pending error", kMovdToMm2, true, false, true, false, 6},
                      EntryCase{"ts gives device not available", kPaddb, false, true, false, false, 7},
                      EntryCase{"ts wins over a pending error", kEmms, false, true, true, false, 7},
                      EntryCase{"pending error gives exception 16", kPaddb, false, false, true, false, 16},
                      EntryCase{"pending error with ne set", kPaddb, false, false, true, true, 16},
                      EntryCase{"emms with a pending error", kEmms, false, false, true, false, 16},
                      EntryCase{"movd to a general register", kMovdToEax, false, false, true, false, 16},
                      EntryCase{"movd to an mmx register", kMovdToMm2, false, true, false, false, 7}));

TEST(MmxState, InstructionSwitchesToMmxAndEmmsEmptiesTheTags) {
  mmx_reset();
  x87_after_fld1();
  zv_cpu_c::cr0.mp = 1;  // MP alone does not stop MMX
  ASSERT_EQ(run({0x0F, 0xFC, 0xCA}).vector, -1);
  EXPECT_EQ(x87().top, 0);
  EXPECT_EQ(x87().twd, 0u);
  Bit64u before[8];
  for (unsigned n = 0; n < 8; n++) before[n] = mm(n);
  ASSERT_EQ(run({0x0F, 0x77}).vector, -1);
  EXPECT_EQ(x87().twd, 0xFFFFu);
  EXPECT_EQ(x87().top, 0);
  for (unsigned n = 0; n < 8; n++) EXPECT_EQ(mm(n), before[n]) << "register " << n;
  EXPECT_EQ(x87().swd, 0u);
  EXPECT_EQ(x87().cwd, 0x037Fu);
}

TEST(MmxState, MovdToMmxZeroExtendsAndMarksTheSlot) {
  mmx_reset();
  reg(0) = 0xCAFEF00D;
  ASSERT_EQ(run(kMovdToMm2).vector, -1);
  EXPECT_EQ(mm(2), 0xCAFEF00Dull);
  EXPECT_EQ(sign_exp(2), 0xFFFF);
  EXPECT_EQ(x87().twd, 0u);
}

TEST(MmxState, MovdToGeneralRegisterChangesNoMmxSlot) {
  mmx_reset();
  set_slot(1, 0x1122334455667788ull, 0x1234);
  ASSERT_EQ(run(kMovdToEax).vector, -1);
  EXPECT_EQ(reg(0), 0x55667788u);
  EXPECT_EQ(mm(1), 0x1122334455667788ull);
  EXPECT_EQ(sign_exp(1), 0x1234);
  EXPECT_EQ(x87().twd, 0u);
  EXPECT_EQ(x87().top, 0);
}

TEST(MmxState, MovesThroughMemory) {
  mmx_reset();
  poke(kDataOperand, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  poke(kDataOperand + 0x20, std::vector<Bit8u>(16, 0xEE));
  run_result r = run({
      0x0F, 0x6E, 0x0E, 0x00, 0x01,  // movd mm1, [0x100]
      0x0F, 0x6F, 0x1E, 0x00, 0x01,  // movq mm3, [0x100]
      0x0F, 0x7E, 0x1E, 0x20, 0x01,  // movd [0x120], mm3
      0x0F, 0x7F, 0x1E, 0x28, 0x01,  // movq [0x128], mm3
  });
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(mm(1), 0x04030201ull);
  EXPECT_EQ(sign_exp(1), 0xFFFF);
  EXPECT_EQ(mm(3), 0x0807060504030201ull);
  EXPECT_EQ(peek(kDataOperand + 0x20, 16),
            (std::vector<Bit8u>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(MmxState, MovqBetweenRegistersInBothDirections) {
  mmx_reset();
  set_slot(1, 0x1111111111111111ull, 0x1234);
  set_slot(2, 0x2222222222222222ull, 0x1234);
  run_result r = run({
      0x0F, 0x6F, 0xD9,  // movq mm3, mm1
      0x0F, 0x7F, 0xD5,  // movq mm5, mm2 (the store form: r/m is the destination)
  });
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(mm(3), 0x1111111111111111ull);
  EXPECT_EQ(mm(5), 0x2222222222222222ull);
  EXPECT_EQ(sign_exp(3), 0xFFFF);
  EXPECT_EQ(sign_exp(5), 0xFFFF);
  EXPECT_EQ(sign_exp(1), 0x1234);
  EXPECT_EQ(sign_exp(2), 0x1234);
}

// The low-half unpacks read 4 bytes: a doubleword at the very end of the segment is fine, while a
// full 64-bit operand there faults and leaves the destination as it was (but the switch to MMX has
// happened).
TEST(MmxState, OperandAtTheSegmentLimit) {
  mmx_reset();
  poke(kDataBase + 0xFFFC, {0xA0, 0xA1, 0xA2, 0xA3});
  set_slot(1, 0x0706050403020100ull, 0);
  ASSERT_EQ(run({0x0F, 0x60, 0x0E, 0xFC, 0xFF}).vector, -1);  // punpcklbw mm1, [0xFFFC]
  EXPECT_EQ(mm(1), 0xA303A202A101A000ull);

  mmx_reset();
  x87_after_fld1();
  set_slot(1, 0x0706050403020100ull, 0x2222);
  run_result r = run({0x0F, 0xFC, 0x0E, 0xFC, 0xFF});  // paddb mm1, [0xFFFC]
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(mm(1), 0x0706050403020100ull);
  EXPECT_EQ(sign_exp(1), 0x2222);
  EXPECT_EQ(x87().top, 0);
  EXPECT_EQ(x87().twd, 0u);
}

TEST(MmxState, PrintStateWritesEveryRegister) {
  mmx_reset();
  set_slot(5, 0x0123456789ABCDEFull, 0);
  testing::internal::CaptureStderr();
  zv_cpu_c::print_state_MMX();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("MM0: 8000000000000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("MM5: 0123456789abcdef\n"), std::string::npos) << out;
  EXPECT_NE(out.find("MM7: 8000000000000007\n"), std::string::npos) << out;
}

}  // namespace
