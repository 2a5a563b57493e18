// Descriptors and segment loads: the decoded forms, the protected-mode load rules with their error
// codes and accessed-bit write-back, and the real-mode and virtual-8086 loads.
#include "tests/cpu/cpu_fixture.h"

namespace {

typedef zv_cpu_c C;

TEST(Descriptors, ParsedForms) {
  zv_descriptor_t d;
  C::parse_descriptor(0x0000FFFF, 0x00CF9600, &d);  // expand-down data, G=1, limit 0xFFFFF
  EXPECT_EQ(d.valid, 1u);
  EXPECT_EQ(d.u.segment.limit_scaled, 0xFFFFF000u);
  C::parse_descriptor(0x0000FFFF, 0x00CF9200, &d);  // expand-up
  EXPECT_EQ(d.u.segment.limit_scaled, 0xFFFFFFFFu);
  C::parse_descriptor(0x5678FFFF, 0xAB008134, &d);  // 286 TSS: base bits 31-24 ignored
  EXPECT_EQ(d.u.tss286.base, 0x345678u);
  C::parse_descriptor(0x56780010, 0xAB8F8234, &d);  // LDT: limit bits 19-16 and G ignored
  EXPECT_EQ(d.u.ldt.base, 0xAB345678u);
  EXPECT_EQ(d.u.ldt.limit, 0x10);
  C::parse_descriptor(0x00081234, 0x5678EE00, &d);  // 386 interrupt gate
  EXPECT_EQ(d.u.gate386.dest_selector, 0x08);
  EXPECT_EQ(d.u.gate386.dest_offset, 0x56781234u);
  EXPECT_EQ(d.dpl, 3);
  for (Bit32u type : {0u, 8u, 10u, 13u}) {
    C::parse_descriptor(0, 0x8000 | (type << 8), &d);
    EXPECT_EQ(d.valid, 0u) << type;
  }
}

class SegmentTest : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    enter_flat_protected_mode();
  }
  // Loads a segment register that must fault; returns the error code the handler received.
  Bit32u load_fault(unsigned seg, Bit16u selector, int vector) {
    EXPECT_THROW(C::load_seg_reg(&C::sregs[seg], selector), zv_guest_fault);
    EXPECT_EQ(entered_vector(), vector);
    Bit32u code = stack_dword(0);
    enter_flat_protected_mode();
    return code;
  }
};

TEST_F(SegmentTest, NullSelectors) {
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x0003);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_DS].selector.value, 0);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_DS].cache.valid, 0u);
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  EXPECT_EQ(load_fault(ZV_SEG_REG_SS, 0x0003, ZV_GP_EXCEPTION), 0u);
}

TEST_F(SegmentTest, LoadRefusalsAndTheirErrorCodes) {
  set_descriptor(kGdt, 3, 0x0000FFFF, 0x00CF9A00);  // non-conforming code DPL 0
  set_descriptor(kGdt, 4, 0x0000FFFF, 0x00CF9E00);  // conforming readable code DPL 0
  set_descriptor(kGdt, 5, 0x0000FFFF, 0x00CF1200);  // data, not present
  set_descriptor(kGdt, 6, 0x0000FFFF, 0x00CF9800);  // execute-only code
  set_descriptor(kGdt, 7, 0x0000FFFF, 0x00CF9000);  // read-only data
  EXPECT_EQ(load_fault(ZV_SEG_REG_DS, 0x80, ZV_GP_EXCEPTION), 0x80u);  // beyond the GDT limit
  EXPECT_EQ(load_fault(ZV_SEG_REG_DS, 0x28, ZV_NP_EXCEPTION), 0x28u);
  EXPECT_EQ(load_fault(ZV_SEG_REG_DS, 0x2B, ZV_GP_EXCEPTION), 0x28u);  // RPL above DPL before presence
  EXPECT_EQ(load_fault(ZV_SEG_REG_DS, 0x30, ZV_GP_EXCEPTION), 0x30u);
  EXPECT_EQ(load_fault(ZV_SEG_REG_SS, 0x38, ZV_GP_EXCEPTION), 0x38u);  // SS must be writable
  EXPECT_EQ(load_fault(ZV_SEG_REG_SS, 0x13, ZV_GP_EXCEPTION), 0x10u);  // RPL != CPL
  // At CPL 3 a conforming readable code segment of DPL 0 loads, a non-conforming one does not.
  C::sregs[ZV_SEG_REG_CS].selector.rpl = 3;
  C::note_cpl();
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x23);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_DS].selector.value, 0x23);
  C::sregs[ZV_SEG_REG_CS].selector.rpl = 3;
  C::note_cpl();
  EXPECT_EQ(load_fault(ZV_SEG_REG_DS, 0x1B, ZV_GP_EXCEPTION), 0x18u);
}

