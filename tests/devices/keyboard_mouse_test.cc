// The PS/2 mouse: its commands and replies, the modes, and host motion turned into packets with the
// clamping and accumulation rules.
#include "tests/devices/keyboard_fixture.h"

namespace {

class MouseTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    sim.set(ZV_OPT_MOUSE_ENABLED, 1);
    out64(0xA8);  // mouse interface on
  }
  // Sends one byte to the mouse and returns every reply.
  Bytes mouse(Bit8u value) {
    command(0xD4, value);
    return drain();
  }
  Bytes packets() { return drain(); }
};

TEST_F(MouseTest, ResetAnswersAndRepliesComeAsMouseDataOnIrq12) {
  command(0xD4, 0xFF);
  for (Bit8u expected : {0xFA, 0xAA, 0x00}) {
    int raised = pic.raised[12];
    tick();
    EXPECT_EQ(pic.raised[12], raised + 1);
    EXPECT_EQ(in64() & 0x21, 0x21);
    EXPECT_EQ(in60(), expected);
    EXPECT_FALSE(pic.level[12]);
  }
  tick();
  EXPECT_EQ(in64() & 0x01, 0);
  EXPECT_EQ(pic.raised[12], 3);
  EXPECT_EQ(pic.raised[1], 0);
  EXPECT_EQ(kbd->s.mode, MOUSE_MODE_RESET);
  EXPECT_FALSE(kbd->s.enable);
}

TEST_F(MouseTest, MotionIsIgnoredUntilReportingIsEnabled) {
  kbd->mouse_motion(10, 10, 0);
  EXPECT_EQ(packets(), Bytes{});
  EXPECT_EQ(mouse(0xF4), Bytes{0xFA});
  kbd->mouse_motion(10, -10, 0);
  EXPECT_EQ(packets(), (Bytes{0x28, 5, 0xFB}));

  // Nor does anything arrive with the option off, or in remote mode.
  sim.set(ZV_OPT_MOUSE_ENABLED, 0);
  kbd->mouse_motion(10, 10, 1);
  EXPECT_EQ(packets(), Bytes{});
  sim.set(ZV_OPT_MOUSE_ENABLED, 1);
  EXPECT_EQ(mouse(0xF0), Bytes{0xFA});
  kbd->mouse_motion(10, 10, 1);
  EXPECT_EQ(packets(), Bytes{});
  EXPECT_EQ(mouse(0xEA), Bytes{0xFA});
  kbd->mouse_motion(10, 10, 1);
  EXPECT_EQ(packets(), (Bytes{0x09, 5, 5}));
}

TEST_F(MouseTest, StatusRequestAndSettings) {
  EXPECT_EQ(mouse(0xF4), Bytes{0xFA});
  EXPECT_EQ(mouse(0xE7), Bytes{0xFA});
  kbd->mouse_motion(0, 0, 1);  // left button, no motion: a packet all the same
  EXPECT_EQ(packets(), (Bytes{0x09, 0, 0}));
  EXPECT_EQ(mouse(0xEA), Bytes{0xFA});
  EXPECT_EQ(mouse(0xE9), (Bytes{0xFA, 0x34, 0x02, 0x64}));

  EXPECT_EQ(mouse(0xF3), Bytes{0xFA});
  EXPECT_EQ(mouse(40), Bytes{0xFA});
  EXPECT_EQ(mouse(0xE8), Bytes{0xFA});
  EXPECT_EQ(mouse(0x03), Bytes{0xFA});
  EXPECT_EQ(mouse(0xE6), Bytes{0xFA});
  EXPECT_EQ(mouse(0xF0), Bytes{0xFA});
  kbd->mouse_motion(0, 0, 2);  // ignored in remote mode
  EXPECT_EQ(mouse(0xE9), (Bytes{0xFA, 0x64, 0x03, 40}));

  // An unknown resolution keeps the old one but is acknowledged; the guest's bad byte is an error,
  // not a panic that would end the run.
  EXPECT_EQ(mouse(0xE8), Bytes{0xFA});
  EXPECT_EQ(mouse(0x07), Bytes{0xFA});
  EXPECT_TRUE(log.contains("[mouse] Unknown resolution 7"));
  EXPECT_EQ(kbd->s.resolution_cpmm, 8);

  EXPECT_EQ(mouse(0xF2), (Bytes{0xFA, 0x00}));
  EXPECT_EQ(mouse(0xF6), Bytes{0xFA});
  EXPECT_EQ(mouse(0xE9), (Bytes{0xFA, 0x04, 0x02, 100}));  // the left button is still held
  EXPECT_EQ(kbd->s.mode, MOUSE_MODE_STREAM);

  // Commands a plain mouse does not know, as drivers send them when they look for extended devices
  // (E1h: a pointing stick's ID), are answered with resend, and the mouse goes on as before.
  for (Bit8u unknown : {Bit8u(0xE1), Bit8u(0xE2), Bit8u(0x42), Bit8u(0xF8), Bit8u(0xED)}) {
    SCOPED_TRACE(int(unknown));
    EXPECT_EQ(mouse(unknown), Bytes{0xFE});
  }
  EXPECT_FALSE(log.contains(">>PANIC<<"));
  EXPECT_EQ(mouse(0xF5), Bytes{0xFA});
  EXPECT_FALSE(kbd->s.enable);
}

