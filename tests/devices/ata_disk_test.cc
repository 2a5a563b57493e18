// ATA hard disks: the task-file registers and status bits, the software reset, the ports claimed,
// IDENTIFY DEVICE for a geometry, READ and WRITE SECTORS in LBA and CHS with the interrupt per sector
// and the last-sector rule, out-of-range addresses, image failures and the other commands.
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/devices/ata_fixture.h"

namespace {

using namespace ata_test;

const Bit16u DATA = 0x1F0, ERROR = 0x1F1, COUNT = 0x1F2, SECTOR = 0x1F3, CYL_LO = 0x1F4, CYL_HI = 0x1F5,
             DRIVE = 0x1F6, STATUS = 0x1F7;

class AtaDiskTest : public AtaTest {};

TEST_F(AtaDiskTest, StatusOfEmptyChannelsAndEmptySlave) {
  add_disk(0, 0, 20, 4, 17);
  zv_options.ata[1].Opresent->set(1);
  start();
  EXPECT_EQ(inb(0x177), 0x00);  // channel 1 has no device
  EXPECT_EQ(inb(STATUS), 0x50);
  {
    ScopedLogAction traces(ZV_LOG_DEBUG, ZV_ACT_REPORT);
    outb(DRIVE, 0xB0);  // the empty slave: looking for a drive is no error
  }
  EXPECT_TRUE(capture.contains("d[HD   ] device set to 1 which does not exist"));
  EXPECT_EQ(inb(STATUS) & 0xF9, 0x51);
  EXPECT_EQ(inb(ERROR), 0x00);        // an empty position reads 0
  EXPECT_EQ(inb(STATUS) & 0x01, 0);  // reading the error register cleared ERR
  // A command to the empty slave changes nothing, not even the interrupt line.
  pic.level[14] = true;
  outb(STATUS, 0xE5);
  EXPECT_TRUE(pic.level[14]);
}

TEST_F(AtaDiskTest, IndexPulseOnceInTenStatusReads) {
  add_disk(0, 0, 20, 4, 17);
  start();
  int idx = 0;
  for (int i = 0; i < 30; i++) idx += ((i % 2 ? inb(STATUS) : Bit8u(hd->virt_read_handler(0x3F6, 1))) >> 1) & 1;
  EXPECT_EQ(idx, 2);  // IDX shows on reads 11 and 21
}

TEST_F(AtaDiskTest, PortsClaimedByChannel) {
  add_disk(0, 0, 20, 4, 17);
  add_disk(1, 0, 20, 4, 17);
  start();
  EXPECT_EQ(inb(0x376) & 0xD0, 0x50);  // channel 1's alternate status is its own port
  EXPECT_EQ(inb(0x377), 0xFF);
  // Channel 0's control block stays with the floppy controller, which forwards it.
  EXPECT_EQ(Bit8u(hd->virt_read_handler(0x3F7, 1)), 0xFF);
  EXPECT_EQ(Bit8u(hd->virt_read_handler(0x3F6, 1)) & 0xD0, 0x50);
}

TEST_F(AtaDiskTest, DriveHeadAndTaskFileReachBothPositions) {
  add_disk(0, 0, 20, 4, 17);
  start();
  outb(DRIVE, 0x0F);
  EXPECT_TRUE(capture.contains("not 1x1xxxxxb"));
  EXPECT_EQ(inb(DRIVE), 0xAF);
  outb(COUNT, 0x12);
  outb(CYL_LO, 0x34);
  outb(CYL_HI, 0x56);
  EXPECT_EQ(hd->channels[0].s[1].controller.sector_count, 0x12);
  EXPECT_EQ(hd->channels[0].s[1].controller.cylinder_no, 0x5634);
  outb(DRIVE, 0xE0);
  EXPECT_EQ(inb(DRIVE), 0xE0);
}

TEST_F(AtaDiskTest, SoftwareResetSequence) {
  add_disk(0, 0, 20, 4, 17);
  add_cdrom(0, 1, 4);
  start();
  outb(COUNT, 9);
  hd->virt_write_handler(0x3F6, 0x06, 1);  // SRST with nIEN: the rising edge clears nIEN
  EXPECT_EQ(inb(STATUS) & 0xC0, 0x80);
  EXPECT_EQ(hd->channels[0].s[0].controller.control.disable_irq, 0u);
  hd->virt_write_handler(0x3F6, 0x02, 1);  // falling edge, interrupts now disabled
  EXPECT_EQ(inb(STATUS) & 0xC0, 0x40);
  EXPECT_EQ(hd->channels[0].s[0].controller.control.disable_irq, 1u);
  EXPECT_EQ(inb(COUNT), 1);
  EXPECT_EQ(inb(SECTOR), 1);
  EXPECT_EQ(inb(CYL_LO), 0);
  EXPECT_EQ(inb(CYL_HI), 0);
  outb(DRIVE, 0xB0);
  EXPECT_EQ(inb(CYL_LO), 0x14);
  EXPECT_EQ(inb(CYL_HI), 0xEB);
}

TEST_F(AtaDiskTest, IdentifyDeviceWords) {
  add_disk(0, 0, 20, 16, 63);
  zv_options.atadevice[0][0].Omodel->set("Generic 1234");
  start();
  outb(DRIVE, 0xA0);
  outb(STATUS, 0xEC);
  EXPECT_EQ(pic.edges[14], 1);
  std::vector<Bit16u> w;
  for (int i = 0; i < 128; i++) {
    Bit32u d = zv_devices.inp(DATA, 4);
    w.push_back(Bit16u(d));
    w.push_back(Bit16u(d >> 16));
  }
  EXPECT_EQ(inb(STATUS) & 0x08, 0);  // DRQ ends after 128 doubleword reads
  const Bit32u total = 20 * 16 * 63;
  const std::pair<int, Bit16u> words[] = {{0, 0x0040}, {1, 20},       {3, 16},       {4, 512 * 63},
                                          {5, 512},    {6, 63},       {20, 3},       {21, 512},
                                          {22, 4},     {47, 0},       {48, 1},       {49, 0x0200},
                                          {54, 20},    {55, 16},      {56, 63},      {57, Bit16u(total)},
                                          {58, Bit16u(total >> 16)},  {60, Bit16u(total)},
                                          {61, Bit16u(total >> 16)},  {80, 6},       {82, 0x4000},
                                          {85, 0x4000}, {87, 0x4000}, {88, 0}};
  for (auto [index, value] : words) EXPECT_EQ(w[index], value) << "word " << index;
  std::string model;
  for (int i = 27; i <= 46; i++) model += char(w[i] >> 8), model += char(w[i] & 0xFF);
  EXPECT_EQ(model, "Generic 1234" + std::string(28, ' '));
}

TEST_F(AtaDiskTest, ModelTextCutToForty) {
  add_disk(0, 0, 20, 16, 63);
  zv_options.atadevice[0][0].Omodel->set(std::string(50, 'M').c_str());
  start();
  EXPECT_EQ(std::string(hd->channels[0].s[0].model_no), std::string(40, 'M'));
}

TEST_F(AtaDiskTest, ReadSectorsLbaInterruptPerSectorAndLastSectorRule) {
  add_disk(0, 0, 20, 4, 17);
  start();
  lba_command(0x20, 5, 3);
  EXPECT_EQ(pic.edges[14], 1);
  for (int s = 0; s < 3; s++) {
    EXPECT_EQ(inb(STATUS), 0x58) << "sector " << s;  // the status read lowers the line
    EXPECT_EQ(read_sector_words(), expected_sector(5 + s));
    EXPECT_EQ(pic.edges[14], s < 2 ? s + 2 : 3) << "sector " << s;
  }
  EXPECT_EQ(inb(STATUS) & 0x08, 0);  // the last sector clears DRQ without an interrupt
  EXPECT_EQ(inb(SECTOR), 8);         // the task file has stepped past the three sectors
  EXPECT_EQ(inb(COUNT), 0);
}

// READ SECTORS through bulk requests as REP INS makes them: the same bytes, and the next sector's
// interrupt at the read that ends a sector, which a request never takes along.
TEST_F(AtaDiskTest, BulkReadsEndEachSectorAlone) {
  add_disk(0, 0, 20, 4, 17);
  start();
  for (unsigned length : {2u, 4u}) {
    SCOPED_TRACE(length);
    lba_command(0x20, 5, 3);
    std::vector<Bit8u> bytes(3 * 512);
    Bit32u reads = 0;
    int edges = pic.edges[14];
    while (reads < 3 * 512 / length) {
      inb(STATUS);  // lowers the line
      const Bit32u done = bulk_in(DATA, length, bytes.data() + reads * length, 3 * 512 / length - reads);
      reads += done;
      const bool sector_end = reads % (512 / length) == 0;
      EXPECT_EQ(done, sector_end ? 1u : 512 / length - 1) << "at read " << reads;
      if (sector_end && reads < 3 * 512 / length) {
        EXPECT_EQ(pic.edges[14], ++edges);
      }
      EXPECT_EQ(pic.edges[14], edges);
    }
    EXPECT_EQ(inb(STATUS) & 0x08, 0);
    for (int s = 0; s < 3; s++)
      EXPECT_EQ(std::vector<Bit8u>(bytes.begin() + 512 * s, bytes.begin() + 512 * (s + 1)), expected_sector(5 + s));
  }
}

TEST_F(AtaDiskTest, ReadSectorsChsWithDoublewordsAndStepping) {
  add_disk(0, 0, 20, 4, 17);
  start();
  // Cylinder 1, head 3, sector 17: the last sector of cylinder 1, then cylinder 2, head 0, sector 1.
  outb(DRIVE, 0xA3);
  outb(COUNT, 2);
  outb(SECTOR, 17);
  outb(CYL_LO, 1);
  outb(CYL_HI, 0);
  outb(STATUS, 0x21);
  for (long sector : {(1 * 4 + 3) * 17 + 16, 2 * 4 * 17}) {
    std::vector<Bit8u> bytes;
    for (int i = 0; i < 128; i++) {
      Bit32u d = zv_devices.inp(DATA, 4);
      for (int k = 0; k < 4; k++) bytes.push_back(Bit8u(d >> (8 * k)));
    }
    EXPECT_EQ(bytes, expected_sector(sector));
  }
  EXPECT_EQ(inb(DRIVE), 0xA0);
  EXPECT_EQ(inb(SECTOR), 2);
  EXPECT_EQ(inb(CYL_LO), 2);
}

TEST_F(AtaDiskTest, ReadSectorsChsZeroAbortsWhileLbaZeroReads) {
  add_disk(0, 0, 20, 4, 17);
  start();
  outb(DRIVE, 0xA0);
  outb(COUNT, 1);
  outb(SECTOR, 0);
  outb(CYL_LO, 0);
  outb(CYL_HI, 0);
  outb(STATUS, 0x20);
  EXPECT_TRUE(capture.contains("Read from 0/0/0, aborting command"));
  EXPECT_EQ(inb(STATUS), 0x41);
  EXPECT_EQ(inb(ERROR), 0x04);
  lba_command(0x20, 0, 1);
  EXPECT_EQ(read_sector_words(), expected_sector(0));
}

TEST_F(AtaDiskTest, OutOfRangeAddressesAbort) {
  add_disk(0, 0, 20, 4, 17);  // 1360 sectors
  start();
  struct Case {
    Bit8u command;
    Bit32u lba;
    const char *message;
  } cases[] = {{0x20, 1360, "initial read from sector 1360 out of bounds, aborting"},
               {0x70, 0x0FFFFFFF, "initial seek to sector 268435455 out of bounds, aborting"},
               {0x20, 0x0FFFFFFF, "out of bounds"}};
  for (const Case &c : cases) {
    capture.clear();
    int edges = pic.edges[14];
    lba_command(c.command, c.lba, 1);
    EXPECT_TRUE(capture.contains(c.message)) << c.message;
    EXPECT_EQ(inb(STATUS), 0x41) << c.message;
    EXPECT_EQ(inb(ERROR), 0x04);
    EXPECT_EQ(pic.edges[14], edges + 1);
  }
  // CHS beyond the heads or sectors per track is out of range too.
  outb(DRIVE, 0xA0);
  outb(COUNT, 1);
  outb(SECTOR, 1);
  outb(CYL_LO, 20);
  outb(STATUS, 0x20);
  EXPECT_EQ(inb(STATUS), 0x41);
}

TEST_F(AtaDiskTest, MultiSectorReadPastTheEndAborts) {
  add_disk(0, 0, 20, 4, 17);
  start();
  lba_command(0x20, 1359, 2);
  EXPECT_EQ(read_sector_words(), expected_sector(1359));
  EXPECT_TRUE(capture.contains("multi-sector read reached invalid sector 1360, aborting"));
  EXPECT_EQ(inb(STATUS), 0x41);
  EXPECT_EQ(inb(ERROR), 0x04);
}

TEST_F(AtaDiskTest, ShortImageReadIsReportedAsError) {
  add_disk(0, 0, 20, 4, 17, /*file_sectors=*/10);
  start();
  lba_command(0x20, 9, 2);
  EXPECT_EQ(read_sector_words(), expected_sector(9));
  EXPECT_TRUE(capture.contains("could not read() hard drive image file at byte 5120"));
  EXPECT_EQ(inb(STATUS), 0x41);  // never DRQ with stale data
  lba_command(0x20, 12, 1);
  EXPECT_EQ(inb(STATUS), 0x41);
  EXPECT_EQ(inb(ERROR), 0x04);
  EXPECT_EQ(inw(DATA), 0);  // no data phase
}

TEST_F(AtaDiskTest, WriteSectorsReachesTheImage) {
  std::string path = add_disk(0, 0, 20, 4, 17);
  start();
  lba_command(0x30, 100, 2);
  EXPECT_EQ(pic.edges[14], 0);  // the host waits for DRQ, no interrupt
  EXPECT_EQ(inb(STATUS) & 0x08, 0x08);
  for (int s = 0; s < 2; s++) {
    for (int i = 0; i < 256; i++) outw(DATA, Bit16u(0xA000 + s * 256 + i));
    EXPECT_EQ(pic.edges[14], s + 1);  // after each sector, the last one too
    EXPECT_EQ(inb(STATUS) & 0x08, s == 0 ? 0x08 : 0);
  }
  hd->close_harddrive();
  std::vector<Bit8u> bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 1360u * 512);
  for (int s = 0; s < 2; s++)
    for (int i = 0; i < 256; i++) {
      size_t at = (100 + s) * 512 + 2 * i;
      ASSERT_EQ(bytes[at] | bytes[at + 1] << 8, 0xA000 + s * 256 + i) << s << " " << i;
    }
  EXPECT_EQ(bytes[99 * 512 + 511], disk_byte(99 * 512 + 511));
  EXPECT_EQ(bytes[102 * 512], disk_byte(102 * 512));
}