TEST_F(SegmentTest, AccessedBitIsWrittenBack) {
  set_descriptor(kGdt, 3, 0x0000FFFF, 0x00CF9200);  // data, accessed bit clear
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_ES], 0x18);
  EXPECT_EQ(peek32(kGdt + 3 * 8 + 4), 0x00CF9300u);
  EXPECT_TRUE(C::sregs[ZV_SEG_REG_ES].cache.valid & 1);
  // SS writes its descriptor back every time: seen through the dirty bit of the GDT's page.
  enable_identity_paging();
  set_pte(kGdt, (kGdt & ~0xFFFu) | 0x27);  // accessed, not dirty
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_SS], 0x10);
  EXPECT_TRUE(pte(kGdt) & 0x40);
}

// A load that repeats an earlier load of the same selector gives what a load from scratch gives after
// any change in between: the fault, or the descriptor now in the table with its accessed bit set.
TEST_F(SegmentTest, RepeatedLoadsSeeEveryChangeSinceTheLastOne) {
  constexpr unsigned DS = ZV_SEG_REG_DS, SS = ZV_SEG_REG_SS;
  constexpr int GP = ZV_GP_EXCEPTION, NP = ZV_NP_EXCEPTION, OK = -1;
  struct Case {
    const char *what;
    Bit32u high;       // descriptor 3 (selector 0x18), base 0x1000
    unsigned first;    // the register loaded with 0x18 first
    unsigned then;     // the register loaded again, with `selector`
    Bit16u selector;
    void (*change)();  // between the two
    int vector;        // the fault, or OK
    Bit32u base;       // the base loaded when OK
  };
  static const Case cases[] = {
      {"nothing changed", 0x00CF9300, DS, DS, 0x18, [] {}, OK, 0x1000},
      {"not present now", 0x00CF9300, DS, DS, 0x18, [] { poke32(kGdt + 0x1C, 0x00CF1300); }, NP, 0},
      {"accessed bit cleared", 0x00CF9300, DS, DS, 0x18, [] { poke32(kGdt + 0x1C, 0x00CF9200); }, OK, 0x1000},
      {"new base in place", 0x00CF9300, DS, DS, 0x18, [] { poke32(kGdt + 0x18, 0x2000FFFF); }, OK, 0x2000},
      {"table limit lowered", 0x00CF9300, DS, DS, 0x18, [] { C::gdtr.limit = 0x1E; }, GP, 0},
      {"table moved",
       0x00CF9300,
       DS,
       DS,
       0x18,
       [] {
         for (Bit32u k = 0; k < 16 * 8; k += 4) poke32(0x3000 + k, peek32(kGdt + k));
         poke32(0x3018, 0x3000FFFF);
         C::gdtr.base = 0x3000;
       },
       OK,
       0x3000},
      {"CPL 3 now", 0x00CF9300, DS, DS, 0x18, [] {
         C::sregs[ZV_SEG_REG_CS].selector.rpl = 3;
         C::note_cpl();
       }, GP, 0},
      {"read-only data into SS", 0x00CF9100, DS, SS, 0x18, [] {}, GP, 0},
      {"same index in the LDT", 0x00CF9300, DS, DS, 0x1C, [] { C::ldtr.cache.valid = 0; }, GP, 0},
      {"null selector", 0x00CF9300, DS, DS, 0x0000, [] {}, OK, 0},
  };
  ScopedLogAction quiet(ZV_LOG_ERROR, ZV_ACT_IGNORE);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    enter_flat_protected_mode();
    set_descriptor(kGdt, 3, 0x1000FFFF, c.high);
    for (int k = 0; k < 2; k++) C::load_seg_reg(&C::sregs[c.first], 0x18);
    c.change();
    if (c.vector != OK) {
      EXPECT_EQ(load_fault(c.then, c.selector, c.vector), c.selector & 0xFFFCu);
      continue;
    }
    C::load_seg_reg(&C::sregs[c.then], c.selector);
    const zv_segment_reg_t &seg = C::sregs[c.then];
    EXPECT_EQ(seg.selector.value, c.selector);
    if (c.selector < 4) {
      EXPECT_EQ(seg.cache.valid, 0u);
      continue;
    }
    EXPECT_TRUE(seg.cache.valid & 1);
    EXPECT_EQ(seg.cache.u.segment.base, c.base);
    EXPECT_TRUE(peek32(C::gdtr.base + (c.selector & 0xFFF8u) + 4) & 0x100);
  }
}

