// The decoder and its tables: prefixes, ModR/M and SIB forms, default segments, immediates, group
// quirks of the tables, lengths, and the invalid forms the decoder itself rejects.
#include "cpu/base_disp_forms.h"
#include "tests/cpu/cpu_fixture.h"

namespace {

// Feeds hand-assembled instruction bytes to fetchDecode and compares the record it fills with
// tables of expected handlers, lengths, prefixes and operands. Three outcomes are told apart: 1
// for a decoded instruction, 0 when the bytes run out, and a thrown zv_guest_fault when the
// decoder itself rejects the form. The decode helper selects 16- or 32-bit code and clears the
// record before the call. The address tests go one step further, loading registers after decoding
// and calling resolve, which leaves its result in the static rm_addr. Processor state is static
// and shared, so the tests depend on CpuTest resetting it before each case.
typedef zv_cpu_c C;

// The memory operand's form: base and index register (ZV_NO_REGISTER for none), scale, address mask.
struct EaForm {
  // Doubles as the switch for the whole form: left at -1, the index, scale and mask go unchecked
  // too, as does the presence of a memory operand.
  int base = -1;
  int index = ZV_NO_REGISTER;
  // Held as a shift count: 3 means the index is multiplied by 8.
  unsigned scale = 0;
  Bit32u mask = 0xFFFFFFFF;
};
constexpr int NONE = ZV_NO_REGISTER;

// One row of the decoding table. The bytes, the code size, the handler and the length are
// compulsory; the later columns are compared only when they are not -1, so a row states just what
// it is about.
struct DecodeCase {
  const char *what;
  std::vector<Bit8u> bytes;
  bool code32;
  ZvExecutePtr_t handler;
  // Counts prefixes, opcode, ModR/M, SIB, displacement and immediates together. A wrong length
  // would make execution resume in the middle of an instruction.
  unsigned length;
  int seg;          // -1: not checked
  int os32;         // -1: not checked
  int as32;         // -1: not checked
  int rep;          // -1: not checked
  // 64 bits wide so that the marker stays distinct from real values: an expected 0xFFFFFFFF is
  // 4294967295 here and gets compared, where a 32-bit signed field would turn it into -1 and skip
  // it.
  Bit64s imm;       // -1: not checked (32-bit view)
  // Also reaches the second immediate of a far pointer: for EA 00 7C 00 F0 the selector 0xF000 is
  // checked through this column.
  Bit64s disp;      // -1: not checked (32-bit view for 32-bit addressing, 16-bit view otherwise)
  EaForm ea;  // base -1: not checked
};

// Takes WithParamInterface instead of TestWithParam because CpuTest already derives from
// testing::Test, and a second Test base would make the class ambiguous.
class DecoderTest : public CpuTest, public testing::WithParamInterface<DecodeCase> {};

// The code size goes in through the D bit of the cached CS descriptor, as fetchDecode has no
// argument for it, and the bit stays set that way after the return. Passing the exact vector size
// as the limit is what lets a truncated instruction be told from a complete one.
unsigned decode(const std::vector<Bit8u> &bytes, bool code32, zvInstruction_c *i) {
  C::sregs[ZV_SEG_REG_CS].cache.u.segment.d_b = code32 ? 1 : 0;
  // Clears what an earlier decode left, so that a field the decoder does not write reads as zero
  // instead of stale or indeterminate data.
  memset(i, 0, sizeof(*i));
  return C::fetchDecode(bytes.data(), i, unsigned(bytes.size()));
}

TEST_P(DecoderTest, Decodes) {
  const DecodeCase &c = GetParam();
  zvInstruction_c i;
  // Stops the case here on failure, since the fields read below mean nothing after an incomplete
  // decode.
  ASSERT_EQ(decode(c.bytes, c.code32, &i), 1u) << c.what;
  EXPECT_EQ(i.execute, c.handler) << c.what;
  EXPECT_EQ(i.ilen(), c.length) << c.what;
  if (c.seg >= 0) { EXPECT_EQ(int(i.seg()), c.seg) << c.what; }
  if (c.os32 >= 0) { EXPECT_EQ(int(i.os32L()), c.os32) << c.what; }
  if (c.as32 >= 0) { EXPECT_EQ(int(i.as32L()), c.as32) << c.what; }
  if (c.rep >= 0) { EXPECT_EQ(int(i.repUsedL()), c.rep) << c.what; }
  if (c.imm >= 0) { EXPECT_EQ(i.Id(), Bit32u(c.imm)) << c.what; }
  // The view follows the decoded address size, so [BP-2] in 16-bit code is expected as 0xFFFE and
  // not 0xFFFFFFFE.
  if (c.disp >= 0) { EXPECT_EQ(i.as32L() ? i.displ32u() : i.displ16u(), Bit32u(c.disp)) << c.what; }
  if (c.ea.base >= 0) {
    // Guards the ea fields, which describe an address only when the instruction has a memory
    // operand.
    ASSERT_TRUE(i.has_memory_operand()) << c.what;
    EXPECT_EQ(int(i.ea.base), c.ea.base) << c.what;
    EXPECT_EQ(int(i.ea.index), c.ea.index) << c.what;
    EXPECT_EQ(unsigned(i.ea.scale), c.ea.scale) << c.what;
    // The record keeps a shift instead of a mask: 0 gives 0xFFFFFFFF for 32-bit addressing and 16
    // gives 0xFFFF, the 64 KB wrap.
    EXPECT_EQ(0xFFFFFFFFu >> i.ea.size_shift, c.ea.mask) << c.what;
  }
}

// Marks a column as not checked and keeps the rows below short.
const int X = -1;
// Columns follow the field order of DecodeCase. As an example, 8B 44 24 08 in 32-bit code has
// ModR/M 0x44, which is mod 1 with rm 4 and so calls for a SIB byte and an 8-bit displacement. SIB
// 0x24 holds index 4, meaning no index, and base 4, ESP, which brings in SS. The result is four
// bytes, base 4, displacement 8. In the repeat column, 2 stands for a final F2 prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderTest,
    testing::Values(
        DecodeCase{"66 66 90: two size prefixes do not toggle", {0x66, 0x66, 0x90}, false, &C::NOP, 3, X, 1, 0, 0, X, X, EaForm{}},
        // A load without index takes the handler that computes its own offset (cpu/base_disp_forms.h).
        DecodeCase{"last segment prefix wins", {0x26, 0x2E, 0x8B, 0x07}, false, &zv_base_disp::MOV_GwEEw<16>, 4, ZV_SEG_REG_CS, 0, 0, X, X, X, EaForm{3, NONE, 0, 0xFFFF}},
        DecodeCase{"last repeat prefix wins", {0xF3, 0xF2, 0xA6}, false, &C::CMPSB_XbYb, 3, X, X, X, 2, X, X, EaForm{}},
        DecodeCase{"lock on a memory ADD", {0xF0, 0x01, 0x00}, true, &C::ADD_EdGd, 3, ZV_SEG_REG_DS, 1, 1, X, X, X, EaForm{0, NONE, 0, 0xFFFFFFFF}},
        DecodeCase{"SIB base ESP no index", {0x8B, 0x44, 0x24, 0x08}, true, &zv_base_disp::MOV_GdEEd<32>, 4, ZV_SEG_REG_SS, 1, 1, X, X, 8, EaForm{4, NONE, 0, 0xFFFFFFFF}},
        DecodeCase{"SIB base 5 mod 0 has disp32", {0x8B, 0x04, 0x25, 0x00, 0x10, 0x00, 0x00}, true, &zv_base_disp::MOV_GdEEd<32>, 7, ZV_SEG_REG_DS, X, X, X, X, 0x1000, EaForm{NONE, NONE, 0, 0xFFFFFFFF}},
        DecodeCase{"[BP+0] uses SS", {0x8B, 0x46, 0x00}, false, &zv_base_disp::MOV_GwEEw<16>, 3, ZV_SEG_REG_SS, X, X, X, X, 0, EaForm{5, NONE, 0, 0xFFFF}},
        DecodeCase{"direct address in DS", {0x8B, 0x06, 0x34, 0x12}, false, &zv_base_disp::MOV_GwEEw<16>, 4, ZV_SEG_REG_DS, X, X, X, X, 0x1234, EaForm{NONE, NONE, 0, 0xFFFF}},
        DecodeCase{"[BP-2] 8-bit disp sign-extended to 16", {0x8B, 0x46, 0xFE}, false, &zv_base_disp::MOV_GwEEw<16>, 3, ZV_SEG_REG_SS, X, X, X, X, 0xFFFE, EaForm{}},
        DecodeCase{"register form", {0x8B, 0xC1}, false, &C::MOV_GwEGw, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"67 A1: moffs follows the address size", {0x67, 0xA1, 0x78, 0x56, 0x34, 0x12}, false, &C::MOV_AXOw, 6, X, 0, 1, X, 0x12345678, X, EaForm{}},
        DecodeCase{"66 A1: 2-byte offset, 32-bit move", {0x66, 0xA1, 0x34, 0x12}, false, &C::MOV_EAXOd, 4, X, 1, 0, X, 0x1234, X, EaForm{}},
        DecodeCase{"E8 in 16-bit code: Jw sign-extended", {0xE8, 0xFE, 0xFF}, false, &C::CALL_Aw, 3, X, X, X, X, 0xFFFFFFFE, X, EaForm{}},
        DecodeCase{"E8 in 32-bit code: 4 bytes", {0xE8, 0x00, 0x01, 0x00, 0x00}, true, &C::CALL_Ad, 5, X, X, X, X, 0x100, X, EaForm{}},
        DecodeCase{"EB: Jb sign-extended", {0xEB, 0x80}, false, &C::JMP_Jw, 2, X, X, X, X, 0xFFFFFF80, X, EaForm{}},
        DecodeCase{"83 /0: sign-extended Ib in 16-bit", {0x83, 0xC0, 0xFF}, false, &C::ADD_EGwIw, 3, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"far pointer IvIw", {0xEA, 0x00, 0x7C, 0x00, 0xF0}, false, &C::JMP_Ap, 5, X, X, X, X, X, 0xF000, EaForm{}},
        DecodeCase{"8F /0 pops", {0x8F, 0x06, 0x00, 0x20}, false, &C::POP_Ew, 4, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"8F /3 is invalid", {0x8F, 0x1E, 0x00, 0x20}, false, &C::ZvError, 4, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"C6 /1 is invalid", {0xC6, 0xC8, 0x01}, false, &C::ZvError, 3, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"C7 /7 is invalid, immediate still taken", {0xC7, 0xF8, 0x01, 0x02, 0x03, 0x04}, true, &C::ZvError, 6, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"C7 /0 in 32-bit code", {0xC7, 0xC0, 0x01, 0x02, 0x03, 0x04}, true, &C::MOV_EdId, 6, X, X, X, X, 0x04030201, X, EaForm{}},
        DecodeCase{"C0 /6 is SHL", {0xC0, 0xF0, 0x03}, false, &C::SHL_EGb, 3, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"F6 /1 is TEST with Ib", {0xF6, 0xC8, 0x0F}, false, &C::TEST_EGbIb, 3, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"82 /0 adds like 80 /0", {0x82, 0xC0, 0x01}, false, &C::ADD_EGbIb, 3, X, X, X, X, X, X, EaForm{}},
        // The register forms of the ALU instructions take handlers of their own; the memory forms keep
        // the handler that serves both.
        DecodeCase{"66 83 /2 register: ADC with simm8", {0x66, 0x83, 0xD3, 0xFF}, false, &C::ADC_EGdId, 4, X, 1, X, X, 0xFFFFFFFF, X, EaForm{}},
        DecodeCase{"83 /2 memory keeps ADC_EdId", {0x83, 0x13, 0x01}, true, &C::ADC_EdId, 3, X, X, X, X, 1, X, EaForm{3, NONE, 0, 0xFFFFFFFF}},
        DecodeCase{"31 register: XOR", {0x31, 0xC2}, false, &C::XOR_EGwGw, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"29 register, ESP written", {0x29, 0xCC}, true, &C::SUB_EGdGd, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"3B memory keeps CMP_GwEw", {0x3B, 0x06, 0x34, 0x12}, false, &C::CMP_GwEw, 4, X, X, X, X, X, 0x1234, EaForm{NONE, NONE, 0, 0xFFFF}},
        DecodeCase{"02 register: ADD to a G byte", {0x02, 0xE1}, false, &C::ADD_GbEGb, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"FE /1 register: DEC", {0xFE, 0xC9}, false, &C::DEC_EGb, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"D3 /0 memory keeps ROL_Ed", {0xD3, 0x03}, true, &C::ROL_Ed, 2, X, X, X, X, X, X, EaForm{3, NONE, 0, 0xFFFFFFFF}},
        DecodeCase{"85 memory keeps TEST_EdGd", {0x85, 0x07}, true, &C::TEST_EdGd, 2, X, X, X, X, X, X, EaForm{7, NONE, 0, 0xFFFFFFFF}},
        DecodeCase{"D1 has no immediate", {0xD1, 0xE0}, false, &C::SHL_EGw, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"LOCK BTS with memory", {0xF0, 0x0F, 0xBA, 0x28, 0x01}, false, &C::BTS_EvIb, 5, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"DB /1 memory is FISTTP32", {0xDB, 0x08}, false, &C::FISTTP32, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"DD /1 memory is FISTTP64", {0xDD, 0x08}, false, &C::FISTTP64, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"DF /1 memory is FISTTP16", {0xDF, 0x08}, false, &C::FISTTP16, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"D9 E8 register form is FLD1", {0xD9, 0xE8}, false, &C::FLD1, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"F2 0F 70 is PSHUFLW", {0xF2, 0x0F, 0x70, 0xC1, 0x1B}, false, &C::PSHUFLW_VqWqIb, 5, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"F3 0F 70 is PSHUFHW", {0xF3, 0x0F, 0x70, 0xC1, 0x1B}, false, &C::PSHUFHW_VqWqIb, 5, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"66 0F 7E is MOVD_EdVd", {0x66, 0x0F, 0x7E, 0xC0}, false, &C::MOVD_EdVd, 4, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"0F 71 /2 immediate shift", {0x0F, 0x71, 0xD0, 0x04}, false, &C::PSRLW_PqIb, 4, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"0F 0F has no ModR/M", {0x0F, 0x0F}, false, &C::ZvError, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"0F 34 has no place", {0x0F, 0x34}, false, &C::ZvError, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"0F 0B", {0x0F, 0x0B}, false, &C::UndefinedOpcode, 2, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"9B is FWAIT", {0x9B}, false, &C::FWAIT, 1, X, X, X, X, X, X, EaForm{}},
        DecodeCase{"0F C8 BSWAP", {0x0F, 0xC8}, true, &C::BSWAP_EAX, 2, X, X, X, X, X, X, EaForm{}}));

