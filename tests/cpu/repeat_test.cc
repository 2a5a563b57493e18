// Repeated string instructions in the loop: counts, ZF tests, tick accounting, address sizes, and a
// repeat interrupted by an event that resumes with the remaining count.
#include "tests/cpu/cpu_fixture.h"

namespace {

typedef zv_cpu_c C;

class RepeatTest : public CpuTest {
 protected:
  static Bit16u cx() { return C::gen_reg[ZV_32BIT_REG_ECX].word.rx; }
};

TEST_F(RepeatTest, RepWithZeroCountSkipsTheInstructionForOneTick) {
  real_mode_code(0x100, 0, {0xF3, 0xA4, 0x90});  // rep movsb ; nop
  reg(ZV_32BIT_REG_ECX) = 0;
  Bit64u t0 = zv_pc_system.time_ticks();
  run(1);
  EXPECT_EQ(C::eip, 2u);
  EXPECT_EQ(zv_pc_system.time_ticks() - t0, 1u);
}

TEST_F(RepeatTest, RepeatPrefixOnANonStringInstructionRunsItOnce) {
  real_mode_code(0x100, 0, {0xF3, 0xB0, 0x07, 0x90});  // rep mov al,7
  reg(ZV_32BIT_REG_ECX) = 5;
  run(1);
  EXPECT_EQ(C::gen_reg[0].byte.rl, 7);
  EXPECT_EQ(reg(ZV_32BIT_REG_ECX), 5u);
  EXPECT_EQ(C::eip, 3u);
}

TEST_F(RepeatTest, SixteenBitAddressingCountsInCx) {
  real_mode_code(0x100, 0, {0xF3, 0xAC, 0x90});  // rep lodsb
  reg(ZV_32BIT_REG_ECX) = 0x00010003;
  Bit64u t0 = zv_pc_system.time_ticks();
  run(3);
  EXPECT_EQ(reg(ZV_32BIT_REG_ECX), 0x00010000u);
  EXPECT_EQ(reg(ZV_32BIT_REG_ESI), 3u);
  EXPECT_EQ(C::eip, 2u);
  EXPECT_EQ(zv_pc_system.time_ticks() - t0, 3u);
}

TEST_F(RepeatTest, RepeCmpsStopsAtTheFirstDifferenceAndRepneScasAtTheFirstMatch) {
  real_mode_code(0x100, 0, {0xF3, 0xA6, 0xF2, 0xAE, 0x90});  // repe cmpsb ; repne scasb
  poke(0x1100, {1, 2, 3, 4});
  poke(0x1200, {1, 2, 9, 4});
  reg(ZV_32BIT_REG_ESI) = 0x100;
  reg(ZV_32BIT_REG_EDI) = 0x200;
  reg(ZV_32BIT_REG_ECX) = 4;
  run(3);
  EXPECT_EQ(cx(), 1);
  EXPECT_EQ(reg(ZV_32BIT_REG_ESI), 0x103u);
  EXPECT_EQ(C::eip, 2u);
  EXPECT_FALSE(C::get_ZF());
  poke(0x1300, {5, 6, 7, 8});
  reg(ZV_32BIT_REG_EDI) = 0x300;
  reg(ZV_32BIT_REG_ECX) = 10;
  C::gen_reg[0].byte.rl = 7;
  run(3);
  EXPECT_EQ(cx(), 7);
  EXPECT_EQ(reg(ZV_32BIT_REG_EDI), 0x303u);
  EXPECT_TRUE(C::get_ZF());
}

TEST_F(RepeatTest, ByteScanCrossesAPageAndByteCompareRunsDownwards) {
  real_mode_code(0x100, 0, {0xF2, 0xAE, 0xFD, 0xF3, 0xA6, 0x90});  // repne scasb ; std ; repe cmpsb
  poke(0x1FF0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  poke(0x2000, {1, 1, 1, 7});  // the match in the next page
  reg(ZV_32BIT_REG_EDI) = 0xFF0;
  reg(ZV_32BIT_REG_ECX) = 100;
  C::gen_reg[0].byte.rl = 7;
  Bit64u t0 = zv_pc_system.time_ticks();
  run(20);
  EXPECT_EQ(zv_pc_system.time_ticks() - t0, 20u);
  EXPECT_EQ(C::eip, 2u);
  EXPECT_EQ(cx(), 80);
  EXPECT_EQ(reg(ZV_32BIT_REG_EDI), 0x1004u);
  EXPECT_TRUE(C::get_ZF());
  poke(0x1500, {9, 2, 3, 4, 5, 6});
  poke(0x1600, {8, 2, 3, 4, 5, 6});
  reg(ZV_32BIT_REG_ESI) = 0x505;
  reg(ZV_32BIT_REG_EDI) = 0x605;
  reg(ZV_32BIT_REG_ECX) = 10;
  run(1 + 6);  // std, then six compares down to the difference
  EXPECT_EQ(C::eip, 5u);
  EXPECT_EQ(cx(), 4);
  EXPECT_EQ(reg(ZV_32BIT_REG_ESI), 0x4FFu);
  EXPECT_EQ(reg(ZV_32BIT_REG_EDI), 0x5FFu);
  EXPECT_FALSE(C::get_ZF());
  EXPECT_FALSE(C::get_CF());  // 9 - 8
}

TEST_F(RepeatTest, CachedRepeatRunsFromItsEntryUntilAWriteToItsPage) {
  real_mode_code(0x100, 0, {0xF3, 0xAC, 0xEB, 0xFC});  // rep lodsb ; jmp back to it
  reg(ZV_32BIT_REG_ECX) = 2;
  run(2 + 1);
  ASSERT_EQ(C::eip, 0u);
  reg(ZV_32BIT_REG_ECX) = 3;  // again, from the decoded entry
  Bit64u t0 = zv_pc_system.time_ticks();
  run(3 + 1);
  EXPECT_EQ(reg(ZV_32BIT_REG_ESI), 5u);
  EXPECT_EQ(zv_pc_system.time_ticks() - t0, 4u);
  ASSERT_EQ(C::eip, 0u);
  Bit8u stosb = 0xAA;  // the code becomes rep stosb
  C::write_virtual_byte(ZV_SEG_REG_DS, 1, &stosb);
  reg(ZV_32BIT_REG_ECX) = 2;
  reg(ZV_32BIT_REG_EDI) = 0x10;
  run(2);
  EXPECT_EQ(reg(ZV_32BIT_REG_EDI), 0x12u);
  EXPECT_EQ(reg(ZV_32BIT_REG_ESI), 5u);
  EXPECT_EQ(C::eip, 2u);
}

TEST_F(RepeatTest, InterruptBetweenIterationsResumesTheRemainingCount) {
  // rep stosd (32-bit operands and addresses) of 100000 dwords from ES:0.
  real_mode_code(0x100, 0, {0x66, 0x67, 0xF3, 0xAB, 0x90});
  C::sregs[ZV_SEG_REG_ES].cache.u.segment.base = 0x200000;  // a 4 GB real-mode ES above 1 MB
  C::sregs[ZV_SEG_REG_ES].cache.u.segment.limit_scaled = 0xFFFFFFFF;
  reg(ZV_32BIT_REG_ECX) = 100000;
  reg(ZV_32BIT_REG_EDI) = 0;
  reg(ZV_32BIT_REG_EAX) = 0x5A5A5A5A;
  poke32(0x20 * 4, 0x02000000);  // vector 20h -> 0200:0000: nop ; iret
  poke(0x2000, {0x90, 0xCF});
  C::eflags |= ZV_EFLAGS_IF;
  struct Raiser {
    static void fire(void *) { zv_cpu_c::set_INTR(1); }
  };
  static int handle = zv_pc_system.register_timer_ticks(&zv_cpu, Raiser::fire, 50000, 0, 0, "intr");
  zv_pc_system.activate_timer_ticks(unsigned(handle), 50000, 0);
  Bit64u t0 = zv_pc_system.time_ticks();
  run(50000 + 2);  // up to the interrupt, then its NOP and IRET
  EXPECT_EQ(pic.acks, 1);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x100);
  EXPECT_EQ(C::eip, 0u);  // back on the interrupted REP
  const Bit32u left = reg(ZV_32BIT_REG_ECX);
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, 100000u);
  run(left);
  EXPECT_EQ(reg(ZV_32BIT_REG_ECX), 0u);
  EXPECT_EQ(C::eip, 4u);
  EXPECT_EQ(peek32(0x200000 + 99999 * 4), 0x5A5A5A5Au);
  EXPECT_EQ(peek32(0x200000 + 100000 * 4), 0u);
  EXPECT_EQ(zv_pc_system.time_ticks() - t0, 100000u + 2);
}

TEST_F(CpuTest, ExhaustedPageStampDropsEveryDecodedInstructionOfThePage) {
  real_mode_code(0x100, 0x20, {0xB0, 0x11, 0x90});
  run(1);
  ASSERT_EQ(C::gen_reg[0].byte.rl, 0x11);
  // Use up the page's write count: the next write resets the page and its entries.
  Bit32u &stamp = C::icache.pages[0x1].stamp;
  stamp &= ~Bit32u(ZV_ICACHE_COUNT_MASK);
  Bit8u v = 0x22;
  C::write_virtual_byte(ZV_SEG_REG_DS, 0x21, &v);
  EXPECT_EQ(stamp, Bit32u(ZV_ICACHE_INVALID_STAMP));
  C::eip = 0x20;  // same window, no new prefetch
  run(1);
  EXPECT_EQ(C::gen_reg[0].byte.rl, 0x22);
}

}  // namespace
