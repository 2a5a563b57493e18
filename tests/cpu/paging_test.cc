// Paging: the walk with accessed and dirty bits, the privilege rules, page-fault error codes and CR2,
// page-crossing accesses, TLB flushes, INVLPG and the identity entries made while paging is off.
#include "tests/cpu/cpu_fixture.h"

namespace {

typedef zv_cpu_c C;

class PagingTest : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    enter_flat_protected_mode();
    enable_identity_paging();
  }
  // Runs an access that must page-fault; returns the error code the handler received.
  template <typename F>
  Bit32u page_fault(F access) {
    EXPECT_THROW(access(), zv_guest_fault);
    EXPECT_EQ(entered_vector(), ZV_PF_EXCEPTION);
    return stack_dword(0);
  }
};

constexpr Bit32u kPage = 0x300000;

TEST_F(PagingTest, WalkSetsAccessedThenDirtyOnTheFirstWrite) {
  set_pte(kPage, kPage | 0x7);
  poke32(kPageDir, kPageTable | 0x7);
  Bit32u v;
  C::read_virtual_dword(ZV_SEG_REG_DS, kPage + 0x10, &v);
  EXPECT_EQ(pte(kPage) & 0x60, 0x20u);
  EXPECT_EQ(peek32(kPageDir) & 0x20, 0x20u);
  EXPECT_EQ(C::tlb[(kPage >> 12) & 0x3FF].access_bits, 0x3u);
  v = 0xDEADBEEF;
  C::write_virtual_dword(ZV_SEG_REG_DS, kPage + 0x10, &v);
  EXPECT_EQ(pte(kPage) & 0x60, 0x60u);
  EXPECT_EQ(peek32(kPage + 0x10), 0xDEADBEEFu);
  EXPECT_EQ(C::tlb[(kPage >> 12) & 0x3FF].access_bits, 0xFu);
  EXPECT_EQ(peek32(kPageDir) & 0x40, 0u);  // a directory entry's D bit is never written
}

struct FaultCase {
  const char *what;
  Bit32u pte_flags;
  unsigned wp;
  unsigned user;
  unsigned rw;
  Bit32u error_code;  // 0xFFFFFFFF: no fault expected
};

class PagingFaultTest : public PagingTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(PagingFaultTest, ErrorCodeAndCr2) {
  const FaultCase &c = GetParam();
  set_pte(kPage, kPage | c.pte_flags);
  C::cr0.wp = c.wp;
  C::TLB_flush(1);
  const Bit32u laddr = kPage + 0x123;
  if (c.error_code == 0xFFFFFFFF) {
    EXPECT_EQ(C::dtranslate_linear(laddr, c.user, c.rw), laddr) << c.what;
    if (c.rw) {
      EXPECT_TRUE(pte(kPage) & 0x40) << c.what;
    }
    return;
  }
  EXPECT_EQ(page_fault([&] { C::dtranslate_linear(laddr, c.user, c.rw); }), c.error_code) << c.what;
  EXPECT_EQ(C::cr2, laddr) << c.what;
  EXPECT_EQ(C::tlb[(laddr >> 12) & 0x3FF].lin_page, Bit32u(ZV_TLB_EMPTY)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PagingFaultTest,
    testing::Values(FaultCase{"user read of a supervisor page", 0x3, 0, 1, 0, 0x5},
                    FaultCase{"user write to a not-present page", 0x6, 0, 1, 1, 0x6},
                    FaultCase{"supervisor read of a not-present page", 0x6, 0, 0, 0, 0x0},
                    FaultCase{"WP=0: supervisor write to a read-only user page", 0x5, 0, 0, 1, 0xFFFFFFFF},
                    FaultCase{"user write to a read-only user page", 0x5, 0, 1, 1, 0x7},
                    FaultCase{"WP=1: supervisor write to a read-only page", 0x5, 1, 0, 1, 0x3},
                    FaultCase{"user write to a writable user page", 0x7, 1, 1, 1, 0xFFFFFFFF}));

TEST_F(PagingTest, SupervisorWriteGrantDoesNotLetAUserWriteThrough) {
  set_pte(kPage, kPage | 0x5);  // user, read-only
  C::dtranslate_linear(kPage, 0, 1);
  EXPECT_EQ(C::tlb[(kPage >> 12) & 0x3FF].access_bits, 0x7u);
  EXPECT_EQ(page_fault([&] { C::dtranslate_linear(kPage, 1, 1); }), 0x7u);
}

TEST_F(PagingTest, PageCrossingWriteTranslatesBothPagesFirst) {
  set_pte(kPage + 0x1000, 0);  // second page not present
  const Bit32u laddr = kPage + 0xFFE;
  Bit32u v = 0x11223344;
  page_fault([&] { C::write_virtual_dword(ZV_SEG_REG_DS, laddr, &v); });
  EXPECT_EQ(C::cr2, kPage + 0x1000);
  EXPECT_EQ(zv_mem.vector[kPage + 0xFFE], 0);
  EXPECT_EQ(zv_mem.vector[kPage + 0xFFF], 0);
  // With the page present the write lands on both pages.
  set_pte(kPage + 0x1000, (kPage + 0x1000) | 0x7);
  C::write_virtual_dword(ZV_SEG_REG_DS, laddr, &v);
  EXPECT_EQ(zv_mem.vector[kPage + 0xFFE], 0x44);
  EXPECT_EQ(zv_mem.vector[kPage + 0x1001], 0x11);
}

TEST_F(PagingTest, MappingFollowsThePageTableFrame) {
  set_pte(kPage, 0x123000 | 0x7);
  zv_mem.vector[0x123456] = 0xA5;
  Bit8u b;
  C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x456, &b);
  EXPECT_EQ(b, 0xA5);
}

