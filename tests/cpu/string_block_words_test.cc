// REP MOVSW and REP MOVSD through the execution loop, checked element by element against a model of
// the per-iteration semantics: page ends, overlapping operands, both directions, the 16-bit index wrap,
// a timer in the middle and a fault at the segment limit. The block path must leave memory, registers
// and the tick count exactly as single iterations do.
#include <gtest/gtest.h>

#include <vector>

#include "framework/pc_system.h"
#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

struct words_case {
  const char *name;
  unsigned width;  // 2 or 4
  bool down;       // DF set
  Bit16u si, di;
  Bit16u count;
};

// The 64 KB data segment after `count` single moves of `width` bytes (DS = ES), with 16-bit indexes.
std::vector<Bit8u> model(std::vector<Bit8u> seg, const words_case &c) {
  Bit16u si = c.si, di = c.di;
  for (unsigned n = 0; n < c.count; n++) {
    Bit8u v[4];
    for (unsigned k = 0; k < c.width; k++) v[k] = seg[Bit16u(si + k)];
    for (unsigned k = 0; k < c.width; k++) seg[Bit16u(di + k)] = v[k];
    si = Bit16u(c.down ? si - c.width : si + c.width);
    di = Bit16u(c.down ? di - c.width : di + c.width);
  }
  return seg;
}

TEST(StringBlockWords, MatchesSingleIterations) {
  const words_case cases[] = {
      {"dwords across a source page end", 4, false, 0x0FF6, 0x5000, 300},
      {"words across both page ends", 2, false, 0x1FFE, 0x2FFB, 2100},
      {"dwords overlapping two bytes ahead", 4, false, 0x100, 0x102, 40},
      {"words overlapping one byte ahead", 2, false, 0x300, 0x301, 33},
      {"dwords overlapping two bytes behind", 4, false, 0x402, 0x400, 40},
      {"dwords downwards across a page start", 4, true, 0x1010, 0x6020, 200},
      {"words downwards to offset zero", 2, true, 0x0040, 0x7000, 0x21},
      {"dwords with an odd source offset", 4, false, 0x0801, 0x8000, 1500},
      {"one whole 64 KB segment of words", 2, false, 0, 0, 0x8000},
  };
  for (const words_case &c : cases) {
    SCOPED_TRACE(c.name);
    machine_reset();
    std::vector<Bit8u> seg(0x10000);
    for (unsigned k = 0; k < seg.size(); k++) seg[k] = Bit8u(k * 13 + (k >> 8));
    poke(kDataBase, seg);
    reg(ESI) = 0xABCD0000u | c.si;
    reg(EDI) = 0x12340000u | c.di;
    reg(ECX) = 0x55550000u | c.count;
    Bit8u bytes[5];
    unsigned len = 0;
    if (c.down) bytes[len++] = 0xFD;  // std
    if (c.width == 4) bytes[len++] = 0x66;
    bytes[len++] = 0xF3;
    bytes[len++] = 0xA5;
    if (c.down) bytes[len++] = 0xFC;  // cld
    run_result r = run(std::vector<Bit8u>(bytes, bytes + len), 1000000);
    ASSERT_EQ(r.vector, -1);
    ASSERT_FALSE(r.timed_out);
    const Bit32u moved = Bit32u(c.count) * c.width;
    const Bit16u si = Bit16u(c.down ? c.si - moved : c.si + moved);
    const Bit16u di = Bit16u(c.down ? c.di - moved : c.di + moved);
    EXPECT_EQ(reg(ECX), 0x55550000u);
    EXPECT_EQ(reg(ESI), 0xABCD0000u | si);
    EXPECT_EQ(reg(EDI), 0x12340000u | di);
    EXPECT_EQ(r.ticks, Bit64u(c.count) + (c.down ? 2 : 0) + 1);
    EXPECT_TRUE(peek(kDataBase, 0x10000) == model(seg, c));
  }
}

// A timer due in the middle: the repeat stops at that tick with the remaining count and resumes, for the
// same total charge.
TEST(StringBlockWords, TimerInTheMiddleStopsAtItsTick) {
  machine_reset();
  poke32(kDataBase + 0x1000 + 4 * 999, 0x600DF00D);
  reg(ESI) = 0x1000;
  reg(EDI) = 0x8000;
  reg(ECX) = 3000;
  run_result r = run({0x66, 0xF3, 0xA5}, 1000);
  ASSERT_TRUE(r.timed_out);
  EXPECT_EQ(r.ticks, 1000u);
  EXPECT_EQ(reg(ECX), 2000u);
  EXPECT_EQ(reg(ESI), 0x1000u + 4000);
  EXPECT_EQ(zv_cpu_c::eip, 0u);
  EXPECT_EQ(peek32(kDataBase + 0x8000 + 4 * 999), 0x600DF00Du);
  run_result rest = resume();
  ASSERT_EQ(rest.vector, -1);
  EXPECT_EQ(reg(ECX), 0u);
  EXPECT_EQ(r.ticks + rest.ticks, 3000u + 1);
}

// The dword that would cross the 64 KB limit faults at its own iteration, after every earlier one.
TEST(StringBlockWords, FaultAtTheLimitAfterTheEarlierElements) {
  machine_reset();
  for (unsigned k = 0; k < 16; k++) poke32(kDataBase + 0x100 + 4 * k, 0xA0000000u + k);
  reg(ESI) = 0x100;
  reg(EDI) = 0xFFE2;  // the 8th dword (at 0xFFFE) crosses the limit
  reg(ECX) = 16;
  run_result r = run({0x66, 0xF3, 0xA5});
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(r.fault_ip, 0u);
  EXPECT_EQ(reg(ECX), 9u);
  EXPECT_EQ(reg(EDI), 0xFFFEu);
  EXPECT_EQ(reg(ESI), 0x11Cu);
  EXPECT_EQ(peek32(kDataBase + 0xFFFA), 0xA0000006u);
}

// Once the segments are checked (by the first, single iteration), one handler call moves the rest of
// the page and charges the iterations beyond the loop's own.
TEST(StringBlockWords, MovsdMovesTheRestOfAPageInOneCall) {
  machine_reset();
  reg(ESI) = 0;
  reg(EDI) = 0x2000;
  reg(ECX) = 0x1000;
  const std::vector<Bit8u> bytes = {0x66, 0xF3, 0xA5};
  zvInstruction_c i;
  ASSERT_EQ(zv_cpu_c::fetchDecode(bytes.data(), &i, unsigned(bytes.size())), 1u);
  i.execute(&i);
  ASSERT_EQ(reg(ESI), 4u);
  reg(ECX)--;  // as the loop does after each step
  Bit32u before = zv_pc_system.countdown;
  i.execute(&i);
  EXPECT_EQ(reg(ECX), 0xFFFu - 0x3FF + 1);
  EXPECT_EQ(reg(ESI), 0x1000u);
  EXPECT_EQ(reg(EDI), 0x3000u);
  EXPECT_EQ(before - zv_pc_system.countdown, 0x3FFu - 1);
}

}  // namespace
