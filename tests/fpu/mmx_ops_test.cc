// MMX arithmetic, pack/unpack, compare, logic and shift instructions: each case runs in the
// register form (MM1, MM2) and in the memory form (MM1, DS:0x100) and must give the same result.
#include <gtest/gtest.h>

#include "tests/fpu/mmx_machine.h"

using namespace zv_test;
using namespace zv_mmx_test;

namespace {

// One row describes a two-operand instruction by its opcode and 64-bit values, and both MmxBinary
// tests run it, first with the second operand in a register, then in memory. Each run resets the
// machine, loads the slots, executes the encoded bytes and reads the slots back. Because the
// expected value is shared, the two operand paths cannot drift apart.
struct BinaryCase {
  const char *name;
  Bit8u opcode;  // second byte after 0F
  // a is the destination before the instruction and b the source, which matters for subtraction,
  // pandn and the packs. Lanes count from the right, so the last hex digits are lane 0. For the
  // shifts b is the count, not a set of lanes.
  Bit64u a, b, expect;
};
// GoogleTest finds this overload by argument type and prints the name; without it a failing
// parameter would be shown as raw bytes.
void PrintTo(const BinaryCase &c, std::ostream *os) { *os << c.name; }

class MmxBinary : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(MmxBinary, RegisterForm) {
  const BinaryCase &c = GetParam();
  mmx_reset();
  // This must follow mmx_reset, which fills all eight slots. The exponent word starts at 0 so that
  // the 0xFFFF expected later can only come from the instruction.
  set_slot(1, c.a, 0);
  // 0x1234 is neither the reset filler nor the 0xFFFF an MMX write leaves, so a stray write to the
  // source shows up even if its significand is unchanged.
  set_slot(2, c.b, 0x1234);
  // ModR/M 0xCA is 11 001 010 in binary: register form, reg field 1 as destination, r/m field 2 as
  // source.
  run_result r = run({0x0F, c.opcode, 0xCA});  // op mm1, mm2
  // A vector of -1 means no exception was raised. The test stops here otherwise, since the slots
  // would not hold a result.
  ASSERT_EQ(r.vector, -1) << c.name;
  EXPECT_EQ(mm(1), c.expect) << std::hex << c.name << " got 0x" << mm(1);
  EXPECT_EQ(sign_exp(1), 0xFFFF) << c.name;
  EXPECT_EQ(mm(2), c.b) << c.name;
  EXPECT_EQ(sign_exp(2), 0x1234) << c.name << ": a source register is not written";
}

TEST_P(MmxBinary, MemoryForm) {
  const BinaryCase &c = GetParam();
  mmx_reset();
  set_slot(1, c.a, 0);
  std::vector<Bit8u> bytes(8);
  // Memory is little-endian, so the lowest byte goes first: 0x0080FF7F00017FFF is stored as FF 7F
  // 01 00 7F FF 80 00.
  for (unsigned k = 0; k < 8; k++) bytes[k] = Bit8u(c.b >> (8 * k));
  poke(kDataOperand, bytes);
  // ModR/M 0x0E is 00 001 110: reg field 1, and with 16-bit addressing r/m 6 means a bare 16-bit
  // displacement, here 00 01 for 0x0100. That must stay in step with kDataOperand.
  run_result r = run({0x0F, c.opcode, 0x0E, 0x00, 0x01});  // op mm1, [0x100]
  ASSERT_EQ(r.vector, -1) << c.name;
  EXPECT_EQ(mm(1), c.expect) << std::hex << c.name << " got 0x" << mm(1);
  EXPECT_EQ(sign_exp(1), 0xFFFF) << c.name;
}

// Packs narrow the first operand into the low half and the second into the high half, clamping
// each lane. In packsswb, 0x012C (300) becomes 7F, 0xFED4 (-300) becomes 80, and 5 and -5 pass
// through. packuswb also reads its input as signed, so both negative words become 00. Unpacks
// alternate lanes with the destination's lane lower: bytes 00 and 10 give 0x1000.
INSTANTIATE_TEST_SUITE_P(
    PackUnpack, MmxBinary,
    ::testing::Values(
        BinaryCase{"packsswb saturates signed", 0x63, 0xFFFB0005FED4012Cull, 0, 0x00000000FB05807Full},
        BinaryCase{"packsswb second operand to the high half", 0x63, 0, 0x0080FF7F00017FFFull,
                   0x7F80017F00000000ull},
        BinaryCase{"packuswb saturates unsigned", 0x67, 0xFFFB0005FED4012Cull, 0, 0x00000000000500FFull},
        BinaryCase{"packssdw", 0x6B, 0xFFFEEE9000011170ull, 0xFFFFFFFF00000001ull, 0xFFFF000180007FFFull},
        BinaryCase{"punpcklbw", 0x60, 0x0706050403020100ull, 0x1716151413121110ull, 0x1303120211011000ull},
        BinaryCase{"punpcklwd", 0x61, 0x0706050403020100ull, 0x1716151413121110ull, 0x1312030211100100ull},
        BinaryCase{"punpckldq", 0x62, 0x0706050403020100ull, 0x1716151413121110ull, 0x1312111003020100ull},
        BinaryCase{"punpckhbw", 0x68, 0x0706050403020100ull, 0x1716151413121110ull, 0x1707160615051404ull},
        BinaryCase{"punpckhwd", 0x69, 0x0706050403020100ull, 0x1716151413121110ull, 0x1716070615140504ull},
        BinaryCase{"punpckhdq", 0x6A, 0x0706050403020100ull, 0x1716151413121110ull, 0x1716151407060504ull}));

// The same kind of lane wraps, clamps as signed or clamps as unsigned depending on the opcode. For
// bytes, FF + 01 wraps to 00 in paddb, 7F + 01 stays 7F in paddsb, F0 + 20 stops at FF in paddusb,
// and 10 - 20 stops at 00 in psubusb. Neighbouring lanes show that no carry or borrow crosses
// over.
INSTANTIATE_TEST_SUITE_P(
    AddSubtract, MmxBinary,
    ::testing::Values(
        BinaryCase{"paddb wraps per lane", 0xFC, 0x01020304050680FFull, 0x1010101010108001ull, 0x1112131415160000ull},
        BinaryCase{"paddw wraps per lane", 0xFD, 0x00010002FFFF7FFFull, 0x0001000200010001ull, 0x0002000400008000ull},
        BinaryCase{"paddd wraps per lane", 0xFE, 0xFFFFFFFF00000001ull, 0x0000000100000002ull, 0x0000000000000003ull},
        BinaryCase{"psubb borrows stay in the lane", 0xF8, 0, 1, 0xFFull},
        BinaryCase{"psubw", 0xF9, 0, 0x0000000000010001ull, 0x00000000FFFFFFFFull},
        BinaryCase{"psubd", 0xFA, 0, 1, 0x00000000FFFFFFFFull},
        BinaryCase{"paddsb", 0xEC, 0x00000000F010807Full, 0x00000000E020FF01ull, 0x00000000D030807Full},
        BinaryCase{"paddsw", 0xED, 0x0000000180007FFFull, 0x00000002FFFF0001ull, 0x0000000380007FFFull},
        BinaryCase{"psubsb", 0xE8, 0x0000000000057F80ull, 0x000000000003FF01ull, 0x0000000000027F80ull},
        BinaryCase{"psubsw", 0xE9, 0x000000007FFF8000ull, 0x00000000FFFF0001ull, 0x000000007FFF8000ull},
        BinaryCase{"paddusb", 0xDC, 0x00000000000010F0ull, 0x0000000000002020ull, 0x00000000000030FFull},
        BinaryCase{"paddusw", 0xDD, 0x000000018000FFF0ull, 0x0000000180000020ull, 0x00000002FFFFFFFFull},
        BinaryCase{"psubusb", 0xD8, 0x0000000000202010ull, 0x0000000000201020ull, 0x0000000000001000ull},
        BinaryCase{"psubusw", 0xD9, 0x0000000080000010ull, 0x0000000000010020ull, 0x000000007FFF0000ull}));

// pmulhw and pmullw share inputs, so together they show the full signed products: -1 * 2 is
// 0xFFFFFFFE, split into FFFF and FFFE. pmaddwd adds neighbouring products: 1 * 5 + 2 * 6 = 0x11
// and 3 * -1 + 4 * 1 = 1. With all words at 0x8000 the sum is 2 * 0x40000000 = 0x80000000, which
// no longer fits a signed doubleword and is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Multiply, MmxBinary,
    ::testing::Values(
        BinaryCase{"pmulhw signed high half", 0xE5, 0x12347FFFFFFF8000ull, 0x00017FFF00028000ull, 0x00003FFFFFFF4000ull},
        BinaryCase{"pmullw low half", 0xD5, 0x12347FFFFFFF8000ull, 0x00017FFF00028000ull, 0x12340001FFFE0000ull},
        BinaryCase{"pmaddwd wraps at 2^32", 0xF5, 0x8000800080008000ull, 0x8000800080008000ull, 0x8000000080000000ull},
        BinaryCase{"pmaddwd signed products", 0xF5, 0x0004000300020001ull, 0x0001FFFF00060005ull, 0x0000000100000011ull}));

