// Device hub: port dispatch by width mask, slot sharing, conflicts, IRQ ownership, port 0x92, the
// CMOS memory-size bytes, the hub timer and the stub messages.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"
#include "gui/gui.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

// The two readers differ in their base value and add the port, so a result shows both which
// handler ran and which port it was given: read_a on 0x3F9 yields 0xA3F9, read_b on 0x4321 yields
// 0xF321.
Bit32u read_a(void *, Bit32u port, unsigned) { return 0xA000 + port; }
Bit32u read_b(void *, Bit32u port, unsigned) { return 0xB000 + port; }
// Nothing resets this between tests, so a test that expects a write to be dropped must clear it
// first.
Bit32u last_write = 0;
void write_a(void *, Bit32u, Bit32u value, unsigned) { last_write = value; }

class HubTest : public testing::Test {
 protected:
  // The hub is a global that outlives each test, so handlers left by one test would conflict with
  // the next unless the tables are emptied here.
  void SetUp() override { zv_devices_test_access::clear_tables(zv_devices); }
  // Panics are only reported, so a test can go on past a refused call and check the captured text.
  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;
};

TEST_F(HubTest, UnclaimedPortReachesTheHubDefaultHandler) {
  EXPECT_EQ(zv_devices.inp(0x1234, 1), 0xFFFFFFFFu);
  EXPECT_TRUE(capture.contains("No default io-read handler found for 0x1234/1. Unmapped io-device not loaded ?"));
  zv_devices.outp(0x1234, 5, 2);
  EXPECT_TRUE(capture.contains("No default io-write handler found for 0x1234/2."));
}

TEST_F(HubTest, HandlersShareASlotPerFunctionAndMask) {
  // Eight ports with the same function and mask take one slot between them.
  for (unsigned port = 0x3F8; port <= 0x3FF; port++)
    EXPECT_TRUE(zv_devices.register_io_read_handler(nullptr, read_a, port, "A", 1));
  EXPECT_EQ(zv_devices.get_read_slot_count(), 1u);
  // The mask is part of a slot's identity, so the same function with another mask opens a second
  // slot. Mask 3 combines widths 1 and 2, which lets the two-byte read of 0x300 below succeed.
  EXPECT_TRUE(zv_devices.register_io_read_handler(nullptr, read_a, 0x300, "A wide", 3));
  EXPECT_EQ(zv_devices.get_read_slot_count(), 2u);
  EXPECT_EQ(zv_devices.inp(0x3F9, 1), 0xA3F9u);
  EXPECT_EQ(zv_devices.inp(0x300, 2), 0xA300u);
}

TEST_F(HubTest, ConflictingRegistrationKeepsTheFirstOwner) {
  EXPECT_TRUE(zv_devices.register_io_read_handler(nullptr, read_a, 0x60, "first", 1));
  EXPECT_FALSE(zv_devices.register_io_read_handler(nullptr, read_b, 0x60, "second", 1));
  EXPECT_TRUE(capture.contains("IO device address conflict(read) at IO address 60h"));
  EXPECT_TRUE(capture.contains("  conflicting devices: second & first"));
  EXPECT_EQ(zv_devices.inp(0x60, 1), 0xA060u);
  EXPECT_TRUE(zv_devices.register_io_write_handler(nullptr, write_a, 0x60, "first", 1));
  // Registering the same function under the same name again is still a conflict: a claimed port is
  // refused whoever asks.
  EXPECT_FALSE(zv_devices.register_io_write_handler(nullptr, write_a, 0x60, "first", 1));
  EXPECT_TRUE(capture.contains("IO device address conflict(write) at IO address 60h"));
}

TEST_F(HubTest, DefaultHandlerCanBeInstalledOnce) {
  // Mask 7 is 1 + 2 + 4, so the four-byte read below is within the handler's widths.
  EXPECT_TRUE(zv_devices.register_default_io_read_handler(nullptr, read_b, "Mine", 7));
  EXPECT_FALSE(zv_devices.register_default_io_read_handler(nullptr, read_a, "Other", 7));
  EXPECT_TRUE(capture.contains("Default io read handler already registered 'Mine'"));
  EXPECT_EQ(zv_devices.inp(0x4321, 4), 0xB000u + 0x4321u);
}