// The same with paging: a repeated load follows the GDT's page to another frame, and an SS load on a
// page that is not dirty yet (though read through the TLB) sets its dirty bit, as every SS load
// writes its descriptor back.
TEST_F(SegmentTest, RepeatedLoadsFollowTheMappingOfTheTable) {
  const Bit32u page = kGdt & ~0xFFFu, frame = 0x30000;
  set_descriptor(kGdt, 3, 0x1000FFFF, 0x00CF9300);
  enable_identity_paging();
  for (int k = 0; k < 2; k++) C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x18);
  for (Bit32u k = 0; k < 0x1000; k += 4) poke32(frame + k, peek32(page + k));
  poke32(frame + (kGdt - page) + 0x18, 0x5000FFFF);
  set_pte(kGdt, frame | 0x67);
  C::TLB_flush(1);
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x18);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_DS].cache.u.segment.base, 0x5000u);

  set_pte(kGdt, frame | 0x27);  // accessed, not dirty
  C::TLB_flush(1);
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x18);  // reads the page through the TLB
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_SS], 0x10);
  EXPECT_TRUE(pte(kGdt) & 0x40);
}

// A table in the ROM area, whose accessed bits stay clear (the write back is dropped): repeated loads
// with paging off find the same, but once paging is on that write sets the dirty bit of the table's
// page and may not be skipped.
TEST_F(SegmentTest, RepeatedLoadsFromATableInTheRomArea) {
  const Bit32u rom_gdt = 0xF0000;
  for (Bit32u k = 0; k < 16 * 8; k += 4) poke32(rom_gdt + k, peek32(kGdt + k));
  set_descriptor(rom_gdt, 3, 0x1000FFFF, 0x00CF9200);  // accessed bit clear
  C::gdtr.base = rom_gdt;
  for (int k = 0; k < 2; k++) {
    C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x18);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_DS].cache.u.segment.base, 0x1000u);
    EXPECT_EQ(peek32(rom_gdt + 0x1C), 0x00CF9200u);
  }
  enable_identity_paging();
  set_pte(rom_gdt, rom_gdt | 0x27);  // accessed, not dirty
  C::TLB_flush(1);
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x10);  // reads the page through the TLB, writes nothing
  EXPECT_FALSE(pte(rom_gdt) & 0x40);
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x18);
  EXPECT_TRUE(pte(rom_gdt) & 0x40);
}

// A far jump that repeats an earlier jump to the same code segment gives what a jump from scratch
// gives after any change in between: the fault with its error code, or the descriptor now in the table.
TEST_F(SegmentTest, RepeatedFarJumpsSeeEveryChangeSinceTheLastOne) {
  constexpr int GP = ZV_GP_EXCEPTION, NP = ZV_NP_EXCEPTION, OK = -1;
  struct Case {
    const char *what;
    void (*change)();
    int vector;        // the fault, or OK
    Bit32u code;       // its error code
    Bit32u base;       // the base loaded when OK
  };
  static const Case cases[] = {
      {"nothing changed", [] {}, OK, 0, 0x1000},
      {"not present now", [] { poke32(kGdt + 0x1C, 0x00CF1A00); }, NP, 0x18, 0},
      {"limit below the offset now", [] { poke32(kGdt + 0x18, 0x10000080); poke32(kGdt + 0x1C, 0x00409A00); },
       GP, 0, 0},
      {"data now", [] { poke32(kGdt + 0x1C, 0x00CF9200); }, GP, 0x18, 0},
      {"new base in place", [] { poke32(kGdt + 0x18, 0x2000FFFF); }, OK, 0, 0x2000},
      {"table limit lowered", [] { C::gdtr.limit = 0x1E; }, GP, 0x18, 0},
      {"table moved",
       [] {
         for (Bit32u k = 0; k < 16 * 8; k += 4) poke32(0x3000 + k, peek32(kGdt + k));
         poke32(0x3018, 0x3000FFFF);
         C::gdtr.base = 0x3000;
       },
       OK, 0, 0x3000},
      {"CPL 3 now", [] {
         C::sregs[ZV_SEG_REG_CS].selector.rpl = 3;
         C::note_cpl();
       }, GP, 0x18, 0},
  };
  ScopedLogAction quiet(ZV_LOG_ERROR, ZV_ACT_IGNORE), quiet_info(ZV_LOG_INFO, ZV_ACT_IGNORE);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    enter_flat_protected_mode();
    set_descriptor(kGdt, 3, 0x1000FFFF, 0x00CF9A00);
    for (int k = 0; k < 2; k++) C::jump_protected(nullptr, 0x18, 0x100);
    c.change();
    if (c.vector != OK) {
      EXPECT_THROW(C::jump_protected(nullptr, 0x18, 0x100), zv_guest_fault);
      EXPECT_EQ(entered_vector(), c.vector);
      EXPECT_EQ(stack_dword(0), c.code);
      continue;
    }
    C::jump_protected(nullptr, 0x18, 0x100);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x18);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].cache.u.segment.base, c.base);
    EXPECT_EQ(C::eip, 0x100u);
  }
}