// Compares fill a lane with ones or zeros. The greater-than rows choose values whose order flips
// between signed and unsigned: 7F > 80 holds because 80 is -128, while FF > 00 fails because FF is
// -1. Equal lanes give zero there.
INSTANTIATE_TEST_SUITE_P(
    CompareLogic, MmxBinary,
    ::testing::Values(
        BinaryCase{"pcmpgtb signed", 0x64, 0x000000007F80FF01ull, 0x00000000807F0000ull, 0x00000000FF0000FFull},
        BinaryCase{"pcmpgtw signed", 0x65, 0x000080007FFF0001ull, 0x00007FFF80000000ull, 0x00000000FFFFFFFFull},
        BinaryCase{"pcmpgtd signed", 0x66, 0x8000000000000001ull, 0x7FFFFFFF00000000ull, 0x00000000FFFFFFFFull},
        BinaryCase{"pcmpeqb", 0x74, 0x1122334455667788ull, 0x1100330055007700ull, 0xFF00FF00FF00FF00ull},
        BinaryCase{"pcmpeqw", 0x75, 0x1111222233334444ull, 0x1111000033330000ull, 0xFFFF0000FFFF0000ull},
        BinaryCase{"pcmpeqd", 0x76, 0x1111111122222222ull, 0x1111111122222223ull, 0xFFFFFFFF00000000ull},
        BinaryCase{"pand", 0xDB, 0xFF00FF00F0F0F0F0ull, 0x0FF00FF0FFFF0000ull, 0x0F000F00F0F00000ull},
        BinaryCase{"pandn complements the destination", 0xDF, 0xFF00FF00F0F0F0F0ull, 0x0FF00FF0FFFF0000ull,
                   0x00F000F00F0F0000ull},
        BinaryCase{"por", 0xEB, 0xFF00FF00F0F0F0F0ull, 0x0FF00FF0FFFF0000ull, 0xFFF0FFF0FFFFF0F0ull},
        BinaryCase{"pxor", 0xEF, 0xFF00FF00F0F0F0F0ull, 0x0FF00FF0FFFF0000ull, 0xF0F0F0F00F0FF0F0ull}));

