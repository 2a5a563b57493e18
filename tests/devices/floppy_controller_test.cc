// Floppy controller: reset and its interrupts, seek and recalibrate, the result phases, and READ DATA,
// WRITE DATA and FORMAT TRACK through a real DMA controller into guest memory.
#include "tests/devices/floppy_fixture.h"

namespace {

using namespace floppy_test;
using chipset_test::run_ticks;
using Bytes = std::vector<Bit8u>;

// Out of reset the controller asks for a command byte at once, as a driver that sends SPECIFY right
// after the reset expects; the reset's interrupt follows within a millisecond, however long the command
// delay, and four SENSE INTERRUPT STATUS then report the drives' changed ready lines.
TEST_F(FloppyTest, LeavingResetTakesCommandsAtOnceAndInterruptsSoonAfter) {
  zv_options.Ofloppy_command_delay->set(50000);
  start_with_144();
  outb(0x3F2, 0x08);  // enter reset
  EXPECT_EQ(inb(0x3F4), 0x10);
  outb(0x3F2, 0x0C);  // leave reset
  EXPECT_EQ(inb(0x3F4), 0x80);
  command({0x03, 0xAF, 0x02});  // SPECIFY before the interrupt
  EXPECT_EQ(inb(0x3F4), 0x80);
  EXPECT_EQ(pic.edges[6], 0);
  run_ticks(1000);
  EXPECT_EQ(pic.edges[6], 1);
  EXPECT_TRUE(pic.level[6]);
  EXPECT_EQ(inb(0x3F4), 0x80);
  for (Bit8u drive = 0; drive < 4; drive++) {
    command({0x08});
    EXPECT_EQ(inb(0x3F4), 0xD0);
    EXPECT_EQ(results(2), (Bytes{Bit8u(0xC0 | drive), 0})) << int(drive);
    EXPECT_EQ(inb(0x3F4), 0x80);
  }
  EXPECT_FALSE(pic.level[6]);
  command({0x08});
  EXPECT_EQ(results(1), Bytes{0x80});
  EXPECT_EQ(inb(0x3F4), 0x80);

  // A reset in the middle of a seek or a transfer drops it: only the reset's interrupt comes.
  command({0x0F, 0x00, 5});
  outb(0x3F2, 0x08);
  outb(0x3F2, 0x1C);
  run_ticks(60000);
  EXPECT_EQ(pic.edges[6], 2);
  command({0x08});
  EXPECT_EQ(results(2), (Bytes{0xC0, 0}));
  for (int i = 0; i < 3; i++) command({0x08}), results(2);
  program_dma(0x46, 0x2000, 512);
  command({0x46, 0x00, 0, 0, 1, 2, 18, 0x1B, 0xFF});
  EXPECT_EQ(zv_pc_system.HRQ, 1u);
  outb(0x3F2, 0x08);
  EXPECT_EQ(grant_while_requested(), 0u);
  outb(0x3F2, 0x1C);
  EXPECT_EQ(inb(0x3F4), 0x80);
  run_ticks(60000);
  EXPECT_EQ(pic.edges[6], 3);
}

TEST_F(FloppyTest, SeekInterruptsAfterTheDelayAndClearsTheDiskChangeLine) {
  start_with_144();
  leave_reset();
  // No ATA controller: the low bits of 0x3F7 float high; bit 7 is the disk-changed line.
  EXPECT_EQ(inb(0x3F7), 0xFF);
  EXPECT_EQ(inb(0x3F6), 0xFF);
  int edges = pic.edges[6];
  command({0x0F, 0x00, 5});
  EXPECT_EQ(inb(0x3F4), 0x01);
  run_ticks(kDelay - 1);
  EXPECT_EQ(pic.edges[6], edges);
  run_ticks(2);
  EXPECT_EQ(pic.edges[6], edges + 1);
  EXPECT_EQ(inb(0x3F4), 0x81);
  EXPECT_EQ(inb(0x3F7), 0x7F);
  outb(0x3F5, 0x08);
  EXPECT_EQ(inb(0x3F4), 0xD0);
  EXPECT_EQ(results(2), (Bytes{0x20, 5}));
  EXPECT_FALSE(pic.level[6]);

  // Recalibrate returns to cylinder 0; with the motor off it turns it on and says so.
  outb(0x3F2, 0x0C);
  command({0x07, 0x00});
  EXPECT_TRUE(capture.contains("recal drive with motor off"));
  EXPECT_EQ(inb(0x3F2), 0x1C);
  run_ticks(kDelay + 1);
  command({0x08});
  EXPECT_EQ(results(2), (Bytes{0x20, 0}));
}

TEST_F(FloppyTest, SeekOfADriveWithoutDiskOrWithoutDriveReportsAbnormalTermination) {
  configure_a(ZV_FLOPPY_1_44, "none");
  start_controller();
  leave_reset();
  command({0x0F, 0x00, 3});
  run_ticks(kDelay + 1);
  command({0x08});
  EXPECT_EQ(results(2), (Bytes{0x60, 3}));
  command({0x0F, 0x05, 2});  // drive 1 (type "none"), head 1
  run_ticks(kDelay + 1);
  command({0x08});
  EXPECT_EQ(results(2), (Bytes{0x75, 2}));
}

TEST_F(FloppyTest, SmallCommandsAndTheirResults) {
  start_with_144();
  // Data port before any result phase.
  EXPECT_EQ(inb(0x3F5), 0);
  EXPECT_TRUE(capture.contains("port 0x3f5: no results to read"));
  EXPECT_EQ(inb(0x3F4), 0);
  leave_reset();

  command({0x03, 0xAF, 0x02});  // SPECIFY: idle again, no result
  EXPECT_EQ(inb(0x3F4), 0x80);
  command({0x03, 0xAF, 0x03});
  EXPECT_TRUE(capture.contains("non DMA mode selected"));

  command({0x13, 0x00, 0x57, 0x00});  // CONFIGURE: nothing kept
  EXPECT_EQ(inb(0x3F4), 0x80);

  command({0x04, 0x04});  // SENSE DRIVE STATUS, drive 0 head 1, on track 0
  EXPECT_EQ(results(1), Bytes{0x3C});

  for (Bit8u unsupported : {Bit8u(0x10), Bit8u(0x0E), Bit8u(0x18), Bit8u(0x1F)}) {
    outb(0x3F5, unsupported);
    EXPECT_EQ(inb(0x3F4), 0xD0) << int(unsupported);
    EXPECT_EQ(results(1), Bytes{0x80}) << int(unsupported);
    EXPECT_EQ(inb(0x3F4), 0x80);
  }
  EXPECT_TRUE(capture.contains("invalid floppy command 0x1f"));
  // After an invalid command, as after the fifth SENSE INTERRUPT STATUS of a reset, SENSE DRIVE STATUS
  // still answers ST3.
  command({0x04, 0x00});
  EXPECT_EQ(results(1), Bytes{0x38});
  command({0x08});
  EXPECT_EQ(results(1), Bytes{0x80});

  // Reading past the end of a result phase repeats its last byte without touching the state.
  EXPECT_EQ(inb(0x3F5), 0x80);
  EXPECT_EQ(inb(0x3F4), 0x80);

  // Tape drive register follows the selected drive's motor.
  EXPECT_EQ(inb(0x3F3), 2);
  outb(0x3F2, 0x0C);
  EXPECT_EQ(inb(0x3F3), 3);
}

TEST_F(FloppyTest, ReadIdReportsThePositionAfterTheDelay) {
  start_with_144();
  leave_reset();
  command({0x0F, 0x04, 7});
  run_ticks(kDelay + 1);
  command({0x08});
  results(2);
  int edges = pic.edges[6];
  command({0x4A, 0x04});
  EXPECT_EQ(inb(0x3F4), 0x10);
  run_ticks(kDelay + 1);
  EXPECT_EQ(pic.edges[6], edges + 1);
  EXPECT_EQ(results(7), (Bytes{0x04, 0, 0, 7, 1, 0, 2}));
  EXPECT_FALSE(pic.level[6]);
}

TEST_F(FloppyTest, ReadDataMovesSectorsIntoMemoryUntilTerminalCount) {
  start_with_144();
  leave_reset();
  program_dma(0x46, 0x2000, 1024);
  command({0x46, 0x00, 0, 0, 1, 2, 18, 0x1B, 0xFF});
  EXPECT_EQ(inb(0x3F4), 0x10);
  EXPECT_EQ(zv_pc_system.HRQ, 1u);
  EXPECT_EQ(grant_while_requested(), 1024u);
  EXPECT_EQ(inb(0x3F4), 0xD0);
  EXPECT_TRUE(pic.level[6]);
  EXPECT_EQ(results(7), (Bytes{0x00, 0, 0, 0, 0, 3, 2}));
  EXPECT_FALSE(pic.level[6]);
  for (unsigned i = 0; i < 1024; i++) ASSERT_EQ(mem(0x2000 + i), pattern_byte(i / 512, i % 512)) << i;
  EXPECT_EQ(mem(0x2400), 0);
}

struct TrackCase {
  Bit8u command;
  Bit8u cylinder, head, sector;
  unsigned second_lba;        // the logical sector of the second sector moved
  Bit8u end_c, end_h, end_s;  // position in the result
};

TEST_F(FloppyTest, ReadDataContinuesOnTheNextHeadOrCylinder) {
  const TrackCase cases[] = {
      {0xC6, 0, 0, 18, 18, 0, 1, 2},   // multi-track: head 1 of the same cylinder
      {0x46, 0, 0, 18, 36, 1, 0, 2},   // single track: the next cylinder, same head
      {0xE6, 0, 1, 18, 36, 1, 0, 2},   // multi-track from head 1: head 0 of the next cylinder
      {0x66, 3, 1, 18, 162, 4, 1, 2},  // bit 5 is ignored
  };
  start_with_144();
  leave_reset();
  for (const TrackCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << std::hex << int(c.command));
    program_dma(0x46, 0x3000, 1024);
    command({c.command, Bit8u(c.head << 2), c.cylinder, c.head, c.sector, 2, 18, 0x1B, 0xFF});
    EXPECT_EQ(grant_while_requested(), 1024u);
    EXPECT_EQ(results(7), (Bytes{Bit8u(c.end_h << 2), 0, 0, c.end_c, c.end_h, c.end_s, 2}));
    unsigned first_lba = (c.cylinder * 2 + c.head) * 18 + c.sector - 1;
    EXPECT_EQ(mem(0x3000 + 5), pattern_byte(first_lba, 5));
    EXPECT_EQ(mem(0x3200 + 5), pattern_byte(c.second_lba, 5));
  }
}

