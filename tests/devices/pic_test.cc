// The interrupt controller pair, programmed through its ports: initialisation words, masks,
// priorities and rotation, the cascade on line 2, end of interrupt, poll and the in-service register.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "devices/pic.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

class PicTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_devices_test_access::clear_tables(zv_devices);
    saved_ = zv_devices.pic;
    zv_devices.pic = &pic;
    pic.init();
    zv_cpu.intr = 0;
  }
  void TearDown() override { zv_devices.pic = saved_; }

  void out(Bit16u port, Bit8u value) { zv_devices.outp(port, value, 1); }
  Bit8u in(Bit16u port) { return Bit8u(zv_devices.inp(port, 1)); }
  // The usual start-up programming: vectors 0x08 and 0x70, slave on line 2, 80x86 mode.
  void standard_init(Bit8u master_icw4 = 0x01, Bit8u slave_icw4 = 0x01) {
    out(0x20, 0x11), out(0x21, 0x08), out(0x21, 0x04), out(0x21, master_icw4);
    out(0xA0, 0x11), out(0xA1, 0x70), out(0xA1, 0x02), out(0xA1, slave_icw4);
  }
  Bit8u master_isr() {
    out(0x20, 0x0B);
    Bit8u v = in(0x20);
    out(0x20, 0x0A);
    return v;
  }
  Bit8u slave_isr() {
    out(0xA0, 0x0B);
    Bit8u v = in(0xA0);
    out(0xA0, 0x0A);
    return v;
  }

  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  ScopedLogAction quiet_info{ZV_LOG_INFO, ZV_ACT_IGNORE};
  LogCapture capture;
  zv_pic_c pic;

 private:
  zv_pic_stub_c *saved_ = nullptr;
};

TEST_F(PicTest, InitMasksEveryLineAndIcw1ClearsTheMask) {
  EXPECT_EQ(in(0x21), 0xFF);
  EXPECT_EQ(in(0xA1), 0xFF);
  pic.raise_irq(1);
  EXPECT_FALSE((zv_cpu.intr != 0));
  out(0x20, 0x11);
  EXPECT_EQ(in(0x21), 0x00);
  EXPECT_EQ(in(0x20), 0x00);  // ICW1 also cleared the request
  out(0x21, 0x20), out(0x21, 0x04), out(0x21, 0x01);
  EXPECT_EQ(pic.master.interrupt_offset, 0x20);
  out(0x21, 0xFA);  // outside the sequence a data write is the mask
  EXPECT_EQ(in(0x21), 0xFA);
}

TEST_F(PicTest, RequestIsSignalledAcknowledgedAndEnded) {
  standard_init();
  out(0x21, 0x00);
  pic.raise_irq(1);
  EXPECT_TRUE((zv_cpu.intr != 0));
  EXPECT_EQ(in(0x20), 0x02);  // IRR
  EXPECT_EQ(pic.IAC(), 0x09);
  EXPECT_FALSE((zv_cpu.intr != 0));
  EXPECT_EQ(master_isr(), 0x02);
  // A line that stays high makes no new request; a new edge does, and waits for the EOI.
  pic.raise_irq(1);
  EXPECT_FALSE((zv_cpu.intr != 0));
  pic.lower_irq(1);
  pic.raise_irq(1);
  EXPECT_FALSE((zv_cpu.intr != 0));
  out(0x20, 0x20);
  EXPECT_TRUE((zv_cpu.intr != 0));
  EXPECT_EQ(master_isr(), 0x00);
  // Lowering the only request withdraws it.
  pic.lower_irq(1);
  EXPECT_FALSE((zv_cpu.intr != 0));
  EXPECT_EQ(in(0x20), 0x00);
}

TEST_F(PicTest, PriorityNestingAndSpecialMask) {
  standard_init();
  out(0x21, 0x00);
  pic.raise_irq(0);
  EXPECT_EQ(pic.IAC(), 0x08);
  pic.raise_irq(1);
  EXPECT_FALSE((zv_cpu.intr != 0));  // IRQ 0 in service blocks IRQ 1
  out(0x20, 0x68);            // special mask mode on
  EXPECT_TRUE((zv_cpu.intr != 0));
  EXPECT_EQ(pic.IAC(), 0x09);
  EXPECT_EQ(master_isr(), 0x03);
  out(0x20, 0x48);  // special mask off
  out(0x20, 0x61);  // specific EOI for line 1
  EXPECT_EQ(master_isr(), 0x01);
  // A higher-priority request preempts a line in service.
  out(0x20, 0x60);
  pic.lower_irq(0), pic.lower_irq(1);
  pic.raise_irq(5);
  EXPECT_EQ(pic.IAC(), 0x0D);
  pic.raise_irq(3);
  EXPECT_TRUE((zv_cpu.intr != 0));
  EXPECT_EQ(pic.IAC(), 0x0B);
  EXPECT_EQ(master_isr(), 0x28);
  out(0x20, 0x20);  // non-specific EOI ends the highest: line 3
  EXPECT_EQ(master_isr(), 0x20);
}

