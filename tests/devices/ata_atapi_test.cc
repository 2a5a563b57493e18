// ATAPI CD-ROM drives on a small generated CD image: IDENTIFY PACKET DEVICE, INQUIRY, READ CAPACITY,
// READ(10) and its DRQ blocks, REQUEST SENSE, TEST UNIT READY, START STOP UNIT, PREVENT ALLOW, MODE
// SENSE, READ TOC, and inserting and ejecting through set_cd_media_status.
#include "tests/devices/ata_fixture.h"

namespace {

using namespace ata_test;

const Bit16u DATA = 0x1F0, ERROR = 0x1F1, REASON = 0x1F2, BC_LO = 0x1F4, BC_HI = 0x1F5, DRIVE = 0x1F6,
             STATUS = 0x1F7;

class AtapiTest : public AtaTest {
 protected:
  void start_cd(unsigned blocks = 4, bool inserted = true) {
    add_cdrom(0, 0, blocks, inserted);
    start();
    outb(DRIVE, 0xA0);
  }
  // Sends a packet with the byte-count limit `byte_count`.
  void packet(std::vector<Bit8u> bytes, Bit16u byte_count = 0xFFFE) {
    bytes.resize(12);
    outb(BC_LO, Bit8u(byte_count));
    outb(BC_HI, Bit8u(byte_count >> 8));
    outb(STATUS, 0xA0);
    EXPECT_EQ(inb(REASON) & 3, 1);  // the drive wants the packet
    for (int i = 0; i < 12; i += 2) outw(DATA, Bit16u(bytes[i] | bytes[i + 1] << 8));
  }
  Bit16u byte_count() { return Bit16u(inb(BC_LO) | inb(BC_HI) << 8); }
  // Reads one DRQ block of the announced size.
  std::vector<Bit8u> read_block() {
    std::vector<Bit8u> bytes;
    unsigned n = byte_count();
    for (unsigned i = 0; i < n; i += 2) {
      Bit16u w = inw(DATA);
      bytes.push_back(Bit8u(w));
      bytes.push_back(Bit8u(w >> 8));
    }
    return bytes;
  }
  bool status_phase() { return (inb(REASON) & 3) == 3 && (inb(STATUS) & 0x88) == 0; }
  std::vector<Bit8u> request_sense() {
    packet({0x03, 0, 0, 0, 18});
    return read_block();
  }
};

TEST_F(AtapiTest, IdentifyPacketDeviceAndSignature) {
  start_cd();
  // From power-on the task file holds the packet signature, as a driver that reads it before any reset
  // expects.
  EXPECT_EQ(inb(REASON), 1);
  EXPECT_EQ(inb(0x1F3), 1);
  EXPECT_EQ(inb(BC_LO), 0x14);
  EXPECT_EQ(inb(BC_HI), 0xEB);
  outb(STATUS, 0xEC);  // IDENTIFY DEVICE aborts and leaves the signature
  EXPECT_EQ(inb(STATUS) & 0x01, 1);
  EXPECT_EQ(inb(BC_LO), 0x14);
  EXPECT_EQ(inb(BC_HI), 0xEB);
  outb(STATUS, 0xA1);
  std::vector<Bit16u> w;
  for (int i = 0; i < 256; i++) w.push_back(inw(DATA));
  EXPECT_EQ(inb(STATUS) & 0x08, 0);
  EXPECT_EQ(w[0], 0x85C0);
  EXPECT_EQ(w[10], 0x204E);  // " N"
  EXPECT_EQ(w[23], 0x414C);  // "AL"
  EXPECT_EQ(w[53], 3);
  EXPECT_EQ(w[63], 0x0103);
  EXPECT_EQ(w[80], 0x001E);
}

TEST_F(AtapiTest, InquiryAndReadCapacity) {
  start_cd(100);
  packet({0x12, 0, 0, 0, 36});
  EXPECT_EQ(inb(REASON) & 3, 2);  // data to the host
  std::vector<Bit8u> inq = read_block();
  ASSERT_EQ(inq.size(), 36u);
  EXPECT_EQ(inq[0], 0x05);
  EXPECT_EQ(inq[1], 0x80);
  EXPECT_EQ(std::string(inq.begin() + 8, inq.begin() + 36), "NUKO    Turbo CD-ROM    1.0 ");
  EXPECT_TRUE(status_phase());
  packet({0x25});
  std::vector<Bit8u> cap = read_block();
  EXPECT_EQ(cap, (std::vector<Bit8u>{0, 0, 0, 100, 0, 0, 0x08, 0}));  // block count, not last address
}

TEST_F(AtapiTest, Read10InOneAndInTwoDrqBlocks) {
  start_cd(4);
  for (Bit16u limit : {Bit16u(0x8000), Bit16u(2048)}) {
    int edges = pic.edges[14];
    packet({0x28, 0, 0, 0, 0, 1, 0, 0, 2}, limit);
    std::vector<Bit8u> all;
    int blocks = 0;
    while (inb(STATUS) & 0x08) {
      std::vector<Bit8u> b = read_block();
      all.insert(all.end(), b.begin(), b.end());
      blocks++;
    }
    EXPECT_EQ(blocks, limit == 2048 ? 2 : 1);
    ASSERT_EQ(all.size(), 4096u);
    EXPECT_EQ(all[0], 2);  // block 1
    EXPECT_EQ(all[4095], 3);
    EXPECT_TRUE(status_phase());
    EXPECT_EQ(pic.edges[14], edges + 1 + blocks);  // each DRQ block, then the status phase
  }
}

// READ(10) through bulk requests as REP INS makes them leaves the drive at the end of every access as
// single reads leave it after the same number of reads: the same bytes, DRQ, reason, byte count, buffer
// position and interrupt (a request never takes the read that ends a DRQ block along).
TEST_F(AtapiTest, BulkReadsMatchSingleReads) {
  struct drive_state {
    bool raised;
    Bit32u drq, buffer_index, drq_index;
    Bit8u reason;
    Bit16u byte_count;
    bool operator==(const drive_state &o) const {
      return raised == o.raised && drq == o.drq && buffer_index == o.buffer_index && drq_index == o.drq_index &&
             reason == o.reason && byte_count == o.byte_count;
    }
  };
  const struct {
    Bit16u limit;
    unsigned length;
    Bit32u step;
  } cases[] = {{0xFFFE, 2, 300}, {1000, 2, 4096}, {1002, 4, 100}, {2048, 4, 4096}, {0x8000, 2, 2}};
  start_cd(8);
  ata_controller_t &ctl = hd->channels[0].s[0].controller;
  // The state now, with the interrupt line lowered again so that each raise shows once.
  auto now = [&] {
    drive_state s{pic.level[14], ctl.drq, ctl.buffer_index, ctl.drq_index, ctl.sector_count, ctl.cylinder_no};
    pic.level[14] = false;
    return s;
  };
  const std::vector<Bit8u> read3 = {0x28, 0, 0, 0, 0, 1, 0, 0, 3};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", length " << c.length << ", step " << c.step);
    packet(read3, c.limit);
    now();
    std::vector<Bit8u> single;
    std::vector<drive_state> after;
    while (ctl.drq) {
      const Bit32u v = zv_devices.inp(DATA, c.length);
      for (unsigned k = 0; k < c.length; k++) single.push_back(Bit8u(v >> (8 * k)));
      after.push_back(now());
    }
    ASSERT_TRUE(status_phase());
    packet(read3, c.limit);
    now();
    std::vector<Bit8u> bulk(single.size());
    Bit32u reads = 0, accesses = 0;
    while (ctl.drq && reads < after.size()) {
      reads += bulk_in(DATA, c.length, bulk.data() + reads * c.length,
                       std::min<Bit32u>(c.step, Bit32u(after.size()) - reads));
      accesses++;
      ASSERT_LE(reads, after.size());
      ASSERT_TRUE(now() == after[reads - 1]) << "after read " << reads;
    }
    EXPECT_EQ(reads, after.size());
    EXPECT_EQ(bulk, single);
    EXPECT_LT(accesses, c.step > 2 ? reads / 8 : reads);
    ASSERT_TRUE(status_phase());
  }
}