// The count is the whole unsigned 64-bit second operand.
INSTANTIATE_TEST_SUITE_P(
    ShiftByOperand, MmxBinary,
    ::testing::Values(
        BinaryCase{"psrlw 4", 0xD1, 0x80001234FFFF0010ull, 4, 0x080001230FFF0001ull},
        BinaryCase{"psrlw 15", 0xD1, 0x80001234FFFF0010ull, 15, 0x0001000000010000ull},
        BinaryCase{"psrlw 16 clears", 0xD1, 0x80001234FFFF0010ull, 16, 0},
        BinaryCase{"psrlw high count bits count", 0xD1, 0x80001234FFFF0010ull, 0x100000000ull, 0},
        BinaryCase{"psrld 31", 0xD2, 0x800000007FFFFFFFull, 31, 0x0000000100000000ull},
        BinaryCase{"psrld 32 clears", 0xD2, 0x800000007FFFFFFFull, 32, 0},
        BinaryCase{"psrlq 0 keeps the value", 0xD3, 0x0123456789ABCDEFull, 0, 0x0123456789ABCDEFull},
        BinaryCase{"psrlq 63", 0xD3, 0x8000000000000000ull, 63, 1},
        BinaryCase{"psrlq 64 clears", 0xD3, 0xFFFFFFFFFFFFFFFFull, 64, 0},
        BinaryCase{"psraw 1", 0xE1, 0x80007FFFFFFF0001ull, 1, 0xC0003FFFFFFF0000ull},
        BinaryCase{"psraw 16 fills with the sign", 0xE1, 0x80007FFFFFFF0001ull, 16, 0xFFFF0000FFFF0000ull},
        BinaryCase{"psraw high count bits count", 0xE1, 0x80007FFFFFFF0001ull, 0x100000000ull,
                   0xFFFF0000FFFF0000ull},
        BinaryCase{"psrad 4", 0xE2, 0x800000007FFFFFFFull, 4, 0xF800000007FFFFFFull},
        BinaryCase{"psrad 32 fills with the sign", 0xE2, 0x800000007FFFFFFFull, 32, 0xFFFFFFFF00000000ull},
        BinaryCase{"psllw 4", 0xF1, 0x800112340FFF0001ull, 4, 0x00102340FFF00010ull},
        BinaryCase{"psllw 16 clears", 0xF1, 0x800112340FFF0001ull, 16, 0},
        BinaryCase{"pslld 31", 0xF2, 0x0000000100000003ull, 31, 0x8000000080000000ull},
        BinaryCase{"pslld 32 clears", 0xF2, 0x0000000100000003ull, 32, 0},
        BinaryCase{"psllq 63", 0xF3, 1, 63, 0x8000000000000000ull},
        BinaryCase{"psllq 64 clears", 0xF3, 1, 64, 0},
        BinaryCase{"psllq high count bits count", 0xF3, 1, 0x100000000ull, 0}));

