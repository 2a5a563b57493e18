// String instructions through the execution loop: prefixes, address sizes, directions, the block
// paths of REP STOSB and REP MOVSB with their tick accounting, and faults in the middle of a repeat.
#include <gtest/gtest.h>

#include "framework/pc_system.h"
#include "tests/support/cpu_machine.h"
#include "tests/support/log_capture.h"

using namespace zv_test;

namespace {

constexpr Bit32u ZF = 0x40;
Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

TEST(String, RepStosbFillsPageAndChargesOneTickPerIteration) {
  machine_reset();
  reg(EAX) = 0x5A;
  reg(ECX) = 0x1000;
  reg(EDI) = 0;
  run_result r = run({0xF3, 0xAA});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(ECX), 0u);
  EXPECT_EQ(reg(EDI), 0x1000u);
  EXPECT_EQ(r.ticks, 0x1000u + 1);  // the iterations, then the stop instruction
  auto bytes = peek(kDataBase, 0x1001);
  for (unsigned k = 0; k < 0x1000; k++) ASSERT_EQ(bytes[k], 0x5A) << k;
  EXPECT_NE(bytes[0x1000], 0x5A);
}

// A timer due in the middle of the repeat interrupts it; the instruction resumes with the remaining
// count, and the total charge is the same.
TEST(String, RepStosbResumesAfterTimer) {
  machine_reset();
  reg(EAX) = 0x11;
  reg(ECX) = 0x3000;
  reg(EDI) = 0;
  run_result r = run({0xF3, 0xAA}, 1000);
  ASSERT_TRUE(r.timed_out);
  EXPECT_EQ(r.ticks, 1000u);
  EXPECT_EQ(reg(ECX), 0x3000u - 1000);
  EXPECT_EQ(zv_cpu_c::eip, 0u);  // still at the REP instruction
  run_result rest = resume();
  ASSERT_EQ(rest.vector, -1);
  EXPECT_EQ(reg(ECX), 0u);
  EXPECT_EQ(r.ticks + rest.ticks, 0x3000u + 1);
  EXPECT_EQ(peek8(kDataBase + 0x2FFF), 0x11);
}

TEST(String, FaultMidRepeatRestartsAtFaultingIteration) {
  machine_reset();
  reg(EAX) = 0xBEEF;
  reg(ECX) = 20;
  reg(EDI) = 0xFFF1;
  run_result r = run({0xF3, 0xAB});  // rep stosw: the 8th word (at 0xFFFF) crosses the limit
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(r.fault_ip, 0u);
  EXPECT_EQ(reg(ECX), 13u);
  EXPECT_EQ(reg(EDI), 0xFFFFu);
  EXPECT_EQ(peek16(kDataBase + 0xFFFD), 0xBEEF);
}

TEST(String, RepMovsbOverlapPropagatesFirstByte) {
  machine_reset();
  poke(kDataBase + 0x100, {0x77, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  reg(ESI) = 0x100;
  reg(EDI) = 0x101;
  reg(ECX) = 16;
  run_result r = run({0xF3, 0xA4});
  ASSERT_EQ(r.vector, -1);
  auto b = peek(kDataBase + 0x100, 18);
  for (unsigned k = 0; k <= 16; k++) EXPECT_EQ(b[k], 0x77) << k;
  EXPECT_EQ(reg(ESI), 0x110u);
  EXPECT_EQ(reg(EDI), 0x111u);
  EXPECT_EQ(r.ticks, 16u + 1);
}

TEST(String, RepMovsbAcrossPagesAndSegments) {
  machine_reset();
  std::vector<Bit8u> src(300);
  for (unsigned k = 0; k < src.size(); k++) src[k] = Bit8u(k * 7);
  poke(kDataBase + 0xFF6, src);  // the source crosses a page end 10 bytes in
  reg(ESI) = 0xFF6;
  reg(EDI) = 0x20;
  reg(ECX) = 300;
  // es := fs (0x4000)
  run_result r = run({0x8C, 0xE0, 0x8E, 0xC0, 0xF3, 0xA4});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek(kExtraBase + 0x20, 300), src);
  EXPECT_EQ(r.ticks, 2u + 300 + 1);
}

TEST(String, RepStosbDownwardWrapsWithinSixteenBits) {
  machine_reset();
  reg(EAX) = 0xCC;
  reg(ECX) = 100;
  reg(EDI) = 5;
  run_result r = run({0xFD, 0xF3, 0xAA, 0xFC});  // std; rep stosb; cld
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(EDI), Bit32u(0xFFFF - 94));
  EXPECT_EQ(peek8(kDataBase + 0), 0xCC);
  EXPECT_EQ(peek8(kDataBase + 5), 0xCC);
  EXPECT_EQ(peek8(kDataBase + 0xFFFF - 93), 0xCC);
  EXPECT_NE(peek8(kDataBase + 0xFFFF - 94), 0xCC);
  EXPECT_NE(peek8(kDataBase + 6), 0xCC);
}

