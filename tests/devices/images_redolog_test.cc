// The redo log and the three images built on it: sizing, allocation of extents on first write, the
// header checks, and the growing, undoable and volatile behaviour.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "devices/images/growing_image.h"
#include "devices/images/redolog.h"
#include "devices/images/undoable_image.h"
#include "devices/images/volatile_image.h"
#include "tests/devices/images_fixture.h"

namespace {

using namespace images_test;

// Drives the redo log directly and then through the growing, undoable and volatile images,
// comparing what reads return with the bytes left in the host files. A log file here is a 512-byte
// header, a catalog of 32-bit little-endian entries, and storages that each hold a 512-byte bitmap
// sector followed by one extent. A seek chooses extent and block, and the first write to an extent
// gives it the next free storage. The fixtures build logs and base files, and several tests patch
// those bytes before the open under test. Messages gathered in capture show which check refused.
const Bit64u MiB = 1024 * 1024;

class RedologTest : public ImageTest {
 protected:
  // Creates and closes an empty log, so a later open has to read header and catalog back from the
  // file. The checks are EXPECT because ASSERT needs a void function; a failed create is recorded
  // and the path is still returned.
  std::string make_log(const std::string &name, const char *subtype, Bit64u size) {
    redolog_t log;
    EXPECT_EQ(log.create(at(name).c_str(), subtype, size), 0);
    log.close();
    return at(name);
  }
};

// A bitmap bit stands for one 512-byte block, so an extent is bitmap * 8 * 512 bytes and the log
// covers entries * extent bytes. From 512 entries and a 1-byte bitmap (2 MiB), first the bitmap
// and then the catalog doubles until the disk fits. For 10 MiB the steps are 512/2 (4 MiB), 1024/2
// (8 MiB) and 1024/4 (16 MiB).
TEST_F(RedologTest, SizingRuleDoublesBitmapAndCatalogInTurn) {
  // A disk of 2 MiB fills the smallest layout exactly and one more sector needs the next, which
  // pins the comparison to "fits when equal".
  struct Case {
    Bit64u disk;
    Bit32u entries, bitmap, extent;
  } cases[] = {
      {512, 512, 1, 4096},
      {2 * MiB, 512, 1, 4096},
      {2 * MiB + 512, 512, 2, 8192},
      {10 * MiB, 1024, 4, 16384},
      {528482304, 8192, 16, 65536},
      {2048 * MiB - 512, 16384, 32, 131072},
  };
  for (const Case &c : cases) {
    redolog_t log;
    ASSERT_EQ(log.make_header("Growing", c.disk), 0);
    EXPECT_EQ(log.catalog_entries(), c.entries) << c.disk;
    EXPECT_EQ(log.bitmap_size(), c.bitmap) << c.disk;
    EXPECT_EQ(log.extent_size(), c.extent) << c.disk;
  }
}

TEST_F(RedologTest, NewLogAndFirstWriteLayout) {
  std::string path = make_log("g.log", "Growing", 10 * MiB);
  auto file = read_file(path);
  // The catalog is 1024 entries of 4 bytes. An empty log has no storages, so the file ends with
  // it.
  ASSERT_EQ(file.size(), 512u + 4096u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(file.data())), "Zelva Virtual HD Image");
  // An entry with all bits set means "no storage"; zero could not mean that, since 0 is the number
  // of the first storage.
  for (size_t i = 512; i < file.size(); i++) ASSERT_EQ(file[i], 0xFF);

  redolog_t log;
  ASSERT_EQ(log.open(path.c_str(), "Growing", 10 * MiB), 0);
  auto data = sector_of(0x42);
  // Extent 5, block 3.
  Bit32s offset = 5 * 16384 + 3 * 512;
  // The position is 5 * 16384 + 3 * 512 = 83456. Transfers leave it where it is: the read, write
  // and read below reach the same block without another seek.
  ASSERT_EQ(log.lseek(offset, SEEK_SET), offset);
  std::vector<Bit8u> back(512);
  // A block never written gives 0 rather than an error, so a caller can tell it from a failed read
  // and take the data from elsewhere.
  EXPECT_EQ(log.read(back.data(), 512), 0);
  EXPECT_EQ(log.write(data.data(), 512), 512);
  EXPECT_EQ(log.read(back.data(), 512), 512);
  EXPECT_EQ(back, data);
  // Another block of the same extent: allocated, bit clear.
  ASSERT_GE(log.lseek(5 * 16384, SEEK_SET), 0);
  EXPECT_EQ(log.read(back.data(), 512), 0);
  EXPECT_TRUE(capture.contains("read not in redolog"));
  log.close();

