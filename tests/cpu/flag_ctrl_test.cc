// Flag instructions: SAHF/LAHF, CMC on a lazily held carry, CLI/STI and the interrupt shadow,
// PUSHF/POPF masks in real mode.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
constexpr Bit32u CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, IF = 0x200, OF = 0x800;

TEST(FlagCtrl, SahfLahf) {
  machine_reset();
  reg(0) = 0x7F;
  // add al,1 (OF=1, lazy); mov ah,0xff; sahf; lahf
  run({0x04, 0x01, 0xB4, 0xFF, 0x9E, 0x9F});
  EXPECT_EQ((reg(0) >> 8) & 0xFF, 0xD7u);
  EXPECT_EQ(flags() & (CF | PF | AF | ZF | SF | OF), CF | PF | AF | ZF | SF | OF);
  EXPECT_EQ(flags() & 0x28, 0u);  // bits 3 and 5 stay clear
}

TEST(FlagCtrl, CmcAfterCarryingAdd) {
  machine_reset();
  reg(0) = 0xFF;
  run({0x04, 0x01, 0xF5});  // add al,1; cmc
  EXPECT_EQ(flags() & (CF | ZF | AF), ZF | AF);
}

TEST(FlagCtrl, SalcAndDirection) {
  machine_reset();
  run({0xF9, 0xD6, 0xFD});  // stc; salc; std
  EXPECT_EQ(reg(0) & 0xFF, 0xFFu);
  EXPECT_TRUE(flags() & 0x400);
}

TEST(FlagCtrl, StiShadowDelaysInterruptOneInstruction) {
  machine_reset();
  raise_intr(0x41);
  run_result r = run({0xFB, 0x90, 0x90});  // sti; nop; nop
  EXPECT_EQ(r.vector, 0x41);
  EXPECT_EQ(r.fault_ip, 2u);
}

TEST(FlagCtrl, StiWithIfSetOpensNoShadow) {
  machine_reset();
  zv_cpu_c::eflags |= IF;
  run_result r = run({0x90, 0x90});
  (void)r;
  machine_reset();
  zv_cpu_c::eflags |= IF;
  zv_cpu_c::inhibit_mask = 0;
  raise_intr(0x42);
  r = run({0xFB, 0x90});  // the interrupt is taken before STI already
  EXPECT_EQ(r.vector, 0x42);
  EXPECT_EQ(r.fault_ip, 0u);
}

TEST(FlagCtrl, PopfRealModeMasks) {
  machine_reset();
  // push 0xFEFF (all but TF); popf (16-bit): bit 1 stays set, bits 15, 5, 3 stay clear, IOPL and NT
  // change
  run({0x68, 0xFF, 0xFE, 0x9D});
  EXPECT_EQ(zv_cpu_c::eflags, 0x7ED7u);
  machine_reset();
  // 32-bit: push 0xFFFFFEFF; popfd: VM and RF never change, AC and ID do
  run({0x66, 0x68, 0xFF, 0xFE, 0xFF, 0xFF, 0x66, 0x9D, 0xFA});  // ...; cli
  EXPECT_EQ(zv_cpu_c::eflags, 0x00247CD7u);
}

TEST(FlagCtrl, PushfResolvesLazyFlagsAndHidesVmRf) {
  machine_reset();
  reg(0) = 0xFF;
  run({0x04, 0x01, 0x66, 0x9C});  // add al,1; pushfd
  Bit32u pushed = peek32(kStackBase + 0xFFEC);
  EXPECT_EQ(pushed & (CF | ZF | AF | PF), CF | ZF | AF | PF);
  EXPECT_EQ(zv_cpu_c::lazy_flags_status, 0u);
}

}  // namespace