TEST(String, RepeCmpsbStopsAtFirstDifference) {
  machine_reset();
  poke(kDataBase + 0x10, {'a', 'b', 'c', 'X', 'e'});
  poke(kDataBase + 0x20, {'a', 'b', 'c', 'Y', 'e'});
  reg(ESI) = 0x10;
  reg(EDI) = 0x20;
  reg(ECX) = 10;
  run_result r = run({0xF3, 0xA6});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(ECX), 6u);
  EXPECT_EQ(reg(ESI), 0x14u);
  EXPECT_FALSE(flags() & ZF);
  EXPECT_EQ(r.ticks, 4u + 1);
}

TEST(String, RepneScasbStopsAtMatch) {
  machine_reset();
  poke(kDataBase + 0x30, {'a', 'b', 'c', 'd'});
  reg(EAX) = 'c';
  reg(EDI) = 0x30;
  reg(ECX) = 10;
  run_result r = run({0xF2, 0xAE});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(ECX), 7u);
  EXPECT_EQ(reg(EDI), 0x33u);
  EXPECT_TRUE(flags() & ZF);
}

// Forward REPE CMPSB and REPNE SCASB compare many bytes per step: the stop is still the first
// difference (or match), also at and beyond eight bytes, and the last byte when there is none. (The
// first compare runs singly and checks the segments; the block path does the rest.)
TEST(String, ByteCompareAndScanStopWhereSingleComparesWould) {
  const struct {
    bool scan;         // REPNE SCASB for AL = 0x5A, else REPE CMPSB
    Bit32u count;
    int stop;          // the index of the differing (or matching) byte, -1 for none
  } cases[] = {{false, 16, -1}, {false, 17, -1}, {false, 9, -1}, {false, 17, 8}, {false, 9, 8},
               {false, 24, 23}, {false, 30, 15}, {false, 2, 0},   {true, 16, -1}, {true, 40, 33},
               {true, 9, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.scan ? "scan" : "compare") << " of " << c.count << " stopping at "
                                    << c.stop);
    machine_reset();
    std::vector<Bit8u> a(64), b(64);
    for (unsigned k = 0; k < 64; k++) a[k] = b[k] = Bit8u(0x30 + k);
    if (c.stop >= 0) b[c.stop] = 0x5A;
    poke(kDataBase + 0x100, a);
    poke(kDataBase + 0x200, b);
    reg(EAX) = 0x5A;
    reg(ESI) = 0x100;
    reg(EDI) = 0x200;
    reg(ECX) = c.count;
    run_result r = run(c.scan ? std::vector<Bit8u>{0xF2, 0xAE} : std::vector<Bit8u>{0xF3, 0xA6});
    ASSERT_EQ(r.vector, -1);
    const Bit32u done = c.stop >= 0 ? Bit32u(c.stop) + 1 : c.count;
    EXPECT_EQ(reg(ECX), c.count - done);
    EXPECT_EQ(reg(EDI), 0x200 + done);
    if (!c.scan) {
      EXPECT_EQ(reg(ESI), 0x100 + done);
    }
    EXPECT_EQ(bool(flags() & ZF), c.scan == (c.stop >= 0));
    EXPECT_EQ(r.ticks, Bit64u(done) + 1);
  }
}