// ENTER carries two immediates, a 16-bit frame size and an 8-bit nesting level, which the single
// immediate column of the table cannot express. They must land in separate fields: 10 00 becomes
// Iw 0x0010 and 02 becomes Ib2.
TEST_F(CpuTest, EnterImmediates) {
  zvInstruction_c i;
  ASSERT_EQ(decode({0xC8, 0x10, 0x00, 0x02}, false, &i), 1u);
  EXPECT_EQ(i.execute, &C::ENTER_IwIb);
  EXPECT_EQ(i.Iw(), 0x0010);
  EXPECT_EQ(i.Ib2(), 2);
  EXPECT_EQ(i.ilen(), 4u);
}

// Covers each place the bytes can end: before ModR/M, inside a 16-bit displacement, after prefixes
// with no opcode, and one byte short of a 32-bit immediate. The result has to be 0 and not a
// fault, because more bytes could still complete the instruction.
TEST_F(CpuTest, RunningOutOfBytesReturnsZero) {
  zvInstruction_c i;
  EXPECT_EQ(decode({0x8B}, false, &i), 0u);
  EXPECT_EQ(decode({0x8B, 0x06, 0x34}, false, &i), 0u);
  EXPECT_EQ(decode({0x66, 0x66}, false, &i), 0u);
  EXPECT_EQ(decode({0xB8, 0x01, 0x02, 0x03}, true, &i), 0u);
  // Fifteen prefixes and a NOP make sixteen bytes, one more than the x86 limit of fifteen.
  std::vector<Bit8u> sixteen_prefixes(15, 0x66);
  sixteen_prefixes.push_back(0x90);
  // Set by hand because this call bypasses decode, which would pass all sixteen bytes, and the
  // previous call left the D bit at 1.
  C::sregs[ZV_SEG_REG_CS].cache.u.segment.d_b = 0;
  // With the limit at 15 the prefixes use up everything and the opcode is out of reach.
  EXPECT_EQ(C::fetchDecode(sixteen_prefixes.data(), &i, 15), 0u);
}

