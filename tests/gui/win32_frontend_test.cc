// The Windows CE front end on the platform layer: host keys and mouse through the input ring to a
// recording keyboard, F12 capture, closing the window, and what the drawing operations paint into
// the window (read back from the window surface).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_options.h"
#include "gui/keymap.h"
#include "gui/win32.h"
#include "platform/wince/wince_test.h"
#include "tests/gui/gui_fakes.h"
#include "tests/support/log_capture.h"

namespace {

const Bit32u R = ZV_KEY_RELEASED;

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getenv("ZV_TEST_REAL_DISPLAY") == nullptr) zv_wince_force_headless();
    zv_mark_sim_thread();
    zv_win32_reset_for_test();
    sim_.set_bool(ZV_OPT_MOUSE_ENABLED, false);
    saved_gui_ = zv_gui;
    gui_ = new zv_win32_gui_c;
    theGui = gui_;
    zv_gui = gui_;
    static char name[] = "zelva";
    static char *argv[] = {name, nullptr};
    gui_->init(1, argv, 16, 24);
    for (int i = 0; i < 500 && !stInfo.ui_ready; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(stInfo.ui_ready);
    sim_window_ = stInfo.sim_window;
    main_window_ = stInfo.main_window;
    ASSERT_TRUE(zv_wince_sync_window(sim_window_));
    gui_->handle_events();  // the start-up redraw request and the pointer warp
    devices_.keyboard.motions.clear();
  }
  void TearDown() override {
    gui_->exit();
    EXPECT_TRUE(stInfo.kill);
    zv_gui = saved_gui_;
    theGui = nullptr;
    delete gui_;
  }
  void key(unsigned scan, bool extended, bool release, bool repeat = false, WPARAM vk = 0) {
    PostMessageW(sim_window_, release ? WM_KEYUP : WM_KEYDOWN, vk, zv_wince_key_lparam(scan, extended, release, repeat));
  }
  void f12(bool release, bool repeat = false) { key(0x58, false, release, repeat, VK_F12); }
  void drain() {
    ASSERT_TRUE(zv_wince_sync_window(sim_window_));
    gui_->handle_events();
  }
  std::wstring status_text() {
    wchar_t buffer[128] = {};
    SendMessageW(hwndSB, SB_GETTEXTW, 0, LPARAM(buffer));
    return buffer;
  }
  std::vector<uint32_t> window_pixels(int *w, int *h) {
    std::vector<uint32_t> px;
    EXPECT_TRUE(zv_wince_sync_window(sim_window_));
    EXPECT_TRUE(zv_wince_read_window(sim_window_, &px, w, h));
    return px;
  }

  guitest::FakeSim sim_;
  guitest::ScopedDevices devices_;
  zv_win32_gui_c *gui_ = nullptr;
  zv_gui_c *saved_gui_ = nullptr;
  HWND sim_window_ = nullptr, main_window_ = nullptr;
};

