// Sparse images: layout of new pages and table entries, the parent chain and its page merge, and the
// header checks.
#include <cstring>

#include "devices/images/sparse_image.h"
#include "tests/devices/images_files.h"
#include "tests/devices/images_fixture.h"

namespace {

using namespace images_test;

// Checks sparse_image_t against host files built by sparse_file and, in several tests, patched
// before the open. A file holds a 256-byte header, a page table of 32-bit entries padded to a
// whole page, and then data pages in order of allocation. A read looks up the table, then goes to
// the parent chain, and ends in zeros; a write to a missing page appends a whole page and records
// its number. The helpers seek before each transfer.
class SparseTest : public ImageTest {
 protected:
  // The seek returns 0 on success and not the position, unlike the redo log's. The 0xEE fill
  // exposes a read that reports the full count but leaves bytes untouched.
  std::vector<Bit8u> read_at(sparse_image_t &image, Bit64s offset, Bit32u count = 512) {
    std::vector<Bit8u> back(count, 0xEE);
    EXPECT_EQ(image.lseek(offset, SEEK_SET), 0);
    EXPECT_EQ(image.read(back.data(), count), Bit32s(count));
    return back;
  }
  // The ASSERTs end this helper only, so the test continues after a failed write.
  void write_at(sparse_image_t &image, Bit64s offset, const std::vector<Bit8u> &data) {
    ASSERT_EQ(image.lseek(offset, SEEK_SET), 0);
    ASSERT_EQ(image.write(data.data(), Bit32u(data.size())), Bit32s(data.size()));
  }
};

TEST_F(SparseTest, LayoutOfAFreshImage) {
  // Header and table take 256 + 1024 * 4 = 4352 bytes, which rounds up to one page of 32768: that
  // is where the data begins.
  write_file(at("big0"), sparse_file(32768, 1024));
  sparse_image_t image;
  ASSERT_EQ(image.open(at("big0").c_str()), 0);
  EXPECT_EQ(image.data_offset, 32768u);
  EXPECT_EQ(image.disk_size, 32u * 1024 * 1024);
  EXPECT_EQ(image.parent, nullptr);
  image.close();
}

TEST_F(SparseTest, FirstWriteAppendsOnePageAndRewritesOneEntry) {
  const Bit32u page = 4096;
  write_file(at("img0"), sparse_file(page, 16));
  sparse_image_t image;
  ASSERT_EQ(image.open(at("img0").c_str()), 0);
  // Reading a missing page gives zeros and must not allocate it; the file size checked at the end
  // would otherwise not be two pages.
  EXPECT_EQ(read_at(image, 5 * page + 512), std::vector<Bit8u>(512, 0));
  write_at(image, 5 * page + 512, sector_of(0x21));
  EXPECT_EQ(read_at(image, 5 * page + 512), sector_of(0x21));
  // The write covered only the second sector of the new page, so the rest had to be filled with
  // zeros.
  EXPECT_EQ(read_at(image, 5 * page), std::vector<Bit8u>(512, 0));
  image.close();
  auto f = read_file(at("img0"));
  ASSERT_EQ(f.size(), size_t(page) + page);
  // Disk page 5 gets data page 0, as numbers follow the order of allocation. Entry 4 must be left
  // alone.
  EXPECT_EQ(zv_get_le32(&f[256 + 5 * 4]), 0u);
  EXPECT_EQ(zv_get_le32(&f[256 + 4 * 4]), 0xFFFFFFFFu);
  EXPECT_TRUE(std::equal(f.begin() + page + 512, f.begin() + page + 1024, sector_of(0x21).begin()));
}

TEST_F(SparseTest, WriteAcrossPagesAllocatesBothAndSurvivesReopen) {
  const Bit32u page = 4096;
  write_file(at("img0"), sparse_file(page, 8));
  std::vector<Bit8u> data(1024);
  for (size_t i = 0; i < data.size(); i++) data[i] = Bit8u(i * 3 + 1);
  {
    sparse_image_t image;
    ASSERT_EQ(image.open(at("img0").c_str()), 0);
    // The range starts in the last sector of page 2 and ends in the first of page 3, so one call
    // has to split the transfer and allocate twice, in that order.
    write_at(image, 3 * page - 512, data);
    image.close();
  }
  sparse_image_t image;
  ASSERT_EQ(image.open(at("img0").c_str()), 0);
  EXPECT_EQ(image.page_table[2], 0u);
  EXPECT_EQ(image.page_table[3], 1u);
  EXPECT_EQ(read_at(image, 3 * page - 512, 1024), data);
  image.close();
}

TEST_F(SparseTest, TransfersStopAtTheDiskEnd) {
  const Bit32u page = 4096;
  write_file(at("img0"), sparse_file(page, 2));
  sparse_image_t image;
  ASSERT_EQ(image.open(at("img0").c_str()), 0);
  std::vector<Bit8u> buf(1024, 0x44);
  // The disk is 8192 bytes. From 7680 only 512 of the 1024 bytes fit, and the short count is
  // returned instead of an error.
  ASSERT_EQ(image.lseek(2 * page - 512, SEEK_SET), 0);
  EXPECT_EQ(image.write(buf.data(), 1024), 512);
  // The end itself is a valid position where transfers return 0; one sector past it the seek
  // already fails.
  ASSERT_EQ(image.lseek(2 * page, SEEK_SET), 0);
  EXPECT_EQ(image.write(buf.data(), 512), 0);
  EXPECT_EQ(image.read(buf.data(), 512), 0);
  EXPECT_EQ(image.lseek(2 * page + 512, SEEK_SET), -1);
  EXPECT_TRUE(capture.contains("sparse_image_t.lseek to byte"));
  image.close();
  // One page for header and table and one for disk page 1: the writes cut off at the end allocated
  // nothing more.
  EXPECT_EQ(read_file(at("img0")).size(), 2u * page);
}

// The trailing digit of the file name gives the generation, and opening gen3 opens gen2, gen1 and
// gen0 as its parents. The youngest file that holds a page supplies it, so page 1 reads 0xB1 and
// not 0xA1.
TEST_F(SparseTest, ParentChainSuppliesPagesAndMergesOnWrite) {
  const Bit32u page = 4096;
  // Four generations: 0 holds pages 0 and 1, 1 holds page 1, 2 nothing, 3 (the child) page 2.
  write_file(at("gen0"), sparse_file(page, 4, {{0, 0xA0}, {1, 0xA1}}));
  write_file(at("gen1"), sparse_file(page, 4, {{1, 0xB1}}));
  write_file(at("gen2"), sparse_file(page, 4));
  write_file(at("gen3"), sparse_file(page, 4, {{2, 0xD2}}));
  auto parent0 = read_file(at("gen0"));
  sparse_image_t image;
  ASSERT_EQ(image.open(at("gen3").c_str()), 0);
  ASSERT_NE(image.parent, nullptr);
  ASSERT_NE(image.parent->parent, nullptr);
  ASSERT_NE(image.parent->parent->parent, nullptr);
  EXPECT_EQ(image.parent->parent->parent->parent, nullptr);
  EXPECT_EQ(read_at(image, 0), std::vector<Bit8u>(512, 0xA0));
  EXPECT_EQ(read_at(image, page), std::vector<Bit8u>(512, 0xB1));
  EXPECT_EQ(read_at(image, 2 * page), std::vector<Bit8u>(512, 0xD2));
  EXPECT_EQ(read_at(image, 3 * page), std::vector<Bit8u>(512, 0));
  // One sector into the page held only by the eldest: the child gets the whole page, merged.
  const auto sector = sector_of(0x5E);
  // Without the merge the new page in the child would hide the parent's other seven sectors behind
  // zeros.
  write_at(image, 512, sector);
  std::vector<Bit8u> expected(page, 0xA0);
  std::copy(sector.begin(), sector.end(), expected.begin() + 512);
  EXPECT_EQ(read_at(image, 0, page), expected);
  image.close();
  EXPECT_EQ(read_file(at("gen0")), parent0);
  auto child = read_file(at("gen3"));
  // The child began with its table page and disk page 2; the merged page is appended as the third,
  // and the eldest parent keeps its bytes.
  ASSERT_EQ(child.size(), size_t(page) * 3);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), child.begin() + 2 * page));
}

