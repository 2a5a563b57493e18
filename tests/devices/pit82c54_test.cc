// The 8254 counter chip: output waveforms of modes 0-5 in binary and BCD, bulk clocking against
// single clocks, counter latch, read-back and the next-event time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/pit82c54.h"
#include "tests/support/log_capture.h"

namespace {

struct WaveCase {
  const char *name;
  Bit8u mode;
  bool bcd;
  Bit16u count;
  bool gate_trigger;     // drop and raise GATE after writing the count (modes 1 and 5)
  const char *expected;  // OUT after each clock that follows the count write: H or L
};

// Programs counter 0 (two-byte count) and writes the count.
void program(pit_82C54 &chip, Bit8u cnum, Bit8u mode, bool bcd, Bit16u count) {
  chip.write(3, Bit8u((cnum << 6) | 0x30 | (mode << 1) | (bcd ? 1 : 0)));
  chip.write(cnum, Bit8u(count & 0xFF));
  chip.write(cnum, Bit8u(count >> 8));
}

std::string trace(pit_82C54 &chip, size_t clocks) {
  std::string out;
  for (size_t i = 0; i < clocks; i++) {
    chip.clock_all(1);
    out += chip.read_OUT(0) ? 'H' : 'L';
  }
  return out;
}

class ChipTest : public testing::Test {
 protected:
  ScopedLogAction quiet_info{ZV_LOG_INFO, ZV_ACT_IGNORE};
  ScopedLogAction quiet_errors{ZV_LOG_ERROR, ZV_ACT_REPORT};
  LogCapture capture;
  pit_82C54 chip;
};

TEST_F(ChipTest, OutputWaveformPerMode) {
  const WaveCase cases[] = {
      {"mode 0 count 3", 0, false, 3, false, "LLLHHHHH"},
      {"mode 1 count 3 after trigger", 1, false, 3, true, "LLLHHHHH"},
      {"mode 2 count 4", 2, false, 4, false, "HHHLHHHLHHHL"},
      {"mode 2 BCD count 5", 2, true, 0x0005, false, "HHHHLHHHHL"},
      {"mode 3 count 4", 3, false, 4, false, "HHLLHHLLHHLL"},
      {"mode 3 count 5 (odd)", 3, false, 5, false, "HHHLLHHHLLHHHLL"},
      {"mode 3 count 7 (odd)", 3, false, 7, false, "HHHHLLLHHHHLLL"},
      {"mode 3 BCD count 10", 3, true, 0x0010, false, "HHHHHLLLLLHHHHHLLLLL"},
      {"mode 4 count 3", 4, false, 3, false, "HHHLHHHHHH"},
      {"mode 5 count 3 after trigger", 5, false, 3, true, "HHHLHHHH"},
      {"mode 6 never changes", 6, false, 3, false, "HHHHHH"},
      {"mode 7 never changes", 7, false, 3, false, "HHHHHH"},
  };
  for (const WaveCase &c : cases) {
    SCOPED_TRACE(c.name);
    pit_82C54 fresh;
    program(fresh, 0, c.mode, c.bcd, c.count);
    if (c.gate_trigger) {
      fresh.set_GATE(0, false);
      fresh.set_GATE(0, true);
    }
    EXPECT_EQ(trace(fresh, strlen(c.expected)), c.expected);
  }
}

// Counts rising edges of OUT0 over `clocks` clocks, advancing the chip in chunks that end exactly
// at its events, the way the interval timer does.
unsigned rising_edges(pit_82C54 &chip, Bit64u clocks, Bit64u *high_clocks = nullptr) {
  unsigned edges = 0;
  bool prev = chip.read_OUT(0);
  while (clocks) {
    Bit32u next = chip.get_next_event_time();
    Bit32u step = (next == 0 || next > clocks) ? Bit32u(clocks) : next;
    chip.clock_all(step);
    if (high_clocks && prev) *high_clocks += step;
    bool out = chip.read_OUT(0);
    if (out && !prev) edges++;
    prev = out;
    clocks -= step;
  }
  return edges;
}

TEST_F(ChipTest, CountZeroIsTheFullRangeInEveryPeriodicMode) {
  struct Case {
    Bit8u mode;
    bool bcd;
    Bit64u period;
  } cases[] = {{2, false, 65536}, {3, false, 65536}, {2, true, 10000}, {3, true, 10000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.bcd ? " BCD" : " binary"));
    pit_82C54 fresh;
    program(fresh, 0, c.mode, c.bcd, 0);
    fresh.clock_all(1);  // the load
    Bit64u high = 0;
    EXPECT_EQ(rising_edges(fresh, c.period * 10, &high), 10u);
    if (c.mode == 3) {
      EXPECT_EQ(high, c.period * 10 / 2);
    }
  }
}

