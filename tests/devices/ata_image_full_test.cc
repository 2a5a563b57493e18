// A disk whose image cannot grow, as the guest sees it: every WRITE SECTORS the image cannot store
// ends in an abort, later writes to the same block too, and the disk reads back whole afterwards.
#include "tests/devices/ata_fixture.h"
#include "tests/devices/images_files.h"
#include "tests/devices/images_fixture.h"

namespace {

const Bit16u DATA = 0x1F0, ERROR = 0x1F1, STATUS = 0x1F7;

class AtaImageFullTest : public ata_test::AtaTest {
 protected:
  // WRITE SECTORS of one sector filled with `tag`; the status after the sector.
  Bit8u write_sector(Bit32u lba, Bit16u tag) {
    lba_command(0x30, lba, 1);
    for (int i = 0; i < 256; i++) outw(DATA, Bit16u(tag + i));
    return inb(STATUS);
  }
};

TEST_F(AtaImageFullTest, Vmware3WritesThatCannotBeStoredAllAbort) {
  using namespace images_test;
  std::string path = temp_file("disk.cow");
  ata_test::write_file(path, cow_file({}));
  zv_options.ata[0].Opresent->set(1);
  zv_atadevice_options &dev = zv_options.atadevice[0][0];
  dev.Opresent->set(1);
  dev.Otype->set(ZV_ATA_DEVICE_DISK);
  dev.Opath->set(path.c_str());
  dev.Omode->set(5);  // vmware3: the geometry comes from the file
  dev.Ocylinders->set(20);
  dev.Oheads->set(4);
  dev.Ospt->set(17);
  start();
  {
    // Room for the new second-level table and part of the block: the block does not fit.
    ScopedFileSizeLimit full((kFlbAt + 1 + kSlbSectors) * 512 + 1024);
    EXPECT_EQ(write_sector(9, 0x0900), 0x41);
    EXPECT_EQ(inb(ERROR), 0x04);
    EXPECT_EQ(write_sector(8, 0x0800), 0x41);  // the same block, its part that would fit
    EXPECT_EQ(inb(ERROR), 0x04);
  }
  // Room again: the block reads as never written, and takes the next write.
  lba_command(0x20, 8, 2);
  for (int s = 0; s < 2; s++) {
    EXPECT_EQ(inb(STATUS) & 0x09, 0x08);
    EXPECT_EQ(read_sector_words(), std::vector<Bit8u>(512, 0)) << s;
  }
  EXPECT_EQ(write_sector(8, 0x0800) & 0x01, 0);
  hd->close_harddrive();
  vmware3_image_t again;
  ASSERT_EQ(again.open(path.c_str()), 1);
  std::vector<Bit8u> back(4096);
  ASSERT_EQ(again.lseek(8 * 512, SEEK_SET), 8 * 512);
  ASSERT_EQ(again.read(back.data(), 4096), 4096);
  EXPECT_EQ(back[0] | back[1] << 8, 0x0800);
  EXPECT_EQ(back[512], 0);
  again.close();
}

}  // namespace
