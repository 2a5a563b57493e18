// Serial port: registers after init, baud rate, character timing, loopback with and without FIFOs,
// the interrupt identification and its priorities, modem status in loopback, overruns, the OUT2 gate
// and the receive poll rate.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/serial.h"
#include "tests/devices/chipset_fixtures.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

using namespace chipset_test;

const Bit16u THR = 0x3F8, IER = 0x3F9, IIR = 0x3FA, LCR = 0x3FB, MCR = 0x3FC, LSR = 0x3FD, MSR = 0x3FE;

class SerialTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_devices_test_access::clear_tables(zv_devices);
    zv_pc_system.init_ips(1000000);  // one tick per microsecond
    options.set_bool(461, true);
    serial = std::make_unique<zv_serial_c>();
    serial->init();
  }
  void TearDown() override {
    const zv_serial_port_t &p = port();
    for (int handle : {p.tx_timer, p.rx_timer, p.fifo_timer}) {
      if (handle == ZV_NULL_TIMER_HANDLE) continue;
      zv_pc_system.deactivate_timer(handle);
      zv_pc_system.unregisterTimer(handle);
    }
  }
  static void outb(Bit16u port, Bit8u value) { zv_devices.outp(port, value, 1); }
  static Bit8u inb(Bit16u port) { return Bit8u(zv_devices.inp(port, 1)); }
  const zv_serial_port_t &port() const { return serial->s.serial[0]; }
  void set_divisor(Bit16u divisor, Bit8u lcr) {
    outb(LCR, 0x80);
    outb(THR, Bit8u(divisor));
    outb(IER, Bit8u(divisor >> 8));
    outb(LCR, lcr);
  }
  // 9600 baud, 8 data bits: one character takes 833 microseconds.
  void loopback_9600(Bit8u mcr) {
    set_divisor(12, 0x03);
    outb(MCR, mcr);
  }

  OptionSim options;
  RecordingPic pic;
  LogCapture capture;
  std::unique_ptr<zv_serial_c> serial;
};

TEST_F(SerialTest, RegistersAfterInit) {
  EXPECT_TRUE(capture.contains("com1 at 0x03f8 irq 4"));
  EXPECT_STREQ(zv_devices.irq_owner_of(4), "Serial Port 1");
  EXPECT_EQ(inb(LSR), 0x60);
  EXPECT_EQ(inb(IIR), 0x01);
  EXPECT_EQ(inb(LCR), 0x00);
  EXPECT_EQ(inb(MCR), 0x00);
  EXPECT_EQ(inb(MSR), 0x00);
  outb(LCR, 0x80);
  EXPECT_EQ(inb(THR), 0x01);
  EXPECT_EQ(inb(IER), 0x00);
  EXPECT_EQ(port().baud_rate, 115200u);
}

TEST_F(SerialTest, DisabledPortRegistersNothing) {
  TearDown();
  zv_devices_test_access::clear_tables(zv_devices);
  options.set_bool(461, false);
  serial = std::make_unique<zv_serial_c>();
  serial->init();
  EXPECT_EQ(zv_devices.irq_owner_of(4), nullptr);
  EXPECT_EQ(serial->s.serial[0].tx_timer, ZV_NULL_TIMER_HANDLE);
}

TEST_F(SerialTest, DivisorSetsTheBaudRateAndZeroKeepsIt) {
  const struct {
    Bit16u divisor;
    Bit32u baud;
  } cases[] = {{12, 9600}, {0, 9600}, {1, 115200}, {3, 38400}, {0xFFFF, 1}};
  for (const auto &c : cases) {
    set_divisor(c.divisor, 0x03);
    EXPECT_EQ(port().baud_rate, c.baud) << c.divisor;
  }
}

