// Results and flags of the arithmetic and logical instructions, run through the execution loop in
// real mode.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

// Bit positions in the EFLAGS register.
constexpr Bit32u CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, OF = 0x800;
constexpr Bit32u ARITH = CF | PF | AF | ZF | SF | OF;

// Numbered as in the instruction encoding: 0 is EAX, 1 ECX, 2 EDX and 3 EBX. The reference serves
// both to set inputs and to read results.
Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }

struct AluCase {
  const char *name;
  std::vector<Bit8u> code;  // operates on EAX (destination) and EBX (source)
  Bit32u eax, ebx;
  bool carry_in;
  // Compared over all 32 bits, so an 8-bit or 16-bit row also proves that the rest of EAX is
  // untouched.
  Bit32u expect_eax;
  Bit32u expect_flags;  // the six arithmetic flags
};

class AluTable : public ::testing::TestWithParam<AluCase> {};

TEST_P(AluTable, ResultAndFlags) {
  const AluCase &c = GetParam();
  machine_reset();
  reg(0) = c.eax;
  reg(3) = c.ebx;
  // The incoming carry is set by an executed instruction in front of the tested code, so both run
  // in one stream.
  run_result r = run(concat({Bit8u(c.carry_in ? 0xF9 : 0xF8)}, c.code));  // STC or CLC
  // A vector of -1 means the code ran without an exception; after one, the register and flag
  // checks would say nothing about the result.
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(0), c.expect_eax) << c.name;
  EXPECT_EQ(flags() & ARITH, c.expect_flags) << c.name;
}

// Operands are 16 bits wide by default here, and the 0x66 prefix makes them 32. PF covers only the
// low byte of a result: 0x7FFF + 1 gives 0x8000, whose low byte 0x00 sets PF although ZF stays
// clear. In the row "sbb8 0xff with carry" the source plus carry is 0x100, so AL keeps 0x05 and
// yet CF must be set; adding them in 8 bits would lose that borrow. Several logical rows start
// with carry set to show that it is cleared, while NOT must keep it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AluTable,
    ::testing::Values(
        AluCase{"add8 carry out", {0x00, 0xD8}, 0xFF, 0x01, false, 0x00, CF | ZF | AF | PF},
        AluCase{"add8 signed overflow", {0x00, 0xD8}, 0x7F, 0x01, false, 0x80, OF | SF | AF},
        AluCase{"adc8 carry in", {0x10, 0xD8}, 0xFF, 0x00, true, 0x00, CF | ZF | AF | PF},
        AluCase{"adc8 0xff plus carry", {0x14, 0xFF}, 0x12, 0, true, 0x12, CF | AF | PF},
        AluCase{"sub8 borrow", {0x28, 0xD8}, 0x00, 0x01, false, 0xFF, CF | SF | AF | PF},
        AluCase{"sbb8 0xff with carry", {0x18, 0xD8}, 0x05, 0xFF, true, 0x05, CF | AF | PF},
        AluCase{"sbb al,al with carry", {0x18, 0xC0}, 0x33, 0, true, 0xFF, CF | SF | AF | PF},
        AluCase{"cmp8 keeps al", {0x38, 0xD8}, 0x80, 0x01, false, 0x80, OF | AF},
        AluCase{"add16 overflow", {0x01, 0xD8}, 0x12347FFF, 0x1, false, 0x12348000, OF | SF | AF | PF},
        AluCase{"add32 carry", {0x66, 0x01, 0xD8}, 0xFFFFFFFF, 1, false, 0, CF | ZF | AF | PF},
        AluCase{"sub32 overflow", {0x66, 0x29, 0xD8}, 0x80000000, 1, false, 0x7FFFFFFF, OF | AF | PF},
        AluCase{"83 /0 sign-extended imm16", {0x83, 0xC0, 0xFF}, 0xAAAA0001, 0, false, 0xAAAA0000,
                CF | ZF | AF | PF},
        AluCase{"83 /0 sign-extended imm32", {0x66, 0x83, 0xC0, 0xFF}, 1, 0, false, 0, CF | ZF | AF | PF},
        AluCase{"add ah,bh", {0x00, 0xFC}, 0x1234, 0x0100, false, 0x1334, 0},
        AluCase{"xor eax,eax", {0x66, 0x31, 0xC0}, 0xDEADBEEF, 0, true, 0, ZF | PF},
        AluCase{"and al,0x80", {0x24, 0x80}, 0xFF, 0, true, 0x80, SF},
        AluCase{"or ah,al", {0x08, 0xC4}, 0x0601, 0, false, 0x0701, 0},
        AluCase{"or 83 /1 0x80 into 32 bits", {0x66, 0x83, 0xC8, 0x80}, 0, 0, false, 0xFFFFFF80, SF},
        AluCase{"test leaves operand", {0x84, 0xC3}, 0xF0, 0x0F, true, 0xF0, ZF | PF},
        AluCase{"neg8 zero", {0xF6, 0xD8}, 0, 0, true, 0, ZF | PF},
        AluCase{"neg32 most negative", {0x66, 0xF7, 0xD8}, 0x80000000, 0, false, 0x80000000,
                CF | OF | SF | PF},
        AluCase{"inc8 keeps carry", {0xFE, 0xC0}, 0x7F, 0, true, 0x80, CF | OF | SF | AF},
        AluCase{"inc8 wraps to zero", {0xFE, 0xC0}, 0xFF, 0, false, 0x00, ZF | AF | PF},
        AluCase{"dec16 keeps upper half", {0x48}, 0xABCD0000, 0, false, 0xABCDFFFF, SF | AF | PF},
        AluCase{"dec32 register", {0x66, 0x48}, 0x80000000, 0, false, 0x7FFFFFFF, OF | AF | PF},
        AluCase{"not8 changes no flag", {0xF6, 0xD0}, 0x00, 0, true, 0xFF, CF}),
    [](const ::testing::TestParamInfo<AluCase> &p) {
      // Googletest accepts only letters, digits and underscores in these names, so "add ah,bh"
      // becomes add_ah_bh. Names must stay distinct after the replacement.
      std::string n = p.param.name;
      for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// After a carrying ADD, INC keeps CF pending on the ADD's record while the other flags come from INC.
TEST(Alu, IncAfterCarryingAddKeepsAddCarry) {
  machine_reset();
  reg(0) = 0xFF;
  // AL goes from 0xFF to 0x00 with a carry, then to 0x01 and back to 0x00. Neither INC nor DEC
  // writes CF, so the ADD's carry must survive both, while ZF, PF and the clear AF come from the
  // DEC.
  run_result r = run({0x04, 0x01, 0xFE, 0xC0, 0xFE, 0xC8});  // add al,1; inc al; dec al
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(0) & 0xFF, 0x00u);
  EXPECT_EQ(flags() & ARITH, CF | ZF | PF);
}