struct RejectCase {
  std::vector<Bit8u> bytes;
  bool code32;
  // Text expected in the log; null leaves the log unchecked.
  const char *message;
};

class DecoderRejectTest : public CpuTest, public testing::WithParamInterface<RejectCase> {};

// Here fetchDecode raises the fault itself and does not return. Guest RAM is zeroed in SetUp, so
// the vector entry reads 0000:0000, and a CS selector of 0 afterwards shows that delivery went
// through the table.
TEST_P(DecoderRejectTest, RaisesInvalidOpcode) {
  const RejectCase &c = GetParam();
  LogCapture log;
  zvInstruction_c i;
  EXPECT_THROW(decode(c.bytes, c.code32, &i), zv_guest_fault);
  if (c.message) {
    EXPECT_TRUE(log.contains(c.message)) << log.text();
  }
  // Delivered through the real-mode vector table entry of #UD.
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0);
}

// LOCK needs an instruction that modifies memory. 01 C0 has a register destination, 90 has no
// memory operand, and 0F BA 20 is BT, which only reads; its neighbour BTS, 0F BA 28, is accepted
// in the decoding table. The last row gives an SSE opcode both 66 and F3, each of which would
// select a different instruction.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderRejectTest,
    testing::Values(RejectCase{{0xF0, 0x01, 0xC0}, true, "LOCK prefix unallowed (op1=0x1, attr=0x300, mod=0xc0, nnn=0)"},
                    RejectCase{{0xF0, 0x90}, false, "LOCK prefix unallowed"},
                    RejectCase{{0xF0, 0x0F, 0xBA, 0x20, 0x01}, false, "LOCK prefix unallowed"},
                    RejectCase{{0x66, 0xF3, 0x0F, 0x10, 0xC1}, false, "fetchdecode: SSE opcode with two or more prefixes"}));

