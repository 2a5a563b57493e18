// Shared helpers of the disk-image tests: a private scratch directory per test, whole-file reads and
// writes, and a quiet image logger whose panics are reported instead of ending the run.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/images/device_image.h"
#include "tests/support/log_capture.h"

namespace images_test {

inline std::vector<Bit8u> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<Bit8u>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::vector<Bit8u> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A sector filled with a pattern that names it.
inline std::vector<Bit8u> sector_of(Bit8u tag, size_t size = 512) {
  std::vector<Bit8u> s(size);
  for (size_t i = 0; i < size; i++) s[i] = Bit8u(tag + i * 7);
  return s;
}

// Limits the size of every file this process writes, so that a write past `max_bytes` fails with an
// error instead of reaching the disk (the signal the limit raises is ignored meanwhile).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t max_bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = max_bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_;
  sighandler_t previous_handler_;
};

class ImageTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = testing::TempDir() + "zv_images_XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name.data();
    zv_image_log()->set_action(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  }
  void TearDown() override {
    zv_image_log()->set_action(ZV_LOG_DEBUG, ZV_ACT_IGNORE);
    std::string command = "rm -rf '" + dir + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
  }
  std::string at(const std::string &name) const { return dir + "/" + name; }
  // The number of files left in the scratch directory.
  int files_in_dir() const {
    int n = 0;
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
    closedir(d);
    return n;
  }

  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;
  std::string dir;
};

}  // namespace images_test
