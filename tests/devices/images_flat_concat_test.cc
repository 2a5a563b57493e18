// Flat and concatenated images: positioned round trips, the file series of a concatenated disk and
// its boundaries, and the file-name step that names the series.
#include <fcntl.h>

#include <cstring>

#include "devices/images/concat_image.h"
#include "devices/images/flat_image.h"
#include "tests/devices/images_fixture.h"

namespace {

using namespace images_test;

class FlatConcatTest : public ImageTest {};

TEST_F(FlatConcatTest, FlatRoundTripAndShortFile) {
  write_file(at("flat.img"), std::vector<Bit8u>(3 * 512, 0));
  default_image_t image;
  ASSERT_GE(image.open(at("flat.img").c_str()), 0);
  auto data = sector_of(0x31);
  EXPECT_EQ(image.lseek(1024, SEEK_SET), 1024);
  EXPECT_EQ(image.write(data.data(), 512), 512);
  std::vector<Bit8u> back(512);
  EXPECT_EQ(image.lseek(1024, SEEK_SET), 1024);
  EXPECT_EQ(image.read(back.data(), 512), 512);
  EXPECT_EQ(back, data);
  // Beyond the file's end a read moves nothing, which the controller takes as a failed read.
  EXPECT_EQ(image.lseek(4096, SEEK_SET), 4096);
  EXPECT_EQ(image.read(back.data(), 512), 0);
  image.close();
  EXPECT_EQ(read_file(at("flat.img")).size(), 3u * 512);
}

TEST_F(FlatConcatTest, FlatOpenFailsForMissingFileAndHonoursReadOnly) {
  default_image_t missing;
  EXPECT_LT(missing.open(at("none.img").c_str()), 0);
  write_file(at("ro.img"), std::vector<Bit8u>(512, 0x11));
  default_image_t ro;
  ASSERT_GE(ro.open(at("ro.img").c_str(), O_RDONLY), 0);
  auto data = sector_of(1);
  ro.lseek(0, SEEK_SET);
  EXPECT_LT(ro.write(data.data(), 512), 0);
  ro.close();
  EXPECT_EQ(read_file(at("ro.img")), std::vector<Bit8u>(512, 0x11));
}

TEST_F(FlatConcatTest, IncrementStringChangesOnlyTheLastCharacter) {
  char name[] = "disk9";
  EXPECT_EQ(increment_string(name, 1), ':');
  EXPECT_STREQ(name, "disk:");
  EXPECT_TRUE(capture.contains("increment string returning 'disk:'"));
  char lower[] = "a1";
  EXPECT_EQ(increment_string(lower, -1), '0');
  EXPECT_STREQ(lower, "a0");
  char empty[] = "";
  increment_string(empty, 1);
  EXPECT_TRUE(capture.contains("p>str"));
  EXPECT_STREQ(empty, "");
}

TEST_F(FlatConcatTest, ImagesLogAsHdUntilTheControllerTakesOver) {
  char name[] = "a1";
  increment_string(name, 1);
  EXPECT_TRUE(capture.contains("[HD   ] increment string returning 'a2'"));
  logfunctions controller;
  controller.put("CTRL");
  controller.set_action(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  zv_set_image_log(&controller);
  increment_string(name, 1);
  zv_set_image_log(nullptr);
  EXPECT_TRUE(capture.contains("[CTRL ] increment string returning 'a3'"));
  increment_string(name, 1);
  EXPECT_TRUE(capture.contains("[HD   ] increment string returning 'a4'"));
}

class ConcatTest : public ImageTest {
 protected:
  // Files "part1", "part2", ... of the given sizes in sectors, each sector tagged with its disk number.
  void make_series(const std::vector<int> &sizes) {
    int disk_sector = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
      std::vector<Bit8u> bytes;
      for (int s = 0; s < sizes[i]; s++, disk_sector++) {
        auto sec = sector_of(Bit8u(disk_sector));
        bytes.insert(bytes.end(), sec.begin(), sec.end());
      }
      write_file(at("part" + std::to_string(i + 1)), bytes);
    }
  }
  std::vector<Bit8u> read_sector(concat_image_t &image, int sector) {
    std::vector<Bit8u> back(512);
    EXPECT_GE(image.lseek(sector * 512, SEEK_SET), 0);
    EXPECT_EQ(image.read(back.data(), 512), 512);
    return back;
  }
};

TEST_F(ConcatTest, MissingFirstFileFails) {
  concat_image_t image;
  EXPECT_EQ(image.open(at("part1").c_str()), -1);
}

TEST_F(ConcatTest, SeeksSelectTheFileThatHoldsTheSector) {
  make_series({20, 10, 20});
  concat_image_t image;
  ASSERT_EQ(image.open(at("part1").c_str()), 0);
  EXPECT_EQ(image.file_count, 3);
  EXPECT_EQ(image.file_start[1], 20 * 512);
  EXPECT_EQ(image.file_start[2], 30 * 512);
  // The sector at the start of the third file is at relative offset 0.
  EXPECT_EQ(image.lseek(30 * 512, SEEK_SET), 0);
  EXPECT_EQ(image.current_file, 2);
  EXPECT_EQ(read_sector(image, 30), sector_of(30));
  // Back to the first file, with its debug trace.
  EXPECT_EQ(read_sector(image, 2), sector_of(2));
  EXPECT_EQ(image.current_file, 0);
  EXPECT_TRUE(capture.contains("concat_image_t.lseek to earlier image, index=0"));
  // The last sector of each file and the first of the next, written and read back.
  for (int sector : {19, 20, 29, 30, 49}) {
    auto data = sector_of(Bit8u(0xA0 + sector));
    ASSERT_GE(image.lseek(sector * 512, SEEK_SET), 0);
    EXPECT_EQ(image.write(data.data(), 512), 512);
    EXPECT_EQ(read_sector(image, sector), data) << "sector " << sector;
  }
  image.close();
  EXPECT_EQ(read_file(at("part2")).size(), 10u * 512);
}

TEST_F(ConcatTest, SeekToTheEndOrBeyondFails) {
  make_series({4, 4});
  concat_image_t image;
  ASSERT_EQ(image.open(at("part1").c_str()), 0);
  EXPECT_EQ(image.lseek(8 * 512, SEEK_SET), -1);
  EXPECT_TRUE(capture.contains("concat_image_t.lseek to byte"));
  EXPECT_EQ(image.lseek(-512, SEEK_SET), -1);
  EXPECT_GE(image.lseek(7 * 512, SEEK_SET), 0);
}

TEST_F(ConcatTest, TransferNeverGrowsAFileIntoTheNext) {
  make_series({2, 2});
  concat_image_t image;
  ASSERT_EQ(image.open(at("part1").c_str()), 0);
  std::vector<Bit8u> two(1024, 0x5C);
  ASSERT_GE(image.lseek(512, SEEK_SET), 0);
  // Only the sector inside the first file is written; the short count reports the rest as failed.
  EXPECT_EQ(image.write(two.data(), 1024), 512);
  image.close();
  EXPECT_EQ(read_file(at("part1")).size(), 2u * 512);
  EXPECT_EQ(read_file(at("part2")).size(), 2u * 512);
}

TEST_F(ConcatTest, ReadBeforeSeekUsesTheFirstFile) {
  make_series({2});
  concat_image_t image;
  ASSERT_EQ(image.open(at("part1").c_str()), 0);
  std::vector<Bit8u> back(512);
  EXPECT_EQ(image.read(back.data(), 512), 512);
  EXPECT_EQ(back, sector_of(0));
  EXPECT_TRUE(capture.contains("no seek before read"));
}

TEST_F(ConcatTest, EightFilesAtMostAndOddSizesAreReported) {
  make_series({1, 1, 1, 1, 1, 1, 1, 1, 1});
  concat_image_t image;
  ASSERT_EQ(image.open(at("part1").c_str()), 0);
  EXPECT_EQ(image.file_count, 8);
  EXPECT_EQ(image.lseek(8 * 512, SEEK_SET), -1);
  image.close();

  write_file(at("odd1"), std::vector<Bit8u>(700, 0));
  concat_image_t odd;
  EXPECT_EQ(odd.open(at("odd1").c_str()), 0);
  EXPECT_TRUE(capture.contains("size of disk image must be multiple of 512 bytes"));
  EXPECT_EQ(odd.file_length[0], 700);
  odd.close();
}

}  // namespace