TEST_F(SerialTest, FirstLatchCloseStartsTheReceivePoll) {
  serial->set_action(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  EXPECT_FALSE(zv_pc_system.timer_active(port().rx_timer));
  set_divisor(12, 0x03);
  EXPECT_TRUE(capture.contains("baud rate set - 9600"));
  EXPECT_TRUE(zv_pc_system.timer_active(port().rx_timer));
  EXPECT_EQ(zv_pc_system.slot(port().rx_timer).period, 833u);
}

TEST_F(SerialTest, TransmitterWithoutLoopbackDropsTheCharacterAfterOneCharacterTime) {
  set_divisor(12, 0x03);
  outb(THR, 'A');
  EXPECT_EQ(inb(LSR), 0x20);  // holding register free, shift register busy
  outb(THR, 'B');
  EXPECT_EQ(inb(LSR), 0x00);
  run_ticks(833);
  EXPECT_EQ(inb(LSR), 0x20);  // 'B' moved into the shift register
  run_ticks(833);
  EXPECT_EQ(inb(LSR), 0x60);
  outb(THR, 'C');
  outb(THR, 'D');
  outb(THR, 'E');
  EXPECT_TRUE(capture.contains("write to tx hold register when not empty"));
}

TEST_F(SerialTest, LoopbackByteComesBackWithIrq4AndIir) {
  loopback_9600(0x18);  // loopback, OUT2
  outb(IER, 0x01);
  outb(THR, 0x5A);
  run_ticks(832);
  EXPECT_EQ(inb(LSR) & 0x01, 0);
  EXPECT_FALSE(pic.level[4]);
  run_ticks(1);
  EXPECT_TRUE(pic.level[4]);
  EXPECT_EQ(inb(LSR) & 0x01, 0x01);
  EXPECT_EQ(inb(IIR), 0x04);
  EXPECT_EQ(inb(THR), 0x5A);
  EXPECT_FALSE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x01);
  EXPECT_EQ(inb(LSR) & 0x01, 0);
}

TEST_F(SerialTest, LoopbackWithFifoReturnsBytesInOrder) {
  loopback_9600(0x18);
  outb(IIR, 0x07);  // enable and clear both FIFOs, trigger at every byte
  EXPECT_TRUE(capture.contains("FIFO enabled"));
  outb(IER, 0x01);
  const std::string sent = "Hello";
  for (char c : sent) outb(THR, Bit8u(c));
  run_ticks(833 * sent.size());
  EXPECT_TRUE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0xC4);
  std::string received;
  while (inb(LSR) & 0x01) received.push_back(char(inb(THR)));
  EXPECT_EQ(received, sent);
  EXPECT_FALSE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0xC1);
}

TEST_F(SerialTest, FifoTriggerLevelWaitsForTheTimeout) {
  loopback_9600(0x18);
  outb(IIR, 0x81);  // FIFO on, trigger code 2: 8 bytes
  outb(IER, 0x01);
  for (int i = 0; i < 7; i++) outb(THR, Bit8u('0' + i));
  run_ticks(833 * 7);
  EXPECT_EQ(inb(LSR) & 0x01, 0);
  run_ticks(13332);  // sixteen character times (16 x 833.3) without a new byte
  EXPECT_EQ(inb(LSR) & 0x01, 0);
  run_ticks(1);
  EXPECT_EQ(inb(LSR) & 0x01, 0x01);
  EXPECT_EQ(inb(IIR), 0xCC);  // character time-out
  for (int i = 0; i < 7; i++) EXPECT_EQ(inb(THR), '0' + i);
  EXPECT_EQ(inb(IIR), 0xC1);
  for (int i = 0; i < 8; i++) outb(THR, Bit8u('a' + i));
  run_ticks(833 * 7);
  EXPECT_EQ(inb(LSR) & 0x01, 0);
  run_ticks(833);
  EXPECT_EQ(inb(LSR) & 0x01, 0x01);  // the eighth byte reaches the trigger at once
  EXPECT_EQ(inb(IIR), 0xC4);
}

TEST_F(SerialTest, ReceiveFifoOverflowIsALineStatusInterrupt) {
  loopback_9600(0x18);
  outb(IIR, 0x01);
  outb(IER, 0x05);
  for (int i = 0; i < 17; i++) {
    outb(THR, Bit8u(i));
    run_ticks(833);
  }
  EXPECT_TRUE(capture.contains("com1: receive FIFO overflow"));
  EXPECT_EQ(inb(IIR), 0xC6);
  EXPECT_EQ(inb(LSR) & 0x03, 0x03);
  EXPECT_EQ(inb(LSR) & 0x02, 0);
}

TEST_F(SerialTest, OverrunWithoutFifo) {
  loopback_9600(0x10);
  outb(THR, 1);
  run_ticks(833);
  outb(THR, 2);
  run_ticks(833);
  EXPECT_TRUE(capture.contains("com1: overrun error"));
  EXPECT_EQ(inb(LSR) & 0x03, 0x03);
  EXPECT_EQ(inb(LSR) & 0x02, 0);
  EXPECT_EQ(inb(THR), 2);
}

TEST_F(SerialTest, TransmitterEmptyInterrupt) {
  outb(MCR, 0x08);
  outb(IER, 0x02);  // THR is empty and OUT2 is set: IRQ 4 at once
  EXPECT_TRUE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x02);
  EXPECT_FALSE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x01);
  // Interrupt-driven sending: the holding register empties as the idle transmitter takes a byte.
  outb(THR, 'x');
  EXPECT_EQ(pic.edges[4], 2);
  EXPECT_EQ(inb(IIR), 0x02);
}