TEST_F(HubTest, AccessOfAWidthTheMaskExcludesIsRefused) {
  zv_devices.register_io_read_handler(nullptr, read_a, 0x70, "byte only", 1);
  zv_devices.register_io_write_handler(nullptr, write_a, 0x70, "byte only", 1);
  // A refused read returns all ones in the width asked for: 0xFFFF for two bytes, 0xFFFFFFFF for
  // four.
  EXPECT_EQ(zv_devices.inp(0x70, 2), 0xFFFFu);
  EXPECT_TRUE(capture.contains("read from port 0x0070 with len 2 returns 0xffff"));
  EXPECT_EQ(zv_devices.inp(0x70, 4), 0xFFFFFFFFu);
  last_write = 0;
  zv_devices.outp(0x70, 0x1234, 2);
  EXPECT_EQ(last_write, 0u);
  EXPECT_TRUE(capture.contains("write to port 0x0070 with len 2 ignored"));
}

// Each N gives a distinct function. A single shared reader would fold into one slot and never fill
// the table.
template <int N>
Bit32u numbered_reader(void *, Bit32u, unsigned) {
  return N;
}

// Expands the sequence 0 to 34 into an array whose element i is numbered_reader<i>.
template <int... N>
constexpr std::array<zv_read_handler_t, sizeof...(N)> make_readers(std::integer_sequence<int, N...>) {
  return {numbered_reader<N>...};
}

TEST_F(HubTest, TooManyHandlersNeverOverrunTheSlots) {
  constexpr auto readers = make_readers(std::make_integer_sequence<int, 35>());
  int accepted = 0;
  for (int i = 0; i < 35; i++) {
    if (zv_devices.register_io_read_handler(nullptr, readers[i], 0x1000 + i, "many", 1)) accepted++;
  }
  EXPECT_EQ(accepted, ZV_MAX_IO_DEVICES - 1);
  EXPECT_EQ(zv_devices.get_read_slot_count(), unsigned(ZV_MAX_IO_DEVICES - 1));
  EXPECT_TRUE(capture.contains("too many IO devices installed."));
  EXPECT_TRUE(capture.contains("  try increasing ZV_MAX_IO_DEVICES"));
  // Reader i sits on port 0x1000 + i, so an accepted port answers with its own index, while a port
  // past the limit keeps the default handler.
  EXPECT_EQ(zv_devices.inp(0x1000 + 28, 1), 28u);
  EXPECT_STREQ(zv_devices.read_handler_name(0x1000 + 30), "Default");
}

TEST_F(HubTest, InterruptLinesHaveOneOwner) {
  EXPECT_FALSE(zv_devices.register_irq(16, "too high"));
  EXPECT_TRUE(capture.contains("IO device too high registered with IRQ=16 above 15"));
  EXPECT_TRUE(zv_devices.register_irq(3, "first"));
  EXPECT_FALSE(zv_devices.register_irq(3, "second"));
  EXPECT_TRUE(capture.contains("IRQ 3 conflict, first with second"));
  EXPECT_STREQ(zv_devices.irq_owner_of(3), "first");
  // Only the name that holds the line can release it. The failed attempt leaves the owner in
  // place, so the next call succeeds.
  EXPECT_FALSE(zv_devices.unregister_irq(3, "second"));
  EXPECT_TRUE(zv_devices.unregister_irq(3, "first"));
  EXPECT_EQ(zv_devices.irq_owner_of(3), nullptr);
}

// A CMOS that records what the hub writes.
class RecordingCmos : public zv_cmos_stub_c {
 public:
  void set_reg(unsigned reg, Bit32u value) override { regs[reg] = value & 0xFF; }
  // Reading a register that was never written creates it with value 0.
  Bit32u get_reg(unsigned reg) override { return regs[reg]; }
  // Joins two neighbouring registers, low byte first.
  unsigned word(unsigned low) { return regs[low] | (regs[low + 1] << 8); }
  std::map<unsigned, Bit32u> regs;
};