TEST_F(MouseTest, WrapModeEchoes) {
  EXPECT_EQ(mouse(0xEC), Bytes{});  // not in wrap mode: no reply
  EXPECT_EQ(mouse(0xEA), Bytes{0xFA});
  EXPECT_EQ(mouse(0xEE), Bytes{0xFA});
  EXPECT_EQ(mouse(0xE9), Bytes{0xE9});
  EXPECT_EQ(mouse(0x42), Bytes{0x42});
  EXPECT_EQ(mouse(0xEC), Bytes{0xFA});
  EXPECT_EQ(kbd->s.mode, MOUSE_MODE_STREAM);
  EXPECT_EQ(mouse(0xEE), Bytes{0xFA});
  EXPECT_EQ(mouse(0xFF), (Bytes{0xFA, 0xAA, 0x00}));
  EXPECT_EQ(kbd->s.mode, MOUSE_MODE_RESET);
}

TEST_F(MouseTest, PacketsClampAndAccumulate) {
  mouse(0xF4);
  struct Case {
    int dx, dy;
    unsigned buttons;
    Bytes bytes;
  } cases[] = {
      {600, 0, 0, {0x08, 254, 0, 0x08, 1, 0}},      // 300, clamped to 255: 254 now, 1 at a later tick
      {-3, 0, 0, {0x18, 0xFF, 0}},                  // halved towards zero, X sign bit
      {1, -1, 0, {0x28, 1, 0xFF}},                  // +-1 pass unchanged
      {-600, -600, 3, {0x3B, 2, 2, 0x3B, 0xFE, 0xFE}},  // -256 each, buttons cut to two bits
  };
  for (const Case &c : cases) {
    kbd->mouse_motion(c.dx, c.dy, c.buttons | 0x04);
    EXPECT_EQ(packets(), c.bytes) << c.dx << "," << c.dy;
    kbd->mouse_motion(0, 0, 0);
    packets();
  }
}

TEST_F(MouseTest, NegativeAccumulationSplitsIntoPackets) {
  mouse(0xF4);
  kbd->mouse_motion(-600, 0, 0);
  // -256 accumulated: -254 now, -2 later.
  EXPECT_EQ(packets(), (Bytes{0x18, 0x02, 0x00, 0x18, 0xFE, 0x00}));
}

TEST_F(MouseTest, MotionWaitsWhilePacketsAreQueuedButButtonsForceAPacket) {
  mouse(0xF4);
  out64(0xA7);  // mouse interface off: packets stay in the mouse queue
  kbd->mouse_motion(20, 0, 0);
  EXPECT_EQ(kbd->s.mouse_buffer.num_elements, 3);
  kbd->mouse_motion(20, 0, 0);  // accumulated, queue not empty
  EXPECT_EQ(kbd->s.mouse_buffer.num_elements, 3);
  EXPECT_EQ(kbd->s.delayed_dx, 10);
  kbd->mouse_motion(0, 0, 1);  // a button change forces the accumulated motion out
  EXPECT_EQ(kbd->s.mouse_buffer.num_elements, 6);
  out64(0xA8);
  EXPECT_EQ(packets(), (Bytes{0x08, 10, 0, 0x09, 10, 0}));
}

TEST_F(MouseTest, MouseQueueRefusesAPacketAtFortyFiveBytes) {
  kbd->s.mouse_buffer.num_elements = 44;
  EXPECT_TRUE(kbd->mouse_enQ_packet(1, 2, 3));
  EXPECT_EQ(kbd->s.mouse_buffer.num_elements, 47);
  kbd->s.mouse_buffer.num_elements = 45;
  EXPECT_FALSE(kbd->mouse_enQ_packet(1, 2, 3));
  EXPECT_EQ(kbd->s.mouse_buffer.num_elements, 45);
  // Single bytes fill the queue to its end and no further.
  for (int i = 0; i < 5; i++) kbd->mouse_enQ(0x55);
  EXPECT_EQ(kbd->s.mouse_buffer.num_elements, 48);
  EXPECT_TRUE(log.contains("mouse: internal mouse buffer full, ignoring mouse data.(55)"));
}

TEST_F(MouseTest, OptionChangeFlushesAccumulatedMotion) {
  mouse(0xF4);
  out64(0xA7);
  kbd->mouse_motion(20, 0, 0);
  kbd->mouse_motion(8, 6, 0);
  kbd->mouse_enabled_changed(false);
  EXPECT_EQ(kbd->s.delayed_dx, 0);
  EXPECT_EQ(kbd->s.delayed_dy, 0);
  out64(0xA8);
  EXPECT_EQ(packets(), (Bytes{0x08, 10, 0, 0x08, 4, 3}));
}

TEST_F(MouseTest, KeyboardBytesGoFirst) {
  mouse(0xF4);
  kbd->mouse_motion(4, 4, 0);
  kbd->gen_scancode(ZV_KEY_A);
  EXPECT_EQ(packets(), (Bytes{0x1E, 0x08, 2, 2}));
}

}  // namespace
