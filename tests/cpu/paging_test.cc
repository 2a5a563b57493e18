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

// A mapped frame of each kind, written then read and read then written: RAM through the host view,
// ROM read directly but never written, the VGA window forwarded both ways.
TEST_F(PagingTest, MappedFramesOfEveryKind) {
  ScopedVga scoped;
  const struct {
    const char *what;
    Bit32u frame;
    Bit8u read_back;  // what a read returns after the write of 0x5A
    bool direct_reads, direct_writes;
  } cases[] = {{"RAM", 0x123000, 0x5A, true, true},
               {"ROM", 0xF0000, 0xEA, true, false},
               {"VGA window", 0xB8000, 0x10, false, false}};
  for (const auto &c : cases) {
    for (bool write_first : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (write_first ? ", write first" : ", read first"));
      scoped.vga.writes.clear();
      zv_mem.vector[c.frame + 0x10] = c.frame == 0xF0000 ? 0xEA : 0;
      set_pte(kPage, c.frame | 0x67);
      C::TLB_flush(1);
      Bit8u b = 0;
      if (!write_first) C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
      Bit8u v = 0x5A;
      C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &v);
      C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
      EXPECT_EQ(b, c.read_back);
      if (c.frame == 0xB8000) {
        EXPECT_EQ(scoped.vga.writes, (std::vector<std::pair<Bit32u, Bit8u>>{{0xB8010, 0x5A}}));
      } else {
        EXPECT_EQ(zv_mem.vector[c.frame + 0x10], c.read_back);
      }
      const zv_tlb_entry_t &t = C::tlb[(kPage >> 12) & 0x3FF];
      EXPECT_EQ(t.direct_page[0], c.direct_reads ? kPage : Bit32u(ZV_TLB_EMPTY));
      EXPECT_EQ(t.direct_page[2], c.direct_writes ? kPage : Bit32u(ZV_TLB_EMPTY));
    }
  }
}

// Accesses running over a page end take each byte from its own mapping, also with both pages in the
// TLB and the frames far apart.
TEST_F(PagingTest, AccessesAcrossAPageEndUseBothMappings) {
  const Bit32u first = 0x140000, second = 0x180000;
  set_pte(kPage, first | 0x67);
  set_pte(kPage + 0x1000, second | 0x67);
  C::TLB_flush(1);
  auto byte_at = [&](Bit32u off) -> Bit8u & {
    return zv_mem.vector[off < 0x1000 ? first + off : second + off - 0x1000];
  };
  for (unsigned width : {2u, 4u, 8u}) {
    for (Bit32u off = 0x1000 - width + 1; off < 0x1000; off++) {
      SCOPED_TRACE(testing::Message() << width << " bytes at 0x" << std::hex << off);
      for (Bit32u k = 0; k < 8; k++) byte_at(0xFF8 + k) = Bit8u(0x10 + k), byte_at(0x1000 + k) = Bit8u(0x80 + k);
      Bit8u b;
      C::read_virtual_byte(ZV_SEG_REG_DS, kPage, &b);  // both pages in the TLB
      C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x1000, &b);
      Bit64u expected = 0, got = 0;
      for (unsigned k = 0; k < width; k++) expected |= Bit64u(byte_at(off + k)) << (8 * k);
      if (width == 2) {
        Bit16u v;
        C::read_virtual_word(ZV_SEG_REG_DS, kPage + off, &v);
        got = v;
        v = 0xC1C0;
        C::write_virtual_word(ZV_SEG_REG_DS, kPage + off, &v);
      } else if (width == 4) {
        Bit32u v;
        C::read_virtual_dword(ZV_SEG_REG_DS, kPage + off, &v);
        got = v;
        v = 0xC3C2C1C0;
        C::write_virtual_dword(ZV_SEG_REG_DS, kPage + off, &v);
      } else {
        C::read_virtual_qword(ZV_SEG_REG_DS, kPage + off, &got);
        Bit64u v = 0xC7C6C5C4C3C2C1C0ull;
        C::write_virtual_qword(ZV_SEG_REG_DS, kPage + off, &v);
      }
      EXPECT_EQ(got, expected);
      for (unsigned k = 0; k < width; k++) EXPECT_EQ(byte_at(off + k), 0xC0 + k);
      EXPECT_EQ(byte_at(off - 1), Bit8u(0x10 + off - 1 - 0xFF8));
      EXPECT_EQ(byte_at(off + width), Bit8u(0x80 + off + width - 0x1000));
    }
  }
}

