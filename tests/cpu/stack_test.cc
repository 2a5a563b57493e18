// Stack instructions: pushes and pops of every kind, PUSHA/POPA, ENTER (including a fault inside its
// frame copy) and LEAVE.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

TEST(Stack, PushSpPushesOldValueAndPopSpLoads) {
  machine_reset();
  reg(ESP) = 0x0100;
  run_result r = run({0x54});  // push sp
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek16(kStackBase + 0xFE), 0x0100);
  EXPECT_EQ(reg(ESP), 0xFEu);
  machine_reset();
  reg(ESP) = 0x0200;
  poke16(kStackBase + 0x200, 0x1234);
  run({0x5C});  // pop sp
  EXPECT_EQ(reg(ESP), 0x1234u);
}

// In real mode a push wraps from SP 0 to the top of the segment, and PUSHA from SP 0 is an ordinary
// wrapped push.
TEST(Stack, RealModePushAtTheBottomOfTheSegment) {
  machine_reset();
  reg(ESP) = 0;
  reg(EAX) = 0xA55A;
  run_result r = run({0x50, 0x60});  // push ax; pusha
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(ESP), 0xFFEEu);
  EXPECT_EQ(peek16(kStackBase + 0xFFFE), 0xA55A);
}

TEST(Stack, PushSegmentUnder32BitOperandSize) {
  machine_reset();
  poke32(kStackBase + 0xFFEC, 0xFFFFFFFF);
  run({0x66, 0x1E});  // push ds (32-bit)
  EXPECT_EQ(reg(ESP), 0xFFECu);
  EXPECT_EQ(peek32(kStackBase + 0xFFEC), Bit32u(kDataSeg));
}

TEST(Stack, PushaPopaRoundTrip) {
  machine_reset();
  for (unsigned n = 0; n < 8; n++)
    if (n != ESP) reg(n) = 0x1110 * (n + 1);
  run_result r = run({0x60, 0x31, 0xC0, 0x31, 0xDB, 0x31, 0xED, 0x61});  // pusha; xor ax/bx/bp; popa
  ASSERT_EQ(r.vector, -1);
  for (unsigned n = 0; n < 8; n++) {
    if (n != ESP) {
      EXPECT_EQ(reg(n), 0x1110u * (n + 1)) << n;
    }
  }
  EXPECT_EQ(reg(ESP), 0xFFF0u);
  EXPECT_EQ(peek16(kStackBase + 0xFFF0 - 10), 0xFFF0);  // the noted SP slot
}

TEST(Stack, PopRmWithEspBaseUsesEspAfterPop) {
  machine_reset();
  reg(ESP) = 0x1000;
  poke32(kStackBase + 0x1000, 0xA5A5A5A5);
  run_result r = run({0x66, 0x67, 0x8F, 0x44, 0x24, 0x04});  // pop dword [esp+4]
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek32(kStackBase + 0x1008), 0xA5A5A5A5u);
}

TEST(Stack, PushImmediateSignExtended) {
  machine_reset();
  run({0x6A, 0xFF, 0x66, 0x6A, 0x80});  // push -1 (16); push -128 (32)
  EXPECT_EQ(peek16(kStackBase + 0xFFEE), 0xFFFF);
  EXPECT_EQ(peek32(kStackBase + 0xFFEA), 0xFFFFFF80u);
}

TEST(Stack, EnterLevelZero) {
  machine_reset();
  reg(EBP) = 0x4444;
  run_result r = run({0xC8, 0x08, 0x00, 0x00});  // enter 8,0
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek16(kStackBase + 0xFFEE), 0x4444);
  EXPECT_EQ(reg(EBP), 0xFFEEu);
  EXPECT_EQ(reg(ESP), 0xFFEEu - 8);
}

TEST(Stack, EnterLevelThreeCopiesFramePointers) {
  machine_reset();
  reg(EBP) = 0x2000;
  poke32(kStackBase + 0x2000 - 4, 0x11111111);
  poke32(kStackBase + 0x2000 - 8, 0x22222222);
  run_result r = run({0x66, 0xC8, 0x10, 0x00, 0x03});  // enter 16,3 (32-bit)
  ASSERT_EQ(r.vector, -1);
  Bit32u frame = 0xFFF0 - 4;
  EXPECT_EQ(peek32(kStackBase + frame), 0x2000u);
  EXPECT_EQ(peek32(kStackBase + frame - 4), 0x11111111u);
  EXPECT_EQ(peek32(kStackBase + frame - 8), 0x22222222u);
  EXPECT_EQ(peek32(kStackBase + frame - 12), frame);
  EXPECT_EQ(reg(EBP), frame);
  EXPECT_EQ(reg(ESP), frame - 12 - 16);
}

TEST(Stack, EnterMasksLevel) {
  machine_reset();
  reg(EBP) = 0x3000;
  run({0xC8, 0x00, 0x00, 0x21});  // enter 0,0x21 = level 1
  EXPECT_EQ(reg(EBP), 0xFFEEu);
  EXPECT_EQ(peek16(kStackBase + 0xFFEC), 0xFFEE);  // the frame pointer pushed by level 1
  EXPECT_EQ(reg(ESP), 0xFFECu);
}

// A fault while ENTER copies an outer frame pointer leaves EBP, ESP and EIP as they were.
TEST(Stack, EnterFaultInFrameCopyRestoresRegisters) {
  machine_reset();
  reg(EBP) = 0x0001;  // the copy reads the word at BP-2 = 0xFFFF, which crosses the SS limit
  run_result r = run({0x90, 0xC8, 0x04, 0x00, 0x02});  // nop; enter 4,2
  EXPECT_EQ(r.vector, 12);
  EXPECT_EQ(r.fault_ip, 1u);
  EXPECT_EQ(reg(EBP), 1u);
  // The exception frame (6 bytes) sits right below the stack pointer as it was before ENTER.
  EXPECT_EQ(reg(ESP), 0xFFF0u - 6);
}

TEST(Stack, LeaveSixteenBitStack) {
  machine_reset();
  reg(EBP) = 0xABCD0100;
  poke16(kStackBase + 0x100, 0x5555);
  run({0x66, 0xC9});  // leave with 32-bit operand size pops EBP
  EXPECT_EQ(reg(ESP), 0x104u);
  machine_reset();
  reg(EBP) = 0xABCD0100;
  poke16(kStackBase + 0x100, 0x5555);
  run({0xC9});
  EXPECT_EQ(reg(EBP), 0xABCD5555u);
  EXPECT_EQ(reg(ESP), 0x102u);
}

// With INTR pending, STI lets one instruction through and POP SS one more: the interrupt arrives
// after the instruction that follows POP SS.
TEST(Stack, PopSsInhibitsInterruptsForOneInstruction) {
  machine_reset();
  poke16(kStackBase + 0xFFF0, kStackSeg);
  raise_intr(0x40);
  run_result r = run({0xFB, 0x17, 0x90, 0x90});  // sti; pop ss; nop; nop
  EXPECT_EQ(r.vector, 0x40);
  EXPECT_EQ(r.fault_ip, 3u);
}

}  // namespace