// One page number indexes the tables of the whole chain, so 8 pages in the parent against 4 in the
// child must fail the open.
TEST_F(SparseTest, ParentOfAnotherShapeIsRefused) {
  write_file(at("img0"), sparse_file(4096, 8));
  write_file(at("img1"), sparse_file(4096, 4));
  sparse_image_t image;
  EXPECT_EQ(image.open(at("img1").c_str()), -1);
  EXPECT_TRUE(capture.contains("error with sparse disk image " + at("img1") +
                               " - child drive image does not have same page count/page size configuration"));
}

TEST_F(SparseTest, DamagedHeadersFailToOpen) {
  struct Case {
    const char *what;
    // Offset 12 is the page count: 0x80000 entries need a 2 MiB table, far more than the file.
    // Offsets from 256 on are table entries; the base file stores one page as number 0, so 7 lies
    // outside it and a second 0 shares it.
    int offset;
    Bit32u value;
    const char *message;
  } cases[] = {
      {"magic", 0, 0x12345678, "failed header magic check"},
      {"version", 4, 2, "unknown version in header"},
      {"page size 3000", 8, 3000, "failed block size header check"},
      {"page size 0", 8, 0, "failed block size header check"},
      {"table beyond file", 12, 0x80000, "could not read entire block table"},
      {"entry beyond file", 256 + 4, 7, "block table entry out of range or used twice"},
      {"entry used twice", 256 + 8, 0, "block table entry out of range or used twice"},
  };
  for (const Case &c : cases) {
    auto f = sparse_file(4096, 4, {{0, 1}});
    zv_put_le32(&f[size_t(c.offset)], c.value);
    write_file(at("bad"), f);
    // Some cases share a message, so old text must not satisfy the next one.
    capture.clear();
    sparse_image_t image;
    EXPECT_EQ(image.open(at("bad").c_str()), -1) << c.what;
    EXPECT_TRUE(capture.contains(std::string("error with sparse disk image ") + at("bad") + " - " + c.message))
        << c.what << ": " << capture.text();
  }
  write_file(at("short"), std::vector<Bit8u>(100, 0));
  sparse_image_t cut;
  EXPECT_EQ(cut.open(at("short").c_str()), -1);
  EXPECT_TRUE(capture.contains("could not read entire header"));
  // A length that is not a whole number of pages is reported; the image still opens.
  auto f = sparse_file(4096, 4);
  f.resize(f.size() + 100);
  write_file(at("odd"), f);
  sparse_image_t odd;
  EXPECT_EQ(odd.open(at("odd").c_str()), 0);
  EXPECT_TRUE(capture.contains("size of sparse disk image is not multiple of page size"));
  odd.close();
}

}  // namespace

