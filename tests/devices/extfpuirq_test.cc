// External FPU interrupt: port 0xF0 and a reset lower IRQ 13; the device owns the line.
#include <gtest/gtest.h>

#include <memory>

#include "devices/extfpuirq.h"
#include "tests/devices/chipset_fixtures.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

using namespace chipset_test;

// Checks how the device drives IRQ 13, using a recording interrupt controller that keeps the level
// of each line. The tests raise the line themselves, then write port 0xF0 or reset the device and
// look at the level. Panics are set to report, so refused writes and IRQ conflicts can be read
// from the log.
class ExtFpuIrqTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_devices_test_access::clear_tables(zv_devices);
    device = std::make_unique<zv_extfpuirq_c>();
    device->init();
  }
  RecordingPic pic;
  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;
  std::unique_ptr<zv_extfpuirq_c> device;
};

TEST_F(ExtFpuIrqTest, AnyByteWrittenToPortF0LowersIrq13) {
  for (Bit32u value : {0x00u, 0x5Au, 0xFFu}) {
    // Raised again for each value, since the previous write left it low and the check would then
    // prove nothing.
    pic.raise_irq(13);
    zv_devices.outp(0xF0, value, 1);
    EXPECT_FALSE(pic.level[13]) << value;
  }
  zv_devices.outp(0xF0, 0, 1);  // already low: stays low
  EXPECT_FALSE(pic.level[13]);
}

TEST_F(ExtFpuIrqTest, WordWriteIsRefusedAndLeavesTheLineUp) {
  pic.raise_irq(13);
  zv_devices.outp(0xF0, 0, 2);
  EXPECT_TRUE(pic.level[13]);
  EXPECT_TRUE(capture.contains("write to port 0x00f0 with len 2 ignored"));
}

TEST_F(ExtFpuIrqTest, ResetLowersTheLine) {
  pic.raise_irq(13);
  device->reset(0);
  EXPECT_FALSE(pic.level[13]);
}

TEST_F(ExtFpuIrqTest, OwnsIrq13) {
  EXPECT_STREQ(zv_devices.irq_owner_of(13), "External FPU IRQ");
  // The device claimed the line in init, so a second claim returns false and the log names both
  // owners.
  EXPECT_FALSE(zv_devices.register_irq(13, "Other"));
  EXPECT_TRUE(capture.contains("IRQ 13 conflict, External FPU IRQ with Other"));
}

}  // namespace