TEST_F(AtaDiskTest, WriteSectorsOutOfRangeAborts) {
  std::string path = add_disk(0, 0, 20, 4, 17);
  start();
  lba_command(0x30, 1360, 1);
  for (int i = 0; i < 256; i++) outw(DATA, 0xFFFF);
  EXPECT_TRUE(capture.contains("write reached invalid sector 1360, aborting"));
  EXPECT_EQ(inb(STATUS), 0x41);
  hd->close_harddrive();
  EXPECT_EQ(read_file(path).size(), 1360u * 512);
}

TEST_F(AtaDiskTest, OtherCommands) {
  add_disk(0, 0, 20, 4, 17);
  start();
  // SET MULTIPLE MODE: a count of 3 aborts and keeps the setting, 16 succeeds without an interrupt.
  outb(COUNT, 3);
  outb(STATUS, 0xC6);
  EXPECT_EQ(inb(STATUS), 0x41);
  EXPECT_EQ(hd->channels[0].s[0].controller.sectors_per_block, 0x80);
  int edges = pic.edges[14];
  outb(COUNT, 16);
  outb(STATUS, 0xC6);
  EXPECT_EQ(inb(STATUS) & 0x41, 0x40);
  EXPECT_EQ(hd->channels[0].s[0].controller.sectors_per_block, 16);
  EXPECT_EQ(pic.edges[14], edges);
  // CHECK POWER MODE answers 0xFF.
  outb(STATUS, 0xE5);
  EXPECT_EQ(inb(COUNT), 0xFF);
  // READ MULTIPLE and WRITE MULTIPLE are named but not supported: error, abort.
  for (Bit8u cmd : {Bit8u(0xC4), Bit8u(0xC5)}) {
    capture.clear();
    lba_command(cmd, 1, 1);
    EXPECT_TRUE(capture.contains(cmd == 0xC4 ? "write cmd 0xC4 (READ MULTIPLE) not supported"
                                             : "write cmd 0xC5 (WRITE MULTIPLE) not supported"));
    EXPECT_EQ(inb(STATUS), 0x41);
    EXPECT_EQ(inb(ERROR), 0x04);
  }
  // An unknown code is a panic and an abort.
  outb(STATUS, 0x01);
  EXPECT_TRUE(capture.contains("IO write(0x01f7): command 0x01"));
  EXPECT_EQ(inb(STATUS), 0x41);
}