// A far jump to a code segment with the same base keeps the fetch window only where the new segment
// still covers the window's page, and then fetches with the new code size: a limit inside the page
// faults on the first instruction past it, and code run before as 32-bit code decodes as 16-bit
// code behind a jump to a 16-bit segment, also when that code's trace is replayed.
TEST_F(SegmentTest, FarJumpsWithTheSameBaseFetchByTheNewSegment) {
  set_descriptor(kGdt, 3, 0x00004009, 0x00409A00);  // 32-bit code, base 0, limit 0x4009
  set_descriptor(kGdt, 4, 0x0000FFFF, 0x00009A00);  // 16-bit code, base 0, limit 0xFFFF
  poke(0x4000, {0xEA, 0x07, 0x40, 0x00, 0x00, 0x18, 0x00});  // jmp 0x18:0x4007
  poke(0x4007, {0x90, 0x90, 0x90, 0x90});                    // nop x4, the last past the limit
  ScopedLogAction quiet(ZV_LOG_ERROR, ZV_ACT_IGNORE);
  run(4);
  EXPECT_EQ(C::eip, 0x400Au);
  run(1);  // the #GP(0) and the first instruction of its handler
  EXPECT_EQ(C::eip, kHandlers + ZV_GP_EXCEPTION * 16 + 1);
  EXPECT_EQ(stack_dword(0), 0u);
  EXPECT_EQ(stack_dword(1), 0x400Au);  // the return address: the nop past the limit
  EXPECT_EQ(stack_dword(2), 0x18u);

  poke(0x4010, {0xB8, 0x34, 0x12, 0x56, 0x78});              // mov eax,0x78563412 | mov ax,0x1234
  poke(0x4015, {0xEA, 0x10, 0x40, 0x00, 0x00, 0x20, 0x00});  // jmp 0x20:0x4010
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    enter_flat_protected_mode();
    C::eip = C::prev_eip = 0x4010;
    reg(ZV_32BIT_REG_EAX) = 0;
    run(3);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x20);
    EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 0x78561234u);
    EXPECT_EQ(C::eip, 0x4013u);
  }
}

TEST_F(SegmentTest, DescriptorFetchesBeyondTheTableLimit) {
  zv_selector_t sel;
  Bit32u low, high;
  C::parse_selector(0x78, &sel);
  EXPECT_EQ(C::fetch_raw_descriptor2(&sel, &low, &high), 1u);
  C::parse_selector(0x80, &sel);
  EXPECT_EQ(C::fetch_raw_descriptor2(&sel, &low, &high), 0u);
  LogCapture log;
  EXPECT_THROW(C::fetch_raw_descriptor(&sel, &low, &high, ZV_TS_EXCEPTION), zv_guest_fault);
  EXPECT_EQ(entered_vector(), ZV_TS_EXCEPTION);
  EXPECT_EQ(stack_dword(0), 0x80u);
  EXPECT_TRUE(log.contains("fetch_raw_descriptor: GDT: index > limit"));
}

