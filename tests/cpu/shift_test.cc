// Shifts and rotates: count masks, counts of the operand width and above, the flags each form
// defines, and OF after SHL/SHR with a count other than 1.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

constexpr Bit32u CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, OF = 0x800;
Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }

struct ShiftCase {
  const char *name;
  std::vector<Bit8u> code;  // operand EAX/AX/AL, second operand EBX, count in CL where used
  Bit32u eax, ebx, ecx;
  Bit32u flags_in;
  Bit32u expect_eax;
  Bit32u check_mask, expect_flags;
};

// A fresh machine with the case's operands in EAX, EBX and ECX, and in EDX the flags the code's
// leading push dx; popf loads.
void load_registers(Bit32u eax, Bit32u ebx, Bit32u ecx, Bit32u flags_in) {
  machine_reset();
  reg(0) = eax;
  reg(3) = ebx;
  reg(1) = ecx;
  reg(2) = flags_in | 2;
}

class ShiftTable : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftTable, Result) {
  const ShiftCase &c = GetParam();
  load_registers(c.eax, c.ebx, c.ecx, c.flags_in);
  run_result r = run(concat({0x52, 0x9D}, c.code));  // push dx; popf
  ASSERT_EQ(r.vector, -1) << c.name;
  EXPECT_EQ(reg(0), c.expect_eax) << c.name;
  EXPECT_EQ(flags() & c.check_mask, c.expect_flags) << c.name;
}