namespace {

using namespace images_test;

// Two sparse host files of 3 GiB as one 6 GiB disk: the sectors on both sides of the boundary and the
// last one are written and read back at their 64-bit positions.
TEST_F(ConcatTest, SeriesBeyondFourGiBReachesItsLastSector) {
  const Bit64s part = Bit64s(3) << 30;
  for (const char *name : {"big1", "big2"}) {
    int fd = ::open(at(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(part)), 0);
    ::close(fd);
  }
  concat_image_t image;
  ASSERT_EQ(image.open(at("big1").c_str()), 0);
  const Bit64s places[] = {part - 512, part, 2 * part - 512};
  for (Bit64s at_byte : places) {
    auto data = sector_of(Bit8u(at_byte >> 20));
    ASSERT_GE(image.lseek(at_byte, SEEK_SET), 0) << at_byte;
    ASSERT_EQ(image.write(data.data(), 512), 512) << at_byte;
  }
  for (Bit64s at_byte : places) {
    std::vector<Bit8u> back(512);
    ASSERT_GE(image.lseek(at_byte, SEEK_SET), 0) << at_byte;
    ASSERT_EQ(image.read(back.data(), 512), 512) << at_byte;
    EXPECT_EQ(back, sector_of(Bit8u(at_byte >> 20))) << at_byte;
  }
  EXPECT_EQ(image.lseek(2 * part, SEEK_SET), -1);
  image.close();
}

}  // namespace