TEST_F(FloppyTest, ReadingPastTheLastCylinderClampsAndReadsZeros) {
  start_with_144();
  leave_reset();
  program_dma(0x46, 0x3000, 1024);
  command({0xC6, 0x04, 79, 1, 18, 2, 18, 0x1B, 0xFF});
  EXPECT_EQ(grant_while_requested(), 1024u);
  EXPECT_TRUE(capture.contains("increment_sector: clamping cylinder to max"));
  EXPECT_EQ(results(7), (Bytes{0x00, 0, 0, 80, 0, 2, 2}));
  EXPECT_EQ(mem(0x3000 + 9), pattern_byte(2879, 9));
  EXPECT_EQ(mem(0x3200 + 9), 0);
}

TEST_F(FloppyTest, ReadDataFailuresGiveAbnormalTerminationResults) {
  start_with_144();
  leave_reset();
  struct Case {
    std::vector<Bit8u> cmd;
    Bytes result;
  } cases[] = {
      {{0x46, 0x00, 0, 0, 19, 2, 18, 0x1B, 0xFF}, {0x40, 0x85, 0x00, 0, 0, 18, 2}},  // past the track end
      {{0x46, 0x04, 0, 0, 1, 2, 18, 0x1B, 0xFF}, {0x40, 0x04, 0x00, 0, 0, 18, 2}},   // head mismatch
      {{0x46, 0x00, 0, 0, 0, 2, 18, 0x1B, 0xFF}, {0x40, 0x04, 0x00, 0, 0, 18, 2}},   // no sector 0
  };
  for (const Case &c : cases) {
    for (Bit8u b : c.cmd) outb(0x3F5, b);
    EXPECT_EQ(zv_pc_system.HRQ, 0u);
    EXPECT_EQ(results(7), c.result);
  }
  EXPECT_TRUE(capture.contains("head number in command[1] doesn't match head field"));
  EXPECT_TRUE(capture.contains("attempt to read/write sector 19, sectors/track=18"));

  fdc->set_media_status(0, 0);
  command({0x46, 0x00, 0, 0, 1, 2, 18, 0x1B, 0xFF});
  EXPECT_EQ(results(7), (Bytes{0x40, 0x25, 0x31, 0, 0, 18, 2}));
  EXPECT_TRUE(capture.contains("with media not present"));
}