TEST_F(SerialTest, LineStatusOutranksReceivedData) {
  loopback_9600(0x18);
  outb(IER, 0x05);
  outb(THR, 1);
  run_ticks(833);
  outb(THR, 2);
  run_ticks(833);
  EXPECT_EQ(inb(IIR), 0x06);
  inb(LSR);
  EXPECT_EQ(inb(IIR), 0x04);
}

TEST_F(SerialTest, HeldConditionIsDeliveredWhenItsInterruptIsEnabled) {
  loopback_9600(0x18);
  outb(THR, 7);
  run_ticks(833);
  EXPECT_FALSE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x01);
  outb(IER, 0x01);
  EXPECT_TRUE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x04);
  outb(IER, 0x00);  // back to held
  EXPECT_FALSE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x01);
}

TEST_F(SerialTest, SettingOut2WithAPendingConditionRaisesIrq4) {
  loopback_9600(0x10);  // loopback without OUT2
  outb(IER, 0x01);
  outb(THR, 'q');
  run_ticks(833);
  EXPECT_FALSE(pic.level[4]);
  EXPECT_EQ(port().int_rx_data, 1u);
  outb(MCR, 0x18);
  EXPECT_TRUE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x04);
  EXPECT_EQ(inb(THR), 'q');
  EXPECT_FALSE(pic.level[4]);

  // Outside loopback the same holds for a pending transmitter-empty interrupt.
  outb(MCR, 0x00);
  outb(IER, 0x02);
  EXPECT_FALSE(pic.level[4]);
  outb(MCR, 0x08);
  EXPECT_TRUE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x02);
}

TEST_F(SerialTest, ModemStatusFollowsTheOutputsInLoopback) {
  outb(MCR, 0x10);
  inb(MSR);
  outb(MCR, 0x1F);
  EXPECT_EQ(inb(MSR), 0xFB);
  EXPECT_EQ(inb(MSR), 0xF0);
  outb(MCR, 0x10);
  EXPECT_EQ(inb(MSR), 0x0F);  // three deltas and the trailing edge of RI
  outb(IER, 0x08);
  outb(MCR, 0x12);
  EXPECT_FALSE(pic.level[4]);  // OUT2 is clear
  outb(MCR, 0x1A);
  EXPECT_TRUE(pic.level[4]);
  EXPECT_EQ(inb(IIR), 0x00);
  inb(MSR);
  EXPECT_FALSE(pic.level[4]);
  outb(MCR, 0x03);
  EXPECT_EQ(inb(MSR), 0x00);
}

TEST_F(SerialTest, WordLengthMasksTransmittedData) {
  loopback_9600(0x10);
  outb(LCR, 0x00);  // 5 data bits
  outb(THR, 0xFF);
  run_ticks(521);
  EXPECT_EQ(inb(THR), 0x1F);
}

TEST_F(SerialTest, ReadOnlyRegistersAndScratch) {
  outb(LSR, 0);
  EXPECT_TRUE(capture.contains("write to line status register ignored"));
  outb(MSR, 0);
  EXPECT_TRUE(capture.contains("write to MODEM status register ignored"));
  outb(0x3FF, 0xA5);
  EXPECT_EQ(inb(0x3FF), 0xA5);
}

// The poll period is 1,000,000 / (baud / data bits [x4 with data waiting]); a rate of 0 characters
// per second becomes the slowest rate, one per second, instead of a division by zero.
TEST_F(SerialTest, ReceivePollPeriodFollowsTheLineAndNeverDividesByZero) {
  set_divisor(12, 0x03);
  Bit64u rx = port().rx_timer;
  run_ticks(833);
  EXPECT_EQ(zv_pc_system.slot(rx).period, 100000u);  // nothing waiting: 10 per second
  outb(IIR, 0x01);
  run_ticks(100000);
  EXPECT_EQ(zv_pc_system.slot(rx).period, 833u);  // FIFO mode: 1200 per second
  set_divisor(0xFFFF, 0x03);                       // 1 baud: 0 characters per second
  run_ticks(833);
  EXPECT_TRUE(zv_pc_system.timer_active(rx));
  EXPECT_EQ(zv_pc_system.slot(rx).period, 1000000u);
  outb(IIR, 0x00);
  outb(MCR, 0x10);
  outb(THR, 1);
  run_ticks(8000000);  // the byte arrives: data waiting outside FIFO mode, still 0 x 4
  ASSERT_EQ(inb(LSR) & 0x01, 0x01);
  run_ticks(1000000);
  EXPECT_TRUE(zv_pc_system.timer_active(rx));
  EXPECT_EQ(zv_pc_system.slot(rx).period, 1000000u);
}

}  // namespace
