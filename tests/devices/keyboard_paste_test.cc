// Pasted text typed through the host key map, at the cadence of the paste delay.
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "tests/devices/keyboard_fixture.h"

namespace {

// A key map with a shifted capital A and a plain small b, loaded once into the global map.
void load_paste_keymap() {
  if (zv_keymap.isKeymapLoaded()) return;
  // One file per process: ctest runs the tests of this program side by side.
  char name[64];
  snprintf(name, sizeof name, "paste_test_%d.map", int(getpid()));
  FILE *f = fopen(name, "w");
  fputs("ZV_KEY_A+ZV_KEY_SHIFT_L 'A' a\nZV_KEY_B 'b' b\nZV_KEY_ENTER return ret\n", f);
  fclose(f);
  zv_keymap.loadKeymap(nullptr, name);
  remove(name);
}

Bit8u *copy(const char *text) {
  size_t n = strlen(text);
  Bit8u *bytes = new Bit8u[n ? n : 1];
  memcpy(bytes, text, n);
  return bytes;
}

class PasteTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    load_paste_keymap();
    ASSERT_TRUE(zv_keymap.isKeymapLoaded());
  }
  void paste(const char *text) { kbd->paste_bytes(copy(text), Bit32s(strlen(text))); }
};

TEST_F(PasteTest, CharactersBecomeKeyStrokesWithTheirModifier) {
  paste("Ab");
  EXPECT_EQ(kbd->paste_buffer, nullptr);
  EXPECT_EQ(drain(), (Bytes{0x2A, 0x1E, 0x9E, 0xAA, 0x30, 0xB0}));
}

TEST_F(PasteTest, UnknownCharactersAreSkipped) {
  paste("x\n");
  EXPECT_TRUE(log.contains("paste character 0x78 ignored"));
  EXPECT_EQ(drain(), (Bytes{0x1C, 0x9C}));
}

TEST_F(PasteTest, PasteWaitsForRoomAndAResetDropsTheRest) {
  paste("AAAb");  // two capitals fill the keyboard queue to 8 bytes
  EXPECT_EQ(kbd->s.kbd_buffer.num_elements, 8);
  EXPECT_EQ(kbd->paste_position, 2u);
  ASSERT_NE(kbd->paste_buffer, nullptr);
  kbd->reset(ZV_RESET_SOFT);
  kbd->service_paste_buf();
  EXPECT_EQ(kbd->paste_buffer, nullptr);
  EXPECT_FALSE(kbd->stop_paste);
  EXPECT_EQ(drain().size(), 8u);
}

TEST_F(PasteTest, TheServiceTickResumesThePaste) {
  paste("AAAb");
  // Default delay: 100000 us / 100 = 1000 ticks between paste services.
  EXPECT_EQ(kbd->paste_delay_ticks, 1000u);
  Bytes got = drain(999);
  EXPECT_EQ(got.size(), 8u);
  EXPECT_NE(kbd->paste_buffer, nullptr);
  got = drain(1001);
  EXPECT_EQ(got, (Bytes{0x2A, 0x1E, 0x9E, 0xAA, 0x30, 0xB0}));
  EXPECT_EQ(kbd->paste_buffer, nullptr);
}

TEST_F(PasteTest, LoweringTheDelayWhileCountingStillPastes) {
  paste("AAAb");
  drain(500);
  sim.set(ZV_OPT_KEYBOARD_PASTE_DELAY, 1000);
  kbd->paste_delay_changed();
  EXPECT_EQ(kbd->paste_delay_ticks, 10u);
  drain(1);
  EXPECT_EQ(kbd->paste_buffer, nullptr);
}

TEST_F(PasteTest, ASecondPasteReplacesTheFirst) {
  paste("AAAb");
  paste("b");
  EXPECT_TRUE(log.contains("previous paste was not completed!  2 chars lost"));
  // The queue is full, so the new text waits for the next paste service.
  EXPECT_EQ(drain(1200), (Bytes{0x2A, 0x1E, 0x9E, 0xAA, 0x2A, 0x1E, 0x9E, 0xAA, 0x30, 0xB0}));
}

TEST_F(PasteTest, EmptyPasteIsReleasedAtOnce) {
  kbd->paste_bytes(new Bit8u[1], 0);
  EXPECT_EQ(kbd->paste_buffer, nullptr);
  EXPECT_EQ(drain(), Bytes{});
}

TEST_F(PasteTest, NoPasteWhileTheKeyboardIsDisabled) {
  out64(0xAD);
  paste("b");
  // The keys are dropped by the disabled interface; the paste itself completes.
  EXPECT_EQ(kbd->paste_buffer, nullptr);
  out64(0xAE);
  EXPECT_EQ(drain(), Bytes{});
}

}  // namespace