TEST_F(FloppyTest, WriteDataStoresGuestMemoryInTheImage) {
  std::string path = start_with_144();
  leave_reset();
  for (unsigned i = 0; i < 1024; i++) poke(0x4000 + i, Bit8u(0xA0 ^ i));
  program_dma(0x4A, 0x4000, 1024);
  command({0xC5, 0x00, 1, 0, 18, 2, 18, 0x1B, 0xFF});
  EXPECT_EQ(grant_while_requested(), 1024u);
  EXPECT_EQ(results(7), (Bytes{0x04, 0, 0, 1, 1, 2, 2}));
  Bytes first = file_bytes(path, (36 + 17) * 512, 512);
  Bytes second = file_bytes(path, (36 + 18) * 512, 512);
  ASSERT_EQ(first.size(), 512u);
  ASSERT_EQ(second.size(), 512u);
  for (unsigned i = 0; i < 512; i++) {
    ASSERT_EQ(first[i], Bit8u(0xA0 ^ i)) << i;
    ASSERT_EQ(second[i], Bit8u(0xA0 ^ (i + 512))) << i;
  }
  EXPECT_EQ(file_bytes(path, (36 + 19) * 512, 1)[0], pattern_byte(36 + 19, 0));
}

TEST_F(FloppyTest, WriteProtectedDiskIsNeverWritten) {
  std::string path = start_with_144();
  leave_reset();
  fdc->s.media[0].write_protected = true;  // as an image opened read-only
  command({0x04, 0x00});
  EXPECT_EQ(results(1), Bytes{0x78});

  program_dma(0x4A, 0x4000, 1024);
  command({0x45, 0x00, 0, 0, 1, 2, 18, 0x1B, 0xFF});
  EXPECT_EQ(grant_while_requested(), 512u);
  EXPECT_EQ(zv_pc_system.HRQ, 0u);
  EXPECT_EQ(results(7), (Bytes{0x40, 0x27, 0x31, 0, 0, 1, 2}));
  EXPECT_TRUE(capture.contains("tried to write disk 0, which is write-protected"));

  command({0x4D, 0x00, 2, 18, 0x1B, 0xF6});
  EXPECT_EQ(zv_pc_system.HRQ, 0u);
  EXPECT_EQ(results(7), (Bytes{0x40, 0x27, 0x31, 0, 0, 1, 2}));
  EXPECT_EQ(file_bytes(path, 0, 1)[0], pattern_byte(0, 0));
}

