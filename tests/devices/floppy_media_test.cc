// Floppy media: the image sizes each disk type accepts, read-only images, host devices, the CMOS drive
// bytes, and inserting and ejecting disks while the machine runs.
#include <sys/wait.h>

#include "tests/devices/floppy_fixture.h"

namespace {

using namespace floppy_test;
using chipset_test::run_ticks;

struct SizeCase {
  unsigned type;
  size_t size;
  bool accepted;
  Bit32u tracks, heads, spt;
  const char *message;  // logged on refusal
};

TEST_F(FloppyTest, ImageSizeTable) {
  const SizeCase cases[] = {
      {ZV_FLOPPY_1_44, 1474560, true, 80, 2, 18, nullptr},
      {ZV_FLOPPY_1_44, 512, true, 80, 2, 18, nullptr},
      {ZV_FLOPPY_1_44, 1720320, true, 80, 2, 21, nullptr},
      {ZV_FLOPPY_1_44, 1763328, true, 82, 2, 21, nullptr},
      {ZV_FLOPPY_1_44, 1500000, false, 0, 0, 0, "of unknown size 1500000"},
      {ZV_FLOPPY_720K, 737280, true, 80, 2, 9, nullptr},
      {ZV_FLOPPY_720K, 737281, false, 0, 0, 0, "(737281) too large for selected type"},
      {ZV_FLOPPY_720K, 368640, true, 80, 2, 9, nullptr},
      {ZV_FLOPPY_2_88, 2949120, true, 80, 2, 36, nullptr},
      {ZV_FLOPPY_2_88, 1763328, true, 80, 2, 36, nullptr},
      {ZV_FLOPPY_1_2, 1228800, true, 80, 2, 15, nullptr},
      {ZV_FLOPPY_1_2, 1474560, false, 0, 0, 0, "too large for selected type"},
      {ZV_FLOPPY_360K, 368640, true, 40, 2, 9, nullptr},
      {ZV_FLOPPY_320K, 327680, true, 40, 2, 8, nullptr},
      {ZV_FLOPPY_180K, 184320, true, 40, 1, 9, nullptr},
      {ZV_FLOPPY_160K, 163840, true, 40, 1, 8, nullptr},
      {ZV_FLOPPY_160K, 163841, false, 0, 0, 0, "too large for selected type"},
  };
  zv_floppy_ctrl_c controller;
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size);
    std::string path = make_image("sized.img", c.size);
    floppy_t media{};
    media.fd = -1;
    capture.clear();
    EXPECT_EQ(controller.evaluate_media(c.type, path.c_str(), &media), c.accepted);
    EXPECT_EQ(media.type, c.type);
    if (c.accepted) {
      EXPECT_EQ(media.tracks, c.tracks);
      EXPECT_EQ(media.heads, c.heads);
      EXPECT_EQ(media.sectors_per_track, c.spt);
      EXPECT_EQ(media.sectors, c.tracks * c.heads * c.spt);
      EXPECT_FALSE(media.write_protected);
    } else {
      EXPECT_TRUE(capture.contains(c.message)) << capture.text();
    }
    if (media.fd >= 0) close(media.fd);
    unlink(path.c_str());
  }
  floppy_t media{};
  media.fd = -1;
  EXPECT_FALSE(controller.evaluate_media(ZV_FLOPPY_NONE, "/dev/null", &media));
  EXPECT_FALSE(controller.evaluate_media(ZV_FLOPPY_720K, (dir + "/missing.img").c_str(), &media));
  EXPECT_TRUE(capture.contains("read only: No such file or directory"));
  EXPECT_FALSE(controller.evaluate_media(ZV_FLOPPY_720K, dir.c_str(), &media));
  EXPECT_TRUE(capture.contains("unknown mode type"));
  // A host character device takes the table geometry without a size check.
  EXPECT_TRUE(controller.evaluate_media(ZV_FLOPPY_720K, "/dev/zero", &media));
  EXPECT_EQ(media.tracks, 80u);
  EXPECT_EQ(media.sectors_per_track, 9u);
  close(media.fd);
}

TEST_F(FloppyTest, ImageThatCannotBeOpenedForWritingIsWriteProtected) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser can open any file for writing";
  std::string path = make_image("ro.img", 1474560);
  chmod(path.c_str(), 0444);
  configure_a(ZV_FLOPPY_1_44, path);
  start_controller();
  EXPECT_TRUE(fdc->s.media[0].write_protected);
  EXPECT_TRUE(capture.contains("fd0: '" + path + "' ro=1, h=2,t=80,spt=18"));
  leave_reset();
  command({0x4D, 0x00, 2, 18, 0x1B, 0xF6});
  EXPECT_EQ(results(7)[1], 0x27);
}

