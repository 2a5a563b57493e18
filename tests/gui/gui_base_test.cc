// The display-library base: the text snapshot, the text-snapshot regression check, the font copy,
// the copy action and the user shortcut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/gui.h"
#include "gui/gui_options.h"
#include "gui/keymap.h"
#include "tests/gui/gui_fakes.h"
#include "tests/support/log_capture.h"

namespace {

// Runs the static handlers of zv_gui_c against a fake VGA adapter, keyboard and simulator, and
// judges them by the log, the files they write and the keys they send. A test writes rows into the
// fake adapter, make_text_snapshot turns them into text, and the copy, snapshot and check handlers
// work on that text in the current directory. The fixture replaces zv_gui, SIM, the device
// pointers and the working directory for each test and restores them afterwards.
class BareGui : public zv_gui_c {
 public:
  void handle_events(void) override {}
  void exit(void) override {}
  using zv_gui_c::glyph_changed;
  using zv_gui_c::text_charmap_changed;
};

// Runs each test in a scratch directory with the stand-in devices and options.
class GuiBase : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/zvguiXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(getcwd(old_cwd_, sizeof(old_cwd_)), old_cwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    saved_gui_ = zv_gui;
    zv_gui = &gui_;
    // With the fatal action a passed check ends the run; reporting lets a test go on and read the
    // log.
    gui_.set_action(ZV_LOG_PASS, ZV_ACT_REPORT);
    devices_.vga.blank();
  }
  void TearDown() override {
    zv_gui = saved_gui_;
    // Leave the scratch directory first, or the process would stay in a deleted one.
    ASSERT_EQ(chdir(old_cwd_), 0);
    std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  static void write_file(const char *name, const std::string &text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string read_file(const char *name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The text comes back in a new[] array that the caller frees; len does not count the closing
  // zero.
  std::string snapshot() {
    char *text = nullptr;
    Bit32u len = 0;
    EXPECT_EQ(zv_gui_c::make_text_snapshot(&text, &len), 0);
    std::string s(text, len);
    EXPECT_EQ(text[len], 0);
    delete[] text;
    return s;
  }

  // Declared ahead of gui_, so SIM and the device pointers are already replaced when the GUI is
  // constructed and are restored only after it is destroyed.
  guitest::FakeSim sim_;
  guitest::ScopedDevices devices_;
  BareGui gui_;
  zv_gui_c *saved_gui_ = nullptr;
  std::string dir_;
  char old_cwd_[4096];
};

TEST_F(GuiBase, TextSnapshotDropsTrailingBlanksAndEndsEveryRowWithALineFeed) {
  devices_.vga.put_row(0, "Hello   ");
  devices_.vga.put_row(2, "  x");
  std::string s = snapshot();
  EXPECT_EQ(s.substr(0, 10), "Hello\n\n  x");
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 25);
  // Row 0 gives 5 characters and a line feed, row 1 a line feed, row 2 its 3 characters (leading
  // blanks count) and a line feed, the other 22 rows a line feed each: 33 bytes.
  EXPECT_EQ(s.size(), 5 + 1 + 1 + 3 + 1 + 22u);
}

TEST_F(GuiBase, TextSnapshotReadsRowsOnlyAsFarAsTheAdapterSnapshotReaches) {
  devices_.vga.cols = 256;
  devices_.vga.rows = 100;  // 100 rows of 512 bytes: only 64 lie in the 32 KB snapshot
  memset(devices_.vga.snapshot, 'A', sizeof(devices_.vga.snapshot));
  std::string s = snapshot();
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 64);
}

TEST_F(GuiBase, GraphicsModeHasNoSnapshotAndCopyReportsIt) {
  // With zero rows the fake leaves the text pointer alone, which stands for graphics mode.
  devices_.vga.rows = 0;
  char *text = nullptr;
  Bit32u len = 0;
  EXPECT_EQ(zv_gui_c::make_text_snapshot(&text, &len), -1);
  LogCapture log;
  zv_gui_c::copy_handler();
  EXPECT_TRUE(log.contains("copy button failed, mode not implemented"));
  EXPECT_FALSE(std::ifstream("copy.txt").good());
}

TEST_F(GuiBase, CopyWithoutAClipboardWritesCopyFileAndSnapshotWritesSnapshotFile) {
  devices_.vga.put_row(0, "copied");
  zv_gui_c::copy_handler();
  EXPECT_EQ(read_file("copy.txt").substr(0, 7), "copied\n");
  zv_gui_c::snapshot_handler();
  EXPECT_EQ(read_file("snapshot.txt"), read_file("copy.txt"));
}

TEST_F(GuiBase, SnapshotWriteReportsAFileThatCannotBeOpened) {
  ASSERT_EQ(mkdir("snapshot.txt", 0700), 0);  // a directory in the file's place
  LogCapture log;
  zv_gui_c::snapshot_handler();
  EXPECT_TRUE(log.contains("snapshot.txt"));
}

TEST_F(GuiBase, SnapshotCheckPassesOnlyOnAMatchingReference) {
  devices_.vga.put_row(0, "READY");
  const std::string screen = snapshot();
  struct Case {
    const char *name;
    std::string reference;
    const char *mask;  // nullptr: no mask file
    const char *expected;
  };
  std::string differing = screen;
  differing[1] = 'X';
  std::string masked = screen;
  masked[1] = '?';  // the mask holds another byte than the reference here
  // Byte 1 is 'E' on the screen and 'X' in the differing reference. A mask equal to the reference
  // there excuses nothing, so the check fails; '?' differs from 'X', so that byte is skipped. The
  // short reference agrees in its 10 bytes and still fails.
  const Case cases[] = {
      {"matching", screen, nullptr, "Test Passed."},
      {"no reference", "", nullptr, nullptr},
      {"different", differing, nullptr, nullptr},
      {"short reference", screen.substr(0, 10), nullptr, nullptr},
      {"mask equal to reference", differing, "same", nullptr},
      {"masked position differs", differing, "masked", "Test Passed with Mask."},
      {"masked but equal", screen, "masked-screen", "Test Passed."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A mask left by the previous case would change the result of this one.
    remove("snapchk.txt");
    remove("snapmask.txt");
    if (!c.reference.empty()) write_file("snapchk.txt", c.reference);
    if (c.mask != nullptr) {
      std::string m = std::string(c.mask) == "same" ? c.reference : masked;
      write_file("snapmask.txt", m);
    }
    LogCapture log;
    zv_gui_c::snapshot_checker(&gui_);
    if (c.expected != nullptr) {
      EXPECT_TRUE(log.contains(c.expected)) << log.text();
      if (std::string(c.expected) == "Test Passed.") {
        EXPECT_FALSE(log.contains("with Mask"));
      }
    } else {
      EXPECT_FALSE(log.contains("Test Passed")) << log.text();
    }
  }
}

TEST_F(GuiBase, SnapshotCheckPassEndsTheRunWithCode101UnderTheDefaultPassAction) {
  devices_.vga.put_row(0, "DONE");
  write_file("snapchk.txt", snapshot());
  // Undoes the report action from SetUp; the end of the run arrives as an exception, and code
  // stays -1 without one.
  gui_.set_action(ZV_LOG_PASS, ZV_ACT_FATAL);
  int code = -1;
  try {
    zv_gui_c::snapshot_checker(&gui_);
  } catch (const zv_quit_exception &e) {
    code = e.exit_code;
  }
  EXPECT_EQ(code, 101);
}

TEST_F(GuiBase, SnapshotCheckDoesNothingInGraphicsMode) {
  write_file("snapchk.txt", "anything");
  devices_.vga.rows = 0;
  LogCapture log;
  zv_gui_c::snapshot_checker(&gui_);
  EXPECT_FALSE(log.contains("Test Passed"));
}

TEST_F(GuiBase, FontBytesMarkTheirGlyphAndAWholeFontMarksAll) {
  gui_.text_charmap_changed = false;
  // A glyph has 32 bytes, so 0x1FFF is byte 31 of glyph 255 (255 * 32 + 31 = 8191), and glyph 254
  // must stay unmarked.
  gui_.set_text_charbyte(0x1FFF, 0x5A);
  EXPECT_TRUE(gui_.text_charmap_changed);
  EXPECT_TRUE(gui_.glyph_changed[255]);
  EXPECT_FALSE(gui_.glyph_changed[254]);
  EXPECT_EQ(gui_.get_text_charmap()[0x1FFF], 0x5A);
  Bit8u font[8192];
  for (int i = 0; i < 8192; i++) font[i] = Bit8u(i);
  gui_.set_text_charmap(font);
  for (int c = 0; c < 256; c++) EXPECT_TRUE(gui_.glyph_changed[c]);
  EXPECT_EQ(memcmp(gui_.get_text_charmap(), font, 8192), 0);
}

TEST_F(GuiBase, UserShortcutPressesInOrderAndReleasesInReverse) {
  struct Case {
    const char *shortcut;
    std::vector<Bit32u> keys;
    bool unknown;
  };
  const Bit32u R = ZV_KEY_RELEASED;
  // At most three keys are taken: of alt, tab, tab, tab the last tab is dropped. In "ctrl+alt" the
  // plus sign fits no key name, so nothing is pressed, not even the ctrl before it.
  const Case cases[] = {
      {"ctrlaltdel",
       {ZV_KEY_CTRL_L, ZV_KEY_ALT_L, ZV_KEY_DELETE, ZV_KEY_DELETE | R, ZV_KEY_ALT_L | R, ZV_KEY_CTRL_L | R},
       false},
      {"alttabtabtab", {ZV_KEY_ALT_L, ZV_KEY_TAB, ZV_KEY_TAB, ZV_KEY_TAB | R, ZV_KEY_TAB | R, ZV_KEY_ALT_L | R}, false},
      {"ctrl+alt", {}, true},
      {"none", {}, false},
      {"", {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shortcut);
    sim_.set_string(ZV_OPT_USER_SHORTCUT, c.shortcut);
    devices_.keyboard.keys.clear();
    LogCapture log;
    zv_gui_c::userbutton_handler();
    EXPECT_EQ(devices_.keyboard.keys, c.keys);
    EXPECT_EQ(log.contains(std::string("Unknown shortcut ") + c.shortcut + " ignored"), c.unknown);
  }
}

}  // namespace