TEST_F(FloppyTest, FormatTrackFillsEverySectorOfTheTrack) {
  std::string path = start_with_144();
  leave_reset();
  for (unsigned s = 0; s < 18; s++) {
    poke(0x5000 + 4 * s, 2);                      // cylinder
    poke(0x5000 + 4 * s + 1, 1);                  // head
    poke(0x5000 + 4 * s + 2, Bit8u(s + 1));       // sector
    poke(0x5000 + 4 * s + 3, 2);                  // size code
  }
  program_dma(0x4A, 0x5000, 72);
  command({0x4D, 0x04, 2, 18, 0x1B, 0xF6});
  EXPECT_EQ(inb(0x3F4), 0x10);
  EXPECT_EQ(grant_while_requested(), 72u);
  EXPECT_EQ(results(7), (Bytes{0x04, 0, 0, 2, 1, 18, 2}));
  Bytes track = file_bytes(path, (2 * 2 + 1) * 18 * 512, 18 * 512);
  ASSERT_EQ(track.size(), 18u * 512);
  for (unsigned i = 0; i < track.size(); i++) ASSERT_EQ(track[i], 0xF6) << i;
  EXPECT_EQ(file_bytes(path, (2 * 2 + 2) * 18 * 512, 1)[0], pattern_byte((2 * 2 + 2) * 18, 0));

  // A sector ID outside the disk ends the format with a failure, and nothing is written.
  poke(0x5000, 90);
  program_dma(0x4A, 0x5000, 72);
  command({0x4D, 0x00, 2, 18, 0x1B, 0x00});
  EXPECT_EQ(grant_while_requested(), 4u);
  EXPECT_EQ(results(7), (Bytes{0x40, 0x80, 0x00, 90, 0, 1, 2}));
}