TEST_F(PagingTest, FlushesOnCr3WritesAndInvlpgEmptiesTheSlot) {
  Bit8u b;
  C::read_virtual_byte(ZV_SEG_REG_DS, kPage, &b);
  ASSERT_EQ(C::tlb[(kPage >> 12) & 0x3FF].lin_page, kPage);
  C::CR3_change(C::cr3);
  EXPECT_EQ(C::tlb[(kPage >> 12) & 0x3FF].lin_page, Bit32u(ZV_TLB_EMPTY));

  // INVLPG of an address whose slot holds another page still empties the slot.
  C::read_virtual_byte(ZV_SEG_REG_DS, kPage, &b);
  zvInstruction_c i;
  const Bit8u invlpg_eax[] = {0x0F, 0x01, 0x38};
  ASSERT_EQ(C::fetchDecode(invlpg_eax, &i, 3), 1u);
  EXPECT_EQ(i.execute, &C::INVLPG);
  reg(ZV_32BIT_REG_EAX) = kPage + 0x400000;  // same slot, other page
  i.resolve();
  C::INVLPG(&i);
  EXPECT_EQ(C::tlb[(kPage >> 12) & 0x3FF].lin_page, Bit32u(ZV_TLB_EMPTY));
}

TEST_F(PagingTest, InvlpgRefusesRegisterFormsAndUserCode) {
  zvInstruction_c i;
  const Bit8u invlpg_reg[] = {0x0F, 0x01, 0xF8};
  ASSERT_EQ(C::fetchDecode(invlpg_reg, &i, 3), 1u);
  EXPECT_THROW(C::INVLPG(&i), zv_guest_fault);
  EXPECT_EQ(entered_vector(), ZV_UD_EXCEPTION);

  enter_flat_protected_mode();
  const Bit8u invlpg_eax[] = {0x0F, 0x01, 0x38};
  ASSERT_EQ(C::fetchDecode(invlpg_eax, &i, 3), 1u);
  C::sregs[ZV_SEG_REG_CS].selector.rpl = 3;
  EXPECT_THROW(C::INVLPG(&i), zv_guest_fault);
  EXPECT_EQ(entered_vector(), ZV_GP_EXCEPTION);
  EXPECT_EQ(C::get_CPL(), 0u);
  EXPECT_EQ(stack_dword(0), 0u);  // error code
}

TEST_F(PagingTest, DirectoryBit7IsAPlainTablePointer) {
  poke32(kPageDir, kPageTable | 0x87);
  Bit8u b;
  zv_mem.vector[kPage + 5] = 0x5C;
  C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 5, &b);
  EXPECT_EQ(b, 0x5C);
}

TEST_F(PagingTest, DirectWritesThroughTheTlbDropDecodedCode) {
  // Code on a page is cached, then rewritten through the direct host path.
  poke(kPage, {0xB0, 0x01});
  C::eip = kPage;
  run(1);
  EXPECT_EQ(C::gen_reg[0].byte.rl, 0x01);
  Bit8u b;
  C::read_virtual_byte(ZV_SEG_REG_DS, kPage, &b);
  b = 0x02;
  C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 1, &b);
  EXPECT_NE(C::tlb[(kPage >> 12) & 0x3FF].host_page, nullptr);
  C::eip = kPage;
  run(1);
  EXPECT_EQ(C::gen_reg[0].byte.rl, 0x02);
}

// With paging off an entry maps its page to itself; the host view serves reads outside the VGA
// window and writes outside the whole legacy area.
TEST_F(CpuTest, PagingOffIdentityEntries) {
  ScopedVga scoped;
  const struct {
    Bit16u segment;
    bool direct_reads, direct_writes;
  } cases[] = {{0xA000, false, false}, {0xC000, true, false}, {0x2000, true, true}};
  for (const auto &c : cases) {
    Bit8u b;
    C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], c.segment);
    C::read_virtual_byte(ZV_SEG_REG_DS, 0, &b);
    const zv_tlb_entry_t &t = C::tlb[c.segment >> 8];
    const Bit32u page = Bit32u(c.segment) << 4;
    EXPECT_EQ(t.lin_page, page);
    EXPECT_EQ(t.phys_page, page);
    for (unsigned user = 0; user < 2; user++) {
      EXPECT_EQ(t.direct_page[user], c.direct_reads ? page : Bit32u(ZV_TLB_EMPTY)) << std::hex << page;
      EXPECT_EQ(t.direct_page[2 + user], c.direct_writes ? page : Bit32u(ZV_TLB_EMPTY)) << std::hex << page;
    }
  }
}

TEST_F(CpuTest, PagingChangesFlushTheTlb) {
  Bit8u b;
  C::read_virtual_byte(ZV_SEG_REG_DS, 0x5000, &b);
  ASSERT_EQ(C::tlb[5].lin_page, 0x5000u);
  C::pagingCR0Changed(0x60000010, 0x60010010);  // WP
  EXPECT_EQ(C::tlb[5].lin_page, Bit32u(ZV_TLB_EMPTY));
  C::read_virtual_byte(ZV_SEG_REG_DS, 0x5000, &b);
  C::pagingCR0Changed(0x60000010, 0x60000018);  // TS: no flush
  EXPECT_EQ(C::tlb[5].lin_page, 0x5000u);
  zv_pc_system.set_enable_a20(0);
  EXPECT_EQ(C::tlb[5].lin_page, Bit32u(ZV_TLB_EMPTY));
}

}  // namespace