// An opcode without a place still decodes successfully; the fault comes only when its handler
// runs. The logged op1 is 0x100 plus the second opcode byte, hence 0x134, and the logged rm of 4
// equals the low three bits of 0x34.
TEST_F(CpuTest, ZvErrorLogsAndRaisesInvalidOpcode) {
  LogCapture log;
  zvInstruction_c i;
  ASSERT_EQ(decode({0x0F, 0x34}, false, &i), 1u);
  EXPECT_THROW(i.execute(&i), zv_guest_fault);
  EXPECT_TRUE(log.contains("ZvError: instruction with op1=0x134"));
  EXPECT_TRUE(log.contains("mod was 0, nnn was 0, rm was 4"));
  EXPECT_TRUE(log.contains("WARNING: Encountered an unknown instruction (signalling illegal instruction)"));
}

// Effective addresses computed from live registers.
struct EaCase {
  const char *what;
  std::vector<Bit8u> bytes;
  bool code32;
  // Register number and value pairs; registers left out keep what the reset gave them.
  std::vector<std::pair<unsigned, Bit32u>> regs;
  // Offset within the segment, before the segment base is added.
  Bit32u offset;
  unsigned seg;
};

class EffectiveAddressTest : public CpuTest, public testing::WithParamInterface<EaCase> {};