TEST(Alu, MemoryDestinationReadModifyWrite) {
  machine_reset();
  // 0x00FF + 1 carries from the low byte into the high one. The result 0x0100 is not zero, so ZF
  // is clear, but its low byte is, so PF is set.
  poke16(kDataBase + 0x100, 0x00FF);
  reg(0) = 0x0001;
  run_result r = run({0x01, 0x06, 0x00, 0x01});  // add [0x100],ax
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek16(kDataBase + 0x100), 0x0100);
  EXPECT_EQ(flags() & ARITH, AF | PF);
}

TEST(Alu, WordAtSegmentEndFaultsAndLeavesDestination) {
  machine_reset();
  reg(0) = 5;
  // Taken before the run, because the faulting ADD must leave the arithmetic flags as they were.
  Bit32u before = flags();
  run_result r = run({0x01, 0x06, 0xFF, 0xFF});  // add [0xFFFF],ax: crosses the limit
  // Vector 13 is the general protection fault: the word's second byte would lie at offset 0x10000.
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(r.fault_ip, 0x0000);  // the return address is the faulting instruction
  EXPECT_EQ(flags() & ARITH, before & ARITH);
}

TEST(Alu, XaddSameRegisterDoubles) {
  machine_reset();
  reg(0) = 21;
  // XADD writes the old destination to the source and the sum to the destination. With one
  // register as both, the sum has to be written last; the other order would leave 21.
  run_result r = run({0x0F, 0xC0, 0xC0});  // xadd al,al
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(0) & 0xFF, 42u);
}

TEST(Alu, XaddMemory) {
  machine_reset();
  poke32(kDataBase + 0x10, 100);
  reg(3) = 5;
  // Memory receives 100 + 5, and EBX the old memory value 100.
  run_result r = run({0x66, 0x0F, 0xC1, 0x1E, 0x10, 0x00});  // xadd [0x10],ebx
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek32(kDataBase + 0x10), 105u);
  EXPECT_EQ(reg(3), 100u);
}

