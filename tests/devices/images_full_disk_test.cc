// Every image format on a full file system: a write the file cannot take fails, no write is reported
// done unless it is stored, and the image opens and reads back whole afterwards. The file system is
// made full by a limit on the size of the files this process may write, set to every length from
// below the empty image to beyond the written one.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "devices/images/concat_image.h"
#include "devices/images/flat_image.h"
#include "devices/images/growing_image.h"
#include "devices/images/redolog.h"
#include "devices/images/sparse_image.h"
#include "devices/images/undoable_image.h"
#include "devices/images/vmware3_image.h"
#include "devices/images/volatile_image.h"
#include "tests/devices/images_files.h"
#include "tests/devices/images_fixture.h"

namespace {

using namespace images_test;

const Bit32u kSectors = 64;
const Bit64u kDiskBytes = Bit64u(kSectors) * 512;

// One format: the files it starts from, the image object, and the name it is opened by. A volatile
// image starts every run from its base again, so only its running disk is checked.
struct Format {
  const char *name;
  const char *open_name;
  bool keeps_writes;
  void (*make)(const std::string &dir);
  device_image_t *(*construct)(const std::string &dir);
};

std::vector<Bit8u> zeros(Bit64u bytes) { return std::vector<Bit8u>(bytes, 0); }

const Format kFormats[] = {
    {"flat", "disk.img", true, [](const std::string &d) { write_file(d + "/disk.img", zeros(kDiskBytes)); },
     [](const std::string &) -> device_image_t * { return new default_image_t(); }},
    {"concat", "disk1", true,
     [](const std::string &d) {
       write_file(d + "/disk1", zeros(kDiskBytes / 2));
       write_file(d + "/disk2", zeros(kDiskBytes / 2));
     },
     [](const std::string &) -> device_image_t * { return new concat_image_t(); }},
    {"sparse", "disk", true, [](const std::string &d) { write_file(d + "/disk", sparse_file(4096, 8)); },
     [](const std::string &) -> device_image_t * { return new sparse_image_t(); }},
    {"sparse over a parent", "disk1", true,
     [](const std::string &d) {
       write_file(d + "/disk0", sparse_file(4096, 8, {{1, 0x11}, {5, 0x55}}));
       write_file(d + "/disk1", sparse_file(4096, 8));
     },
     [](const std::string &) -> device_image_t * { return new sparse_image_t(); }},
    {"vmware3", "disk.cow", true, [](const std::string &d) { write_file(d + "/disk.cow", cow_file({.total_sectors = kSectors})); },
     [](const std::string &) -> device_image_t * { return new vmware3_image_t(); }},
    {"growing", "disk.log", true,
     [](const std::string &d) {
       redolog_t log;
       log.create((d + "/disk.log").c_str(), "Growing", kDiskBytes);
       log.close();
     },
     [](const std::string &) -> device_image_t * { return new growing_image_t(kDiskBytes); }},
    {"undoable", "base.img", true, [](const std::string &d) { write_file(d + "/base.img", sector_of(0x70, kDiskBytes)); },
     [](const std::string &) -> device_image_t * { return new undoable_image_t(kDiskBytes, nullptr); }},
    {"volatile", "base.img", false, [](const std::string &d) { write_file(d + "/base.img", sector_of(0x70, kDiskBytes)); },
     [](const std::string &d) -> device_image_t * {
       return new volatile_image_t(kDiskBytes, (d + "/run").c_str());
     }},
};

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
    for (const char *name : {"disk.img", "disk1", "disk2", "disk", "disk.cow", "disk.log", "base.img", "base.img.redolog"})
      if (exists(at(name))) largest = std::max(largest, read_file(at(name)).size());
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
