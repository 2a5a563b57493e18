// Every image format on a full file system: a write the file cannot take fails, no write is reported
// done unless it is stored, and the image opens and reads back whole afterwards. The file system is
// made full by a limit on the size of the files this process may write, set to every length from
// below the empty image to beyond the written one.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "tests/devices/images_formats.h"

namespace {

using namespace images_test;

// Sectors written in turn: a new block, its neighbour, the first again, another block and its
// neighbour, the first sector of the disk and its last.
const Bit32u kWrites[] = {9, 10, 9, 40, 41, 0, 63};

class FullDiskTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    // Thousands of transfers: only what goes wrong is of interest.
    zv_image_log()->set_action(ZV_LOG_DEBUG, ZV_ACT_IGNORE);
  }

  // Reads every sector; false (with a failure) when one cannot be read.
  bool read_disk(device_image_t &image, std::vector<std::vector<Bit8u>> &disk, const std::string &what) {
    disk.assign(kSectors, {});
    for (Bit32u s = 0; s < kSectors; s++) {
      disk[s].assign(512, 0xEE);
      if (image.lseek(Bit64s(s) * 512, SEEK_SET) < 0 || image.read(disk[s].data(), 512) != 512) {
        ADD_FAILURE() << what << ": sector " << s << " cannot be read";
        return false;
      }
    }
    return true;
  }

  // Compares the sectors whose content is known; false (with a failure) at the first that differs.
  bool same(const std::vector<std::vector<Bit8u>> &disk, const std::vector<std::vector<Bit8u>> &expected,
            const std::vector<bool> &known, const std::string &what) {
    for (Bit32u s = 0; s < kSectors; s++)
      if (known[s] && disk[s] != expected[s]) {
        ADD_FAILURE() << what << ": sector " << s << " does not hold what was written";
        return false;
      }
    return true;
  }

  // Runs the writes with every file limited to `limit` bytes (none for 0) on a fresh image, then
  // checks the image as it runs and after reopening it without the limit. The largest file length
  // in the directory at the end, or 0 after a failure.
  size_t run(const Format &f, rlim_t limit) {
    std::string what = std::string(f.name) + " limited to " + std::to_string(limit);
    if (system(("rm -rf '" + dir + "'/*").c_str()) != 0) ADD_FAILURE() << "could not empty " << dir;
    f.make(dir);
    std::unique_ptr<device_image_t> image(f.construct(dir));
    if (image->open(at(f.open_name).c_str()) < 0) {
      ADD_FAILURE() << what << ": does not open";
      return 0;
    }
    std::vector<std::vector<Bit8u>> expected, disk;
    if (!read_disk(*image, expected, what + ", before writing")) return 0;
    std::vector<bool> known(kSectors, true);  // false: its last write failed, its content is open
    {
      std::unique_ptr<ScopedFileSizeLimit> limited;
      if (limit) limited = std::make_unique<ScopedFileSizeLimit>(limit);
      for (size_t i = 0; i < std::size(kWrites); i++) {
        Bit32u s = kWrites[i];
        auto data = sector_of(Bit8u(0x20 + i));
        bool done = image->lseek(Bit64s(s) * 512, SEEK_SET) >= 0 && image->write(data.data(), 512) == 512;
        known[s] = done;
        if (done) expected[s] = data;
      }
      if (!read_disk(*image, disk, what + ", still running")) return 0;
    }
    if (!same(disk, expected, known, what + ", still running")) return 0;
    image->close();
    image.reset(f.construct(dir));
    capture.clear();
    if (image->open(at(f.open_name).c_str()) < 0) {
      ADD_FAILURE() << what << ": does not open again";
      return 0;
    }
    if (!read_disk(*image, disk, what + ", reopened")) return 0;
    // A panic would end the run under the default settings.
    if (capture.contains(">>PANIC<<")) {
      ADD_FAILURE() << what << ", reopened: " << capture.text();
      return 0;
    }
    if (f.keeps_writes && !same(disk, expected, known, what + ", reopened")) return 0;
    image->close();
    size_t largest = 0;
    for (const FormatFile &file : f.files)
      if (file.name) largest = std::max(largest, read_file(at(file.name)).size());
    return largest;
  }
};

TEST_F(FullDiskTest, NoWriteIsReportedDoneUnlessStored) {
  for (const Format &f : kFormats) {
    size_t written = run(f, 0);
    ASSERT_GT(written, 0u) << f.name;
    // From a limit that lets no table or header write through to one that takes every write, in
    // steps that also cut transfers in the middle of a sector.
    for (rlim_t limit = 2048; limit <= written + 300; limit += 300) {
      run(f, limit);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
