// The CMOS memory and real-time clock: index and data ports, configuration bytes and checksum, the
// BCD clock from "clock:time0", the update cycle, periodic, update-ended and alarm interrupts on
// IRQ 8, the SET bit and the image file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "devices/cmos.h"
#include "devices/devices.h"
#include "framework/pc_system.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

class Irq8Pic : public zv_pic_stub_c {
 public:
  void raise_irq(unsigned irq) override {
    if (irq == 8 && !high) high = true, rises++;
  }
  void lower_irq(unsigned irq) override {
    if (irq == 8) high = false;
  }
  Bit8u IAC(void) override { return 0; }
  bool high = false;
  unsigned rises = 0;
};

// Advances one tick per microsecond, which holds because SetUp sets one million instructions per
// second. The countdown is tested after the decrement, so it must be above zero on entry.
void run_usec(Bit64u usec) {
  for (Bit64u i = 0; i < usec; i++) {
    if (--zv_pc_system.countdown == 0) zv_pc_system.countdownEvent();
  }
}

constexpr Bit64s kY2K = 946684800;  // 2000-01-01 00:00:00 UTC, a Saturday

class CmosTest : public testing::Test {
 protected:
  // The zone is set first so that the seeded time reads as midnight whatever the host's zone. The
  // clock rate and the recording controller are in place before the device is initialised and
  // reset.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    zv_pc_system.init_ips(1000000);
    zv_devices_test_access::clear_tables(zv_devices);
    saved_ = zv_devices.pic;
    zv_devices.pic = &pic;
    cmos.init();
    cmos.set_time0(kY2K);
    cmos.reset(ZV_RESET_HARD);
  }
  // The timers live in the global zv_pc_system and the controller pointer in zv_devices, while
  // cmos and pic die with the fixture. Both links are cut here so that a later test cannot reach
  // destroyed objects.
  void TearDown() override {
    zv_pc_system.deactivate_timer(cmos.s.periodic_timer_id);
    zv_pc_system.deactivate_timer(cmos.s.second_timer_id);
    zv_pc_system.deactivate_timer(cmos.s.uip_timer_id);
    zv_devices.pic = saved_;
  }
  void out(Bit16u port, Bit8u value) { zv_devices.outp(port, value, 1); }
  Bit8u in(Bit16u port) { return Bit8u(zv_devices.inp(port, 1)); }
  // Leaves the index at the register it read. Reading 0x0C this way has an effect: it clears the
  // interrupt flags and lowers the line, so a second read gives 0x00.
  Bit8u reg(Bit8u index) {
    out(0x70, index);
    return in(0x71);
  }
  void set(Bit8u index, Bit8u value) {
    out(0x70, index);
    out(0x71, value);
  }

  // These members are built before SetUp runs, so the capture already holds the messages of the
  // initial set_time0. With panics merely reported, the refused cases can be checked by their
  // text.
  ScopedLogAction report_info{ZV_LOG_INFO, ZV_ACT_REPORT};
  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;
  Irq8Pic pic;
  zv_cmos_c cmos;

 private:
  zv_pic_stub_c *saved_ = nullptr;
};

TEST_F(CmosTest, Time0GivesAKnownDateInBcd) {
  EXPECT_TRUE(capture.contains("Setting initial clock to: Sat Jan  1 00:00:00 2000 (time0=946684800)"));
  // Register 0x06 counts weekdays from Sunday as 1, so Saturday is 7. The century 0x20 is readable
  // at both 0x32 and 0x37.
  const Bit8u expected[][2] = {{0x00, 0x00}, {0x02, 0x00}, {0x04, 0x00}, {0x06, 0x07}, {0x07, 0x01},
                               {0x08, 0x01}, {0x09, 0x00}, {0x32, 0x20}, {0x37, 0x20}};
  for (const auto &e : expected) EXPECT_EQ(reg(e[0]), e[1]) << "register " << int(e[0]);
  EXPECT_EQ(cmos.get_timeval(), kY2K);
}

TEST_F(CmosTest, Time0OutsideTheSigned32BitRangeIsRefused) {
  capture.clear();
  cmos.set_time0(5000000000ll);
  EXPECT_TRUE(capture.contains("outside the clock's range"));
  // Cut to 32 bits, the value would be 705032704, a plausible but wrong date. The clock takes the
  // host's time instead, hence the five seconds of tolerance below.
  EXPECT_NE(cmos.get_timeval(), Bit32s(Bit32u(5000000000ull & 0xFFFFFFFF)));
  EXPECT_NEAR(double(cmos.get_timeval()), double(time(nullptr)), 5.0);
}

