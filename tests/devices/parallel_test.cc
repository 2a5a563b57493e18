// Parallel port: registers after init, strobed bytes in the output file (flushed per byte), the
// acknowledge pulse, interrupt mode, printer initialisation, offline printing, and output files that
// cannot be opened or written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "devices/parallel.h"
#include "tests/devices/chipset_fixtures.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

using namespace chipset_test;

const Bit16u DATA = 0x378, STATUS = 0x379, CONTROL = 0x37A;

// Each test calls start itself, because the options have to be in place before the device's init
// runs; SetUp only prepares the path.
class ParallelTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side from sharing one output file.
    path = testing::TempDir() + "parport_test_" + std::to_string(getpid()) + ".out";
    unlink(path.c_str());
  }
  void TearDown() override {
    // The device goes first, so it is gone before its output file is removed.
    port.reset();
    unlink(path.c_str());
  }
  void start(bool enabled, const std::string &file) {
    // A device left from an earlier start is destroyed before the tables are cleared and a new one
    // registers.
    port.reset();
    zv_devices_test_access::clear_tables(zv_devices);
    options.set_bool(520, enabled);
    options.set_string(521, file.c_str());
    port = std::make_unique<zv_parallel_c>();
    port->init();
  }
  static void outb(Bit16u p, Bit8u value) { zv_devices.outp(p, value, 1); }
  static Bit8u inb(Bit16u p) { return Bit8u(zv_devices.inp(p, 1)); }
  // 0x0D is the idle value 0x0C plus strobe bit 0. The byte is taken when that bit rises, so it
  // must drop again before the next byte can print.
  void print(Bit8u byte) {
    outb(DATA, byte);
    outb(CONTROL, 0x0D);
    outb(CONTROL, 0x0C);
    inb(STATUS);  // the guest sees the acknowledge, which ends it
  }
  // Reads through a separate stream, so only bytes the device has already flushed show up. A file
  // that does not exist gives an empty string.
  std::string file_contents() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  OptionSim options;
  RecordingPic pic;
  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;
  std::string path;
  std::unique_ptr<zv_parallel_c> port;
};

TEST_F(ParallelTest, RegistersAfterInit) {
  start(true, path);
  EXPECT_TRUE(capture.contains("parallel port 1 at 0x378 irq 7"));
  EXPECT_STREQ(zv_devices.irq_owner_of(7), "Parallel Port 1");
  EXPECT_EQ(inb(STATUS), 0xD8);
  EXPECT_EQ(inb(CONTROL), 0x0C);
  outb(DATA, 0x5A);
  EXPECT_EQ(inb(DATA), 0x5A);
}

TEST_F(ParallelTest, DisabledPortRegistersNothing) {
  start(false, path);
  EXPECT_EQ(zv_devices.irq_owner_of(7), nullptr);
  EXPECT_STRNE(zv_devices.read_handler_name(STATUS), "Parallel Port 1");
}

TEST_F(ParallelTest, StrobedBytesLandInTheFileAtOnceAndAreAcknowledged) {
  start(true, path);
  outb(DATA, 0x41);
  outb(CONTROL, 0x0D);
  outb(CONTROL, 0x0C);
  EXPECT_EQ(file_contents(), "A");  // flushed while the device is still open
  // 0x98 is 0xD8 with bit 6 low. The read that reports the pulse also ends it, so the next one
  // gives 0xD8 again.
  EXPECT_EQ(inb(STATUS), 0x98);     // acknowledge pulse
  EXPECT_EQ(inb(STATUS), 0xD8);
  outb(DATA, 0x42);
  outb(CONTROL, 0x0D);
  outb(CONTROL, 0x0D);  // no new rising edge: printed once
  outb(CONTROL, 0x0C);
  // The explicit length 4 keeps the leading NUL, which would otherwise end the string at once.
  const std::string binary("\x00\xFF\r\n", 4);
  for (char c : binary) print(Bit8u(c));
  EXPECT_EQ(file_contents(), "AB" + binary);
}

