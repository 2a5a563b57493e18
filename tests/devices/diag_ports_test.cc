// Unmapped-port device (POST latches, 0xE9 output, shutdown sequence, debugger flag) and the BIOS and
// VGA BIOS message ports.
#include <gtest/gtest.h>

#include <string>

#include "devices/biosdev.h"
#include "devices/devices.h"
#include "devices/unmapped.h"
#include "framework/quit.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

// Drives the devices through zv_devices.outp and inp, the way guest port instructions would, then
// checks the values read back, the devices' own fields and the captured log text. SetUp clears the
// hub's tables before the two devices register, so nothing from an earlier test answers. Strings
// go out one character at a time through write_all, which turns a quit into its exit code. Panics
// are set to report, so a test runs on past them and can look for their text.
class DiagPortsTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_devices_test_access::clear_tables(zv_devices);
    unmapped.init();
    bios.init();
  }
  // Writes each byte of `text` to `port`; returns the exit code when the run ended, else -1.
  int write_all(Bit16u port, const std::string &text, unsigned length = 1) {
    // The shutdown sequence ends the run by throwing out of outp, so characters after the one that
    // completes it are not sent.
    try {
      for (char c : text) zv_devices.outp(port, Bit8u(c), length);
    } catch (const zv_quit_exception &quit) {
      return quit.exit_code;
    }
    return -1;
  }
  // Declared ahead of the devices, so the log settings and the capture exist before the devices
  // are built and outlast them.
  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  ScopedLogAction show_debug{ZV_LOG_DEBUG, ZV_ACT_REPORT};
  LogCapture capture;
  zv_unmapped_c unmapped;
  zv_biosdev_c bios;
};

TEST_F(DiagPortsTest, PostCodeLatchesAndFixedAnswers) {
  zv_devices.outp(0x80, 0x55, 1);
  EXPECT_EQ(zv_devices.inp(0x80, 1), 0x55u);
  // A word write latches just its low byte: 0x1234 reads back as 0x34.
  zv_devices.outp(0x80, 0x1234, 2);
  EXPECT_EQ(zv_devices.inp(0x80, 1), 0x34u);
  zv_devices.outp(0x8E, 0x77, 1);
  EXPECT_EQ(zv_devices.inp(0x8E, 1), 0x77u);
  EXPECT_EQ(zv_devices.inp(0xE9, 1), 0xE9u);
  EXPECT_EQ(zv_devices.inp(0x2E5, 1), 0u);
  EXPECT_EQ(zv_devices.inp(0x1234, 2), 0xFFFFFFFFu);
  EXPECT_EQ(zv_devices.inp(0x3DF, 1), 0xFFFFFFFFu);
  EXPECT_TRUE(capture.contains("unsupported IO read from port 03df (CGA)"));
  EXPECT_EQ(zv_devices.inp(0x17C6, 1), 0xFFFFFFFFu);
  EXPECT_TRUE(capture.contains("unsupported IO read from port 17c6"));
}

TEST_F(DiagPortsTest, PortE9WritesToStandardOutput) {
  testing::internal::CaptureStdout();
  write_all(0xE9, "Hi!\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hi!\n");
}

TEST_F(DiagPortsTest, ShutdownSequence) {
  struct Case {
    const char *bytes;
    bool ends;
  } cases[] = {
      {"Shutdown", true},
      {"SShutdown", true},    // a repeated S still counts as one S
      {"Shutdowxn", false},   // x resets the count
      {"hutdownShutdow", false},
  };
  for (const Case &c : cases) {
    // The count lives in the device, which serves all the cases, so each string must start from
    // zero and not from where the last one stopped.
    unmapped.s.shutdown_state = 0;
    testing::internal::CaptureStderr();
    int code = write_all(0x8900, c.bytes);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.ends ? 1 : -1) << c.bytes;
  }
  EXPECT_TRUE(capture.contains(">>PANIC<< Shutdown port: shutdown requested"));
  EXPECT_EQ(zv_user_quit, 1);
}

TEST_F(DiagPortsTest, ShutdownComparesTheWholeValue) {
  unmapped.s.shutdown_state = 0;
  zv_devices.outp(0x8900, 0x0053, 2);
  EXPECT_EQ(unmapped.s.shutdown_state, 1);
  // The low byte 0x68 is 'h', the letter expected after 'S', but the upper byte makes the value
  // differ, so the count falls back to 0.
  zv_devices.outp(0x8900, 0x0168, 2);
  EXPECT_EQ(unmapped.s.shutdown_state, 0);
}

TEST_F(DiagPortsTest, DebuggerFlagPort) {
  // A nonzero value is stored as 1, not as the 5 written.
  zv_devices.outp(0xFEDC, 5, 1);
  EXPECT_EQ(zv_dbg.debugger_port_flag, 1);
  EXPECT_TRUE(capture.contains("DEBUGGER = 1"));
  zv_devices.outp(0xFEDC, 0, 1);
  EXPECT_EQ(zv_dbg.debugger_port_flag, 0);
}

TEST_F(DiagPortsTest, BiosMessageLinesTakeTheLevelOfTheirLastPort) {
  write_all(0x402, "Hello\n");
  EXPECT_TRUE(capture.contains("i[BIOS ] Hello\n"));
  write_all(0x402, "ab");
  // The newline sends the line out, and its port picks the level: "ab" came through 0x402 but is
  // logged as debug.
  write_all(0x403, "\n");
  EXPECT_TRUE(capture.contains("d[BIOS ] ab\n"));
  write_all(0x500, "vga ok\n");
  EXPECT_TRUE(capture.contains("i[VBIOS] vga ok\n"));
}

TEST_F(DiagPortsTest, LongBiosLineIsCutAt79Characters) {
  std::string hundred;
  for (int i = 0; i < 100; i++) hundred += char('A' + i % 26);
  write_all(0x403, hundred);
  // The 80th character forces the line out but is not shown in it, which leaves 100 - 80 = 20 in
  // the buffer.
  EXPECT_TRUE(capture.contains("d[BIOS ] " + hundred.substr(0, 79) + "\n"));
  EXPECT_EQ(bios.s.sysbios.length, 20u);  // the 81st character starts the next line
}

TEST_F(DiagPortsTest, PanicPorts) {
  zv_devices.outp(0x400, 1234, 2);
  EXPECT_TRUE(capture.contains("p[BIOS ] >>PANIC<< BIOS panic at system ROM, line 1234\n"));
  zv_devices.outp(0x501, 55, 1);
  EXPECT_TRUE(capture.contains("p[VBIOS] >>PANIC<< BIOS panic at system ROM, line 55\n"));
  write_all(0x500, "disk");
  zv_devices.outp(0x502, 7, 1);
  EXPECT_TRUE(capture.contains("p[VBIOS] >>PANIC<< disk\n"));
  // The first write to 0x502 used up the buffered "disk", so this one finds an empty line and
  // reports its value as a line number.
  zv_devices.outp(0x502, 7, 1);
  EXPECT_TRUE(capture.contains("p[VBIOS] >>PANIC<< BIOS panic at system ROM, line 7\n"));
}

TEST_F(DiagPortsTest, WordWriteToACharacterPortIsRefused) {
  zv_devices.outp(0x402, 0x4141, 2);
  EXPECT_TRUE(capture.contains("write to port 0x0402 with len 2 ignored"));
  EXPECT_EQ(bios.s.sysbios.length, 0u);
}

}  // namespace