// A TLB entry keeps its translation until a flush, also when the access it allows cannot use a host
// view; a write the entry does not allow yet walks the tables again and sees the change.
TEST_F(PagingTest, EntriesKeepTheirTranslationUntilAFlush) {
  ScopedVga scoped;
  const struct {
    const char *what;
    Bit32u old_frame;
    Bit8u old_value;  // what a read of offset 0x10 finds in the old frame
  } cases[] = {{"RAM", 0x140000, 0x11}, {"VGA window", 0xB8000, 0x10}};
  const Bit32u new_frame = 0x180000;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    zv_mem.vector[0x140010] = 0x11;
    zv_mem.vector[new_frame + 0x10] = 0x22;
    set_pte(kPage, c.old_frame | 0x67);
    C::TLB_flush(1);
    Bit8u b;
    C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
    EXPECT_EQ(b, c.old_value);
    set_pte(kPage, new_frame | 0x67);
    C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
    EXPECT_EQ(b, c.old_value) << "stale until flushed";
    Bit8u v = 0x33;
    C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x11, &v);
    EXPECT_EQ(zv_mem.vector[new_frame + 0x11], 0x33);
    C::CR3_change(C::cr3);
    C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
    EXPECT_EQ(b, 0x22);
  }
}

// The same for a write miss whose page's walk record matches the tables again: the entry there, stale
// and without a host view, serves the write, and the record is not used in its place.
TEST_F(PagingTest, StaleEntryServesAWriteBeforeTheWalkRecord) {
  ScopedVga scoped;
  constexpr Bit32u kRam = 0x140000, kWindow = 0xB8000;
  zv_mem.vector[kRam + 0x10] = 0x11;
  poke32(kPageDir, kPageTable | 0x27);
  set_pte(kPage, kRam | 0x67);
  C::TLB_flush(1);
  Bit8u v = 0x11;
  C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &v);  // records the page's RAM mapping
  // The window with its accessed bit clear: the whole walk fills the entry and makes no record.
  set_pte(kPage, kWindow | 0x07);
  C::tlb[(kPage >> 12) & 0x3FF].invalidate();
  C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &v);
  ASSERT_EQ(pte(kPage), kWindow | 0x67);
  set_pte(kPage, kRam | 0x67);  // as recorded, without an invalidation
  scoped.vga.writes.clear();
  v = 0x5A;
  C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &v);
  EXPECT_EQ(scoped.vga.writes, (std::vector<std::pair<Bit32u, Bit8u>>{{kWindow + 0x10, 0x5A}}));
  EXPECT_EQ(zv_mem.vector[kRam + 0x10], 0x11);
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

TEST_F(PagingTest, InstructionAfterACr3WriteIsFetchedThroughTheNewMapping) {
  // A second directory maps the code page 50000h to the frame 60000h, whose bytes behind the MOV CR3
  // differ: the instruction after the switch comes from the new mapping, not the old window.
  constexpr Bit32u kDir2 = 0x30000, kTable2 = 0x31000;
  poke32(kDir2, kTable2 | 7);
  for (Bit32u k = 0; k < 1024; k++) poke32(kTable2 + k * 4, (k << 12) | 7);
  poke32(kTable2 + 0x50 * 4, 0x60000 | 7);
  poke(0x50000, {0x0F, 0x22, 0xD8, 0xB3, 0x01, 0xEB, 0xFE});  // mov cr3,eax ; mov bl,1 ; jmp $
  poke(0x60003, {0xB3, 0x02, 0xEB, 0xFE});                    //              mov bl,2 ; jmp $
  C::eip = 0x50000;
  reg(ZV_32BIT_REG_EAX) = kDir2;
  run(2);
  EXPECT_EQ(C::cr3, kDir2);
  EXPECT_EQ(zv_cpu_c::gen_reg[3].byte.rl, 0x02);
  EXPECT_EQ(C::eip, 0x50005u);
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
  C::note_cpl();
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
  // The entry still leads to the page's host view, which holds the new byte.
  EXPECT_EQ(*reinterpret_cast<const Bit8u *>(C::tlb[(kPage >> 12) & 0x3FF].host_base + kPage + 1), 0x02);
  C::eip = kPage;
  run(1);
  EXPECT_EQ(C::gen_reg[0].byte.rl, 0x02);
}