TEST_F(CpuTest, RealModeLoadsKeepDataLimitsAndResetCs) {
  C::sregs[ZV_SEG_REG_DS].cache.u.segment.limit_scaled = 0xFFFFFFFF;
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x1234);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_DS].cache.u.segment.base, 0x12340u);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_DS].cache.u.segment.limit_scaled, 0xFFFFFFFFu);
  C::sregs[ZV_SEG_REG_CS].cache.u.segment.d_b = 1;
  C::sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled = 0xFFFFFFFF;
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_CS], 0x2000);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled, 0xFFFFu);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].cache.u.segment.d_b, 0u);
  EXPECT_EQ(C::fetch_window_size, 0u);
}

TEST_F(CpuTest, Virtual8086Loads) {
  C::v8086_mode = 1;
  C::real_mode = 0;
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_ES], 0xB800);
  const zv_segment_reg_t &es = C::sregs[ZV_SEG_REG_ES];
  EXPECT_EQ(es.cache.u.segment.base, 0xB8000u);
  EXPECT_EQ(es.cache.u.segment.limit_scaled, 0xFFFFu);
  EXPECT_EQ(es.cache.dpl, 3);
  EXPECT_EQ(es.selector.rpl, 3);
}

// Segment checks of guest memory access.
class AccessTest : public SegmentTest {
 protected:
  Bit32u fault_of(void (*access)()) {
    EXPECT_THROW(access(), zv_guest_fault);
    int v = entered_vector();
    enter_flat_protected_mode();
    return Bit32u(v);
  }
  // Back to real mode without touching the segment registers, as a mode switch's MOV CR0 leaves them.
  static void leave_protected_mode() {
    C::cr0.pe = 0;
    C::cr0.val32 &= ~1u;
    C::protected_mode = 0;
    C::real_mode = 1;
  }
};

TEST_F(CpuTest, RealModeLimitChecks) {
  Bit16u w = 0x1234;
  Bit32u d;
  EXPECT_THROW(C::write_virtual_word(ZV_SEG_REG_DS, 0xFFFF, &w), zv_guest_fault);
  C::write_virtual_word(ZV_SEG_REG_DS, 0xFFFE, &w);
  C::read_virtual_dword(ZV_SEG_REG_DS, 0xFFFC, &d);
  EXPECT_THROW(C::read_virtual_dword(ZV_SEG_REG_DS, 0xFFFD, &d), zv_guest_fault);
}

TEST_F(AccessTest, SegmentTypesAndLimits) {
  // #SS for SS, #GP for the others, at the segment limit.
  C::sregs[ZV_SEG_REG_SS].cache.u.segment.limit_scaled = 0xFFFF;
  C::sregs[ZV_SEG_REG_SS].cache.valid = 1;
  EXPECT_EQ(fault_of([] {
              Bit16u w = 0;
              C::write_virtual_word(ZV_SEG_REG_SS, 0xFFFF, &w);
            }),
            Bit32u(ZV_SS_EXCEPTION));
  // Expand-down, limit 0, 16-bit: offset 0 fails, 1 works, 0x10000 fails.
  auto expand_down = [] {
    zv_descriptor_t &d = C::sregs[ZV_SEG_REG_ES].cache;
    C::parse_descriptor(0x00000000, 0x00009600, &d);
    d.valid = 1;
  };
  expand_down();
  Bit8u b;
  C::read_virtual_byte(ZV_SEG_REG_ES, 1, &b);
  EXPECT_EQ(fault_of([] {
              Bit8u x;
              C::read_virtual_byte(ZV_SEG_REG_ES, 0, &x);
            }),
            Bit32u(ZV_GP_EXCEPTION));
  expand_down();
  EXPECT_EQ(fault_of([] {
              Bit8u x;
              C::read_virtual_byte(ZV_SEG_REG_ES, 0x10000, &x);
            }),
            Bit32u(ZV_GP_EXCEPTION));
  // Read-only data refuses writes, and read-modify-write faults at the read.
  LogCapture log;
  set_descriptor(kGdt, 7, 0x0000FFFF, 0x00CF9100);
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_FS], 0x38);
  EXPECT_EQ(fault_of([] {
              Bit32u x;
              C::read_RMW_virtual_dword(ZV_SEG_REG_FS, 0x100, &x);
            }),
            Bit32u(ZV_GP_EXCEPTION));
  EXPECT_TRUE(log.contains("write_virtual_checks(): no write access to seg"));
  // Execute-only code refuses reads.
  set_descriptor(kGdt, 6, 0x0000FFFF, 0x00CF9900);
  C::sregs[ZV_SEG_REG_GS].cache.valid = 0;
  C::parse_descriptor(0x0000FFFF, 0x00CF9900, &C::sregs[ZV_SEG_REG_GS].cache);
  EXPECT_EQ(fault_of([] {
              Bit8u x;
              C::read_virtual_byte(ZV_SEG_REG_GS, 0, &x);
            }),
            Bit32u(ZV_GP_EXCEPTION));
  // A null DS faults on its first use, with five error lines for a write.
  log.clear();
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0);
  EXPECT_EQ(fault_of([] {
              Bit8u x = 0;
              C::write_virtual_byte(ZV_SEG_REG_DS, 0, &x);
            }),
            Bit32u(ZV_GP_EXCEPTION));
  EXPECT_TRUE(log.contains("write_virtual_checks: valid bit = 0"));
  // Aligned 16-byte accesses.
  EXPECT_EQ(fault_of([] {
              Bit8u x[16];
              C::read_virtual_dqword_aligned(ZV_SEG_REG_DS, 8, x);
            }),
            Bit32u(ZV_GP_EXCEPTION));
}