TEST_F(FrontEnd, HostKeysReachTheKeyboardAsKeyCodes) {
  struct Case {
    const char *name;
    unsigned scan;
    bool extended;
    std::vector<Bit32u> expected;  // for press and release
  };
  const Case cases[] = {
      {"A", 0x1E, false, {ZV_KEY_A, ZV_KEY_A | R}},
      {"left Ctrl", 0x1D, false, {ZV_KEY_CTRL_L, ZV_KEY_CTRL_L | R}},
      {"cursor up", 0x48, true, {ZV_KEY_UP, ZV_KEY_UP | R}},
      {"keypad 8", 0x48, false, {ZV_KEY_KP_UP, ZV_KEY_KP_UP | R}},
      {"right Alt", 0x38, true, {ZV_KEY_CTRL_L | R, ZV_KEY_ALT_R, ZV_KEY_CTRL_L | R, ZV_KEY_ALT_R | R}},
      {"unlisted key", 0x59, false, {}},
      {"unlisted extended key", 0x10, true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    devices_.keyboard.keys.clear();
    key(c.scan, c.extended, false);
    key(c.scan, c.extended, true);
    drain();
    EXPECT_EQ(devices_.keyboard.keys, c.expected);
  }
}

TEST_F(FrontEnd, KeysWaitInOrderUntilTheKeyboardCanTakeThem) {
  // Far more events than a guest reads at once, a key with Shift among them.
  const unsigned scans[] = {0x2A, 0x14, 0x23, 0x12, 0x39};
  std::vector<Bit32u> expected;
  for (int round = 0; round < 20; round++) {
    for (unsigned scan : scans) {
      key(scan, false, false);
      key(scan, false, true);
    }
  }
  for (int round = 0; round < 20; round++) {
    for (unsigned scan : scans) {
      Bit32u code = zv_win32_translate_key(scan);
      expected.push_back(code);
      expected.push_back(code | R);
    }
  }
  LogCapture log;
  devices_.keyboard.room = 7;
  drain();
  EXPECT_EQ(devices_.keyboard.keys.size(), 7u);
  EXPECT_GE(zv_win32_ring_count(), int(expected.size()) - 7);  // a real window may add pointer motion
  gui_->handle_events();  // still no room: nothing moves, and the waiting keys are kept
  EXPECT_EQ(devices_.keyboard.keys.size(), 7u);
  devices_.keyboard.room = -1;
  gui_->handle_events();
  EXPECT_EQ(devices_.keyboard.keys, expected);
  EXPECT_EQ(zv_win32_ring_count(), 0);
  EXPECT_FALSE(log.contains("buffer full"));
}

TEST_F(FrontEnd, F12TogglesCaptureOnceAndTheSimulationThreadAppliesTheOption) {
  EXPECT_EQ(status_text(), L" F12 enables mouse");
  const int shown = zv_wince_cursor_count();
  f12(false);
  ASSERT_TRUE(zv_wince_sync_window(sim_window_));
  EXPECT_EQ(mouseCaptureMode.load(), 1);
  EXPECT_FALSE(sim_.get_bool(ZV_OPT_MOUSE_ENABLED));  // not yet: the simulation thread applies it
  EXPECT_EQ(zv_wince_cursor_count(), shown - 2);  // hidden: the show/hide call is made twice
  f12(false, true);  // auto-repeat while held: no second toggle
  f12(true);         // the release that ends the toggle is not sent to the guest
  drain();
  EXPECT_EQ(mouseCaptureMode.load(), 1);
  EXPECT_TRUE(sim_.get_bool(ZV_OPT_MOUSE_ENABLED));
  EXPECT_EQ(status_text(), L" Press F12 to release mouse");
  EXPECT_TRUE(devices_.keyboard.keys.empty());
  f12(false);
  f12(true);
  drain();
  EXPECT_EQ(mouseCaptureMode.load(), 0);
  EXPECT_FALSE(sim_.get_bool(ZV_OPT_MOUSE_ENABLED));
  EXPECT_EQ(status_text(), L" F12 enables mouse");
  EXPECT_EQ(zv_wince_cursor_count(), shown);
  EXPECT_TRUE(devices_.keyboard.keys.empty());
}

TEST_F(FrontEnd, TheConfiguredMouseOptionSurvivesWindowCreationAndTheTimer) {
  sim_.set_bool(ZV_OPT_MOUSE_ENABLED, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past one 330 ms window timer
  drain();
  EXPECT_TRUE(sim_.get_bool(ZV_OPT_MOUSE_ENABLED));
}

TEST_F(FrontEnd, TheFirstEventsAfterTheWindowIsReadyAskTheAdapterForAFullRedraw) {
  EXPECT_EQ(devices_.vga.redraws, 1);
  drain();
  EXPECT_EQ(devices_.vga.redraws, 1);
}

TEST_F(FrontEnd, MouseMotionAndButtonsReachTheKeyboardAndTheGuestService) {
  // A reference point at the window centre (a real display may have moved the pointer already).
  PostMessageW(sim_window_, WM_MOUSEMOVE, 0, MAKELPARAM(320, 240));
  drain();
  devices_.keyboard.motions.clear();
  PostMessageW(sim_window_, WM_MOUSEMOVE, 0, MAKELPARAM(330, 250));
  PostMessageW(sim_window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(330, 250));
  PostMessageW(sim_window_, WM_LBUTTONUP, 0, MAKELPARAM(330, 250));
  drain();
  const auto &m = devices_.keyboard.motions;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].dx, 10);
  EXPECT_EQ(m[0].dy, -10);  // up is positive
  EXPECT_EQ(m[1].buttons, 1u);
  EXPECT_EQ(m[2].buttons, 0u);

  Bit16u ax = 7, bx = 0, cx = 0, dx = 639;
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  ax = 8, cx = 0, dx = 199;
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  PostMessageW(sim_window_, WM_MOUSEMOVE, 0, MAKELPARAM(320, 240));
  ASSERT_TRUE(zv_wince_sync_window(sim_window_));
  ax = 3;
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  EXPECT_EQ(cx, 319);  // (639 - 0) * 320 / 640
  EXPECT_EQ(dx, 99);   // (199 - 0) * 240 / 480
  EXPECT_EQ(bx, 1);    // the click between the calls is reported once
  ax = 3;
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  EXPECT_EQ(bx, 0);
  PostMessageW(sim_window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(320, 240));
  PostMessageW(sim_window_, WM_LBUTTONUP, 0, MAKELPARAM(320, 240));
  ASSERT_TRUE(zv_wince_sync_window(sim_window_));
  ax = 5, bx = 2;
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  EXPECT_EQ(bx, 0);  // only the left button was clicked
  ax = 0;
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  EXPECT_EQ(ax, 0xFFFF);
  EXPECT_EQ(bx, 2);
  ax = 4, cx = 10, dx = 20;
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  ax = 3;
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  EXPECT_EQ(cx, 10);
  EXPECT_EQ(dx, 20);
}