// The same after the entry is gone: the write refills it from the record of the page's last walk,
// and still goes through the decoded-code check.
TEST_F(PagingTest, RefilledWritesDropDecodedCode) {
  auto invlpg = [] {
    zvInstruction_c i;
    const Bit8u invlpg_eax[] = {0x0F, 0x01, 0x38};
    ASSERT_EQ(C::fetchDecode(invlpg_eax, &i, 3), 1u);
    reg(ZV_32BIT_REG_EAX) = kPage;
    i.resolve();
    C::INVLPG(&i);
  };
  // The first walk sets the dirty bit, the second one records the page.
  Bit8u b = 0x90;
  C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x800, &b);
  invlpg();
  C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x800, &b);
  poke(kPage, {0xB0, 0x01});
  C::eip = kPage;
  run(1);
  EXPECT_EQ(C::gen_reg[0].byte.rl, 0x01);
  invlpg();
  b = 0x02;
  C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 1, &b);
  C::eip = kPage;
  run(1);
  EXPECT_EQ(C::gen_reg[0].byte.rl, 0x02);
}

// A miss that the page's walk record serves still keeps to the privilege rules: the record made by a
// supervisor read lets no user access, nor a write the page refuses, through without the walk's fault.
TEST_F(PagingTest, RefilledEntriesKeepThePrivilegeRules) {
  enum Kind { kRead, kWrite, kReadModifyWrite };
  constexpr Bit32u kNoFault = 0xFFFFFFFF;
  const struct {
    const char *what;
    Bit32u pte_flags;  // accessed and dirty already, so that a supervisor read records the page
    unsigned wp, user;
    Kind kind;
    Bit32u error_code;
  } cases[] = {
      {"user read of a supervisor page", 0x63, 0, 1, kRead, 0x5},
      {"user write to a supervisor page", 0x63, 0, 1, kWrite, 0x7},
      {"user read-modify-write of a supervisor page", 0x63, 0, 1, kReadModifyWrite, 0x7},
      {"supervisor write to a supervisor page", 0x63, 1, 0, kWrite, kNoFault},
      {"user read of a read-only user page", 0x65, 1, 1, kRead, kNoFault},
      {"user write to a read-only user page", 0x65, 0, 1, kWrite, 0x7},
      {"WP=0: supervisor write to a read-only user page", 0x65, 0, 0, kWrite, kNoFault},
      {"WP=1: supervisor read-modify-write of a read-only user page", 0x65, 1, 0, kReadModifyWrite, 0x3},
      {"user read-modify-write of a writable user page", 0x67, 1, 1, kReadModifyWrite, kNoFault},
  };
  zvInstruction_c invlpg;
  const Bit8u invlpg_eax[] = {0x0F, 0x01, 0x38};
  ASSERT_EQ(C::fetchDecode(invlpg_eax, &invlpg, 3), 1u);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    C::sregs[ZV_SEG_REG_CS].selector.rpl = 0;
    C::note_cpl();
    C::SetCR0((C::cr0.val32 & ~0x10000u) | (c.wp << 16));
    set_pte(kPage, kPage | c.pte_flags);
    C::TLB_flush(1);
    Bit32u v;
    C::read_virtual_dword(ZV_SEG_REG_DS, kPage + 0x20, &v);
    reg(ZV_32BIT_REG_EAX) = kPage;
    invlpg.resolve();
    C::INVLPG(&invlpg);
    C::sregs[ZV_SEG_REG_CS].selector.rpl = Bit8u(c.user ? 3 : 0);
    C::note_cpl();
    poke32(kPage + 0x20, 0x1234);
    v = 0x5678;
    auto access = [&] {
      if (c.kind == kRead) {
        C::read_virtual_dword(ZV_SEG_REG_DS, kPage + 0x20, &v);
      } else if (c.kind == kWrite) {
        C::write_virtual_dword(ZV_SEG_REG_DS, kPage + 0x20, &v);
      } else {
        C::read_RMW_virtual_dword(ZV_SEG_REG_DS, kPage + 0x20, &v);
        C::write_RMW_virtual_dword(v + 1);
      }
    };
    if (c.error_code != kNoFault) {
      EXPECT_EQ(page_fault(access), c.error_code);
      EXPECT_EQ(C::cr2, kPage + 0x20);
      EXPECT_EQ(peek32(kPage + 0x20), 0x1234u);
      continue;
    }
    access();
    EXPECT_EQ(peek32(kPage + 0x20), c.kind == kRead ? 0x1234u : c.kind == kWrite ? 0x5678u : 0x1235u);
  }
}