TEST_F(PicTest, MaskingAfterTheSignalKeepsTheRequest) {
  standard_init();
  out(0x21, 0x00);
  pic.raise_irq(4);
  out(0x21, 0xFF);
  EXPECT_TRUE((zv_cpu.intr != 0));
  EXPECT_EQ(pic.IAC(), 0x0C);
  // Lowering a signalled line while another unmasked request remains keeps INTR and the line.
  out(0x20, 0x20);
  out(0x21, 0x00);
  pic.lower_irq(4);
  pic.raise_irq(6);
  pic.raise_irq(7);
  EXPECT_EQ(pic.master.irq, 6);
  pic.lower_irq(6);
  EXPECT_TRUE((zv_cpu.intr != 0));
  EXPECT_EQ(pic.IAC(), 0x0E);
}

TEST_F(PicTest, RotationAndSetPriority) {
  standard_init();
  out(0x20, 0xA0);  // rotate on non-specific EOI: lowest 7 -> 0
  EXPECT_EQ(pic.master.lowest_priority, 0);
  out(0x20, 0xC3);  // line 4 becomes the highest
  EXPECT_EQ(pic.master.lowest_priority, 3);
  out(0x21, 0xFF);
  pic.raise_irq(0);
  pic.raise_irq(4);
  EXPECT_FALSE((zv_cpu.intr != 0));
  out(0x21, 0x00);
  EXPECT_EQ(pic.IAC(), 0x0C);
  out(0x20, 0xE4);  // rotate on specific EOI 4: line 5 becomes the highest
  EXPECT_EQ(pic.master.lowest_priority, 4);
  EXPECT_EQ(pic.IAC(), 0x08);
}

TEST_F(PicTest, CascadedSlaveRequest) {
  standard_init();
  out(0x21, 0x00);
  out(0xA1, 0x00);
  pic.raise_irq(12);
  EXPECT_TRUE((zv_cpu.intr != 0));
  EXPECT_EQ(pic.IAC(), 0x74);
  EXPECT_EQ(master_isr(), 0x04);
  EXPECT_EQ(slave_isr(), 0x10);
  // The slave's next request waits for both EOIs.
  pic.lower_irq(12);
  pic.raise_irq(9);
  EXPECT_FALSE((zv_cpu.intr != 0));
  out(0xA0, 0x20);
  EXPECT_FALSE((zv_cpu.intr != 0));  // master line 2 still in service
  out(0x20, 0x20);
  EXPECT_TRUE((zv_cpu.intr != 0));
  EXPECT_EQ(pic.IAC(), 0x71);
}

TEST_F(PicTest, AutomaticEoiLeavesNothingInService) {
  standard_init(0x03, 0x03);
  out(0x21, 0x00);
  out(0xA1, 0x00);
  pic.raise_irq(3);
  EXPECT_EQ(pic.IAC(), 0x0B);
  pic.raise_irq(14);
  EXPECT_EQ(pic.IAC(), 0x76);
  EXPECT_EQ(master_isr(), 0x00);
  EXPECT_EQ(slave_isr(), 0x00);
}

TEST_F(PicTest, PollReturnsTheLineAndEndsIt) {
  standard_init();
  out(0x21, 0x00);
  pic.raise_irq(5);
  EXPECT_EQ(pic.IAC(), 0x0D);
  out(0x20, 0x0C);  // poll command
  EXPECT_EQ(in(0x20), 5);
  EXPECT_EQ(master_isr(), 0x00);
  EXPECT_EQ(in(0x21), 0x00);  // the poll is over: the data port reads the mask again
}

TEST_F(PicTest, UnsupportedModesArePanics) {
  out(0x20, 0x13);
  EXPECT_TRUE(capture.contains("master: ICW1: single mode not supported"));
  out(0xA0, 0x19);
  EXPECT_TRUE(capture.contains("slave: ICW1: level sensitive mode not supported"));
  out(0xA1, 0x70), out(0xA1, 0x02), out(0xA1, 0x00);
  EXPECT_TRUE(capture.contains("       not 80x86 mode"));
  out(0x20, 0x24);
  EXPECT_TRUE(capture.contains("write to port 20h = 24"));
}

}  // namespace