TEST_F(ParallelTest, InterruptModeRaisesIrq7UntilTheStatusRead) {
  start(true, path);
  // 0x1C is 0x0C plus bit 4, which turns the interrupt on.
  outb(CONTROL, 0x1C);
  outb(DATA, 'x');
  outb(CONTROL, 0x1D);
  EXPECT_TRUE(pic.level[7]);
  EXPECT_EQ(inb(STATUS), 0x98);
  EXPECT_FALSE(pic.level[7]);
  // Clears interrupt mode and also lowers the strobe, so that print makes a fresh rising edge.
  outb(CONTROL, 0x0C);
  print('y');
  EXPECT_EQ(pic.edges[7], 1);  // polling mode: no interrupt
}

TEST_F(ParallelTest, PrinterInitialisationShowsOnTheNextStatusReads) {
  start(true, path);
  // Bit 2 is low in 0x18 and high in 0x1C; the status reads then step through busy, acknowledge
  // and idle.
  outb(CONTROL, 0x18);  // select-in high, init low, interrupt mode
  outb(CONTROL, 0x1C);  // init rising edge
  Bit8u first = inb(STATUS);
  EXPECT_EQ(first & 0x80, 0);  // busy
  EXPECT_TRUE(pic.level[7]);
  Bit8u second = inb(STATUS);
  EXPECT_EQ(second & 0xC0, 0x80);  // acknowledge pulse, no longer busy
  EXPECT_FALSE(pic.level[7]);
  EXPECT_EQ(inb(STATUS), 0xD8);
}

TEST_F(ParallelTest, OfflinePrinterPrintsNothing) {
  start(true, path);
  outb(CONTROL, 0x04);  // select-in low: offline
  outb(DATA, 'z');
  outb(CONTROL, 0x05);
  EXPECT_TRUE(capture.contains("data is valid, but printer is offline"));
  // Mask 0x50 keeps bits 6 and 4: bit 4 clear means deselected, bit 6 set means no pulse.
  EXPECT_EQ(inb(STATUS) & 0x50, 0x40);  // deselected, no acknowledge
  EXPECT_EQ(file_contents(), "");
}

TEST_F(ParallelTest, InputModeAndUnsupportedControlBits) {
  start(true, path);
  outb(DATA, 0x33);
  outb(CONTROL, 0xEC);  // input mode plus bits 6 and 7
  EXPECT_TRUE(capture.contains("write: unsupported control bit ignored"));
  // 0xEC without bits 6 and 7 is 0x2C.
  EXPECT_EQ(inb(CONTROL), 0x2C);
  EXPECT_EQ(inb(DATA), 0xFF);
  EXPECT_TRUE(capture.contains("read: input mode not supported"));
}

TEST_F(ParallelTest, WithoutAnOutputFileBytesAreAcknowledgedAndDropped) {
  start(true, "");
  outb(DATA, 'q');
  outb(CONTROL, 0x0D);
  // The strobe is still high here: the rising edge alone brings the acknowledge.
  EXPECT_EQ(inb(STATUS), 0x98);
}

TEST_F(ParallelTest, OutputFileThatCannotBeOpenedIsReported) {
  std::string missing = testing::TempDir() + "no_such_dir_" + std::to_string(getpid()) + "/out.txt";
  start(true, missing);
  EXPECT_TRUE(capture.contains("Could not open '" + missing + "' to write parport1 output"));
  outb(DATA, 'q');
  outb(CONTROL, 0x0D);
  EXPECT_EQ(inb(STATUS), 0x98);  // the port keeps working without a file
}

TEST_F(ParallelTest, FailedWriteToTheOutputFileIsReported) {
  // On Linux this device opens normally but fails writes as if the disk were full, so the error
  // comes from the write and not from the open.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  start(true, "/dev/full");
  outb(DATA, 'q');
  outb(CONTROL, 0x0D);
  EXPECT_TRUE(capture.contains("Could not write parport1 output to '/dev/full'"));
  EXPECT_EQ(inb(STATUS), 0x98);
}

}  // namespace
