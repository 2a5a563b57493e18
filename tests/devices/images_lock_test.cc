// An open image keeps other processes off its files: every file it may write is locked for itself
// alone, every file it only reads (a base, a parent) is shared with other readers. Another process
// that would write one of them is refused with a message naming the file and the process, and
// nothing of the image changes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>

#include "tests/devices/images_formats.h"

namespace {

using namespace images_test;

struct Outcome {
  bool opened = false;
  std::string log;
};

class ImageLockTest : public ImageTest {
 protected:
  // Runs `open_it` in a child process, as a second run would; whether it opened the image, and
  // what the child logged.
  Outcome in_other_process(const std::function<bool()> &open_it) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      std::string report;
      {
        LogCapture log;
        report = open_it() ? "1" : "0";
        report += log.text();
      }
      ssize_t ignored = write(out[1], report.data(), report.size());
      (void)ignored;
      _exit(0);
    }
    close(out[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) report.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.opened = !report.empty() && report[0] == '1';
    if (!report.empty()) outcome.log = report.substr(1);
    return outcome;
  }

  // The bytes of every file of the format, by name.
  std::map<std::string, std::vector<Bit8u>> snapshot(const Format &f) {
    std::map<std::string, std::vector<Bit8u>> files;
    for (const FormatFile &file : f.files)
      if (file.name) files[file.name] = read_file(at(file.name));
    return files;
  }

  void fresh(const Format &f) {
    if (system(("rm -rf '" + dir + "'/*").c_str()) != 0) ADD_FAILURE() << "could not empty " << dir;
    f.make(dir);
  }
};

TEST_F(ImageLockTest, AnOpenImageKeepsOtherWritersOffEachOfItsFiles) {
  const std::string holder = "(pid " + std::to_string(getpid()) + ")";
  for (const Format &f : kFormats) {
    // The files as a first open leaves them (an undoable image makes its log), taken before the
    // image holds them: reading one here would drop this process's locks on it.
    fresh(f);
    {
      std::unique_ptr<device_image_t> first(f.construct(dir));
      ASSERT_GE(first->open(at(f.open_name).c_str()), 0) << f.name;
      first->close();
    }
    auto before = snapshot(f);
    std::unique_ptr<device_image_t> image(f.construct(dir));
    ASSERT_GE(image->open(at(f.open_name).c_str()), 0) << f.name;

    // The same image in a second process: refused, naming one of its files and this process. A
    // volatile image only reads its base and may run twice.
    Outcome second = in_other_process([&] {
      std::unique_ptr<device_image_t> other(f.construct(dir));
      return other->open(at(f.open_name).c_str()) >= 0;
    });
    if (f.keeps_writes) {
      EXPECT_FALSE(second.opened) << f.name;
      EXPECT_NE(second.log.find("is in use by another process " + holder), std::string::npos) << f.name << ": " << second.log;
      EXPECT_NE(second.log.find("image file '" + dir + "/"), std::string::npos) << f.name << ": " << second.log;
    } else {
      EXPECT_TRUE(second.opened) << f.name << ": " << second.log;
    }

    // Each file on its own: a writer is always refused, a reader only where the image writes it.
    for (const FormatFile &file : f.files) {
      if (!file.name) continue;
      for (int flags : {O_RDWR, O_RDONLY}) {
        Outcome flat = in_other_process([&] {
          default_image_t other;
          return other.open(at(file.name).c_str(), flags) >= 0;
        });
        bool may_share = file.shared && flags == O_RDONLY;
        EXPECT_EQ(flat.opened, may_share) << f.name << ", " << file.name << (flags == O_RDONLY ? " read-only" : "");
        if (!may_share) {
          EXPECT_NE(flat.log.find("image file '" + at(file.name) + "' is in use by another process " + holder),
                    std::string::npos)
              << f.name << ", " << file.name << ": " << flat.log;
        }
      }
    }
    image->close();
    EXPECT_EQ(snapshot(f), before) << f.name;

    // Closed, the image is free for the next run.
    Outcome later = in_other_process([&] {
      std::unique_ptr<device_image_t> other(f.construct(dir));
      return other->open(at(f.open_name).c_str()) >= 0;
    });
    EXPECT_TRUE(later.opened) << f.name << ": " << later.log;
  }
}

}  // namespace