struct ImmediateCase {
  const char *name;
  Bit8u group, reg;  // 0F 71/72/73 and the ModR/M reg field
  // The whole byte is the count and is not reduced modulo the lane width, so 255 clears a logical
  // shift and fills an arithmetic one with the sign.
  Bit8u count;
  Bit64u value, expect;
};
void PrintTo(const ImmediateCase &c, std::ostream *os) { *os << c.name; }

// Kept apart from MmxBinary because the count is part of the instruction and the only operand is a
// register, so there is one form to run.
class MmxImmediateShift : public ::testing::TestWithParam<ImmediateCase> {};

// The register shifted and written is the r/m field (MM3 here); no other register changes.
TEST_P(MmxImmediateShift, ShiftsRmRegister) {
  const ImmediateCase &c = GetParam();
  mmx_reset();
  set_slot(3, c.value, 0);
  // 0xC3 sets register form with r/m 3, and the reg field picks the operation: 2 shifts right
  // logically (0xD3), 4 right arithmetically (0xE3) and 6 left (0xF3).
  run_result r = run({0x0F, c.group, Bit8u(0xC3 | (c.reg << 3)), c.count});
  ASSERT_EQ(r.vector, -1) << c.name;
  EXPECT_EQ(mm(3), c.expect) << std::hex << c.name << " got 0x" << mm(3);
  // This holds for a count of 0 too: the value stays the same, but the register still counts as
  // written.
  EXPECT_EQ(sign_exp(3), 0xFFFF) << c.name;
  // 0x3FFF is what mmx_reset put into slot 0, so it shows that the write went to the r/m register
  // and not to MM0.
  EXPECT_EQ(sign_exp(0), 0x3FFF) << c.name;
}

// Bits leaving a lane are lost and never enter the next: psllw by 1 turns 0x8001 into 0x0002 and
// leaves the lane above it alone. psrad by 31 reduces each doubleword to its sign, so 0x80000000
// gives all ones and 0x7FFFFFFF gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MmxImmediateShift,
    ::testing::Values(
        ImmediateCase{"psrlw 4", 0x71, 2, 4, 0x80001234FFFF0010ull, 0x080001230FFF0001ull},
        ImmediateCase{"psrlw 16 clears", 0x71, 2, 16, 0x80001234FFFF0010ull, 0},
        ImmediateCase{"psraw 16 fills with the sign", 0x71, 4, 16, 0x80007FFFFFFF0001ull, 0xFFFF0000FFFF0000ull},
        ImmediateCase{"psraw 255 fills with the sign", 0x71, 4, 255, 0x80007FFFFFFF0001ull, 0xFFFF0000FFFF0000ull},
        ImmediateCase{"psllw 1", 0x71, 6, 1, 0x800112340FFF0001ull, 0x000224681FFE0002ull},
        ImmediateCase{"psrld 8", 0x72, 2, 8, 0x800000007FFFFFFFull, 0x00800000007FFFFFull},
        ImmediateCase{"psrad 31", 0x72, 4, 31, 0x800000007FFFFFFFull, 0xFFFFFFFF00000000ull},
        ImmediateCase{"pslld 255 clears", 0x72, 6, 255, 0x0000000100000003ull, 0},
        ImmediateCase{"psrlq 0 keeps the value", 0x73, 2, 0, 0x0123456789ABCDEFull, 0x0123456789ABCDEFull},
        ImmediateCase{"psrlq 200 clears", 0x73, 2, 200, 0x0123456789ABCDEFull, 0},
        ImmediateCase{"psllq 4", 0x73, 6, 4, 0x0123456789ABCDEFull, 0x123456789ABCDEF0ull}));

}  // namespace