// A data segment's limit holds from the first access after its load in protected mode, and still
// after a reload in real mode (which keeps the limit).
TEST_F(AccessTest, LimitHoldsFromTheFirstAccessAfterALoad) {
  set_descriptor(kGdt, 7, 0x00000FFF, 0x00409200);  // read/write data, limit 0xFFF, byte granular
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_FS], 0x38);
  Bit32u v = 0;
  C::write_virtual_dword(ZV_SEG_REG_FS, 0xFFC, &v);
  EXPECT_EQ(fault_of([] {
              Bit32u x = 0;
              C::write_virtual_dword(ZV_SEG_REG_FS, 0xFFD, &x);
            }),
            Bit32u(ZV_GP_EXCEPTION));
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_FS], 0x38);
  leave_protected_mode();
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_FS], 0x0100);
  C::read_virtual_dword(ZV_SEG_REG_FS, 0xFFC, &v);
  EXPECT_THROW(C::read_virtual_dword(ZV_SEG_REG_FS, 0xFFD, &v), zv_guest_fault);
}

// A flat data segment reloaded in real mode keeps its limit but takes the new base at once (its
// accesses skipped the base while it was 0).
TEST_F(AccessTest, RealModeReloadOfAFlatSegmentTakesItsBase) {
  poke32(0x1000, 0x11111111);
  poke32(0x2000, 0x22222222);
  Bit32u v = 0;
  C::read_virtual_dword(ZV_SEG_REG_DS, 0x1000, &v);
  C::write_virtual_dword(ZV_SEG_REG_DS, 0x1004, &v);
  ASSERT_TRUE(C::sregs[ZV_SEG_REG_DS].cache.valid & ZV_SEG_FLAT_READ);
  leave_protected_mode();
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_DS], 0x0100);
  C::read_virtual_dword(ZV_SEG_REG_DS, 0x1000, &v);
  EXPECT_EQ(v, 0x22222222u);
  C::write_virtual_dword(ZV_SEG_REG_DS, 0x1004, &v);
  EXPECT_EQ(peek32(0x2004), 0x22222222u);
  EXPECT_EQ(peek32(0x1004), 0x11111111u);
  C::read_virtual_dword(ZV_SEG_REG_DS, 0xFFFFFFFC, &v);  // the limit stays 4 GB - 1
}

TEST_F(AccessTest, ReadModifyWriteAcrossAPage) {
  enable_identity_paging();
  Bit32u v;
  poke32(0x300FFE, 0x11223344);
  C::read_RMW_virtual_dword(ZV_SEG_REG_DS, 0x300FFE, &v);
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(C::rmw_paddr.pages, 2u);
  C::write_RMW_virtual_dword(0xAABBCCDD);
  EXPECT_EQ(peek32(0x300FFE), 0xAABBCCDDu);
  C::read_RMW_virtual_dword(ZV_SEG_REG_DS, 0x300F00, &v);
  C::write_RMW_virtual_dword(v + 1);
  EXPECT_EQ(peek32(0x300F00), 1u);
}

}  // namespace