TEST(String, CountZeroRunsNoIterationAndCostsOneTick) {
  machine_reset();
  reg(ECX) = 0;
  reg(ESI) = 0x10;
  reg(EDI) = 0x20;
  run_result r = run({0xF3, 0xA4});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(ESI), 0x10u);
  EXPECT_EQ(r.ticks, 1u + 1);
}

TEST(String, SixteenBitCountKeepsUpperHalf) {
  machine_reset();
  reg(ECX) = 0x00010003;
  reg(ESI) = 0;
  run_result r = run({0xF3, 0xAC});  // rep lodsb
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(ECX), 0x00010000u);
  EXPECT_EQ(reg(ESI), 3u);
}

TEST(String, ThirtyTwoBitAddressSize) {
  machine_reset();
  reg(EAX) = 0x44;
  reg(ECX) = 3;
  reg(EDI) = 0x10;
  run_result r = run({0x67, 0xF3, 0xAA});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(ECX), 0u);
  EXPECT_EQ(reg(EDI), 0x13u);
  EXPECT_EQ(peek8(kDataBase + 0x12), 0x44);
}

TEST(String, LodsbWithCsPrefixReadsCode) {
  machine_reset();
  reg(ESI) = 1;
  run_result r = run({0x2E, 0xAC});  // lodsb from CS:1, which holds the 0xAC of this instruction
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(EAX) & 0xFF, 0xACu);
}

TEST(String, ScaswComparesAxOnly) {
  machine_reset();
  poke16(kDataBase + 0x40, 0x1234);
  reg(EAX) = 0xFFFF1234;
  reg(EDI) = 0x40;
  run({0xAF});
  EXPECT_EQ(reg(EAX), 0xFFFF1234u);
  EXPECT_TRUE(flags() & ZF);
  EXPECT_EQ(reg(EDI), 0x42u);
}

TEST(String, MovsdAndLodsw) {
  machine_reset();
  poke32(kDataBase + 0x60, 0xCAFEBABE);
  reg(ESI) = 0x60;
  reg(EDI) = 0x70;
  reg(EAX) = 0x11110000;
  run({0x66, 0xA5, 0xAD});  // movsd; lodsw
  EXPECT_EQ(peek32(kDataBase + 0x70), 0xCAFEBABEu);
  EXPECT_EQ(reg(EAX), 0x11110000u | peek16(kDataBase + 0x64));
  EXPECT_EQ(reg(ESI), 0x66u);
}