TEST_F(CmosTest, DefaultsAndIndexPort) {
  EXPECT_EQ(reg(0x0A), 0x26);
  EXPECT_EQ(reg(0x0B), 0x02);
  EXPECT_EQ(reg(0x0D), 0x80);
  EXPECT_EQ(reg(0x14) & 0x02, 0x02);
  out(0x70, 0x8A);  // NMI-mask bit dropped
  EXPECT_EQ(in(0x71), 0x26);
  EXPECT_EQ(in(0x70), 0xFF);
  EXPECT_TRUE(capture.contains("read of index port 0x70. returning 0xff"));
  set(0x0D, 0x00);
  EXPECT_TRUE(capture.contains("write to control register 0x0d (read-only)"));
  EXPECT_EQ(reg(0x0D), 0x80);
  set(0x0F, 0x05);
  EXPECT_EQ(reg(0x0F), 0x05);
  set(0x3F, 0x5A);
  EXPECT_EQ(reg(0x3F), 0x5A);
}

// A machine reset (the keyboard controller's 0xFE) turns the clock's interrupts off and clears the
// flags, but the BIOS finds its shutdown byte and the running clock as it left them.
TEST_F(CmosTest, MachineResetStopsInterruptsAndKeepsTheShutdownByteAndTime) {
  set(0x0F, 0x0A);
  set(0x0B, 0x72);  // PIE, AIE, UIE
  // At the default rate a periodic interrupt falls due after 976 microseconds, so 2000 are enough
  // for one.
  run_usec(2000);
  EXPECT_GT(pic.rises, 0u);
  // Parks the index away from 0 so that the read after the reset shows the index was moved.
  out(0x70, 0x0F);
  Bit32s before = Bit32s(cmos.get_timeval());
  cmos.reset(ZV_RESET_SOFT);
  EXPECT_EQ(in(0x71), 0x00);  // index back at register 0: seconds
  EXPECT_EQ(reg(0x0B), 0x02);
  EXPECT_EQ(reg(0x0C), 0x00);
  EXPECT_EQ(reg(0x0F), 0x0A);
  unsigned rises = pic.rises;
  run_usec(1000000);
  EXPECT_EQ(pic.rises, rises);
  EXPECT_EQ(Bit32s(cmos.get_timeval()), before + 1);
}

TEST_F(CmosTest, ChecksumCoversTheConfigurationBytes) {
  for (unsigned i = 0x10; i <= 0x2D; i++) cmos.set_reg(i, 0);
  cmos.set_reg(0x10, 0x40);
  cmos.set_reg(0x2D, 0xFF);
  cmos.set_reg(0x2C, 0xFF);
  cmos.set_reg(0x2E, 0x00);
  cmos.set_reg(0x30, 0x77);  // outside the covered range
  cmos.checksum_cmos();
  // The sum is 0x40 + 0xFF + 0xFF = 0x23E, stored high byte first. Both ends of the range, 0x10
  // and 0x2D, count; including 0x30 would have given 0x2B5.
  EXPECT_EQ(reg(0x2E), 0x02);
  EXPECT_EQ(reg(0x2F), 0x3E);
}

TEST_F(CmosTest, RegisterIndexesAreCheckedAgainstTheSixtyFourRegisters) {
  cmos.set_reg(64, 0x12);
  // As a signed number this index is -1 and would pass a bare upper-bound check.
  cmos.set_reg(0xFFFFFFFF, 0x12);
  EXPECT_EQ(cmos.get_reg(64), 0u);
  EXPECT_TRUE(capture.contains("out of range"));
}

TEST_F(CmosTest, UpdateCycleSetsUipAndRaisesUpdateEnded) {
  set(0x0B, 0x12);  // UIE, 24-hour BCD
  // The steps stop at 999900, 1000100 and 1000300 microseconds: before, inside and after the
  // window that opens at one second. The seconds register changes when the window closes.
  run_usec(999900);
  EXPECT_EQ(reg(0x0A) & 0x80, 0);
  run_usec(200);
  EXPECT_EQ(reg(0x0A) & 0x80, 0x80);  // inside the 244-microsecond update window
  EXPECT_EQ(reg(0x00), 0x00);
  run_usec(200);
  EXPECT_EQ(reg(0x0A) & 0x80, 0);
  EXPECT_EQ(reg(0x00), 0x01);
  EXPECT_TRUE(pic.high);
  // 0x90 is the interrupt request flag 0x80 with the update-ended flag 0x10.
  EXPECT_EQ(reg(0x0C), 0x90);
  EXPECT_FALSE(pic.high);
  EXPECT_EQ(reg(0x0C), 0x00);
  for (int i = 0; i < 59; i++) {
    run_usec(1000000);
    EXPECT_EQ(reg(0x0C), 0x90);  // reading C lowers the line, so the next update is a new edge
  }
  EXPECT_EQ(reg(0x02), 0x01);
  EXPECT_EQ(reg(0x00), 0x00);
  EXPECT_EQ(pic.rises, 60u);
}