TEST(Alu, CmpxchgEqualAndUnequal) {
  machine_reset();
  reg(0) = 7;
  reg(1) = 9;
  poke32(kDataBase + 0x20, 7);
  // EAX and memory are both 7, so ECX is stored and ZF set.
  run_result r = run({0x66, 0x0F, 0xB1, 0x0E, 0x20, 0x00});  // cmpxchg [0x20],ecx
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek32(kDataBase + 0x20), 9u);
  EXPECT_TRUE(flags() & ZF);

  // There is no machine_reset in between, so this run meets the 9 stored by the first. On a
  // mismatch EAX is loaded from memory, which stays 9.
  r = run({0x66, 0x0F, 0xB1, 0x0E, 0x20, 0x00});  // now memory 9 != eax 7
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(0), 9u);
  EXPECT_EQ(peek32(kDataBase + 0x20), 9u);
  EXPECT_FALSE(flags() & ZF);
}

TEST(Alu, CmpxchgAccumulatorWithItself) {
  machine_reset();
  reg(0) = 0x33;
  reg(1) = 0x44;
  // AL is both the accumulator and the destination, so the comparison always succeeds and CL is
  // stored.
  run_result r = run({0x0F, 0xB0, 0xC8});  // cmpxchg al,cl
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(0) & 0xFF, 0x44u);
  EXPECT_TRUE(flags() & ZF);
}

TEST(Alu, Cmpxchg8b) {
  machine_reset();
  // The low half comes first in memory: offset 0x40 is compared with EAX and replaced by EBX,
  // offset 0x44 is compared with EDX and replaced by ECX.
  poke32(kDataBase + 0x40, 0x11111111);
  poke32(kDataBase + 0x44, 0x22222222);
  reg(0) = 0x11111111;
  reg(2) = 0x22222222;
  reg(3) = 0xBBBBBBBB;
  reg(1) = 0xCCCCCCCC;
  run_result r = run({0x0F, 0xC7, 0x0E, 0x40, 0x00});  // cmpxchg8b [0x40]
  ASSERT_EQ(r.vector, -1);
  EXPECT_TRUE(flags() & ZF);
  EXPECT_EQ(peek32(kDataBase + 0x40), 0xBBBBBBBBu);
  EXPECT_EQ(peek32(kDataBase + 0x44), 0xCCCCCCCCu);

  r = run({0x0F, 0xC7, 0x0E, 0x40, 0x00});  // now unequal: loads EDX:EAX
  ASSERT_EQ(r.vector, -1);
  EXPECT_FALSE(flags() & ZF);
  EXPECT_EQ(reg(0), 0xBBBBBBBBu);
  EXPECT_EQ(reg(2), 0xCCCCCCCCu);
}

TEST(Alu, Cmpxchg8bFaultOnHighHalfWritesNothing) {
  machine_reset();
  poke32(kDataBase + 0xFFFA, 0x11111111);
  // EAX matches the low half, so a store made before the high half is checked would leave
  // 0xBBBBBBBB in memory.
  reg(0) = 0x11111111;
  reg(2) = 0;
  reg(3) = 0xBBBBBBBB;
  // The operand at 0xFFFA: the low half fits the segment, the high half (0xFFFE) does not.
  run_result r = run({0x0F, 0xC7, 0x0E, 0xFA, 0xFF});
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(peek32(kDataBase + 0xFFFA), 0x11111111u);
}

TEST(Alu, Cmpxchg8bRegisterFormIsInvalid) {
  machine_reset();
  reg(0) = 1;
  // The ModRM byte 0xC8 names a register, but the instruction takes only a memory operand, so
  // vector 6, invalid opcode, is expected.
  run_result r = run({0x0F, 0xC7, 0xC8});
  EXPECT_EQ(r.vector, 6);
  EXPECT_EQ(reg(0), 1u);
}

TEST(Alu, SignExtensions) {
  machine_reset();
  reg(0) = 0x12345680;
  run_result r = run({0x98});  // cbw
  // CBW writes only AX: 0x80 becomes 0xFF80 and the upper half 0x1234 stays.
  EXPECT_EQ(reg(0), 0x1234FF80u);
  machine_reset();
  reg(0) = 0x8000;
  run({0x66, 0x98});  // cwde
  EXPECT_EQ(reg(0), 0xFFFF8000u);
  machine_reset();
  reg(0) = 0x7FFFFFFF;
  // A non-zero start value shows that CDQ really clears EDX when EAX is positive.
  reg(2) = 0x55;
  run({0x66, 0x99});  // cdq
  EXPECT_EQ(reg(2), 0u);
  machine_reset();
  reg(0) = 0x8000;
  // CWD fills only DX, so the upper half 0xABCD must survive.
  reg(2) = 0xABCD0000;
  run({0x99});  // cwd
  EXPECT_EQ(reg(2), 0xABCDFFFFu);
  (void)r;
}

}  // namespace