TEST_P(EffectiveAddressTest, Resolves) {
  const EaCase &c = GetParam();
  zvInstruction_c i;
  ASSERT_EQ(decode(c.bytes, c.code32, &i), 1u) << c.what;
  // Loaded after decoding on purpose: the record holds register numbers, so resolve must pick up
  // the values current at execution.
  for (auto &r : c.regs) C::gen_reg[r.first].erx = r.second;
  ASSERT_TRUE(i.has_memory_operand()) << c.what;
  i.resolve();
  EXPECT_EQ(C::rm_addr, c.offset) << c.what;
  EXPECT_EQ(i.seg(), c.seg) << c.what;
}

// Sums are cut to the address size: 0xFFF0 + 0x0010 + 0x10 is 0x10010, which 16-bit addressing
// reduces to 0x0010. SIB 0xAD with mod 0 has scale 2, index EBP and no base, giving 0x100 * 4 +
// 0x10 = 0x410; the segment stays DS because EBP selects SS only as a base.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectiveAddressTest,
    testing::Values(
        EaCase{"[BX+SI+0x10] wraps at 64 KB", {0x8B, 0x40, 0x10}, false, {{3, 0xFFF0}, {6, 0x0010}}, 0x0010, ZV_SEG_REG_DS},
        EaCase{"[BP-2] with BP 1", {0x8B, 0x46, 0xFE}, false, {{5, 0x0001}}, 0xFFFF, ZV_SEG_REG_SS},
        EaCase{"[EAX+EAX*8]", {0x8B, 0x04, 0xC0}, true, {{0, 2}}, 18, ZV_SEG_REG_DS},
        EaCase{"[ESP+4] ignores index 4", {0x8B, 0x44, 0x24, 0x04}, true, {{4, 0x1000}}, 0x1004, ZV_SEG_REG_SS},
        EaCase{"[EBP*4+disp32] has no base", {0x8B, 0x04, 0xAD, 0x10, 0x00, 0x00, 0x00}, true, {{5, 0x100}}, 0x410, ZV_SEG_REG_DS},
        EaCase{"[EAX+0x10] wraps at 4 GB", {0x8B, 0x40, 0x10}, true, {{0, 0xFFFFFFF8}}, 8, ZV_SEG_REG_DS},
        EaCase{"[EBP+disp8] uses SS", {0x8B, 0x45, 0x04}, true, {{5, 0x200}}, 0x204, ZV_SEG_REG_SS},
        EaCase{"segment override beats the default", {0x26, 0x8B, 0x45, 0x04}, true, {{5, 0x200}}, 0x204, ZV_SEG_REG_ES}));

}  // namespace