constexpr Bit32u ALL = CF | PF | AF | ZF | SF | OF;

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftTable,
    ::testing::Values(
        // A masked count that is a non-zero multiple of the width keeps the value but sets CF.
        ShiftCase{"rol al,8 takes CF from bit 0", {0xC0, 0xC0, 8}, 0x80, 0, 0, CF | OF, 0x80, ALL, OF},
        ShiftCase{"rol ax,16 takes CF from bit 0", {0xC1, 0xC0, 16}, 0x8001, 0, 0, 0, 0x8001, ALL, CF},
        ShiftCase{"ror al,24 takes CF from bit 7", {0xC0, 0xC8, 24}, 0x01, 0, 0, CF, 0x01, ALL, 0},
        ShiftCase{"ror ax,cl=16 takes CF from bit 15", {0xD3, 0xC8}, 0x8000, 0, 16, 0, 0x8000, ALL, CF},
        ShiftCase{"rol eax,32 changes nothing", {0x66, 0xC1, 0xC0, 32}, 0x80000001, 0, 0, CF, 0x80000001, ALL, CF},
        ShiftCase{"rol al,9 is rol 1", {0xC0, 0xC0, 9}, 0x81, 0, 0, 0, 0x03, CF | OF, CF | OF},
        ShiftCase{"ror al,1", {0xD0, 0xC8}, 0x01, 0, 0, 0, 0x80, CF | OF, CF | OF},
        ShiftCase{"rol count 2 keeps of", {0xC0, 0xC0, 2}, 0x40, 0, 0, OF, 0x01, CF | OF, CF | OF},
        ShiftCase{"rcl al,9 changes nothing", {0xC0, 0xD0, 9}, 0x81, 0, 0, CF, 0x81, ALL, CF},
        ShiftCase{"rcl al,10 is rcl 1", {0xC0, 0xD0, 10}, 0x81, 0, 0, CF, 0x03, CF | OF, CF | OF},
        ShiftCase{"rcl ax,17 changes nothing", {0xC1, 0xD0, 17}, 0x1234, 0, 0, CF, 0x1234, CF, CF},
        ShiftCase{"rcl ax,16", {0xC1, 0xD0, 16}, 0x0001, 0, 0, CF, 0x8000, CF, CF},
        ShiftCase{"rcr eax,1 with carry", {0x66, 0xD1, 0xD8}, 0x00000002, 0, 0, CF, 0x80000001, CF | OF, OF},
        ShiftCase{"rcl eax,31", {0x66, 0xC1, 0xD0, 31}, 0x00000003, 0, 0, 0, 0x80000000,
                  CF, CF},
        ShiftCase{"shl al,9 gives 0 and cf 0", {0xC0, 0xE0, 9}, 0xFF, 0, 0, CF, 0x00, CF | ZF, ZF},
        ShiftCase{"shl al,8 takes bit 0", {0xC0, 0xE0, 8}, 0x01, 0, 0, 0, 0x00, CF | ZF, CF | ZF},
        ShiftCase{"shr al,1 of 0x81", {0xD0, 0xE8}, 0x81, 0, 0, 0, 0x40, CF | OF, CF | OF},
        ShiftCase{"shl cl masks with 0x1f", {0x66, 0xD3, 0xE0}, 1, 0, 33, 0, 2, CF, 0},
        ShiftCase{"shl eax,2 keeps of", {0x66, 0xC1, 0xE0, 2}, 0x40000001, 0, 0, OF, 0x00000004, CF | OF, CF | OF},
        // OF pending on the instruction before: INC (kept where it is) or ADD (settled before the record).
        ShiftCase{"shl ax,2 keeps of of inc", {0x43, 0xC1, 0xE0, 2}, 0x4001, 0x7FFF, 0, 0, 0x0004, CF | OF, CF | OF},
        ShiftCase{"shr ax,3 keeps of of add", {0x01, 0xDB, 0xC1, 0xE8, 3}, 0x0008, 0x4000, 0, 0, 0x0001, CF | OF, OF},
        ShiftCase{"shr ax,3 keeps no of of dec", {0x4B, 0xC1, 0xE8, 3}, 0x0004, 0x0001, 0, OF, 0x0000, CF | OF | ZF, CF | ZF},
        ShiftCase{"shr eax,31", {0x66, 0xC1, 0xE8, 31}, 0x80000000, 0, 0, 0, 1, CF | ZF, 0},
        ShiftCase{"sar al,9 negative", {0xC0, 0xF8, 9}, 0x80, 0, 0, 0, 0xFF, CF | ZF | SF, CF | SF},
        ShiftCase{"sar al,9 positive", {0xC0, 0xF8, 9}, 0x7F, 0, 0, CF, 0x00, CF | ZF, ZF},
        ShiftCase{"sar count 1 clears of", {0xD0, 0xF8}, 0x02, 0, 0, OF, 0x01, CF | OF, 0},
        ShiftCase{"sar count 2 keeps of", {0xC0, 0xF8, 2}, 0x04, 0, 0, OF, 0x01, CF | OF, OF},
        ShiftCase{"sar eax,31", {0x66, 0xC1, 0xF8, 31}, 0x80000000, 0, 0, 0, 0xFFFFFFFF, CF | SF, SF},
        ShiftCase{"shld ax,bx,20", {0x0F, 0xA4, 0xD8, 20}, 0x0000, 0x1234, 0, 0, 0x2341, CF, CF},
        ShiftCase{"shrd ax,bx,20", {0x0F, 0xAC, 0xD8, 20}, 0x0000, 0x1234, 0, 0, 0x4123, CF, 0},
        ShiftCase{"shld eax,ebx,4", {0x66, 0x0F, 0xA4, 0xD8, 4}, 0x12345678, 0xABCDEF01, 0, 0, 0x2345678A,
                  CF | ZF | SF, CF},
        ShiftCase{"shld count 1 sign change", {0x0F, 0xA4, 0xD8, 1}, 0x4000, 0, 0, 0, 0x8000, OF | SF, OF | SF},
        ShiftCase{"shrd cl 0 nothing", {0x0F, 0xAD, 0xD8}, 0x1111, 0x2222, 0x20, CF, 0x1111, ALL, CF}),
    [](const ::testing::TestParamInfo<ShiftCase> &p) {
      std::string n = p.param.name;
      for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Every arithmetic flag after a shift by 0, 1, 2 or 31 that follows the usual records (ADD, SUB, CMP,
// INC, a logical operation, another shift), as the whole-EFLAGS reader gives them and as SETcc reads
// them. The instructions before the shift work on EBX with ECX, the shifts on EAX. AF is clear after
// SHL and SHR and kept by SAR; a count other than 1 keeps OF.
struct FlagsCase {
  const char *name;
  std::vector<Bit8u> code;
  Bit32u eax, ebx, ecx;
  Bit32u flags_in;
  Bit32u expect_eax;
  Bit32u expect_flags;  // CF, PF, AF, ZF, SF and OF
};

class ShiftFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(ShiftFlags, AfterRecords) {
  const FlagsCase &c = GetParam();
  load_registers(c.eax, c.ebx, c.ecx, c.flags_in);
  // seto dl; setc dh; sets cl; setz ch; setp bh
  const std::vector<Bit8u> setcc = {0x0F, 0x90, 0xC2, 0x0F, 0x92, 0xC6, 0x0F, 0x98, 0xC1,
                                    0x0F, 0x94, 0xC5, 0x0F, 0x9A, 0xC7};
  run_result r = run(concat(concat({0x52, 0x9D}, c.code), setcc));  // push dx; popf; ...
  ASSERT_EQ(r.vector, -1) << c.name;
  EXPECT_EQ(reg(0), c.expect_eax) << c.name;
  EXPECT_EQ(flags() & ALL, c.expect_flags) << c.name;
  const struct {
    Bit32u got, flag;
  } conds[] = {{reg(2) & 0xFF, OF}, {(reg(2) >> 8) & 0xFF, CF}, {reg(1) & 0xFF, SF},
               {(reg(1) >> 8) & 0xFF, ZF}, {(reg(3) >> 8) & 0xFF, PF}};
  for (const auto &k : conds) EXPECT_EQ(k.got, (c.expect_flags & k.flag) ? 1u : 0u) << c.name << " flag " << k.flag;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftFlags,
    ::testing::Values(
        FlagsCase{"add overflow, shr eax,2 keeps of", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x02},
                  0xA, 0x7FFFFFFF, 0x1, 0, 0x2, CF | OF},
        FlagsCase{"add overflow, shr eax,1 (D1) sets of from the sign", {0x66, 0x01, 0xCB, 0x66, 0xD1, 0xE8},
                  0x80000006, 0x7FFFFFFF, 0x1, 0, 0x40000003, PF | OF},
        FlagsCase{"add overflow, shr eax,1 (C1) clears of", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x01},
                  0xA, 0x7FFFFFFF, 0x1, 0, 0x5, PF},
        FlagsCase{"add overflow, shr eax,0 keeps every flag", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x00},
                  0xA, 0x7FFFFFFF, 0x1, 0, 0xA, PF | AF | SF | OF},
        FlagsCase{"add overflow, shr eax,32 is a count of 0", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x20},
                  0xA, 0x7FFFFFFF, 0x1, 0, 0xA, PF | AF | SF | OF},
        FlagsCase{"add overflow, shr eax,33 is a count of 1", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x21},
                  0xA, 0x7FFFFFFF, 0x1, 0, 0x5, PF},
        FlagsCase{"add overflow, shl eax,31", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE0, 0x1F},
                  0x3, 0x7FFFFFFF, 0x1, 0, 0x80000000, CF | PF | SF | OF},
        FlagsCase{"add overflow, shr eax,31", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x1F},
                  0x80000000, 0x7FFFFFFF, 0x1, 0, 0x1, OF},
        FlagsCase{"add carry without overflow, shl eax,2 keeps no of", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE0, 0x02},
                  0x40000001, 0xFFFFFFFF, 0x1, OF, 0x4, CF},
        FlagsCase{"sub overflow, shl eax,2 keeps of", {0x66, 0x29, 0xCB, 0x66, 0xC1, 0xE0, 0x02},
                  0x40000001, 0x80000000, 0x1, 0, 0x4, CF | OF},
        FlagsCase{"cmp overflow, sar eax,2 keeps of and af", {0x66, 0x39, 0xCB, 0x66, 0xC1, 0xF8, 0x02},
                  0x80000000, 0x80000000, 0x1, 0, 0xE0000000, PF | AF | SF | OF},
        FlagsCase{"cmp borrow, sar eax,1 clears of", {0x66, 0x39, 0xCB, 0x66, 0xD1, 0xF8},
                  0x80000001, 0x1, 0x2, OF, 0xC0000000, CF | PF | AF | SF},
        FlagsCase{"cmp overflow, sar eax,33 clears of", {0x66, 0x39, 0xCB, 0x66, 0xC1, 0xF8, 0x21},
                  0x80000001, 0x80000000, 0x1, 0, 0xC0000000, CF | PF | AF | SF},
        FlagsCase{"cmp overflow, sar eax,31", {0x66, 0x39, 0xCB, 0x66, 0xC1, 0xF8, 0x1F},
                  0x80000000, 0x80000000, 0x1, 0, 0xFFFFFFFF, PF | AF | SF | OF},
        FlagsCase{"inc overflow keeps cf, shr eax,2 keeps of", {0x66, 0x43, 0x66, 0xC1, 0xE8, 0x02},
                  0xA, 0x7FFFFFFF, 0x0, CF, 0x2, CF | OF},
        FlagsCase{"inc overflow, sar eax,2 keeps of and af", {0x66, 0x43, 0x66, 0xC1, 0xF8, 0x02},
                  0x80000007, 0x7FFFFFFF, 0x0, 0, 0xE0000001, CF | AF | SF | OF},
        FlagsCase{"inc overflow, shl eax,1 sets of from the sign", {0x66, 0x43, 0x66, 0xD1, 0xE0},
                  0x40000000, 0x7FFFFFFF, 0x0, 0, 0x80000000, PF | SF | OF},
        FlagsCase{"and clears of, shr eax,2", {0x66, 0x21, 0xCB, 0x66, 0xC1, 0xE8, 0x02},
                  0x3, 0xF0, 0xF, CF | OF, 0x0, CF | PF | ZF},
        FlagsCase{"and, shl eax,0 keeps every flag", {0x66, 0x21, 0xCB, 0x66, 0xC1, 0xE0, 0x00},
                  0x3, 0xFF, 0x81, CF | AF | OF, 0x3, PF},
        FlagsCase{"shr by 1 sets of, shl eax,2 keeps it", {0x66, 0xD1, 0xE8, 0x66, 0xC1, 0xE0, 0x02},
                  0x80000001, 0x0, 0x0, 0, 0x0, CF | PF | ZF | OF},
        FlagsCase{"add overflow, shr eax,2 twice keeps of", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x02, 0x66, 0xC1, 0xE8, 0x03},
                  0xFFFF, 0x7FFFFFFF, 0x1, 0, 0x7FF, CF | PF | OF},
        FlagsCase{"add overflow, shr eax,2, sar eax,2", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x02, 0x66, 0xC1, 0xF8, 0x02},
                  0xFFFF0, 0x7FFFFFFF, 0x1, 0, 0xFFFF, PF | OF},
        FlagsCase{"add overflow, shr eax,2, inc, shl eax,2", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE8, 0x02, 0x66, 0x43, 0x66, 0xC1, 0xE0, 0x02},
                  0xF, 0x7FFFFFFF, 0x1, 0, 0xC, PF},
        FlagsCase{"add overflow, shl eax,2, add without overflow", {0x66, 0x01, 0xCB, 0x66, 0xC1, 0xE0, 0x02, 0x66, 0x01, 0xCB},
                  0x3, 0x7FFFFFFF, 0x1, 0, 0xC, SF},
        FlagsCase{"add bx overflow, shr ax,2 keeps of", {0x01, 0xCB, 0xC1, 0xE8, 0x02},
                  0x12340006, 0x7FFF, 0x1, 0, 0x12340001, CF | OF},
        FlagsCase{"sub bx, shl ax,1 into the sign", {0x29, 0xCB, 0xD1, 0xE0},
                  0x4000, 0x5, 0x1, OF, 0x8000, PF | SF | OF},
        FlagsCase{"inc bx overflow, shl ax,15", {0x43, 0xC1, 0xE0, 0x0F},
                  0x3, 0x7FFF, 0x0, 0, 0x8000, CF | PF | SF | OF},
        FlagsCase{"sub bl overflow, shl al,2 keeps of", {0x28, 0xCB, 0xC0, 0xE0, 0x02},
                  0x1C1, 0x80, 0x1, 0, 0x104, CF | OF},
        FlagsCase{"and bl, shr al,1", {0x20, 0xCB, 0xD0, 0xE8}, 0x81, 0xFF, 0x1, OF, 0x40, CF | OF}),
    [](const ::testing::TestParamInfo<FlagsCase> &p) {
      std::string n = p.param.name;
      for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// OF from an overflowing ADD, still pending, survives a following SHL by 2.
TEST(Shift, ShlByTwoKeepsPendingOverflow) {
  machine_reset();
  reg(0) = 0x7F;
  reg(3) = 0x01;
  run_result r = run({0x00, 0xD8, 0xC0, 0xE3, 0x02});  // add al,bl (OF=1); shl bl,2
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(3) & 0xFF, 0x04u);
  EXPECT_TRUE(flags() & OF);
  // And a clear OF from an ADD without overflow stays clear.
  machine_reset();
  reg(0) = 0x01;
  reg(3) = 0x41;
  r = run({0x00, 0xD8, 0xC0, 0xE3, 0x02});
  ASSERT_EQ(r.vector, -1);
  EXPECT_FALSE(flags() & OF);
}

// A count of 0 still performs the read-modify-write read of a memory operand (and may fault there).
TEST(Shift, ZeroCountStillChecksMemoryOperand) {
  machine_reset();
  reg(1) = 0;
  run_result r = run({0xD3, 0x26, 0xFF, 0xFF});  // shl word [0xFFFF],cl
  EXPECT_EQ(r.vector, 13);
  machine_reset();
  reg(1) = 0;
  r = run({0x0F, 0xA5, 0x1E, 0xFF, 0xFF});  // shld [0xFFFF],bx,cl: count tested first, no access
  EXPECT_EQ(r.vector, -1);
}

}  // namespace