  // The file grew by the new bitmap and up to the end of the block written, not the whole extent.
  file = read_file(path);
  // That makes 7168 bytes; storing the whole 16384-byte extent would have made 21504.
  ASSERT_EQ(file.size(), 512u + 4096u + 512u + 4 * 512u);
  // Entry 5 sits at byte 20 of the catalog and holds 0: storages are numbered in order of first
  // write, not by extent. Entry 4 beside it must stay unallocated.
  EXPECT_EQ(zv_get_le32(&file[512 + 20]), 0u);
  EXPECT_EQ(zv_get_le32(&file[512 + 16]), 0xFFFFFFFFu);
  // Bits count from the lowest, so block 3 sets bit 3 and the first bitmap byte becomes 8.
  Bit8u bitmap = file[512 + 4096];
  EXPECT_EQ(bitmap, 1u << 3);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 512 + 4096 + 512 + 3 * 512));
}

// On open the next free storage has to be one past the highest number in the catalog. Counting the
// used entries would give 3 here, and the next allocation would then overwrite the storage of
// extent 3.
TEST_F(RedologTest, ReopenedLogAllocatesAfterTheLastStorage) {
  std::string path = make_log("r.log", "Growing", 10 * MiB);
  {
    redolog_t log;
    ASSERT_EQ(log.open(path.c_str(), "Growing", 0), 0);
    auto data = sector_of(1);
    for (int extent : {0, 3, 7}) {
      ASSERT_GE(log.lseek(extent * 16384, SEEK_SET), 0);
      ASSERT_EQ(log.write(data.data(), 512), 512);
    }
    log.close();
  }
  // The three storages 0, 1 and 2 are renumbered 0, 3 and 7, with room for storages up to 7.
  auto file = read_file(path);
  // Catalog entries are indexed by extent, so only the entries of extents 3 and 7 change; extent 0
  // already names storage 0.
  zv_put_le32(&file[512 + 3 * 4], 3);
  zv_put_le32(&file[512 + 7 * 4], 7);
  // Each storage takes 512 + 16384 bytes. The file must reach the end of storage 7, so that the
  // renumbered entries point inside it.
  file.resize(512 + 4096 + 8 * (512 + 16384), 0);
  write_file(path, file);
  redolog_t log;
  ASSERT_EQ(log.open(path.c_str(), "Growing", 0), 0);
  EXPECT_EQ(log.next_free_extent, 8u);
  EXPECT_TRUE(capture.contains("redolog : next extent will be at index 8"));
  log.close();
}

// A position must be a multiple of 512, not negative and inside the disk, and only SEEK_SET is
// used successfully here. Success returns the position itself, refusal returns -1.
TEST_F(RedologTest, SeekLimits) {
  std::string path = make_log("s.log", "Growing", 10 * MiB);
  redolog_t log;
  ASSERT_EQ(log.open(path.c_str(), "Growing", 0), 0);
  EXPECT_EQ(log.lseek(Bit32s(10 * MiB - 512), SEEK_SET), Bit32s(10 * MiB - 512));
  EXPECT_EQ(log.lseek(Bit32s(10 * MiB + 512), SEEK_SET), -1);
  EXPECT_TRUE(capture.contains("redolog : lseek to byte"));
  EXPECT_EQ(log.lseek(100, SEEK_SET), -1);
  // The offset is aligned and small, so it is the whence value alone that gets this refused.
  EXPECT_EQ(log.lseek(512, SEEK_CUR), -1);
  EXPECT_EQ(log.lseek(-512, SEEK_SET), -1);
  log.close();
}