// A single MOVSB with 32-bit addresses copies straight between host pages once both are in the TLB
// (the code reads both first); a fault on either side leaves ESI, EDI and the destination alone.
TEST(String, SingleMovsbWithThirtyTwoBitAddresses) {
  const std::vector<Bit8u> read_source = {0x67, 0x8A, 0x06}, read_destination = {0x26, 0x67, 0x8A, 0x07};
  const std::vector<Bit8u> movsb = {0x67, 0xA4};
  struct Case {
    const char *name;
    std::vector<Bit8u> code;
    Bit32u esi, edi;
    int vector;
    Bit32u esi_after, edi_after;
  };
  const Case cases[] = {
      {"forward", concat(concat(read_source, read_destination), movsb), 0x10, 0x20, -1, 0x11, 0x21},
      {"backward", concat(concat(read_source, read_destination), {0xFD, 0x67, 0xA4, 0xFC}), 0x10, 0x20, -1, 0x0F,
       0x1F},
      {"source past the limit", concat(read_destination, movsb), 0x10000, 0x20, 13, 0x10000, 0x20},
      {"destination past the limit", concat(read_source, movsb), 0x10, 0x10000, 13, 0x10, 0x10000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    machine_reset();
    poke(kDataBase + 0x10, {0x41});
    poke(kDataBase + 0x20, {0xEE});
    reg(ECX) = 0;
    reg(ESI) = c.esi;
    reg(EDI) = c.edi;
    run_result r = run(c.code);
    EXPECT_EQ(r.vector, c.vector);
    EXPECT_EQ(reg(ESI), c.esi_after);
    EXPECT_EQ(reg(EDI), c.edi_after);
    EXPECT_EQ(peek8(kDataBase + 0x20), c.vector >= 0 ? 0xEE : 0x41);
  }
}

// The same MOVSB replayed from its trace, with the pages in the TLB, writes the instruction after it:
// the new byte (INC CX) runs, not the NOP that was decoded.
TEST(String, ReplayedMovsbSeesItsWriteToTheNextInstruction) {
  machine_reset();
  poke(kDataBase + 0x10, {0x41});
  reg(ESI) = 0x10;
  reg(EDI) = 0x100;  // first pass: into the code segment, away from the code
  run_result first = run({0x0E, 0x07, 0x67, 0xA4, 0x90});  // es := cs ; movsb ; nop
  ASSERT_EQ(first.vector, -1);
  reg(ECX) = 0;
  reg(ESI) = 0x10;
  reg(EDI) = 4;  // the NOP
  zv_cpu_c::eip = 0;
  run_result second = resume();
  ASSERT_EQ(second.vector, -1);
  EXPECT_EQ(reg(ECX), 1u);
}

// One call of the handler, as the loop makes it for one repeat step.
void execute_once(const std::vector<Bit8u> &bytes) {
  zvInstruction_c i;
  ASSERT_EQ(zv_cpu_c::fetchDecode(bytes.data(), &i, unsigned(bytes.size())), 1u);
  i.execute(&i);
}

TEST(StringBlock, StosbFillsWholePageInOneCall) {
  machine_reset();
  reg(EAX) = 0x66;
  reg(ECX) = 0x1000;
  reg(EDI) = 0;
  Bit32u before = zv_pc_system.countdown;
  execute_once({0xF3, 0xAA});
  EXPECT_EQ(reg(ECX), 1u);  // the loop's own decrement completes the count
  EXPECT_EQ(reg(EDI), 0x1000u);
  EXPECT_EQ(before - zv_pc_system.countdown, 0x1000u - 1);
  EXPECT_EQ(peek8(kDataBase + 0xFFF), 0x66);
}

TEST(StringBlock, MovsbStopsAtPageEnd) {
  machine_reset();
  reg(ESI) = 0x0FF6;  // 10 bytes before the end of the source page
  reg(EDI) = 0x2000;
  reg(ECX) = 100;
  execute_once({0xF3, 0xA4});
  EXPECT_EQ(reg(ECX), 100u - 10 + 1);
  EXPECT_EQ(reg(ESI), 0x1000u);
}

TEST(StringBlock, DownwardBlockStaysAboveOffsetZero) {
  machine_reset();
  reg(EAX) = 0x77;
  reg(ECX) = 100;
  reg(EDI) = 5;
  zv_cpu_c::eflags |= 0x400;
  execute_once({0xF3, 0xAA});
  EXPECT_EQ(reg(ECX), 100u - 6 + 1);
  EXPECT_EQ(reg(EDI), 0xFFFFu);
  EXPECT_EQ(peek8(kDataBase), 0x77);
}

TEST(StringBlock, NoBlockWhileAnEventIsPending) {
  machine_reset();
  reg(ECX) = 0x1000;
  reg(EDI) = 0;
  zv_cpu_c::async_event = 1;
  execute_once({0xF3, 0xAA});
  zv_cpu_c::async_event = 0;
  EXPECT_EQ(reg(ECX), 0x1000u);
  EXPECT_EQ(reg(EDI), 1u);
}

TEST(StringBlock, MovsbUnderThirtyTwoBitAddressingIsSingle) {
  machine_reset();
  reg(ECX) = 50;
  reg(ESI) = 0;
  reg(EDI) = 0x100;
  execute_once({0x67, 0xF3, 0xA4});
  EXPECT_EQ(reg(ECX), 50u);
  EXPECT_EQ(reg(EDI), 0x101u);
}

TEST(StringBlock, NoBlockIntoTheVgaWindow) {
  machine_reset();
  reg(ECX) = 16;
  reg(ESI) = 0;
  reg(EDI) = 0;
  // es := 0xA000 through a real-mode segment load
  zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[ZV_SEG_REG_ES], 0xA000);
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_IGNORE);
  ScopedLogAction quiet_errors(ZV_LOG_ERROR, ZV_ACT_IGNORE);
  execute_once({0xF3, 0xA4});
  EXPECT_EQ(reg(ECX), 16u);
  EXPECT_EQ(reg(EDI), 1u);
}

}  // namespace