TEST_F(CmosTest, PeriodicInterruptEvery976Microseconds) {
  set(0x0B, 0x42);
  unsigned count = 0;
  // Single-microsecond steps let each interrupt be acknowledged before the next; 9760 / 976 gives
  // ten.
  for (int i = 0; i < 9760; i++) {
    run_usec(1);
    if (pic.high) {
      EXPECT_EQ(reg(0x0C), 0xC0);
      count++;
    }
  }
  EXPECT_EQ(count, 10u);
  set(0x0A, 0x2F);  // rate 15: 500 ms
  // Drops anything pending from the old rate, so the count starts with the line low.
  reg(0x0C);
  count = pic.rises;
  for (int i = 0; i < 1000; i++) {
    run_usec(1000);
    if (pic.high) reg(0x0C);
  }
  EXPECT_EQ(pic.rises - count, 2u);
  set(0x0A, 0x20);  // rate 0 stops it
  reg(0x0C);
  count = pic.rises;
  run_usec(1000000);
  EXPECT_EQ(pic.rises, count);
}

TEST_F(CmosTest, AlarmMatchesOrDontCare) {
  set(0x01, 0xC0), set(0x03, 0xC0), set(0x05, 0xC0);
  set(0x0B, 0x22);
  // The extra 300 microseconds carry the clock past the end of the update, and later whole-second
  // steps keep that offset. 0xA0 is the request flag with the alarm flag 0x20.
  run_usec(1000300);
  EXPECT_EQ(reg(0x0C), 0xA0);
  run_usec(1000000);
  EXPECT_EQ(reg(0x0C), 0xA0);
  // A specific alarm time: 00:00:05.
  set(0x01, 0x05), set(0x03, 0x00), set(0x05, 0x00);
  reg(0x0C);
  run_usec(2000000);  // 00:00:04
  EXPECT_EQ(reg(0x0C), 0x00);
  run_usec(1000000);
  EXPECT_EQ(reg(0x0C), 0xA0);
}

TEST_F(CmosTest, SetBitFreezesTheRegistersAndLoadsTheWrittenTime) {
  set(0x0B, 0x82);
  set(0x04, 0x12);
  set(0x02, 0x34);
  run_usec(2000300);
  EXPECT_EQ(reg(0x00), 0x00);  // frozen while SET is on
  EXPECT_EQ(reg(0x04), 0x12);
  EXPECT_EQ(cmos.get_timeval(), kY2K + 2);  // the clock itself kept counting
  set(0x0B, 0x02);
  // Clearing SET loads the registers, whose seconds stayed at 00, so the two seconds counted
  // meanwhile are dropped.
  EXPECT_EQ(cmos.get_timeval(), kY2K + 12 * 3600 + 34 * 60);
  run_usec(1000000);
  EXPECT_EQ(reg(0x00), 0x01);
  EXPECT_EQ(reg(0x02), 0x34);
  // Without SET a time write takes effect at once.
  set(0x09, 0x99), set(0x32, 0x19);
  EXPECT_EQ(cmos.get_timeval(), 915148800 + 12 * 3600 + 34 * 60 + 1);  // 1999-01-01 12:34:01
}

TEST_F(CmosTest, ImageFileMustHoldExactlySixtyFourBytes) {
  char path[] = "/tmp/zv_cmos_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  Bit8u bytes[65];
  for (int i = 0; i < 65; i++) bytes[i] = Bit8u(i + 1);
  ASSERT_EQ(write(fd, bytes, 64), 64);
  close(fd);
  cmos.read_image(path);
  EXPECT_TRUE(capture.contains("successfuly read from image file"));
  // Byte i holds i + 1, so the last register reads 64 if the whole image was loaded in order.
  EXPECT_EQ(cmos.get_reg(0x3F), 64u);
  for (int size : {63, 65}) {
    FILE *f = fopen(path, "wb");
    fwrite(bytes, 1, size, f);
    fclose(f);
    // Without this, the message from size 63 would satisfy the check for 65.
    capture.clear();
    cmos.read_image(path);
    EXPECT_TRUE(capture.contains("CMOS: image file not same size as ZV_NUM_CMOS_REGS."));
  }
  unlink(path);
  capture.clear();
  cmos.read_image(path);
  EXPECT_TRUE(capture.contains("trying to open cmos image file"));
}

}  // namespace