TEST_F(FloppyTest, HardResetRestoresTheRegisters) {
  start_with_144();
  leave_reset();
  outb(0x3F7, 2);
  EXPECT_EQ(fdc->s.data_rate, 2);
  command({0x0F, 0x00, 9});
  run_ticks(kDelay + 1);
  fdc->reset(ZV_RESET_HARD);
  EXPECT_EQ(inb(0x3F2), 0x0C);
  EXPECT_EQ(inb(0x3F4), 0x80);
  EXPECT_EQ(fdc->s.data_rate, 0);
  EXPECT_EQ(fdc->s.cylinder[0], 0);
  EXPECT_FALSE(pic.level[6]);
  EXPECT_EQ(inb(0x3F7) & 0x80, 0x80);
}

}  // namespace

namespace {

using namespace floppy_test;

// Stands in for the ATA controller, whose control block shares ports 0x3F6 and 0x3F7.
class ForwardingTarget : public zv_hard_drive_stub_c {
 public:
  Bit32u virt_read_handler(Bit32u port, unsigned length) override {
    reads.push_back(port);
    EXPECT_EQ(length, 1u);
    return port == 0x3F6 ? 0x1250 : 0x35;
  }
  void virt_write_handler(Bit32u port, Bit32u value, unsigned) override {
    writes.push_back(port);
    values.push_back(value);
  }
  std::vector<Bit32u> reads, writes, values;
};

TEST_F(FloppyTest, PortsSharedWithTheAtaControllerAreForwarded) {
  start_with_144();
  ForwardingTarget ata;
  zv_hard_drive_stub_c *saved = zv_devices.hard_drive;
  zv_devices.hard_drive = &ata;
  EXPECT_EQ(inb(0x3F6), 0x50);
  EXPECT_EQ(inb(0x3F7), 0xB5);  // bits 0-6 from the ATA side, bit 7 the disk-changed line
  outb(0x3F6, 0x0A);
  outb(0x3F7, 0x01);  // configuration control: not forwarded
  zv_devices.hard_drive = saved;
  EXPECT_EQ(ata.reads, (std::vector<Bit32u>{0x3F6, 0x3F7}));
  EXPECT_EQ(ata.writes, (std::vector<Bit32u>{0x3F6}));
  EXPECT_EQ(ata.values, (std::vector<Bit32u>{0x0A}));
  EXPECT_EQ(fdc->s.data_rate, 1);
  // Without the ATA controller nothing reaches its stub.
  capture.clear();
  EXPECT_EQ(inb(0x3F6), 0xFF);
  outb(0x3F6, 0x0A);
  EXPECT_FALSE(capture.contains("stub"));
}

}  // namespace