TEST_F(AtaDiskTest, DataPortWithoutDrqAndNoImageOverrun) {
  add_disk(0, 0, 20, 4, 17);
  start();
  EXPECT_EQ(inw(DATA), 0);
  EXPECT_TRUE(capture.contains("with drq == 0"));
  // Mixed word and doubleword reads that overshoot the sector stay inside the buffer.
  lba_command(0x20, 0, 1);
  for (int i = 0; i < 255; i++) inw(DATA);
  zv_devices.inp(DATA, 4);
  EXPECT_EQ(inb(STATUS) & 0x08, 0);
}

TEST_F(AtaDiskTest, DisabledInterruptsRaiseNothing) {
  add_disk(0, 0, 20, 4, 17);
  start();
  hd->virt_write_handler(0x3F6, 0x02, 1);
  lba_command(0x20, 0, 2);
  read_sector_words();
  read_sector_words();
  EXPECT_EQ(pic.edges[14], 0);
}

TEST_F(AtaDiskTest, RefusedModeAndMissingImage) {
  add_disk(0, 0, 20, 4, 17);
  zv_options.atadevice[0][0].Omode->set(2);  // external
  {
    LogCapture log;
    start();
    EXPECT_TRUE(log.contains("unsupported HD mode : external"));
  }
  EXPECT_EQ(inb(STATUS), 0x00);  // the position was left empty
  hd.reset();
  zv_devices_test_access::clear_tables(zv_devices);
  zv_options.atadevice[0][0].Omode->set(0);
  zv_options.atadevice[0][0].Opath->set("/nonexistent/disk.img");
  LogCapture log;
  start();
  EXPECT_TRUE(log.contains("ata0-0: could not open hard drive image file '/nonexistent/disk.img': No such file or directory"));
  lba_command(0x20, 0, 1);  // the disk stays attached; its reads fail as errors
  EXPECT_EQ(inb(STATUS), 0x41);
  EXPECT_EQ(inb(ERROR), 0x04);
}

// An image the user may only read does not open for writing, and the message says why. Tried in a
// child process run as a user other than root, since root may write any file.
TEST_F(AtaDiskTest, ReadOnlyImageNamesTheReason) {
  std::string path = add_disk(0, 0, 20, 4, 17);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    LogCapture log;
    hd = std::make_unique<zv_hard_drive_c>();
    zv_devices.hard_drive = hd.get();
    hd->init();
    _exit(log.contains("ata0-0: could not open hard drive image file '" + path + "': Permission denied") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(AtaDiskTest, DeviceHandles) {
  start();
  EXPECT_EQ(hd->get_device_handle(3, 1), 7u);
  EXPECT_EQ(hd->get_device_handle(4, 0), 8u);
  EXPECT_EQ(hd->get_device_handle(0, 2), 8u);
}

}  // namespace