namespace {

using namespace images_test;

// A page that cannot be appended fails the write and leaves the table as it was.
TEST_F(SparseTest, FailedPageAllocationLeavesTheTable) {
  const Bit32u page = 4096;
  write_file(at("img0"), sparse_file(page, 8));
  sparse_image_t image;
  ASSERT_EQ(image.open(at("img0").c_str()), 0);
  auto data = sector_of(0x12);
  ASSERT_EQ(image.lseek(2 * page, SEEK_SET), 0);
  {
    // The file is exactly one page long, so this limit forbids any growth. The failure is -1,
    // where the redo log's write gives 0.
    ScopedFileSizeLimit limit(page);
    EXPECT_EQ(image.write(data.data(), 512), -1);
  }
  EXPECT_EQ(image.page_table[2], SPARSE_PAGE_NOT_ALLOCATED);
  EXPECT_EQ(read_file(at("img0")).size(), size_t(page));
  // The same write works once the limit has ended, so the failed attempt left no state in the way.
  write_at(image, 2 * page, data);
  EXPECT_EQ(read_at(image, 2 * page), data);
  image.close();
}

}  // namespace

namespace {

using namespace images_test;

// A 5 GiB disk whose last page lies beyond 4 GiB in its (sparse) host file: read there, written
// there, and a new page appended beyond 4 GiB, all at 64-bit positions.
TEST_F(SparseTest, DiskAndFileBeyondFourGiB) {
  // Pages are 1 MiB: 5120 of them make the 5 GiB disk, and data page 4200 starts beyond 4096 MiB
  // in the file.
  const Bit32u page = 1 << 20, pages = 5120, far_page = 4200;
  auto f = sparse_file(page, pages);
  zv_put_le32(&f[256 + (pages - 1) * 4], far_page);
  const Bit64u data_offset = f.size();
  write_file(at("huge"), f);
  // Extending by truncate leaves a hole, so the file is long but takes little space; the hole
  // reads as zeros.
  ASSERT_EQ(truncate(at("huge").c_str(), off_t(data_offset + Bit64u(far_page + 1) * page)), 0);
  // The cast comes before the multiplication: in 32 bits 5120 * 1 MiB would wrap to 1 GiB.
  const Bit64s last = Bit64s(pages) * page - 512;
  {
    sparse_image_t image;
    ASSERT_EQ(image.open(at("huge").c_str()), 0);
    EXPECT_EQ(image.disk_size, Bit64u(pages) * page);
    EXPECT_EQ(read_at(image, last), std::vector<Bit8u>(512, 0));
    write_at(image, last, sector_of(0x71));
    write_at(image, Bit64s(pages - 2) * page, sector_of(0x72));  // a new page, appended past 4 GiB
    // The new page follows the end of the file, number 4201, although only one entry was in use
    // before it.
    EXPECT_EQ(image.page_table[pages - 2], far_page + 1);
    image.close();
  }
  sparse_image_t again;
  ASSERT_EQ(again.open(at("huge").c_str()), 0);
  EXPECT_EQ(read_at(again, last), sector_of(0x71));
  EXPECT_EQ(read_at(again, Bit64s(pages - 2) * page), sector_of(0x72));
  again.close();
}

}  // namespace