// Once a TLB entry is gone (INVLPG, or a flush), the next access sees the tables as they are now and
// never what an earlier walk of the same page found: a rewritten or cleared entry, accessed and dirty
// bits cleared by the guest, another directory, CR0.WP set.
TEST_F(PagingTest, AccessAfterAnInvalidationSeesTheTablesAsTheyAreNow) {
  constexpr Bit32u kOld = 0x140000, kNew = 0x180000, kDir2 = 0x30000, kTable2 = 0x31000;
  constexpr Bit32u kNoFault = 0xFFFFFFFF;
  auto invlpg = [](Bit32u laddr) {
    zvInstruction_c i;
    const Bit8u invlpg_eax[] = {0x0F, 0x01, 0x38};
    ASSERT_EQ(C::fetchDecode(invlpg_eax, &i, 3), 1u);
    reg(ZV_32BIT_REG_EAX) = laddr;
    i.resolve();
    C::INVLPG(&i);
  };
  const struct {
    const char *what;
    Bit32u first_flags;  // the entry's flags for the two walks before the change
    void (*change)(void (*invlpg)(Bit32u));
    bool write;
    Bit32u frame;       // the frame the access must reach
    Bit32u pte_after;   // the page table entry after the access (kNoFault: not checked)
    Bit32u error_code;  // kNoFault: no fault expected
  } cases[] = {
      {"entry rewritten", 0x67, [](auto inv) { set_pte(kPage, kNew | 0x67); inv(kPage); }, false, kNew, kNoFault,
       kNoFault},
      {"accessed bit cleared", 0x67, [](auto inv) { set_pte(kPage, kOld | 0x47); inv(kPage); }, false, kOld,
       kOld | 0x67, kNoFault},
      {"dirty bit cleared", 0x67, [](auto inv) { set_pte(kPage, kOld | 0x27); inv(kPage); }, true, kOld,
       kOld | 0x67, kNoFault},
      {"dirty bit cleared after a read refilled the entry", 0x67,
       [](auto inv) {
         inv(kPage);
         Bit8u r;
         C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &r);
         set_pte(kPage, kOld | 0x27);
       },
       true, kOld, kOld | 0x67, kNoFault},
      {"entry cleared", 0x67, [](auto inv) { set_pte(kPage, 0); inv(kPage); }, false, 0, kNoFault, 0x0},
      {"another directory", 0x67,
       [](auto) {
         poke32(kDir2, kTable2 | 0x27);
         poke32(kTable2 + ((kPage >> 12) & 0x3FF) * 4, kNew | 0x67);
         C::CR3_change(kDir2);
       },
       false, kNew, kNoFault, kNoFault},
      {"CR0.WP set", 0x65, [](auto) { C::SetCR0(C::cr0.val32 | 0x10000); }, true, 0, kNoFault, 0x3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    C::SetCR0(C::cr0.val32 & ~0x10000u);
    C::CR3_change(kPageDir);
    zv_mem.vector[kOld + 0x10] = 0x11;
    zv_mem.vector[kNew + 0x10] = 0x22;
    set_pte(kPage, kOld | c.first_flags);
    // Two walks of the page, the second one after INVLPG, a read and a supervisor write each.
    for (int k = 0; k < 2; k++) {
      invlpg(kPage);
      Bit8u b;
      C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
      ASSERT_EQ(b, 0x11);
      C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
    }
    c.change(invlpg);
    Bit8u b = 0x5A;
    auto access = [&] {
      if (c.write)
        C::write_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
      else
        C::read_virtual_byte(ZV_SEG_REG_DS, kPage + 0x10, &b);
    };
    if (c.error_code != kNoFault) {
      EXPECT_EQ(page_fault(access), c.error_code);
      EXPECT_EQ(C::cr2, kPage + 0x10);
      continue;
    }
    access();
    if (c.write)
      EXPECT_EQ(zv_mem.vector[c.frame + 0x10], 0x5A);
    else
      EXPECT_EQ(b, zv_mem.vector[c.frame + 0x10]);
    if (c.pte_after != kNoFault) {
      EXPECT_EQ(pte(kPage), c.pte_after);
    }
  }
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
  C::pagingCR0Changed(0x60000010, 0x60000011);  // PE with paging off changes no translation
  EXPECT_EQ(C::tlb[5].lin_page, 0x5000u);
  zv_pc_system.set_enable_a20(0);
  EXPECT_EQ(C::tlb[5].lin_page, Bit32u(ZV_TLB_EMPTY));
}

}  // namespace