TEST_F(AtapiTest, ReadLimitsAndSeek) {
  start_cd(4);
  packet({0x28, 0, 0, 0, 0, 0, 0, 0, 0});  // length 0: no data phase
  EXPECT_TRUE(status_phase());
  EXPECT_EQ(inb(STATUS) & 1, 0);
  packet({0x28, 0, 0, 0, 0, 3, 0, 0, 2});  // blocks 3 and 4: past the end
  EXPECT_EQ(inb(STATUS) & 1, 1);
  EXPECT_EQ(inb(ERROR), 0x50);
  std::vector<Bit8u> sense = request_sense();
  EXPECT_EQ(sense[2], 5);
  EXPECT_EQ(sense[12], 0x21);
  packet({0xA8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2});  // READ(12) whose address wraps
  EXPECT_EQ(inb(STATUS) & 1, 1);
  packet({0x2B, 0, 0, 0, 0, 4});  // SEEK to exactly the capacity
  EXPECT_EQ(inb(STATUS) & 1, 0);
  packet({0x2B, 0, 0, 0, 0, 5});
  EXPECT_EQ(inb(STATUS) & 1, 1);
}

TEST_F(AtapiTest, NoMediumAndSense) {
  start_cd(4, /*inserted=*/false);
  packet({0x00});
  EXPECT_EQ(inb(STATUS) & 1, 1);
  EXPECT_EQ(inb(ERROR), 0x20);
  std::vector<Bit8u> sense = request_sense();
  ASSERT_EQ(sense.size(), 18u);
  EXPECT_EQ(sense[0], 0xF0);
  EXPECT_EQ(sense[2], 2);
  EXPECT_EQ(sense[7], 10);
  EXPECT_EQ(sense[12], 0x3A);
  packet({0x28, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(inb(STATUS) & 0x09, 1);
}

TEST_F(AtapiTest, OddByteCounts) {
  start_cd();
  // 17 is below the allocation length 18: lowered to 16 with the message.
  packet({0x03, 0, 0, 0, 18}, 17);
  EXPECT_TRUE(capture.contains("Odd byte count (0x0011) to ATAPI command 0x03, using 0x0010"));
  EXPECT_EQ(byte_count(), 16);
  read_block();
  EXPECT_EQ(byte_count(), 2);
  read_block();
  EXPECT_TRUE(status_phase());
  // 0x0801 is above it: cut to 18 without the message.
  capture.clear();
  packet({0x03, 0, 0, 0, 18}, 0x0801);
  EXPECT_FALSE(capture.contains("Odd byte count"));
  EXPECT_EQ(byte_count(), 18);
  // An odd allocation length read in words still ends its DRQ block.
  packet({0x12, 0, 0, 0, 35});
  EXPECT_EQ(byte_count(), 35);
  for (int i = 0; i < 18; i++) inw(DATA);
  EXPECT_TRUE(status_phase());
}

TEST_F(AtapiTest, PreventAllowModeSenseAndEject) {
  start_cd();
  auto caps_byte = [this]() {
    packet({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 28});
    std::vector<Bit8u> b = read_block();
    EXPECT_EQ(b[1], 34);
    EXPECT_EQ(b[8], 0x2A);
    return b[14];
  };
  EXPECT_EQ(caps_byte(), 0x29);
  packet({0x1E, 0, 0, 0, 1});
  EXPECT_EQ(caps_byte(), 0x2B);
  EXPECT_EQ(hd->set_cd_media_status(0, 0), 1u);  // locked: the medium stays
  EXPECT_EQ(hd->get_cd_media_status(0), 1u);
  packet({0x1B, 0, 0, 0, 0x02});  // START STOP UNIT with LoEj ejects anyway
  EXPECT_EQ(hd->get_cd_media_status(0), 0u);
  EXPECT_EQ(zv_options.atadevice[0][0].Ostatus->get(), ZV_MEDIA_EJECTED);
  packet({0x5A, 0, 0xC1});  // saved values
  EXPECT_EQ(inb(STATUS) & 1, 1);
}

TEST_F(AtapiTest, ModeSenseErrorRecoveryPage) {
  start_cd();
  packet({0x5A, 0, 0x01, 0, 0, 0, 0, 0, 16});
  EXPECT_EQ(read_block(), (std::vector<Bit8u>{0, 14, 0x70, 0, 0, 0, 0, 0, 1, 6, 0, 5, 0, 0, 0, 0}));
  packet({0x5A, 0, 0x0D, 0, 0, 0, 0, 0, 16});
  EXPECT_EQ(inb(STATUS) & 1, 1);
}

TEST_F(AtapiTest, ReadToc) {
  start_cd(100);
  packet({0x43, 0x02, 0, 0, 0, 0, 0, 0, 32});
  std::vector<Bit8u> toc = read_block();
  ASSERT_EQ(toc.size(), 20u);
  EXPECT_EQ(toc[1], 18);
  EXPECT_EQ(toc[5], 0x14);
  EXPECT_EQ(toc[10], 0x02);  // track 1 at 00:02:00
  EXPECT_EQ(toc[14], 0xAA);
  EXPECT_EQ(std::vector<Bit8u>(toc.begin() + 17, toc.end()), (std::vector<Bit8u>{0, 3, 25}));  // 00:03:25
  packet({0x43, 0, 0, 0, 0, 0, 2, 0, 32});  // start track 2: ILLEGAL REQUEST
  EXPECT_EQ(inb(STATUS) & 1, 1);
  EXPECT_EQ(request_sense()[2], 5);
}

TEST_F(AtapiTest, InsertAndEjectThroughMediaStatus) {
  start_cd(4, /*inserted=*/false);
  EXPECT_EQ(hd->get_first_cd_handle(), 0u);
  EXPECT_EQ(hd->get_cd_media_status(0), 0u);
  EXPECT_EQ(hd->set_cd_media_status(9, 1), 0u);
  int edges = pic.edges[14];
  EXPECT_EQ(hd->set_cd_media_status(0, 1), 1u);
  EXPECT_TRUE(capture.contains("Media present in CD-ROM drive"));
  EXPECT_EQ(pic.edges[14], edges + 1);
  EXPECT_EQ(zv_options.atadevice[0][0].Ostatus->get(), ZV_MEDIA_INSERTED);
  packet({0x00});  // successful commands leave the unit attention in place
  EXPECT_EQ(inb(STATUS) & 1, 0);
  std::vector<Bit8u> sense = request_sense();
  EXPECT_EQ(sense[2], 6);
  packet({0x25});
  EXPECT_EQ(read_block()[3], 4);
  EXPECT_EQ(hd->set_cd_media_status(0, 0), 0u);
  EXPECT_EQ(zv_options.atadevice[0][0].Ostatus->get(), ZV_MEDIA_EJECTED);
  // A path that does not open: the drive stays empty.
  zv_options.atadevice[0][0].Opath->set("/nonexistent/cd.iso");
  EXPECT_EQ(hd->set_cd_media_status(0, 1), 0u);
  EXPECT_TRUE(capture.contains("Could not locate CD-ROM, continuing with media not present"));
  EXPECT_EQ(hd->get_device_handle(0, 0), 0u);
}

TEST_F(AtapiTest, NonCdromPositions) {
  add_disk(0, 0, 20, 4, 17);
  start();
  EXPECT_EQ(hd->get_first_cd_handle(), 8u);
  EXPECT_EQ(hd->set_cd_media_status(0, 1), 0u);
  outb(STATUS, 0xA0);  // PACKET to a disk aborts
  EXPECT_EQ(inb(STATUS), 0x41);
}

TEST_F(AtapiTest, OverlongPacketIsDropped) {
  start_cd();
  packet({0x00});
  for (int i = 0; i < 2000; i++) outw(DATA, 0xFFFF);
  EXPECT_TRUE(capture.contains("buffer_index >= PACKET_SIZE"));
}

// The image side: capacities, the table of contents and the block reads.
TEST_F(AtapiTest, CdromInterfaceImages) {
  std::string odd = temp_file("odd.iso");
  write_file(odd, std::vector<Bit8u>(2049, 1));
  cdrom_interface cd(odd.c_str());
  ASSERT_TRUE(cd.insert_cdrom());
  EXPECT_EQ(cd.capacity(), 1u);
  EXPECT_TRUE(capture.contains("expected cdrom image to be a multiple of 2048 bytes"));
  Bit8u toc[32];
  int length = 0;
  ASSERT_TRUE(cd.read_toc(toc, &length, false, 0xAA));
  EXPECT_EQ(length, 12);
  EXPECT_EQ(toc[1], 10);
  EXPECT_EQ(toc[11], 1);
  EXPECT_FALSE(cd.read_toc(toc, &length, false, 2));
  Bit8u block[2048];
  EXPECT_TRUE(cd.read_block(block, 0));
  EXPECT_FALSE(cd.read_block(block, 1));  // the partial block is no block
  EXPECT_FALSE(cd.read_block(block, -1));
  cd.eject_cdrom();
  EXPECT_EQ(cd.fd, -1);

  std::string empty = temp_file("empty.iso");
  write_file(empty, {});
  cdrom_interface none(empty.c_str());
  EXPECT_TRUE(none.insert_cdrom());
  EXPECT_EQ(none.capacity(), 0u);
}

}  // namespace