TEST_F(FrontEnd, ClosingTheWindowEndsTheRunAtTheNextEvents) {
  PostMessageW(main_window_, WM_CLOSE, 0, 0);
  for (int i = 0; i < 500 && !stInfo.kill; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stInfo.kill);
  EXPECT_FALSE(IsWindow(main_window_));
  LogCapture log;
  int code = -1;
  try {
    gui_->handle_events();
  } catch (const zv_quit_exception &e) {
    code = e.exit_code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(log.contains("Window closed, exiting!"));
}

// Both ways a run ends with the window thread running (the emulator's shutdown; the window closed
// by the user, then the next events) go on only once that thread has ended entirely: the process
// exit comes next and must not meet a thread that is still releasing its windows. The layer's hook
// holds the ending thread for a while after it set kill.
class RunEnd : public FrontEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(RunEnd, WaitsUntilTheWindowThreadHasEnded) {
  bool closed_by_user = GetParam();
  HANDLE thread = zv_win32_ui_thread();
  ASSERT_NE(thread, nullptr);
  struct HeldEnd {
    HeldEnd() { zv_wince_set_thread_end_delay(300); }
    ~HeldEnd() { zv_wince_set_thread_end_delay(0); }
  } held;
  if (closed_by_user) {
    PostMessageW(main_window_, WM_CLOSE, 0, 0);
    for (int i = 0; i < 500 && !stInfo.kill; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(stInfo.kill);
    LogCapture log;
    EXPECT_THROW(gui_->handle_events(), zv_quit_exception);
  } else {
    gui_->exit();
  }
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(ShutdownAndWindowClosed, RunEnd, ::testing::Bool());

TEST_F(FrontEnd, AFailureWhileTheWindowRunsKeepsTheLocksAndBitmapsItUses) {
  gui_->create_bitmap(zv_user_bmap, 32, 32);  // the sixteenth bitmap is the last one allowed
  LogCapture log;
  int code = -1;
  try {
    gui_->create_bitmap(zv_user_bmap, 32, 32);
  } catch (const zv_quit_exception &e) {
    code = e.exit_code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(log.contains("Header bitmap creation failure!"));
  EXPECT_NE(stInfo.ring_lock.mutex, nullptr);
  EXPECT_NE(stInfo.draw_lock.mutex, nullptr);
  EXPECT_NE(MemoryBitmap, nullptr);
  EXPECT_NE(vgafont[0], nullptr);
}

// A 320 x 400 text screen of 40 x 25 cells is drawn unscaled.
class TextScreen : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    gui_->dimension_update(320, 400, 16, 8, 8);
    gui_->palette_change(1, 0, 0, 0xA8);
    gui_->palette_change(7, 0xA8, 0xA8, 0xA8);
    gui_->palette_change(0xE, 0xFC, 0xFC, 0x54);
    Bit8u font[8192] = {};
    for (int r = 0; r < 16; r++) font[0xDB * 32 + r] = 0xFF;  // full block
    font['L' * 32 + 0] = 0x80;                                  // one dot at the top left
    gui_->set_text_charmap(font);
    memset(old_, 0, sizeof(old_));
    for (int i = 0; i < 40 * 25; i++) {
      text_[i * 2] = ' ';
      text_[i * 2 + 1] = 0x17;  // grey on blue
    }
    tm_ = {};
    tm_.line_offset = 80;
    tm_.cursor_start = 0x20;  // hidden
    tm_.cursor_end = 0;
  }
  void update(unsigned cx, unsigned cy) {
    gui_->text_update(old_, text_, cx, cy, tm_, 25);
    memcpy(old_, text_, sizeof(text_));
    gui_->flush();
  }
  Bit8u old_[32768];
  Bit8u text_[4000];
  zv_vga_tminfo_t tm_;
};

TEST_F(TextScreen, CellsTakeTheAttributeColoursAndTheCursorIsABarOfItsLines) {
  text_[0] = Bit8u(0xDB);
  text_[1] = 0x1E;  // yellow block on blue
  text_[2] = 'L';
  tm_.cursor_start = 14;
  tm_.cursor_end = 15;
  update(2, 0);
  int w, h;
  std::vector<uint32_t> px = window_pixels(&w, &h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 400);
  auto at = [&](int x, int y) { return px[size_t(y) * w + x]; };
  const uint32_t yellow = 0xFCFC54, blue = 0x0000A8, grey = 0xA8A8A8;
  EXPECT_EQ(at(0, 0), yellow);
  EXPECT_EQ(at(7, 15), yellow);
  EXPECT_EQ(at(8, 0), grey);   // the dot of 'L'
  EXPECT_EQ(at(9, 0), blue);
  // Cursor in cell 2 on lines 14 and 15: inverse colours (grey background, blue glyph pixels).
  EXPECT_EQ(at(16, 13), blue);
  EXPECT_EQ(at(16, 14), grey);
  EXPECT_EQ(at(23, 15), grey);
  EXPECT_EQ(at(24, 15), blue);
  std::string path = testing::TempDir() + "zv_text_screen.ppm";
  ASSERT_TRUE(zv_wince_dump_window(sim_window_, path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int pw, ph;
  in >> magic >> pw >> ph;
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(pw, 320);
  EXPECT_EQ(ph, 400);
  std::remove(path.c_str());

  // Moving the cursor away erases it.
  update(5, 0);
  px = window_pixels(&w, &h);
  EXPECT_EQ(at(16, 14), blue);
  EXPECT_EQ(at(40, 14), grey);
}

TEST_F(TextScreen, HorizontalPanningNarrowsTheFirstCellAndAddsAPartialLastOne) {
  text_[0] = Bit8u(0xDB);
  text_[1] = 0x1E;
  text_[2 * 39] = Bit8u(0xDB);
  text_[2 * 39 + 1] = 0x1E;
  tm_.h_panning = 3;
  update(0, 0);
  int w, h;
  std::vector<uint32_t> px = window_pixels(&w, &h);
  auto at = [&](int x, int y) { return px[size_t(y) * w + x]; };
  EXPECT_EQ(at(4, 0), 0xFCFC54u);  // cell 0 is 5 pixels wide
  EXPECT_EQ(at(5, 0), 0x0000A8u);
  EXPECT_EQ(at(39 * 8 - 3, 0), 0xFCFC54u);
}

TEST_F(FrontEnd, WideScreensAreScaledDownTo320PixelsAndGraphicsTilesUseTheColourTable) {
  // The first screen may have the start size (640 x 480): it is scaled all the same.
  gui_->dimension_update(640, 480, 0, 0, 8);
  RECT r;
  ASSERT_TRUE(GetClientRect(sim_window_, &r));
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 240);
  gui_->dimension_update(720, 400, 16, 9, 8);
  ASSERT_TRUE(GetClientRect(sim_window_, &r));
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 177);

  gui_->dimension_update(320, 200, 0, 0, 8);
  ASSERT_TRUE(GetClientRect(sim_window_, &r));
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 200);
  EXPECT_TRUE(gui_->palette_change(1, 0xFC, 0, 0));
  Bit8u tile[16 * 24];
  memset(tile, 1, sizeof(tile));
  gui_->graphics_tile_update(tile, 0, 0);
  gui_->graphics_tile_update(tile, 16, 24);
  gui_->flush();
  int w, h;
  std::vector<uint32_t> px = window_pixels(&w, &h);
  auto at = [&](int x, int y) { return px[size_t(y) * w + x]; };
  EXPECT_EQ(at(16, 24), 0xFC0000u);
  EXPECT_EQ(at(31, 47), 0xFC0000u);
  EXPECT_EQ(at(32, 24), 0u);
  // A DAC change reaches the tiles from the next frame's top-left tile on.
  gui_->palette_change(1, 0, 0xFC, 0);
  gui_->graphics_tile_update(tile, 16, 24);
  gui_->flush();
  px = window_pixels(&w, &h);
  EXPECT_EQ(at(16, 24), 0xFC0000u);
  gui_->graphics_tile_update(tile, 0, 0);
  gui_->graphics_tile_update(tile, 16, 24);
  gui_->flush();
  px = window_pixels(&w, &h);
  EXPECT_EQ(at(16, 24), 0x00FC00u);
}

// Runs last: it leaves the front end released.
TEST(FrontEndShutdown, ExitBeforeTheUserInterfaceThreadStartedReleasesOnceAndMakesPanicsFatal) {
  zv_win32_reset_for_test();
  zv_win32_gui_c gui;
  theGui = &gui;
  gui.set_action(ZV_LOG_PANIC, ZV_ACT_REPORT);
  gui.exit();
  EXPECT_EQ(gui.get_action(ZV_LOG_PANIC), ZV_ACT_FATAL);
  EXPECT_EQ(MemoryBitmap, nullptr);
  EXPECT_EQ(vgafont[0], nullptr);
  gui.set_action(ZV_LOG_PANIC, ZV_ACT_REPORT);
  gui.exit();  // nothing is released twice
  theGui = nullptr;
}

}  // namespace
