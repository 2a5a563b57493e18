// Copy-on-write images of mode "vmware3": chain names, the two-level catalogue and its allocation on
// write-back, reads of unwritten blocks, chains across files, and the header and version checks.
#include <cstring>

#include "devices/images/vmware3_image.h"
#include "tests/devices/images_files.h"
#include "tests/devices/images_fixture.h"

namespace {

using namespace images_test;
class Vmware3Test : public ImageTest {
 protected:
  std::vector<Bit8u> read_at(vmware3_image_t &image, Bit32s offset, Bit32u count = 512) {
    std::vector<Bit8u> back(count, 0xEE);
    EXPECT_EQ(image.lseek(offset, SEEK_SET), offset);
    EXPECT_EQ(image.read(back.data(), count), Bit32s(count));
    return back;
  }
  void write_at(vmware3_image_t &image, Bit32s offset, const std::vector<Bit8u> &data) {
    ASSERT_EQ(image.lseek(offset, SEEK_SET), offset);
    ASSERT_EQ(image.write(data.data(), Bit32u(data.size())), Bit32s(data.size()));
  }
};

TEST_F(Vmware3Test, ChainNames) {
  EXPECT_EQ(vmware3_image_t::generate_cow_name("disk.cow", 0), "disk.cow");
  EXPECT_EQ(vmware3_image_t::generate_cow_name("disk.cow", 1), "disk-02.cow");
  EXPECT_EQ(vmware3_image_t::generate_cow_name("disk.cow", 2), "disk-03.cow");
  EXPECT_EQ(vmware3_image_t::generate_cow_name("disk", 1), "disk-02");
  EXPECT_EQ(vmware3_image_t::generate_cow_name("/a.d/disk", 1), "/a-02.d/disk");
  EXPECT_EQ(vmware3_image_t::generate_cow_name("x.cow", 99), "x-100.cow");
}

TEST_F(Vmware3Test, SingleFileReadsZerosAndTakesTheFileGeometry) {
  write_file(at("one.cow"), cow_file({}));
  auto before = read_file(at("one.cow"));
  vmware3_image_t image;
  ASSERT_EQ(image.open(at("one.cow").c_str()), 1);
  EXPECT_EQ(image.cylinders, 20u);
  EXPECT_EQ(image.heads, 4u);
  EXPECT_EQ(image.sectors, 17u);
  EXPECT_EQ(image.chain_files.size(), 1u);
  EXPECT_EQ(read_at(image, 0, 2048), std::vector<Bit8u>(2048, 0));
  EXPECT_EQ(read_at(image, 255 * 512), std::vector<Bit8u>(512, 0));
  image.close();
  EXPECT_EQ(read_file(at("one.cow")), before);

  write_file(at("disk.cow"), cow_file({.disk_total_sectors = 256}));
  vmware3_image_t whole;
  ASSERT_EQ(whole.open(at("disk.cow").c_str()), 1);
  EXPECT_EQ(whole.cylinders, 100u);
  EXPECT_EQ(whole.heads, 16u);
  EXPECT_EQ(whole.sectors, 63u);
  // The disk's end: the position is taken, the transfer there fails.
  EXPECT_EQ(whole.lseek(0, SEEK_END), 256 * 512);
  std::vector<Bit8u> buf(512);
  EXPECT_EQ(whole.read(buf.data(), 512), -1);
  EXPECT_EQ(whole.lseek(0, 7), -1);
  EXPECT_TRUE(capture.contains("unknown 'whence' value (7) when trying to seek vmware3 COW image"));
  whole.close();
}

// Every completed write is in the file before it returns, so another reader of the file (or the file
// left by a killed process) sees it without any close: a new block goes out whole with its tables, a
// block the file already holds takes only the bytes written.
TEST_F(Vmware3Test, EveryWriteIsInTheFileWhenItReturns) {
  write_file(at("one.cow"), cow_file({}));
  const Bit32u next_free = kFlbAt + 1;
  const Bit32u block_at = next_free + kSlbSectors;
  const auto first = sector_of(0x37), second = sector_of(0x52);
  vmware3_image_t image;
  ASSERT_EQ(image.open(at("one.cow").c_str()), 1);
  write_at(image, 2 * 4096 + 1024, first);
  auto f = read_file(at("one.cow"));
  // First-level entry, then the second-level table at next_free, then the block after it.
  EXPECT_EQ(zv_get_le32(&f[kFlbAt * 512]), next_free);
  EXPECT_EQ(zv_get_le32(&f[size_t(next_free) * 512 + 2 * 4]), block_at);
  EXPECT_EQ(zv_get_le32(&f[H::NEXT_FREE_SECTOR]), block_at + kBlockSectors);
  EXPECT_EQ(f[0x700], 0x5A);
  ASSERT_EQ(f.size(), size_t(block_at + kBlockSectors) * 512);
  std::vector<Bit8u> expected(4096, 0);
  std::copy(first.begin(), first.end(), expected.begin() + 1024);
  EXPECT_EQ(std::vector<Bit8u>(f.begin() + block_at * 512, f.end()), expected);

  write_at(image, 2 * 4096 + 2048, second);
  std::copy(second.begin(), second.end(), expected.begin() + 2048);
  f = read_file(at("one.cow"));
  ASSERT_EQ(f.size(), size_t(block_at + kBlockSectors) * 512);
  EXPECT_EQ(std::vector<Bit8u>(f.begin() + block_at * 512, f.end()), expected);
  EXPECT_EQ(read_at(image, 2 * 4096 + 1024), first);

  // A second image on the same file, opened while the first still runs, reads both writes.
  vmware3_image_t reader;
  ASSERT_EQ(reader.open(at("one.cow").c_str()), 1);
  EXPECT_EQ(read_at(reader, 2 * 4096 + 1024), first);
  EXPECT_EQ(read_at(reader, 2 * 4096 + 2048), second);
  reader.close();
  image.close();
  EXPECT_EQ(read_file(at("one.cow")).size(), size_t(block_at + kBlockSectors) * 512);
}

// A disk beyond 4 GiB (the file stays small): its last sector is written and read back, also after
// reopening, and the tables name the block at the last first-level entry.
TEST_F(Vmware3Test, DiskLargerThanFourGiBReadAndWrittenAtItsEnd) {
  const Bit32u sectors = 0x00A00000;  // 5 GiB
  const Bit32u flb_count = Bit32u((Bit64u(sectors) * 512) >> 25);
  write_file(at("big.cow"), cow_file({.total_sectors = sectors, .flb_count = flb_count}));
  const Bit64s last = Bit64s(sectors - 1) * 512;
  const auto data = sector_of(0x61);
  {
    vmware3_image_t image;
    ASSERT_EQ(image.open(at("big.cow").c_str()), 1);
    ASSERT_EQ(image.lseek(last, SEEK_SET), last);
    ASSERT_EQ(image.write(data.data(), 512), 512);
    std::vector<Bit8u> back(512);
    ASSERT_EQ(image.lseek(last, SEEK_SET), last);
    ASSERT_EQ(image.read(back.data(), 512), 512);
    EXPECT_EQ(back, data);
    // Nothing lies beyond the end.
    ASSERT_EQ(image.lseek(last + 512, SEEK_SET), last + 512);
    EXPECT_EQ(image.read(back.data(), 512), -1);
    EXPECT_NE(image.chain_files[0].flb[flb_count - 1], 0u);
    image.close();
  }
  vmware3_image_t again;
  ASSERT_EQ(again.open(at("big.cow").c_str()), 1);
  std::vector<Bit8u> back(512);
  ASSERT_EQ(again.lseek(last, SEEK_SET), last);
  ASSERT_EQ(again.read(back.data(), 512), 512);
  EXPECT_EQ(back, data);
  again.close();
  EXPECT_LT(read_file(at("big.cow")).size(), 1u << 20);
}

TEST_F(Vmware3Test, ChainOfThreeFilesAcrossBoundaries) {
  for (Bit32u k = 0; k < 3; k++)
    write_file(at(k == 0 ? "disk.cow" : "disk-0" + std::to_string(k + 1) + ".cow"),
               cow_file({.total_sectors = 64, .chain_index = k, .chain_count = 3}));
  std::vector<Bit8u> data(2048);
  for (size_t i = 0; i < data.size(); i++) data[i] = Bit8u(i / 512 + 1);
  {
    vmware3_image_t image;
    ASSERT_EQ(image.open(at("disk.cow").c_str()), 1);
    ASSERT_EQ(image.chain_files.size(), 3u);
    EXPECT_EQ(image.chain_files[1].first_byte, 64 * 512);
    EXPECT_EQ(image.chain_files[2].end_byte, 3 * 64 * 512);
    // Four sectors: two at the end of file 0, two at the start of file 1.
    write_at(image, 62 * 512, data);
    write_at(image, 130 * 512, sector_of(9));
    EXPECT_EQ(read_at(image, 62 * 512, 2048), data);
    image.close();
  }
  vmware3_image_t again;
  ASSERT_EQ(again.open(at("disk.cow").c_str()), 1);
  EXPECT_EQ(read_at(again, 130 * 512), sector_of(9));
  EXPECT_EQ(read_at(again, 62 * 512, 2048), data);
  EXPECT_EQ(read_at(again, 10 * 512), std::vector<Bit8u>(512, 0));
  EXPECT_EQ(again.lseek(3 * 64 * 512, SEEK_SET), 3 * 64 * 512);
  std::vector<Bit8u> buf(512);
  EXPECT_EQ(again.read(buf.data(), 512), -1);
  again.close();
  // Each file grew by its own blocks only.
  EXPECT_GT(read_file(at("disk-02.cow")).size(), cow_file({}).size());
  EXPECT_GT(read_file(at("disk-03.cow")).size(), cow_file({}).size());
}

TEST_F(Vmware3Test, DamagedHeadersFailToOpen) {
  struct Case {
    const char *what;
    int field;
    Bit32u value;
    const char *message;
  } cases[] = {
      {"magic", H::MAGIC, 0x12345678, "invalid vmware3 COW Disk image"},
      {"header version", H::HEADER_VERSION, 4, "unsupported vmware3 COW disk header version"},
      {"creator version", H::CREATOR_VERSION, 1, "unsupported vmware3 COW disk version"},
      {"block size 0", H::BLOCK_SECTORS, 0, "invalid vmware3 COW Disk image"},
      {"block above 32 MiB", H::BLOCK_SECTORS, 65537, "invalid vmware3 COW Disk image"},
      {"flb beyond file", H::FLB_COUNT, 0x10000000, "unable to read flb from vmware3 COW Disk file"},
      {"flb offset beyond file", H::FLB_OFFSET_SECTORS, 1000, "unable to read flb from vmware3 COW Disk file"},
      {"next free inside tables", H::NEXT_FREE_SECTOR, 2, "lies inside its data"},
      // Blocks that do not tile a second-level table would index one past its end.
      {"block size 3", H::BLOCK_SECTORS, 3, "invalid vmware3 COW Disk image"},
      {"block size 96", H::BLOCK_SECTORS, 96, "invalid vmware3 COW Disk image"},
      {"missing chain file", H::CHAIN_COUNT, 2, "unable to open vmware3 COW Disk file"},
      {"wrong chain index", H::CHAIN_INDEX, 1, "invalid vmware3 COW Disk file"},
  };
  for (const Case &c : cases) {
    auto f = cow_file({});
    zv_put_le32(&f[size_t(c.field)], c.value);
    write_file(at("bad.cow"), f);
    capture.clear();
    vmware3_image_t image;
    EXPECT_EQ(image.open(at("bad.cow").c_str()), -1) << c.what;
    EXPECT_TRUE(capture.contains(c.message)) << c.what << ": " << capture.text();
    // A first header that fails its checks is always reported as an invalid image.
    if (c.field == H::MAGIC || c.field == H::HEADER_VERSION || c.field == H::CREATOR_VERSION ||
        c.field == H::BLOCK_SECTORS) {
      EXPECT_TRUE(capture.contains("invalid vmware3 COW Disk image")) << c.what;
    }
    EXPECT_TRUE(image.chain_files.empty()) << c.what;
  }

  // A second-level table that the file does not hold.
  auto f = cow_file({});
  zv_put_le32(&f[kFlbAt * 512], 4000);
  zv_put_le32(&f[H::NEXT_FREE_SECTOR], 5000);
  write_file(at("slb.cow"), f);
  vmware3_image_t slb;
  EXPECT_EQ(slb.open(at("slb.cow").c_str()), -1);
  EXPECT_TRUE(capture.contains("unable to read slb from vmware3 COW Disk file"));
  // A header cut short.
  write_file(at("short.cow"), std::vector<Bit8u>(100, 0));
  vmware3_image_t cut;
  EXPECT_EQ(cut.open(at("short.cow").c_str()), -1);
  EXPECT_TRUE(capture.contains("unable to read vmware3 COW Disk header from file"));
  vmware3_image_t missing;
  EXPECT_EQ(missing.open(at("none.cow").c_str()), -1);
}

}  // namespace