// A disk one run uses is kept from a second run: opening it in another process fails with a message
// naming the file and this process, and succeeds again once this run lets the disk go.
TEST_F(FloppyTest, ImageInUseByAnotherProcessIsRefused) {
  std::string path = make_image("busy.img", 1474560);
  zv_floppy_ctrl_c controller;
  floppy_t held{};
  held.fd = -1;
  ASSERT_TRUE(controller.evaluate_media(ZV_FLOPPY_1_44, path.c_str(), &held));
  // 0: refused with the message, 1: opened, 2: refused without the message.
  auto second_run = [&] {
    pid_t child = fork();
    if (child == 0) {
      capture.clear();
      floppy_t media{};
      media.fd = -1;
      bool opened = controller.evaluate_media(ZV_FLOPPY_1_44, path.c_str(), &media);
      std::string message = "image file '" + path + "' is in use by another process (pid " + std::to_string(getppid()) + ")";
      _exit(opened ? 1 : capture.contains(message) ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(second_run(), 0);
  close(held.fd);
  EXPECT_EQ(second_run(), 1);
}

TEST_F(FloppyTest, ShortImageReadsZerosPastItsEnd) {
  std::string path = make_image("half.img", 368640);
  configure_a(ZV_FLOPPY_720K, path);
  start_controller();
  EXPECT_TRUE(capture.contains("fd0: '" + path + "' ro=0, h=2,t=80,spt=9"));
  leave_reset();
  // Cylinder 40 head 0 sector 1 is logical sector 720, the first one past the file's end.
  program_dma(0x46, 0x6000, 512);
  command({0x46, 0x00, 40, 0, 1, 2, 9, 0x1B, 0xFF});
  EXPECT_EQ(grant_while_requested(), 512u);
  EXPECT_EQ(results(7)[0], 0x00);
  for (unsigned i = 0; i < 512; i++) ASSERT_EQ(mem(0x6000 + i), 0) << i;
  EXPECT_TRUE(capture.contains("read() on floppy image returns 0"));

  // Writing there extends the file.
  program_dma(0x4A, 0x6000, 512);
  command({0x45, 0x00, 40, 0, 1, 2, 9, 0x1B, 0xFF});
  EXPECT_EQ(grant_while_requested(), 512u);
  EXPECT_EQ(results(7)[0], 0x00);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 368640 + 512);
}

TEST_F(FloppyTest, CmosDriveBytesDescribeTheDrives) {
  struct Case {
    unsigned a, b;
    Bit8u cmos10, cmos14;
  } cases[] = {
      {ZV_FLOPPY_1_44, ZV_FLOPPY_1_2, 0x42, 0x41 | 0x20},
      {ZV_FLOPPY_720K, ZV_FLOPPY_NONE, 0x30, 0x01 | 0x20},
      {ZV_FLOPPY_NONE, ZV_FLOPPY_NONE, 0x00, 0x20},
      {ZV_FLOPPY_160K, ZV_FLOPPY_320K, 0x68, 0x41 | 0x20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "/" << c.b);
    cmos.regs[0x10] = 0xFF;
    cmos.regs[0x14] = 0xE0 | 0x20;  // bit 5 belongs to someone else
    zv_options.floppya.Odevtype->set(c.a);
    zv_options.floppyb.Odevtype->set(c.b);
    start_controller();
    EXPECT_EQ(cmos.regs[0x10], c.cmos10);
    EXPECT_EQ(cmos.regs[0x14], c.cmos14);
  }
  EXPECT_TRUE(capture.contains("WARNING: 1st floppy uses of reserved CMOS floppy drive type 6"));
  EXPECT_TRUE(capture.contains("WARNING: 2nd floppy uses of reserved CMOS floppy drive type 8"));
}

TEST_F(FloppyTest, InsertAndEjectFollowTheOptions) {
  std::string path = make_image("a.img", 1474560);
  configure_a(ZV_FLOPPY_1_44, path);
  start_controller();
  leave_reset();
  command({0x0F, 0x00, 1});
  run_ticks(kDelay + 1);
  command({0x08});
  results(2);
  EXPECT_EQ(inb(0x3F7) & 0x80, 0);
  EXPECT_EQ(fdc->get_media_status(0), 1u);
  EXPECT_EQ(fdc->get_media_status(1), 0u);
  EXPECT_EQ(fdc->get_media_status(7), 0u);

  // The same disk type again: nothing is reopened.
  int fd = fdc->s.media[0].fd;
  capture.clear();
  EXPECT_EQ(fdc->set_media_status(0, 1), 1u);
  EXPECT_EQ(fdc->s.media[0].fd, fd);
  EXPECT_FALSE(capture.contains("fd0:"));

  EXPECT_EQ(fdc->set_media_status(0, 0), 0u);
  EXPECT_EQ(fdc->get_media_status(0), 0u);
  EXPECT_EQ(fdc->s.media[0].fd, -1);
  EXPECT_EQ(zv_options.floppya.Ostatus->get(), ZV_MEDIA_EJECTED);
  EXPECT_EQ(inb(0x3F7) & 0x80, 0x80);
  EXPECT_EQ(fdc->set_media_status(0, 0), 0u);

  command({0x0F, 0x00, 2});
  run_ticks(kDelay + 1);
  command({0x08});
  results(2);
  EXPECT_EQ(inb(0x3F7) & 0x80, 0x80);  // no disk: the line stays set

  EXPECT_EQ(fdc->set_media_status(0, 1), 1u);
  EXPECT_EQ(zv_options.floppya.Ostatus->get(), ZV_MEDIA_INSERTED);
  EXPECT_TRUE(capture.contains("fd0: '" + path + "' ro=0, h=2,t=80,spt=18"));
  EXPECT_EQ(inb(0x3F7) & 0x80, 0x80);

  // Another disk type with the disk in: the image is opened anew, here refused for its size.
  zv_options.floppya.Otype->set(ZV_FLOPPY_720K);
  EXPECT_EQ(fdc->set_media_status(0, 1), 0u);
  EXPECT_TRUE(capture.contains("too large for selected type"));
  EXPECT_EQ(zv_options.floppya.Ostatus->get(), ZV_MEDIA_EJECTED);
  EXPECT_EQ(fdc->get_media_status(0), 0u);

  // Path "none": nothing changes, not even the status option.
  zv_options.floppya.Otype->set(ZV_FLOPPY_1_44);
  zv_options.floppyb.Otype->set(ZV_FLOPPY_1_44);
  zv_options.floppyb.Ostatus->set(ZV_MEDIA_EJECTED);
  EXPECT_EQ(fdc->set_media_status(1, 1), 0u);
  EXPECT_EQ(zv_options.floppyb.Ostatus->get(), ZV_MEDIA_EJECTED);
  EXPECT_EQ(fdc->set_media_status(5, 1), 0u);
}

TEST_F(FloppyTest, RefusedStartUpDiskEjectsTheDrive) {
  std::string path = make_image("big.img", 1500000);
  configure_a(ZV_FLOPPY_1_44, path);
  start_controller();
  EXPECT_EQ(fdc->get_media_status(0), 0u);
  EXPECT_EQ(zv_options.floppya.Ostatus->get(), ZV_MEDIA_EJECTED);
  EXPECT_TRUE(capture.contains("fd0: '" + path + "'"));
}

}  // namespace

namespace {

using namespace floppy_test;

// Once the machine runs, the option change handlers drive the controller: the status option ejects
// and inserts, a new path is loaded at once.
TEST_F(FloppyTest, RuntimeOptionChangesReachTheController) {
  std::string first = make_image("first.img", 1474560);
  std::string second = make_image("second.img", 1024);
  configure_a(ZV_FLOPPY_1_44, first);
  start_controller();
  SIM->set_init_done(1);
  zv_options.floppya.Ostatus->set(ZV_MEDIA_EJECTED);
  EXPECT_EQ(fdc->get_media_status(0), 0u);
  zv_options.floppya.Ostatus->set(ZV_MEDIA_INSERTED);
  EXPECT_EQ(fdc->get_media_status(0), 1u);
  EXPECT_EQ(zv_options.floppya.Ostatus->get(), ZV_MEDIA_INSERTED);

  capture.clear();
  zv_options.floppya.Opath->set(second.c_str());
  EXPECT_EQ(fdc->get_media_status(0), 1u);
  EXPECT_TRUE(capture.contains("fd0: '" + second + "'"));
  zv_options.floppya.Opath->set("none");
  EXPECT_EQ(fdc->get_media_status(0), 0u);
  EXPECT_EQ(zv_options.floppya.Ostatus->get(), ZV_MEDIA_EJECTED);
  SIM->set_init_done(0);
}

}  // namespace

namespace {

using namespace floppy_test;

// A host device as the disk: /dev/full reads zeros and refuses every write, which the guest must see
// as a failed command, never as a completed one.
TEST_F(FloppyTest, FailedHostWriteFailsTheCommand) {
  configure_a(ZV_FLOPPY_720K, "/dev/full");
  start_controller();
  ASSERT_EQ(fdc->get_media_status(0), 1u);
  leave_reset();
  program_dma(0x4A, 0x6000, 1024);
  command({0x45, 0x00, 0, 0, 1, 2, 9, 0x1B, 0xFF});
  EXPECT_EQ(grant_while_requested(), 512u);
  EXPECT_EQ(zv_pc_system.HRQ, 0u);
  EXPECT_EQ(results(7), (std::vector<Bit8u>{0x40, 0x20, 0x20, 0, 0, 1, 2}));
  EXPECT_TRUE(capture.contains("could not perform write() on floppy image file"));

  command({0x4D, 0x00, 2, 9, 0x1B, 0xF6});
  for (unsigned s = 0; s < 9; s++) {
    poke(0x6000 + 4 * s, 0);
    poke(0x6000 + 4 * s + 1, 0);
    poke(0x6000 + 4 * s + 2, Bit8u(s + 1));
    poke(0x6000 + 4 * s + 3, 2);
  }
  program_dma(0x4A, 0x6000, 36);
  EXPECT_EQ(grant_while_requested(), 4u);
  EXPECT_EQ(results(7), (std::vector<Bit8u>{0x40, 0x20, 0x20, 0, 0, 1, 2}));
}

}  // namespace
