// The 8042 controller: set-up, status and command byte, controller commands, the output port and the
// A20 gate, the system reset, the controller queue and the service tick's timing.
#include <cstring>

#include "cpu/cpu.h"
#include "tests/devices/keyboard_fixture.h"

namespace {

TEST_F(KeyboardTest, InitClaimsPortsIrqsTimerAndTheCmosKeyboardBit) {
  EXPECT_STREQ(zv_devices.irq_owner_of(1), "8042 Keyboard controller");
  EXPECT_STREQ(zv_devices.irq_owner_of(12), "8042 Keyboard controller (PS/2 mouse)");
  EXPECT_STREQ(zv_devices.read_handler_name(0x60), "8042 Keyboard controller");
  EXPECT_STREQ(zv_devices.write_handler_name(0x64), "8042 Keyboard controller");
  const zv_timer_slot_t &timer = zv_pc_system.slot(kbd->timer_handle);
  EXPECT_STREQ(timer.name, "8042 Keyboard controller");
  EXPECT_EQ(timer.period, 20000u);
  EXPECT_TRUE(timer.continuous);
  EXPECT_TRUE(timer.active);
  EXPECT_EQ(cmos.regs[0x14], 0x25u);
  // Keyswitch and command/data set, nothing waiting.
  EXPECT_EQ(in64(), 0x18);
  EXPECT_TRUE(log.contains("will paste characters every 1000 keyboard ticks"));
  // Only byte accesses reach the controller.
  EXPECT_EQ(zv_devices.inp(0x64, 2), 0xFFFFu);
}

TEST_F(KeyboardTest, SerialDelayOptionSetsTheTimerPeriod) {
  sim.set(ZV_OPT_KEYBOARD_SERIAL_DELAY, 500);
  sim.set(ZV_OPT_KEYBOARD_PASTE_DELAY, 1000);
  zv_devices_test_access::clear_tables(zv_devices);
  zv_keyb_c other;
  other.init();
  EXPECT_EQ(zv_pc_system.slot(other.timer_handle).period, 500u);
  EXPECT_EQ(other.paste_delay_ticks, 10u);
}

TEST_F(KeyboardTest, CommandByteReadAndWrite) {
  out64(0x20);
  EXPECT_EQ(drain(), Bytes{0x63});  // translate, mouse interface off, both IRQs allowed

  // Bits 3 and 7 read as 0; bits 4 and 5 come back from the interface enables the write switched off.
  command(0x60, 0xFF);
  EXPECT_EQ(in64() & 0x08, 0);  // the data byte went to port 0x60
  out64(0x20);
  EXPECT_EQ(drain(), Bytes{0x77});
  EXPECT_EQ(in64() & 0x04, 0x04);  // system flag

  command(0x60, 0x01);
  EXPECT_TRUE(log.contains("keyboard: (mch) scan convert turned off"));
  EXPECT_FALSE(kbd->s.scancode_translate);
  EXPECT_TRUE(kbd->s.kbd_clock_enabled);
  EXPECT_TRUE(kbd->s.aux_clock_enabled);
  out64(0x20);
  EXPECT_EQ(drain(), Bytes{0x01});
}

TEST_F(KeyboardTest, CommandByteReadWhileAByteWaitsOnlyLogs) {
  command(0xD2, 0x99);
  out64(0x20);
  EXPECT_TRUE(log.contains("kbd: OUTB set and command 0x20 encountered"));
  EXPECT_EQ(drain(), Bytes{0x99});
  out64(0x20);
  EXPECT_EQ(drain(), Bytes{0x63});
}

TEST_F(KeyboardTest, SelfTestAndInterfaceTests) {
  // The first self test empties what was waiting.
  command(0xD2, 0x11);
  command(0xD2, 0x22);
  out64(0xAA);
  EXPECT_EQ(drain(), Bytes{0x55});
  EXPECT_EQ(in64() & 0x04, 0x04);
  // Later ones do not.
  command(0xD2, 0x33);
  out64(0xAA);
  EXPECT_TRUE(log.contains("kbd: OUTB set and command 0xaa encountered"));
  EXPECT_EQ(drain(), Bytes{0x33});

  for (Bit8u cmd : {0xA9, 0xAB, 0xC0}) {
    out64(cmd);
    EXPECT_EQ(drain(), Bytes{0x00}) << int(cmd);
  }
  // With a byte still waiting, every command that answers is dropped with a trace, as the command
  // byte read above is: no panic or error ends the run (drivers meet this in a normal start).
  for (Bit8u cmd : {0xA9, 0xAB, 0xC0, 0xD0}) {
    SCOPED_TRACE(int(cmd));
    log.clear();
    command(0xD2, 0x44);
    out64(cmd);
    char message[64];
    snprintf(message, sizeof message, "i[KBD  ] kbd: OUTB set and command 0x%02x encountered", cmd);
    EXPECT_TRUE(log.contains(message)) << log.text();
    EXPECT_EQ(drain(), Bytes{0x44});
  }
  EXPECT_FALSE(log.contains(">>PANIC<<"));
}

TEST_F(KeyboardTest, OutputPortCarriesTheA20Gate) {
  out64(0xD0);
  EXPECT_EQ(drain(), Bytes{0x03});
  command(0xD1, 0x01);
  EXPECT_FALSE(zv_pc_system.get_enable_a20());
  EXPECT_EQ(zv_pc_system.a20_addr_mask, 0xFFEFFFFFu);
  out64(0xD0);
  EXPECT_EQ(drain(), Bytes{0x01});
  out64(0xDF);
  EXPECT_TRUE(zv_pc_system.get_enable_a20());
  out64(0xDD);
  EXPECT_FALSE(zv_pc_system.get_enable_a20());
  command(0xD1, 0x03);
  EXPECT_TRUE(zv_pc_system.get_enable_a20());
  EXPECT_EQ(zv_pc_system.a20_addr_mask, 0xFFFFFFFFu);

  // The reset line of the output port only logs.
  command(0xD1, 0x02);
  EXPECT_TRUE(log.contains(">>PANIC<< IO write: processor reset requested!"));
  EXPECT_FALSE(log.contains("system reset"));
  EXPECT_TRUE(pic.resets.empty());
}

TEST_F(KeyboardTest, CommandFEResetsTheMachine) {
  zv_cpu.eip = 0x1234;
  out64(0xFE);
  EXPECT_TRUE(log.contains("system reset"));
  EXPECT_TRUE(log.contains("# zv_pc_system_c::ResetSignal() called"));
  EXPECT_EQ(pic.resets, std::vector<unsigned>{ZV_RESET_SOFT});
  EXPECT_EQ(zv_cpu.eip, 0xFFF0u);
}

TEST_F(KeyboardTest, UnsupportedAndUselessCommands) {
  struct Case {
    Bit8u cmd;
    const char *message;
  } cases[] = {{0xA0, nullptr}, {0xF0, nullptr}, {0xFF, nullptr},
               {0xC1, ">>PANIC<< io write 0x64: command = c1h"},
               {0xE0, ">>PANIC<< io write 0x64: command = e0h"},
               {0x12, ">>PANIC<< unsupported io write to keyboard port 64, value = 12"}};
  for (const Case &c : cases) {
    log.clear();
    out64(c.cmd);
    if (c.message) EXPECT_TRUE(log.contains(c.message)) << int(c.cmd);
    else EXPECT_FALSE(log.contains("PANIC")) << int(c.cmd);
    EXPECT_EQ(drain(20), Bytes{}) << int(c.cmd);
  }
  // A data byte after a command that takes none goes to the keyboard.
  out64(0xA0);
  out60(0xEE);
  EXPECT_EQ(drain(), Bytes{0xEE});
}

TEST_F(KeyboardTest, ControllerQueueDeliversAsMouseDataAndDropsWhenFull) {
  for (Bit8u b = 1; b <= 7; b++) command(0xD2, b);
  EXPECT_EQ(kbd->s.controller_Qsize, 5u);
  EXPECT_TRUE(log.contains(">>PANIC<< controller_enq(): controller_Q full!"));
  // The first byte is keyboard data; the five queued ones arrive as mouse data, one per read.
  EXPECT_EQ(in64() & 0x21, 0x01);
  EXPECT_EQ(in60(), 1);
  for (Bit8u b = 2; b <= 6; b++) {
    EXPECT_EQ(in64() & 0x21, 0x21);
    EXPECT_EQ(in60(), b);
  }
  EXPECT_EQ(in64() & 0x01, 0);
  EXPECT_EQ(drain(), Bytes{});
  // Nothing was written past the queue.
  EXPECT_EQ(kbd->s.controller_Qsource, 0u);
}

TEST_F(KeyboardTest, ReadWithNothingWaitingRepeatsTheLastByte) {
  ScopedLogAction debug(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  command(0xD2, 0x5A);
  EXPECT_EQ(in60(), 0x5A);
  EXPECT_EQ(in60(), 0x5A);
  EXPECT_TRUE(log.contains("read from port 60h with outb empty"));
}

TEST_F(KeyboardTest, QueuedBytesArriveWithIrq1OneTickLate) {
  kbd->gen_scancode(ZV_KEY_CTRL_R);  // E0 1D
  EXPECT_EQ(kbd->s.kbd_buffer.num_elements, 2);
  tick();  // loads E0
  EXPECT_EQ(in64() & 1, 1);
  EXPECT_EQ(pic.raised[1], 0);
  tick();  // raises IRQ 1
  EXPECT_EQ(pic.raised[1], 1);
  tick();  // nothing more while the byte waits
  EXPECT_EQ(pic.raised[1], 1);
  EXPECT_EQ(in60(), 0xE0);
  EXPECT_EQ(pic.lowered[1], 1);
  EXPECT_FALSE(pic.level[1]);
  tick();  // loads 1D
  EXPECT_EQ(pic.raised[1], 1);
  tick();
  EXPECT_EQ(pic.raised[1], 2);
  EXPECT_EQ(in60(), 0x1D);
  tick();
  tick();
  EXPECT_EQ(pic.raised[1], 2);
  EXPECT_EQ(in64() & 1, 0);
}

TEST_F(KeyboardTest, ControllerReplyRaisesItsIrqAtTheNextTick) {
  out64(0x20);
  EXPECT_EQ(pic.raised[1], 0);
  tick();
  EXPECT_EQ(pic.raised[1], 1);
  in60();
  // With IRQ 1 masked in the command byte the reply comes without an interrupt.
  command(0x60, 0x60);
  out64(0x20);
  tick();
  tick();
  EXPECT_EQ(pic.raised[1], 1);
  EXPECT_EQ(in60(), 0x60);
}

TEST_F(KeyboardTest, KeyboardInterfaceDisableHoldsAndDropsKeys) {
  kbd->gen_scancode(ZV_KEY_A);
  out64(0xAD);
  EXPECT_EQ(drain(), Bytes{});  // the queued byte waits
  kbd->gen_scancode(ZV_KEY_B);  // lost while disabled
  out64(0xAE);
  EXPECT_EQ(drain(), Bytes{0x1E});

  // A full keyboard queue drops what does not fit.
  for (int i = 0; i < 20; i++) kbd->gen_scancode(ZV_KEY_C);
  EXPECT_EQ(kbd->s.kbd_buffer.num_elements, 16);
  EXPECT_TRUE(log.contains("internal keyboard buffer full, ignoring scancode.(2e)"));
  EXPECT_EQ(drain(400).size(), 16u);
}

// The front end hands over a key only while the keyboard is ready for it: while the interface is
// enabled and half the queue (room for the longest key) is free.
TEST_F(KeyboardTest, ReadyForAKeyWhileEnabledWithHalfTheQueueFree) {
  EXPECT_TRUE(kbd->ready_for_key());
  for (int i = 0; i < 4; i++) kbd->gen_scancode(ZV_KEY_PAUSE);  // six bytes each, as far as they fit
  EXPECT_FALSE(kbd->ready_for_key());
  for (int i = 0; i < 16 && !kbd->ready_for_key(); i++) {
    if (in64() & 1) in60();
    tick();
  }
  EXPECT_TRUE(kbd->ready_for_key());
  EXPECT_EQ(kbd->s.kbd_buffer.num_elements, 8);
  out64(0xAD);
  EXPECT_FALSE(kbd->ready_for_key());
  out64(0xAE);
  EXPECT_TRUE(kbd->ready_for_key());
}

TEST_F(KeyboardTest, KeyboardCommandsAndTheirReplies) {
  struct Case {
    Bytes sent;
    Bytes replies;
  } cases[] = {
      {{0xFF}, {0xFA, 0xAA}},
      {{0xED, 0x07}, {0xFA, 0xFA}},
      {{0xF0, 0x00}, {0xFA, 0x02}},
      {{0xF0, 0x03}, {0xFA, 0xFA}},
      {{0xF0, 0x00}, {0xFA, 0x03}},
      {{0xF0, 0x04}, {0xFA, 0xFF}},
      {{0xF5}, {0xFA}},
      {{0xF4}, {0xFA}},
      {{0xF6}, {0xFA}},
      {{0xEE}, {0xEE}},
      {{0x00}, {0xFA}},
      {{0xD3}, {0xFA}},
      {{0xF2}, {0xFA, 0xAB, 0x41}},
      {{0x05}, {0xFE}},
      {{0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD}, {}},
      {{0xFE}, {}},
      {{0x42}, {0xFA}},
      {{0xF3, 0x7F}, {0xFA, 0xFA}},
  };
  for (const Case &c : cases) {
    for (Bit8u b : c.sent) out60(b);
    EXPECT_EQ(drain(), c.replies) << "first byte " << int(c.sent[0]);
  }
  EXPECT_EQ(kbd->s.kbd_buffer.led_status, 0x07);
  EXPECT_EQ(kbd->s.kbd_buffer.typematic_delay, 3);
  EXPECT_EQ(kbd->s.kbd_buffer.typematic_rate, 0x1F);
  EXPECT_TRUE(log.contains("setting delay to 1000 mS (unused)"));
  EXPECT_TRUE(log.contains("setting repeat rate to 2.0 cps (unused)"));
  EXPECT_TRUE(log.contains("Switched to scancode set 3"));
  EXPECT_TRUE(log.contains("Received scancodes set out of range: 4"));
  EXPECT_TRUE(log.contains("reset-disable command received"));
  EXPECT_TRUE(log.contains(">>PANIC<< got 0xFE (resend)"));
  EXPECT_TRUE(log.contains("kbd_ctrl_to_kbd(): got value of 42"));
  EXPECT_EQ(in64() & 0x04, 0x04);  // command 0x05 set the system flag
}

TEST_F(KeyboardTest, ScanningDisableAndResetsRestoreSet2WithTranslation) {
  out60(0xF0);
  out60(0x01);
  out60(0xF5);  // reset and disable scanning
  drain();
  EXPECT_EQ(kbd->s.scancode_set, 1);
  kbd->gen_scancode(ZV_KEY_A);
  EXPECT_EQ(drain(), Bytes{});
  out60(0xF4);
  drain();
  kbd->gen_scancode(ZV_KEY_A);
  EXPECT_EQ(drain(), Bytes{0x1E});
}

TEST_F(KeyboardTest, IdentifyFollowsTheKeyboardType) {
  struct Case {
    Bit64s type;
    bool translate;
    Bytes replies;
  } cases[] = {{0, true, {}}, {1, true, {0xFA}}, {2, true, {0xFA, 0xAB, 0x41}}, {2, false, {0xFA, 0xAB, 0x83}}};
  for (const Case &c : cases) {
    sim.set(ZV_OPT_KEYBOARD_TYPE, c.type);
    command(0x60, c.translate ? 0x41 : 0x01);
    out60(0xF2);
    EXPECT_EQ(drain(), c.replies) << c.type;
  }
}

TEST_F(KeyboardTest, DeviceResetLeavesTheControllerAlone) {
  command(0x60, 0x30);
  out60(0xED);
  out60(0x02);
  kbd->reset(ZV_RESET_HARD);
  kbd->reset(ZV_RESET_SOFT);
  EXPECT_EQ(kbd->command_byte(), 0x30);
  EXPECT_EQ(kbd->s.kbd_buffer.led_status, 0x02);
}

}  // namespace