namespace {

using namespace images_test;

// A block that cannot be written back fails the transfer that needs it; the allocation is taken
// back in memory and in the file, and a later write-back succeeds.
TEST_F(Vmware3Test, FailedWriteBackIsReportedAndRetried) {
  write_file(at("one.cow"), cow_file({}));
  auto empty = read_file(at("one.cow"));
  vmware3_image_t image;
  ASSERT_EQ(image.open(at("one.cow").c_str()), 1);
  auto data = sector_of(0x4D);
  {
    ScopedFileSizeLimit limit(empty.size());
    EXPECT_EQ(image.lseek(4096 - 512, SEEK_SET), 4096 - 512);
    EXPECT_EQ(image.write(data.data(), 512), -1);
  }
  EXPECT_TRUE(capture.contains("failed to sync when writing 512 bytes"));
  EXPECT_EQ(image.chain_files[0].header.get(H::NEXT_FREE_SECTOR), kFlbAt + 1);
  EXPECT_EQ(image.chain_files[0].flb[0], 0u);
  EXPECT_EQ(read_file(at("one.cow")), empty);
  // The failed write left nothing behind; the same write succeeds once the file may grow.
  write_at(image, 4096 - 512, data);
  image.close();
  vmware3_image_t again;
  ASSERT_EQ(again.open(at("one.cow").c_str()), 1);
  EXPECT_EQ(read_at(again, 4096 - 512), data);
  again.close();
}

}  // namespace