// A refused count returns 0, not -1, and allocates nothing: the file is still header plus 512
// catalog entries, 2560 bytes, at the end.
TEST_F(RedologTest, TransfersOtherThanOneBlockAreRefused) {
  std::string path = make_log("c.log", "Growing", 2 * MiB);
  redolog_t log;
  ASSERT_EQ(log.open(path.c_str(), "Growing", 0), 0);
  std::vector<Bit8u> two(1024, 0x77);
  ASSERT_GE(log.lseek(0, SEEK_SET), 0);
  EXPECT_EQ(log.write(two.data(), 1024), 0);
  EXPECT_TRUE(capture.contains("redolog : write HD with count not 512"));
  EXPECT_EQ(log.write(two.data(), 100), 0);
  log.close();
  EXPECT_EQ(read_file(path).size(), 512u + 2048u);
}

// Each case rebuilds a valid log and overwrites one 32-bit field, so exactly one check can be the
// cause of the refusal. Offsets below 512 lie in the header; 512 + 8 is catalog entry 2, where
// storage 5000 exceeds a catalog of 512 entries.
TEST_F(RedologTest, DamagedHeadersFailToOpen) {
  struct Case {
    const char *what;
    int offset;
    Bit32u value;  // written as u32 at offset
    const char *message;
  } cases[] = {
      {"magic", 0, 0x6c65765a, "redolog : Bad header magic"},
      {"type", 32, 0x6f646e55, "redolog : Bad header type"},
      {"version", 64, 0x00020000, "redolog : Bad header version"},
      {"header size", 68, 1024, "redolog : Bad header size"},
      {"no entries", 72, 0, "redolog : Bad header extent sizes"},
      {"bitmap 0", 76, 0, "redolog : Bad header extent sizes"},
      {"extent mismatch", 80, 12345, "redolog : Bad header extent sizes"},
      {"catalog larger than the disk needs", 72, 0x40000000, "redolog : Bad header extent sizes"},
      {"disk larger than the extents cover", 88, 0x40000000, "redolog : Bad header extent sizes"},
      {"storage out of range", 512 + 8, 5000, "redolog : Bad catalog entry"},
  };
  for (const Case &c : cases) {
    std::string path = make_log("bad.log", "Growing", 2 * MiB);
    auto file = read_file(path);
    zv_put_le32(&file[size_t(c.offset)], c.value);
    write_file(path, file);
    // Several cases expect the same text, so a message left from the previous case would hide a
    // missing one.
    capture.clear();
    redolog_t log;
    EXPECT_EQ(log.open(path.c_str(), "Growing", 0), -1) << c.what;
    EXPECT_TRUE(capture.contains(c.message)) << c.what << ": " << capture.text();
    // A failed open must not keep the descriptor it opened to read the header.
    EXPECT_EQ(log.fd, -1) << c.what;
  }
  // Two extents that claim the same storage.
  std::string path = make_log("dup.log", "Growing", 2 * MiB);
  auto file = read_file(path);
  // Entries 0 and 1 both name storage 0. The file is extended by one full storage, so the refusal
  // comes from the double use and not from a storage beyond the end. The message gives index=value
  // of the second claim.
  zv_put_le32(&file[512], 0);
  zv_put_le32(&file[516], 0);
  file.resize(file.size() + 512 + 4096, 0);
  write_file(path, file);
  redolog_t dup;
  EXPECT_EQ(dup.open(path.c_str(), "Growing", 0), -1);
  EXPECT_TRUE(capture.contains("redolog : Bad catalog entry 1=0"));
  // A bitmap and extent that fit one another but not the disk: one write would grow the file by a
  // gigabyte, every read would fetch a quarter megabyte of bitmap.
  path = make_log("huge.log", "Growing", 2 * MiB);
  file = read_file(path);
  // A bitmap of 0x40000 bytes has bits for 0x40000 * 8 * 512 = 0x40000000 bytes, so the two fields
  // agree with each other; only comparing them with the 2 MiB disk size reveals the damage.
  zv_put_le32(&file[76], 0x40000);
  zv_put_le32(&file[80], 0x40000000);
  write_file(path, file);
  redolog_t huge;
  EXPECT_EQ(huge.open(path.c_str(), "Growing", 0), -1);
  EXPECT_TRUE(capture.contains("redolog : Bad header extent sizes"));
  // A catalog cut short.
  path = make_log("cut.log", "Growing", 2 * MiB);
  file = read_file(path);
  // This keeps the header and the first 512 of the 2048 catalog bytes.
  file.resize(1024);
  write_file(path, file);
  redolog_t catalog_cut;
  EXPECT_EQ(catalog_cut.open(path.c_str(), "Growing", 0), -1);
  EXPECT_TRUE(capture.contains("redolog : could not read catalog"));
  // A header cut short.
  write_file(at("short.log"), std::vector<Bit8u>(100, 0));
  redolog_t cut;
  EXPECT_EQ(cut.open(at("short.log").c_str(), "Growing", 0), -1);
  EXPECT_TRUE(capture.contains("redolog : could not read header"));
}

