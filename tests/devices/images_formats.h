// Every disk-image format as a row of a table: the files a small disk of it starts from, the image
// object, and the name it is opened by, for tests that hold for all formats alike.
#pragma once

#include <string>
#include <vector>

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

namespace images_test {

const Bit32u kSectors = 64;
const Bit64u kDiskBytes = Bit64u(kSectors) * 512;

// A file of an open image: `shared` when the image only reads it (a base or a parent).
struct FormatFile {
  const char *name;
  bool shared;
};

// One format: the name it is opened by, whether its disk outlives the run (a volatile image starts
// every run from its base again), the files it starts from, the image object, and every file it
// uses once open.
struct Format {
  const char *name;
  const char *open_name;
  bool keeps_writes;
  void (*make)(const std::string &dir);
  device_image_t *(*construct)(const std::string &dir);
  FormatFile files[3];
};

inline std::vector<Bit8u> zeros(Bit64u bytes) { return std::vector<Bit8u>(bytes, 0); }

inline const Format kFormats[] = {
    {"flat", "disk.img", true, [](const std::string &d) { write_file(d + "/disk.img", zeros(kDiskBytes)); },
     [](const std::string &) -> device_image_t * { return new default_image_t(); }, {{"disk.img", false}}},
    {"concat", "disk1", true,
     [](const std::string &d) {
       write_file(d + "/disk1", zeros(kDiskBytes / 2));
       write_file(d + "/disk2", zeros(kDiskBytes / 2));
     },
     [](const std::string &) -> device_image_t * { return new concat_image_t(); },
     {{"disk1", false}, {"disk2", false}}},
    {"sparse", "disk", true, [](const std::string &d) { write_file(d + "/disk", sparse_file(4096, 8)); },
     [](const std::string &) -> device_image_t * { return new sparse_image_t(); }, {{"disk", false}}},
    {"sparse over a parent", "disk1", true,
     [](const std::string &d) {
       write_file(d + "/disk0", sparse_file(4096, 8, {{1, 0x11}, {5, 0x55}}));
       write_file(d + "/disk1", sparse_file(4096, 8));
     },
     [](const std::string &) -> device_image_t * { return new sparse_image_t(); },
     {{"disk1", false}, {"disk0", true}}},
    {"vmware3 chain", "disk.cow", true,
     [](const std::string &d) {
       write_file(d + "/disk.cow", cow_file({.total_sectors = kSectors / 2, .chain_count = 2}));
       write_file(d + "/disk-02.cow", cow_file({.total_sectors = kSectors / 2, .chain_index = 1, .chain_count = 2}));
     },
     [](const std::string &) -> device_image_t * { return new vmware3_image_t(); },
     {{"disk.cow", false}, {"disk-02.cow", false}}},
    {"growing", "disk.log", true,
     [](const std::string &d) {
       redolog_t log;
       log.create((d + "/disk.log").c_str(), "Growing", kDiskBytes);
       log.close();
     },
     [](const std::string &) -> device_image_t * { return new growing_image_t(kDiskBytes); }, {{"disk.log", false}}},
    {"undoable", "base.img", true, [](const std::string &d) { write_file(d + "/base.img", sector_of(0x70, kDiskBytes)); },
     [](const std::string &) -> device_image_t * { return new undoable_image_t(kDiskBytes, nullptr); },
     {{"base.img", true}, {"base.img.redolog", false}}},
    {"volatile", "base.img", false, [](const std::string &d) { write_file(d + "/base.img", sector_of(0x70, kDiskBytes)); },
     [](const std::string &d) -> device_image_t * {
       return new volatile_image_t(kDiskBytes, (d + "/run").c_str());
     },
     {{"base.img", true}}},
};

}  // namespace images_test