TEST_F(ChipTest, BulkClockingMatchesSingleClocks) {
  const Bit8u modes[] = {0, 1, 2, 3, 4, 5};
  const Bit16u counts[] = {2, 5, 9, 300, 0};
  const Bit32u chunks[] = {1, 7, 3, 150, 2, 999, 64, 5};
  for (Bit8u mode : modes) {
    for (Bit16u count : counts) {
      for (bool bcd : {false, true}) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " count " << count << " bcd " << bcd);
        Bit16u value = bcd ? Bit16u(((count / 100) % 10) << 8 | ((count / 10) % 10) << 4 | (count % 10)) : count;
        pit_82C54 single, bulk;
        for (pit_82C54 *chip : {&single, &bulk}) {
          program(*chip, 0, mode, bcd, value);
          chip->set_GATE(0, false);  // modes 1 and 5 start on a gate edge
          chip->set_GATE(0, true);
        }
        for (int round = 0; round < 6; round++) {
          for (Bit32u chunk : chunks) {
            for (Bit32u i = 0; i < chunk; i++) single.clock_all(1);
            bulk.clock_all(chunk);
            ASSERT_EQ(single.read_OUT(0), bulk.read_OUT(0));
            ASSERT_EQ(single.counter[0].count, bulk.counter[0].count);
          }
        }
      }
    }
  }
}

TEST_F(ChipTest, CountsDownInBcd) {
  program(chip, 0, 2, true, 0x0100);
  chip.clock_all(1);
  chip.clock_all(11);
  chip.write(3, 0x00);
  EXPECT_EQ(chip.read(0), 0x89);
  EXPECT_EQ(chip.read(0), 0x00);
}

TEST_F(ChipTest, LatchHoldsTheFirstValueUntilRead) {
  program(chip, 0, 2, false, 0x1234);
  chip.clock_all(1);
  chip.clock_all(0x34);
  chip.write(3, 0x00);  // latch counter 0: count 0x1200
  chip.clock_all(0x100);
  chip.write(3, 0x00);  // a second latch before reading changes nothing
  EXPECT_EQ(chip.read(0), 0x00);
  EXPECT_EQ(chip.read(0), 0x12);
  // Without a latch the live count is read, low byte first.
  EXPECT_EQ(chip.read(0), 0x00);
  EXPECT_EQ(chip.read(0), 0x11);
}

TEST_F(ChipTest, ReadBackGivesStatusThenCount) {
  program(chip, 0, 2, false, 0x0400);
  chip.clock_all(1);
  chip.clock_all(0x10);
  chip.write(3, 0xC2);
  EXPECT_EQ(chip.read(0), 0xB4);  // OUT high, count loaded, RW 3, mode 2, binary
  EXPECT_EQ(chip.read(0), 0xF0);
  EXPECT_EQ(chip.read(0), 0x03);
  // Status only (bit 5 set): a null count shows in bit 6 until the count is loaded.
  program(chip, 1, 0, true, 0x0099);
  chip.write(3, 0xE4);
  EXPECT_EQ(chip.read(1), 0x71);  // OUT low, null count, RW 3, mode 0, BCD
}

TEST_F(ChipTest, SingleByteAccessModes) {
  chip.write(3, 0x14);  // counter 0, low byte only, mode 2
  chip.write(0, 0x20);
  chip.clock_all(1);
  EXPECT_EQ(chip.read(0), 0x20);
  EXPECT_EQ(chip.read(0), 0x20);
  chip.write(3, 0x24);  // high byte only
  chip.write(0, 0x01);
  chip.clock_all(1);
  EXPECT_EQ(chip.read(0), 0x01);
}

TEST_F(ChipTest, HalfWrittenCountInModeZeroHoldsOutLow) {
  chip.write(3, 0x30);
  chip.write(0, 0x05);
  EXPECT_FALSE(chip.read_OUT(0));
  chip.clock_all(100);
  EXPECT_FALSE(chip.read_OUT(0));
  EXPECT_FALSE(chip.counter[0].has_count);
}

TEST_F(ChipTest, GuestMisuseIsReportedAndSurvived) {
  EXPECT_EQ(chip.read(3), 0);
  EXPECT_TRUE(capture.contains("Read from control word register not defined."));
  program(chip, 0, 2, false, 1);
  chip.clock_all(1);
  EXPECT_TRUE(capture.contains("ERROR: count of 1 is invalid in pit mode 2."));
  chip.write(3, 0x30);
  chip.write(3, 0xC2);  // status latched
  chip.write(3, 0x00);
  EXPECT_EQ(chip.read(0), 0x70);
}

TEST_F(ChipTest, NextEventTimeFollowsCounterZero) {
  EXPECT_EQ(chip.get_next_event_time(), 0u);
  program(chip, 2, 3, false, 100);
  EXPECT_EQ(chip.get_clock_event_time(2), 1u);
  EXPECT_EQ(chip.get_next_event_time(), 0u);  // counter 0 has nothing pending
  program(chip, 0, 2, false, 1000);
  EXPECT_EQ(chip.get_next_event_time(), 1u);
  chip.clock_all(1);
  EXPECT_EQ(chip.get_next_event_time(), 50u);  // counter 2's half period is the nearer event
}

TEST_F(ChipTest, GateControlsCounting) {
  program(chip, 2, 3, false, 4);
  chip.set_GATE(2, false);
  chip.clock_all(20);
  EXPECT_TRUE(chip.read_OUT(2));
  chip.set_GATE(2, true);
  std::string out;
  for (int i = 0; i < 8; i++) {
    chip.clock_all(1);
    out += chip.read_OUT(2) ? 'H' : 'L';
  }
  EXPECT_EQ(out, "HHLLHHLL");
  // Dropping the gate in mode 3 forces OUT high at once.
  chip.clock_all(3);
  chip.set_GATE(2, false);
  EXPECT_TRUE(chip.read_OUT(2));
}

}  // namespace
