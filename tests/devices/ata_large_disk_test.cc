// A disk beyond 4 GiB (a sparse file on the host) through the ATA controller: the last sector that
// 28-bit LBA and CHS reach is written and read back, as a flat image and as a growing image.
#include <fcntl.h>
#include <unistd.h>

#include "devices/images/redolog.h"
#include "tests/devices/ata_fixture.h"

namespace {

using namespace ata_test;

const Bit16u DATA = 0x1F0, COUNT = 0x1F2, SECTOR = 0x1F3, CYL_LO = 0x1F4, CYL_HI = 0x1F5, DRIVE = 0x1F6,
             STATUS = 0x1F7;
const unsigned kCylinders = 16383, kHeads = 16, kSpt = 63;  // 7.9 GiB
const Bit64u kSectors = Bit64u(kCylinders) * kHeads * kSpt;

struct LargeDiskCase {
  const char *mode;
  bool growing;
};

class AtaLargeDiskTest : public AtaTest, public testing::WithParamInterface<LargeDiskCase> {
 protected:
  std::string make_disk() {
    std::string path = temp_file("large.img");
    zv_options.ata[0].Opresent->set(1);
    zv_atadevice_options &dev = zv_options.atadevice[0][0];
    dev.Opresent->set(1);
    dev.Otype->set(ZV_ATA_DEVICE_DISK);
    dev.Opath->set(path.c_str());
    dev.Ocylinders->set(kCylinders);
    dev.Oheads->set(kHeads);
    dev.Ospt->set(kSpt);
    dev.Omode->set_by_name(GetParam().mode);
    if (GetParam().growing) {
      redolog_t log;
      EXPECT_EQ(log.create(path.c_str(), "Growing", kSectors * 512), 0);
      log.close();
    } else {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(ftruncate(fd, off_t(kSectors * 512)), 0);
      ::close(fd);
    }
    return path;
  }
  static void write_words(Bit16u base) {
    for (int i = 0; i < 256; i++) outw(DATA, Bit16u(base + i));
  }
  static bool holds_words(const std::vector<Bit8u> &sector, Bit16u base) {
    for (int i = 0; i < 256; i++)
      if ((sector[2 * i] | sector[2 * i + 1] << 8) != Bit16u(base + i)) return false;
    return true;
  }
};

TEST_P(AtaLargeDiskTest, LastSectorWrittenAndReadBackInLbaAndChs) {
  std::string path = make_disk();
  start();
  const Bit32u last = Bit32u(kSectors - 1);
  lba_command(0x30, last, 1);
  write_words(0x5100);
  EXPECT_EQ(inb(STATUS) & 0x89, 0) << capture.text();  // not busy, no DRQ, no error
  lba_command(0x20, last, 1);
  EXPECT_EQ(inb(STATUS) & 0x09, 0x08) << capture.text();
  EXPECT_TRUE(holds_words(read_sector_words(), 0x5100));

  // The same sector by cylinder, head and sector, written anew.
  outb(DRIVE, Bit8u(0xA0 | (kHeads - 1)));
  outb(COUNT, 1);
  outb(SECTOR, kSpt);
  outb(CYL_LO, Bit8u(kCylinders - 1));
  outb(CYL_HI, Bit8u((kCylinders - 1) >> 8));
  outb(STATUS, 0x30);
  write_words(0x6200);
  lba_command(0x20, last, 1);
  EXPECT_TRUE(holds_words(read_sector_words(), 0x6200));
  // One sector past the end is refused.
  lba_command(0x20, last + 1, 1);
  EXPECT_EQ(inb(STATUS) & 0x01, 0x01);
  hd->close_harddrive();
  if (!GetParam().growing) {
    std::vector<Bit8u> sector(512);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, sector.data(), 512, off_t(Bit64u(last) * 512)), 512);
    ::close(fd);
    EXPECT_TRUE(holds_words(sector, 0x6200));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, AtaLargeDiskTest,
                         testing::Values(LargeDiskCase{"flat", false}, LargeDiskCase{"growing", true}),
                         [](const testing::TestParamInfo<LargeDiskCase> &info) { return info.param.mode; });

}  // namespace
