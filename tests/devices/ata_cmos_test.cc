// The CMOS bytes the ATA controller writes at start-up: the disk geometry of channel 0's disks, the
// translation codes, the boot order and the floppy signature flag; none with a CMOS image.
#include "tests/devices/ata_fixture.h"

namespace {

using namespace ata_test;

class AtaCmosTest : public AtaTest {};

// The cylinder counts are stored low byte first: 0x123 gives 0x23, 0x01 and 300 gives 0x2C, 0x01.
// In 0x39 each position has two bits, so the slave's code 3 sits in bits 2-3 as 0x0C.
TEST_F(AtaCmosTest, DiskBytesOfMasterAndSlave) {
  // One sector of image is enough, since the bytes come from the configured geometry and no sector
  // is read.
  add_disk(0, 0, 0x123, 15, 63, /*file_sectors=*/1);
  add_disk(0, 1, 300, 4, 17);
  zv_options.atadevice[0][1].Otranslation->set(3);  // rechs
  start();
  const std::pair<int, int> bytes[] = {{0x12, 0xFF}, {0x19, 0x2F}, {0x1B, 0x23}, {0x1C, 0x01}, {0x1D, 15},
                                       {0x1E, 0xFF}, {0x1F, 0xFF}, {0x20, 0xC8}, {0x21, 0x23}, {0x22, 0x01},
                                       {0x23, 63},   {0x1A, 0x2F}, {0x24, 0x2C}, {0x25, 0x01}, {0x26, 4},
                                       {0x27, 0xFF}, {0x28, 0xFF}, {0x29, 0x00}, {0x2A, 0x2C}, {0x2B, 0x01},
                                       {0x2C, 17},   {0x39, 0x0C}, {0x3A, 0}};
  for (auto [reg, value] : bytes) EXPECT_EQ(cmos.regs[reg], value) << std::hex << "register 0x" << reg;
}

// Heads and sectors stay fixed, so the cylinder count alone decides the code.
TEST_F(AtaCmosTest, SlaveWithManyHeadsAndAutoTranslation) {
  struct Case {
    unsigned c, h, s;
    Bit8u code;
    const char *name;
  } cases[] = {{1024, 16, 63, 0, "none"}, {2048, 16, 63, 2, "large"}, {16383, 16, 63, 1, "lba"}};
  for (const Case &k : cases) {
    // Each round starts a new controller, so the old one and its table entries must go first.
    hd.reset();
    zv_devices_test_access::clear_tables(zv_devices);
    add_disk(1, 1, k.c, k.h, k.s, /*file_sectors=*/1);
    start();
    // Channel 1, slave: register 0x39 bits 6-7.
    EXPECT_EQ(cmos.regs[0x39], k.code << 6) << k.c;
  }
  // With no master on channel 0, the high nibble of 0x12 stays 0.
  hd.reset();
  zv_devices_test_access::clear_tables(zv_devices);
  add_disk(0, 1, 20, 15, 17);
  start();
  EXPECT_EQ(cmos.regs[0x29], 0x80);  // a slave of more than 8 heads
  EXPECT_EQ(cmos.regs[0x12], 0x0F);
}

TEST_F(AtaCmosTest, BootBytes) {
  const struct {
    int boot;
    Bit8u reg3d;
    Bit8u bit5;
    const char *message;
  } cases[] = {{0, 1, 0x20, "Boot device will be 'a'"},
               {1, 2, 0x00, "Boot device will be 'c'"},
               {2, 3, 0x00, "Boot device will be 'cdrom'"}};
  for (const auto &k : cases) {
    hd.reset();
    zv_devices_test_access::clear_tables(zv_devices);
    // Bit 5 starts clear and other bits set, so boot 0 must give 0x65 and the others leave 0x45.
    cmos.regs[0x2D] = 0x45;
    zv_options.Oboot->set(k.boot);
    // On only in the second round, so 0x38 must also return to 0 in the third.
    zv_options.Ofloppy_bootsig_check->set(k.boot == 1);
    LogCapture log;
    start();
    EXPECT_EQ(cmos.regs[0x3D], k.reg3d);
    EXPECT_EQ(cmos.regs[0x2D], 0x45 | k.bit5);
    EXPECT_EQ(cmos.regs[0x38], k.boot == 1 ? 1 : 0);
    EXPECT_TRUE(log.contains(k.message));
  }
}

TEST_F(AtaCmosTest, NothingWrittenWithCmosImage) {
  add_disk(0, 0, 20, 4, 17);
  zv_options.cmos.Oenabled->set(1);
  // A nonzero fill makes even a write of 0 show.
  for (int i = 0; i < 128; i++) cmos.regs[i] = 0x5A;
  start();
  for (int i = 0; i < 128; i++) EXPECT_EQ(cmos.regs[i], 0x5A) << i;
}

}  // namespace