TEST_F(RedologTest, FullCatalogRefusesNewExtents) {
  std::string path = make_log("full.log", "Growing", 2 * MiB);
  redolog_t log;
  ASSERT_EQ(log.open(path.c_str(), "Growing", 0), 0);
  // Moving the counter to the catalog size stands in for 512 real allocations. The write must stop
  // before it uses that number, and reports 0 bytes.
  log.next_free_extent = Bit32u(log.catalog.size());
  auto data = sector_of(9);
  ASSERT_GE(log.lseek(0, SEEK_SET), 0);
  EXPECT_EQ(log.write(data.data(), 512), 0);
  EXPECT_TRUE(capture.contains("redolog : can't allocate new extent... catalog is full"));
  log.close();
}

// ---- growing, undoable and volatile images ----

class RedologImageTest : public RedologTest {
 protected:
  // Sector s holds sector_of(s), so a sector read back shows which one it was. The seed is 8 bits
  // wide: patterns repeat from sector 256 on, and the bases here have at most 64.
  std::string make_base(const std::string &name, int sectors) {
    std::vector<Bit8u> bytes;
    for (int s = 0; s < sectors; s++) {
      auto sec = sector_of(Bit8u(s));
      bytes.insert(bytes.end(), sec.begin(), sec.end());
    }
    write_file(at(name), bytes);
    return at(name);
  }
  // The buffer starts as 0xEE, so a read that claims success without filling it matches neither
  // zeros nor a wanted pattern.
  template <class Image>
  std::vector<Bit8u> read_sector(Image &image, int sector) {
    std::vector<Bit8u> back(512, 0xEE);
    EXPECT_GE(image.lseek(sector * 512, SEEK_SET), 0);
    EXPECT_EQ(image.read(back.data(), 512), 512);
    return back;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on and fails at its next
  // comparison.
  template <class Image>
  void write_sector(Image &image, int sector, const std::vector<Bit8u> &data) {
    ASSERT_GE(image.lseek(sector * 512, SEEK_SET), 0);
    ASSERT_EQ(image.write(data.data(), 512), 512);
  }
};

TEST_F(RedologImageTest, GrowingStartsEmptyAndKeepsWrites) {
  std::string path = make_log("grow.img", "Growing", 4 * MiB);
  {
    growing_image_t image(4 * MiB);
    ASSERT_EQ(image.open(path.c_str()), 0);
    EXPECT_TRUE(capture.contains("'growing' disk opened, growing file is '" + path + "'"));
    // The log reports 0 for an unwritten block; the image turns that into a full sector of zeros.
    EXPECT_EQ(read_sector(image, 100), std::vector<Bit8u>(512, 0));
    write_sector(image, 100, sector_of(0x10));
    EXPECT_EQ(read_sector(image, 100), sector_of(0x10));
    image.close();
  }
  // A new object knows only what the file holds, so this proves that the catalog, bitmap and data
  // were all stored.
  growing_image_t again(4 * MiB);
  ASSERT_EQ(again.open(path.c_str()), 0);
  EXPECT_EQ(read_sector(again, 100), sector_of(0x10));
  EXPECT_EQ(read_sector(again, 101), std::vector<Bit8u>(512, 0));
  again.close();
  // The growing image never creates its file.
  growing_image_t missing(4 * MiB);
  EXPECT_EQ(missing.open(at("absent.img").c_str()), -1);
  EXPECT_FALSE(exists(at("absent.img")));
}

TEST_F(RedologImageTest, GrowingReadOfUnreadableLogFails) {
  std::string path = make_log("grow.img", "Growing", 4 * MiB);
  growing_image_t image(4 * MiB);
  ASSERT_EQ(image.open(path.c_str()), 0);
  write_sector(image, 0, sector_of(1));
  // The extent storage disappears under the log: a read must fail, never return zeros as data.
  ASSERT_EQ(truncate(path.c_str(), 512 + 2048), 0);
  std::vector<Bit8u> back(512);
  ASSERT_GE(image.lseek(0, SEEK_SET), 0);
  EXPECT_EQ(image.read(back.data(), 512), -1);
  image.close();
}

TEST_F(RedologImageTest, UndoableKeepsTheBaseUnchanged) {
  std::string base = make_base("base.img", 64);
  auto before = read_file(base);
  struct stat st_before;
  ASSERT_EQ(stat(base.c_str(), &st_before), 0);
  {
    // An empty journal name, like the null one further down, puts the log beside the base as base
    // + ".redolog". A disk this small gets 4096-byte extents, so sectors 0 to 7 share extent 0.
    undoable_image_t image(64 * 512, "");
    ASSERT_EQ(image.open(base.c_str()), 0);
    EXPECT_TRUE(exists(base + ".redolog"));
    EXPECT_TRUE(capture.contains("'undoable' disk opened: ro-file is '" + base + "', redolog is '" + base +
                                 ".redolog'"));
    EXPECT_EQ(read_sector(image, 5), sector_of(5));
    write_sector(image, 5, sector_of(0xC5));
    EXPECT_EQ(read_sector(image, 5), sector_of(0xC5));
    // A block of the same extent that was not written comes from the base.
    EXPECT_EQ(read_sector(image, 4), sector_of(4));
    // A seek the log refuses fails, so no later write can land on the previous block.
    EXPECT_EQ(image.lseek(100, SEEK_SET), -1);
    image.close();
  }
  // A second run sees the first run's writes.
  undoable_image_t again(64 * 512, nullptr);
  ASSERT_EQ(again.open(base.c_str()), 0);
  EXPECT_EQ(read_sector(again, 5), sector_of(0xC5));
  again.close();
  EXPECT_EQ(read_file(base), before);
  struct stat st_after;
  ASSERT_EQ(stat(base.c_str(), &st_after), 0);
  // Equal bytes alone would not reveal a rewrite with the same content; the modification time,
  // compared down to nanoseconds, would.
  EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
  EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
}

TEST_F(RedologImageTest, UndoableLeavesAnUnusableLogUntouched) {
  std::string base = make_base("base.img", 8);
  // The log is sound except that its subtype is "Growing". The undoable image has to refuse it and
  // must not replace it with a new one, which would destroy another image's data.
  std::string journal = make_log("journal.log", "Growing", 8 * 512);
  auto log_before = read_file(journal);
  undoable_image_t image(8 * 512, journal.c_str());
  EXPECT_EQ(image.open(base.c_str()), -1);
  EXPECT_TRUE(capture.contains("redolog : Bad header subtype"));
  EXPECT_TRUE(capture.contains("Can't open or create redolog '" + journal + "'"));
  EXPECT_EQ(read_file(journal), log_before);
  // A missing base fails before any log is made.
  undoable_image_t no_base(8 * 512, "");
  EXPECT_EQ(no_base.open(at("none.img").c_str()), -1);
  EXPECT_FALSE(exists(at("none.img.redolog")));
}

TEST_F(RedologImageTest, VolatileStartsFromTheBaseAndLeavesNothing) {
  std::string base = make_base("base.img", 16);
  auto before = read_file(base);
  // The second run is the real check: sector 3 must show the base again, so the 0x99 of the first
  // run went away with its log.
  for (int run = 0; run < 2; run++) {
    volatile_image_t image(16 * 512, "");
    ASSERT_EQ(image.open(base.c_str()), 0);
    EXPECT_EQ(image.temp_path.rfind(base + ".", 0), 0u);
    // The name is already gone while the image is open; reads and writes continue through the open
    // descriptor, and nothing remains to be removed after a crash.
    EXPECT_FALSE(exists(image.temp_path));
    EXPECT_EQ(read_sector(image, 3), sector_of(3)) << "run " << run;
    write_sector(image, 3, sector_of(0x99));
    EXPECT_EQ(read_sector(image, 3), sector_of(0x99));
    image.close();
  }
  EXPECT_EQ(read_file(base), before);
  // Only the base is left in the directory.
  EXPECT_EQ(files_in_dir(), 1);
}

TEST_F(RedologImageTest, VolatileLogFollowsTheJournalTemplate) {
  std::string base = make_base("base.img", 4);
  ASSERT_EQ(mkdir(at("logs").c_str(), 0700), 0);
  volatile_image_t image(4 * 512, at("logs/run").c_str());
  ASSERT_EQ(image.open(base.c_str()), 0);
  EXPECT_EQ(image.temp_path.rfind(at("logs/run."), 0), 0u);
  // Six characters replace the X's of the template one for one, so the length stays equal. Here
  // the journal replaces the base as the name's prefix.
  EXPECT_EQ(image.temp_path.size(), at("logs/run.XXXXXX").size());
  image.close();
  // A journal in a directory that does not exist cannot hold the log.
  volatile_image_t nowhere(4 * 512, at("missing/run").c_str());
  EXPECT_EQ(nowhere.open(base.c_str()), -1);
  EXPECT_TRUE(capture.contains("Can't create volatile redolog '" + at("missing/run.XXXXXX") + "'"));
}

}  // namespace