TEST_F(HubTest, MemorySizeBytesInTheCmos) {
  // The extended size is the kilobytes above 1024, capped at 0xFFFF: 65536 - 1024 = 0xFC00, while
  // 66560 - 1024 = 0x10000 is capped. The other word counts 64 KB blocks above 16 MB: (66560 -
  // 16384) / 64 = 784 = 0x0310, and 0 at 16 MB or less.
  struct Case {
    Bit32u kilobytes;
    unsigned extended, above16m;
  } cases[] = {{65536, 0xFC00, 0x0300}, {66560, 0xFFFF, 0x0310}, {1024, 0, 0}, {16384, 0x3C00, 0}, {32768, 0x7C00, 0x0100}};
  RecordingCmos cmos;
  zv_cmos_stub_c *saved = zv_devices.cmos;
  zv_devices.cmos = &cmos;
  for (const Case &c : cases) {
    zv_devices_test_access::write_memory_size(zv_devices, c.kilobytes);
    // Together the two bytes make 0x0280, or 640 KB of base memory, whatever the total.
    EXPECT_EQ(cmos.regs[0x15], 0x80u);
    EXPECT_EQ(cmos.regs[0x16], 0x02u);
    EXPECT_EQ(cmos.word(0x17), c.extended) << c.kilobytes;
    EXPECT_EQ(cmos.word(0x30), c.extended) << c.kilobytes;
    EXPECT_EQ(cmos.word(0x34), c.above16m) << c.kilobytes;
  }
  // The recorder lives on this test's stack, so the hub must stop pointing at it before the test
  // returns.
  zv_devices.cmos = saved;
}

TEST_F(HubTest, Port92ControlsTheA20Gate) {
  zv_pc_system.init_ips(1000000);
  zv_devices_test_access::install_port92(zv_devices);
  // Bit 1 reads back the state of the A20 gate.
  EXPECT_EQ(zv_devices.inp(0x92, 1), 0x02u);
  zv_devices.outp(0x92, 0x00, 1);
  EXPECT_FALSE(zv_pc_system.get_enable_a20());
  EXPECT_EQ(zv_devices.inp(0x92, 1), 0x00u);
  zv_devices.outp(0x92, 0x02, 1);
  EXPECT_TRUE(zv_pc_system.get_enable_a20());
  // Bit 0 requests a reset. Bit 1 is clear in the same value, so the gate closes too.
  zv_devices.outp(0x92, 0x01, 1);
  EXPECT_FALSE(zv_pc_system.get_enable_a20());
  EXPECT_TRUE(capture.contains("PORT 92h write: CPU reset requested!"));
  // The gate belongs to the global PC system, so it is opened again for later tests.
  zv_pc_system.set_enable_a20(1);
}

class CountingSim : public zv_simulator_interface_c {
 public:
  int periodic() override {
    calls++;
    return 0;
  }
  int calls = 0;
};

class CountingGui : public zv_gui_c {
 public:
  void handle_events(void) override { events++; }
  void exit(void) override {}
  int events = 0;
};

TEST_F(HubTest, HubTimerCallsPeriodicAndTheEventPumpEveryFiring) {
  CountingSim sim;
  CountingGui gui;
  zv_simulator_interface_c *saved_sim = SIM;
  zv_gui_c *saved_gui = zv_gui;
  SIM = &sim;
  zv_gui = &gui;
  // Fires the hub's timer directly, with no emulated time having to pass.
  zv_devices_test_access::fire_timer(zv_devices);
  EXPECT_EQ(sim.calls, 1);
  EXPECT_EQ(gui.events, 1);
  // A run that is stopping still gets its periodic call, but the window's events wait.
  zv_cpu.stop_request = 1;
  zv_devices_test_access::fire_timer(zv_devices);
  // The request flag is global and would otherwise carry over into later tests.
  zv_cpu.stop_request = 0;
  EXPECT_EQ(sim.calls, 2);
  EXPECT_EQ(gui.events, 1);
  SIM = saved_sim;
  zv_gui = saved_gui;
}

TEST_F(HubTest, StubsReportTheMissingDevice) {
  EXPECT_FALSE(zv_devices.keyboard_present());
  zv_devices.fallback_keyboard.gen_scancode(1);
  EXPECT_TRUE(capture.contains("gen_scancode called in keyboard stub. you must not have loaded the keyboard plugin"));
  zv_devices.fallback_cmos.checksum_cmos();
  EXPECT_TRUE(capture.contains("checksum called in cmos stub. you must not have loaded the cmos plugin"));
  // Emptying the log first lets the check below prove that get_timeval, unlike the other stub
  // calls here, returns 0 without a message.
  capture.clear();
  EXPECT_EQ(zv_devices.fallback_cmos.get_timeval(), 0);
  EXPECT_EQ(capture.text(), "");
  zv_devices.fallback_hard_drive.init();
  zv_devices.fallback_hard_drive.reset(ZV_RESET_HARD);
  EXPECT_TRUE(capture.contains("init called in HD stub. you must not have loaded the HD plugin"));
  EXPECT_TRUE(capture.contains("reset called in HD stub. you must not have loaded the HD plugin"));
}

}  // namespace
