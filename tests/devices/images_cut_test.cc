// Image files cut short by someone else while the image is in use: no format reads zeros where data
// was written, nor grows the file back. Each transfer that meets the cut fails with an error naming
// the file.
#include <unistd.h>

#include <memory>

#include "tests/devices/images_formats.h"

namespace {

using namespace images_test;

class ImageCutTest : public ImageTest {};

TEST_F(ImageCutTest, TransfersMeetingACutFileFailAndNothingGrowsBack) {
  const Bit32u written[] = {9, 40, 63};  // new blocks of every format, in both halves of the disk
  for (const Format &f : kFormats) {
    if (system(("rm -rf '" + dir + "'/*").c_str()) != 0) ADD_FAILURE() << "could not empty " << dir;
    f.make(dir);
    std::unique_ptr<device_image_t> image(f.construct(dir));
    ASSERT_GE(image->open(at(f.open_name).c_str()), 0) << f.name;
    for (Bit32u s : written) {
      auto data = sector_of(Bit8u(s));
      ASSERT_GE(image->lseek(Bit64s(s) * 512, SEEK_SET), 0) << f.name;
      ASSERT_EQ(image->write(data.data(), 512), 512) << f.name;
    }
    std::vector<std::vector<Bit8u>> disk(kSectors, std::vector<Bit8u>(512));
    for (Bit32u s = 0; s < kSectors; s++) {
      ASSERT_GE(image->lseek(Bit64s(s) * 512, SEEK_SET), 0) << f.name;
      ASSERT_EQ(image->read(disk[s].data(), 512), 512) << f.name;
    }
    // Every file of the image loses its second half.
    std::vector<std::pair<std::string, off_t>> cut;
    for (const FormatFile &file : f.files) {
      if (!file.name) continue;
      off_t half = off_t(read_file(at(file.name)).size() / 2);
      ASSERT_EQ(truncate(at(file.name).c_str(), half), 0);
      cut.emplace_back(file.name, half);
    }
    capture.clear();
    const std::string message = "was cut to ";

    // A new write anywhere is refused rather than growing a file back over the hole, when the cut
    // file is one the image writes (a volatile image writes only its own log, which was not cut).
    auto data = sector_of(0x5C);
    bool writes_cut_file = false;
    for (const FormatFile &file : f.files) writes_cut_file |= file.name && !file.shared;
    for (Bit32u s : {Bit32u(20), Bit32u(50)}) {
      bool done = image->lseek(Bit64s(s) * 512, SEEK_SET) >= 0 && image->write(data.data(), 512) == 512;
      EXPECT_FALSE(writes_cut_file && done) << f.name << ": sector " << s;
      if (done) disk[s] = data;
    }
    EXPECT_TRUE(!writes_cut_file || capture.contains(message)) << f.name << ": " << capture.text();
    for (const auto &[name, length] : cut)
      EXPECT_EQ(read_file(at(name)).size(), size_t(length)) << f.name << ": " << name << " grew back";

    // Every sector reads as before where the files still hold it; otherwise the read fails with
    // the error, never with other bytes.
    for (Bit32u s = 0; s < kSectors; s++) {
      capture.clear();
      std::vector<Bit8u> back(512, 0xEE);
      bool done = image->lseek(Bit64s(s) * 512, SEEK_SET) >= 0 && image->read(back.data(), 512) == 512;
      if (done) {
        EXPECT_EQ(back, disk[s]) << f.name << ": sector " << s;
      } else {
        EXPECT_TRUE(capture.contains(message)) << f.name << ": sector " << s << ": " << capture.text();
      }
    }
    image->close();
  }
}

}  // namespace