namespace {

using namespace images_test;

// A write whose extent cannot be stored fails and leaves the log as it was; the same write succeeds
// once the file may grow, and the log then records the extent.
TEST_F(RedologTest, FailedAllocationIsGivenBack) {
  std::string path = make_log("f.log", "Growing", 2 * MiB);
  size_t empty_size = read_file(path).size();
  redolog_t log;
  ASSERT_EQ(log.open(path.c_str(), "Growing", 0), 0);
  auto data = sector_of(0x61);
  ASSERT_GE(log.lseek(4096, SEEK_SET), 0);
  {
    // The limit leaves 512 bytes of growth, while a new storage needs its bitmap sector and the
    // block as well, 1024 in all.
    ScopedFileSizeLimit limit(empty_size + 512);
    EXPECT_EQ(log.write(data.data(), 512), 0);
  }
  // Offset 4096 is extent 1. Both the entry and the counter must go back, or the extent would
  // point at a storage that was never completed; the file's own entry is checked too.
  EXPECT_EQ(log.catalog[1], REDOLOG_PAGE_NOT_ALLOCATED);
  EXPECT_EQ(log.next_free_extent, 0u);
  EXPECT_EQ(zv_get_le32(&read_file(path)[512 + 4]), 0xFFFFFFFFu);
  ASSERT_GE(log.lseek(4096, SEEK_SET), 0);
  EXPECT_EQ(log.write(data.data(), 512), 512);
  log.close();
  // Reopening shows that the retry stored the catalog entry as well as the data.
  redolog_t again;
  ASSERT_EQ(again.open(path.c_str(), "Growing", 0), 0);
  std::vector<Bit8u> back(512);
  ASSERT_GE(again.lseek(4096, SEEK_SET), 0);
  EXPECT_EQ(again.read(back.data(), 512), 512);
  EXPECT_EQ(back, data);
  again.close();
}

}  // namespace
