// VGA adapter: the screen update for the three standard layouts (80 x 25 text with its own font, 640 x
// 480 in 16 colours, 320 x 200 in 256 colours), the text snapshot, redraw requests and the timer.
#include <cstdlib>
#include <string>

#include "tests/devices/vga_fixture.h"

namespace {

class VgaUpdateTest : public VgaTest {
 protected:
  // The offset counts bytes, not cells: a cell is a character byte followed by its attribute, so
  // row 2, column 4 of an 80-column screen is 160 * 2 + 8.
  void text_at(Bit32u offset, const std::string &text, Bit8u attribute) {
    for (char c : text) {
      vga->mem_write(0xB8000 + offset++, Bit8u(c));
      vga->mem_write(0xB8000 + offset++, attribute);
    }
  }
  // Loads glyphs into plane 2 the way a guest does, then restores text addressing.
  void load_glyph(Bit8u c, const Bit8u rows[16]) {
    // These registers enable plane 2 alone, turn odd/even addressing off and move the window to
    // 0xA0000, so consecutive addresses reach consecutive bytes of the plane.
    seq(2, 0x04);
    seq(4, 0x07);
    gc(4, 0x02);
    gc(5, 0x00);
    gc(6, 0x04);
    // Glyphs start 32 bytes apart although 16 rows are used: 'A' (0x41) begins at offset 0x820.
    for (unsigned r = 0; r < 16; r++) vga->mem_write(0xA0000 + c * 32 + r, rows[r]);
    // Without these values text_at would miss the character and attribute planes, because its
    // writes go to 0xB8000 with odd/even addressing.
    seq(2, 0x03);
    seq(4, 0x03);
    gc(4, 0x00);
    gc(5, 0x10);
    gc(6, 0x0E);
  }
  // The position counts cells, not bytes, and is split over two registers with the high byte in
  // 0x0E.
  void cursor(Bit16u position) {
    crtc(0x0E, Bit8u(position >> 8));
    crtc(0x0F, Bit8u(position));
  }
  // Runs the PC system's clock one tick per step, as the processor loop does.
  void advance(Bit64u ticks) {
    for (Bit64u i = 0; i < ticks; i++) {
      // The countdown is lowered one tick at a time so that the event runs on the very tick it
      // reaches zero.
      if (--zv_pc_system.countdown == 0) zv_pc_system.countdownEvent();
    }
  }
};

TEST_F(VgaUpdateTest, Mode03TextWithOwnFont) {
  program(kMode03);
  dac(1, 0, 0, 42);
  const Bit8u glyph_a[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0};
  load_glyph('A', glyph_a);
  for (unsigned r = 0; r < 16; r++) EXPECT_EQ(gui.font()['A' * 32 + r], glyph_a[r]) << r;
  EXPECT_TRUE(gui.glyph('A'));
  EXPECT_FALSE(gui.glyph('B'));

  // Blanks fill the 80 x 25 = 2000 cells first, so the later comparisons and the snapshot start
  // from known contents.
  text_at(0, std::string(2000, ' '), 0x07);
  text_at(0, "Hi", 0x1F);
  text_at(160 * 2 + 8, "A", 0x4E);
  cursor(5);
  // Calls recorded while the mode and the font were being loaded are dropped, so the counts below
  // belong to this update.
  gui.forget();
  update();

  ASSERT_EQ(gui.dimensions.size(), 1u);
  // 80 columns of 9 dots make 720 and 25 rows of 16 lines make 400; the cell height comes before
  // its width.
  EXPECT_EQ(gui.dimensions[0], (DimensionCall{720, 400, 16, 9, 8}));
  ASSERT_EQ(gui.texts.size(), 1u);
  const TextCall &t = gui.texts[0];
  EXPECT_EQ(t.rows, 25u);
  EXPECT_EQ(t.cursor_x, 5u);
  EXPECT_EQ(t.cursor_y, 0u);
  EXPECT_EQ(t.tm.cursor_start, 0x0D);
  EXPECT_EQ(t.tm.cursor_end, 0x0E);
  EXPECT_EQ(t.tm.line_offset, 160);
  EXPECT_EQ(t.tm.line_compare, 0x3FF);
  EXPECT_EQ(t.tm.h_panning, 0);  // panning 8 with 9-dot characters
  EXPECT_EQ(t.tm.v_panning, 0);
  EXPECT_EQ(t.tm.line_graphics, 1u);
  // The escape \x1F ends before the i, which is not a hex digit, so the literal holds four bytes:
  // two characters, each with its attribute.
  EXPECT_EQ(std::string(t.new_text.begin(), t.new_text.begin() + 4), "H\x1Fi\x1F");
  EXPECT_EQ(t.new_text[328], 'A');
  EXPECT_EQ(t.new_text[329], 0x4E);
  // No text has been handed over before, so the old text is still zero.
  EXPECT_EQ(t.old_text[0], 0);
  EXPECT_EQ(gui.flushes, 1);

  // Nothing changed: nothing is handed over, but the front end is still flushed.
  gui.forget();
  update();
  EXPECT_TRUE(gui.texts.empty());
  EXPECT_EQ(gui.flushes, 1);

  // The next update compares against what the last one handed over.
  text_at(4, "!", 0x1F);
  update();
  ASSERT_EQ(gui.texts.size(), 1u);
  EXPECT_EQ(gui.texts[0].old_text[0], 'H');
  EXPECT_EQ(gui.texts[0].old_text[4], ' ');
  EXPECT_EQ(gui.texts[0].new_text[4], '!');
  EXPECT_TRUE(gui.dimensions.empty());

  char *snapshot = nullptr;
  Bit32u length = 0;
  ASSERT_EQ(zv_gui_c::make_text_snapshot(&snapshot, &length), 0);
  // Trailing blanks are cut and each row ends in a newline: three rows are spelled out and 22
  // empty ones follow, 25 in total.
  std::string expect = "Hi!\n\n    A\n" + std::string(22, '\n');
  EXPECT_EQ(std::string(snapshot, length), expect);
  // The snapshot was allocated for the caller, who has to release it with delete[].
  delete[] snapshot;
}

TEST_F(VgaUpdateTest, Mode12PlanarSixteenColours) {
  program(kMode12);
  update();
  ASSERT_EQ(gui.dimensions.size(), 1u);
  EXPECT_EQ(gui.dimensions[0], (DimensionCall{640, 480, 0, 0, 8}));
  // Tiles are 16 x 24, so 640 x 480 gives 40 columns and 20 rows; the last tile starts at 39 * 16
  // = 624 and 19 * 24 = 456.
  EXPECT_EQ(gui.tile_order.size(), 40u * 20u);  // switching to graphics redraws every tile
  EXPECT_EQ(gui.tile_order.front(), (std::pair<unsigned, unsigned>{0, 0}));
  EXPECT_EQ(gui.tile_order[1], (std::pair<unsigned, unsigned>{16, 0}));
  EXPECT_EQ(gui.tile_order.back(), (std::pair<unsigned, unsigned>{624, 456}));

  // Write mode 2 with a one-pixel bit mask: read first to load the latches.
  gc(5, 0x02);
  gc(8, 0x80);
  // The mask 0x80 lets the leftmost pixel through; the other seven bits are written from the
  // latches, so a stale latch would spoil the neighbouring pixels.
  vga->mem_read(0xA0000);
  vga->mem_write(0xA0000, 5);
  gc(8, 0x01);
  vga->mem_read(0xA0000 + 80 * 30 + 1);
  vga->mem_write(0xA0000 + 80 * 30 + 1, 12);
  // Write mode 0 with set/reset on all planes: a whole byte of colour 9 in the last line.
  gc(5, 0x00);
  gc(1, 0x0F);
  gc(0, 0x09);
  gc(8, 0xFF);
  // With set/reset enabled on the four planes the data byte 0 is ignored and colour 9 is written.
  // Byte 79 covers x = 632 to 639.
  vga->mem_write(0xA0000 + 80 * 479 + 79, 0);

  gui.forget();
  update();
  // The writes fall into the tiles at (0, 0), (0, 24) and (624, 456), and no others are redrawn.
  EXPECT_EQ(gui.tile_order.size(), 3u);
  EXPECT_EQ(gui.pixel(0, 0), 5);
  EXPECT_EQ(gui.pixel(1, 0), 0);
  EXPECT_EQ(gui.pixel(15, 30), 0x3C);  // attribute palette entry 12
  EXPECT_EQ(gui.pixel(14, 30), 0);
  for (unsigned x = 632; x < 640; x++) EXPECT_EQ(gui.pixel(x, 479), 0x39) << x;
  EXPECT_EQ(gui.pixel(631, 479), 0);

  // Plane enable masks the planes' bits before the palette: colour 5 shows as 1.
  attr(0x12, 0x01);
  gui.forget();
  update();
  // The mask changes how stored pixels look, so the 40 * 20 tiles are redrawn although memory did
  // not change.
  EXPECT_EQ(gui.tile_order.size(), 800u);
  EXPECT_EQ(gui.pixel(0, 0), 1);
}

TEST_F(VgaUpdateTest, Mode13ChainFourTwoHundredFiftySixColours) {
  program(kMode13);
  for (unsigned i = 0; i < 256; i++) dac(Bit8u(i), Bit8u(i & 63), Bit8u(i >> 2), 0);
  for (unsigned y = 0; y < 200; y++)
    for (unsigned x = 0; x < 320; x++) vga->mem_write(0xA0000 + y * 320 + x, Bit8u(x * 3 + y));
  EXPECT_EQ(vga->mem_read(0xA0000 + 7 * 320 + 9), Bit8u(9 * 3 + 7));
  gui.forget();
  update();
  ASSERT_EQ(gui.dimensions.size(), 1u);
  EXPECT_EQ(gui.dimensions[0], (DimensionCall{640, 400, 0, 0, 8}));
  // 400 lines do not divide by 24: 16 full rows cover 384, so a 17th, partly below the screen, is
  // needed for the rest.
  EXPECT_EQ(gui.tile_order.size(), 40u * 17u);
  // Mismatches are counted so that a failure gives one message and not up to 256000.
  unsigned wrong = 0;
  for (unsigned Y = 0; Y < 400; Y++)
    for (unsigned X = 0; X < 640; X++) wrong += gui.pixel(X, Y) != Bit8u((X / 2) * 3 + Y / 2);
  EXPECT_EQ(wrong, 0u);
  EXPECT_FALSE(capture.contains("select_high_bank"));

  // One written byte redraws only its tile: two pixels wide, two lines high.
  vga->mem_write(0xA0000 + 100 * 320 + 100, 0xEE);
  gui.forget();
  update();
  // Pixel (100, 100) is doubled to (200, 200), which lies in tile column 12 and row 8, so the tile
  // starts at 12 * 16 = 192 and 8 * 24 = 192.
  ASSERT_EQ(gui.tile_order.size(), 1u);
  EXPECT_EQ(gui.tile_order[0], (std::pair<unsigned, unsigned>{192, 192}));
  EXPECT_EQ(gui.pixel(200, 200), 0xEE);
  EXPECT_EQ(gui.pixel(201, 201), 0xEE);
}

TEST_F(VgaUpdateTest, ScreenDimensions) {
  struct Case {
    const char *name;
    const VgaModeTable *mode;
    Bit8u crtc6, crtc17, crtc14, crtc9, seq1, gc5;
    unsigned width, height;
  } cases[] = {
      {"mode 12", &kMode12, 0x0B, 0xE3, 0x00, 0x40, 0x01, 0x00, 640, 480},
      {"320 x 240", &kMode12, 0xBF, 0xA3, 0x40, 0x41, 0x01, 0x00, 320, 240},
      {"bf, other regs, dot clock halved", &kMode12, 0xBF, 0xE3, 0x00, 0x40, 0x09, 0x00, 1280, 480},
      {"small planar falls back to 640 x 480", &kMode12, 0x0B, 0xE3, 0x00, 0x40, 0x01, 0x00, 640, 480},
      {"mode 13", &kMode13, 0xBF, 0xA3, 0x40, 0x41, 0x01, 0x40, 640, 400},
      {"four colours halved", &kMode13, 0xBF, 0xA3, 0x40, 0x41, 0x09, 0x20, 1280, 400},
  };
  for (const Case &c : cases) {
    // Loading the whole mode again keeps registers changed by the previous case from leaking into
    // this one.
    program(*c.mode);
    crtc(6, c.crtc6);
    crtc(0x17, c.crtc17);
    crtc(0x14, c.crtc14);
    crtc(9, c.crtc9);
    seq(1, c.seq1);
    gc(5, c.gc5);
    // CRTC 1 is not in the table. 39 means 40 characters of 8 dots, 320 wide, which is too small
    // for this layout; the other values equal those of the first case.
    if (std::string(c.name) == "small planar falls back to 640 x 480") crtc(1, 39);
    unsigned width = 0, height = 0;
    // The height pointer comes first.
    vga->determine_screen_dimensions(&height, &width);
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
  }
}

TEST_F(VgaUpdateTest, HorizontalPanningForNineAndEightDotCharacters) {
  struct Case {
    // Clocking bit 0 selects 8-dot characters. With 9 dots the shift is the panning value plus
    // one, and 8 wraps to 0: 3 gives 4, 0 gives 1. With 8 dots the value passes unchanged.
    Bit8u clocking, panning, expect;
  } cases[] = {{0x00, 8, 0}, {0x00, 3, 4}, {0x00, 0, 1}, {0x01, 3, 3}, {0x01, 8, 8}};
  program(kMode03);
  for (const Case &c : cases) {
    seq(1, c.clocking);
    attr(0x13, c.panning);
    gui.forget();
    update();
    ASSERT_EQ(gui.texts.size(), 1u);
    EXPECT_EQ(gui.texts[0].tm.h_panning, c.expect) << int(c.clocking) << "/" << int(c.panning);
  }
}

TEST_F(VgaUpdateTest, CursorRelativeToStartAddress) {
  program(kMode03);
  crtc(0x0C, 0x00);
  crtc(0x0D, 0x10);
  // The start address is 0x10. A cursor before it is off the screen and reported as 0xFFFF; 85
  // cells after it is one row of 80 plus 5, so x = 5 and y = 1.
  struct Case {
    Bit16u position;
    unsigned long x, y;
  } cases[] = {{0x05, 0xFFFF, 0xFFFF}, {0x10, 0, 0}, {0x10 + 85, 5, 1}};
  for (const Case &c : cases) {
    cursor(c.position);
    gui.forget();
    update();
    ASSERT_EQ(gui.texts.size(), 1u);
    EXPECT_EQ(gui.texts[0].cursor_x, c.x) << c.position;
    EXPECT_EQ(gui.texts[0].cursor_y, c.y) << c.position;
  }
  // The text starts at twice the start address.
  vga->vga_memory[0x20] = 'S';
  // The byte was put straight into vga_memory, not through mem_write, so the flag has to be raised
  // by hand.
  vga->display_memory_updated = true;
  gui.forget();
  update();
  EXPECT_EQ(gui.texts[0].new_text[0], 'S');
}

TEST_F(VgaUpdateTest, NothingIsDrawnWhileVideoIsOffOrTheSequencerIsInReset) {
  program(kMode03);
  in(0x3DA);
  out(0x3C0, 0x00);
  gui.forget();
  update();
  EXPECT_TRUE(gui.texts.empty());
  // The flag stays up, so the skipped change is still drawn once the display is back.
  EXPECT_TRUE(vga->display_memory_updated);
  // This is the data for index 0; without it the next write would be taken as data and its bit 5
  // would not turn the video on.
  out(0x3C0, 0x00);
  out(0x3C0, 0x20);
  // Bit 1 is clear, which holds the sequencer in reset; 0x03 below has both reset bits set and
  // releases it.
  seq(0, 0x01);
  update();
  EXPECT_TRUE(gui.texts.empty());
  seq(0, 0x03);
  update();
  EXPECT_EQ(gui.texts.size(), 1u);
}

TEST_F(VgaUpdateTest, ModeSwitchReportsTheSizeAgain) {
  program(kMode13);
  update();
  ASSERT_EQ(gui.dimensions.size(), 1u);
  EXPECT_EQ(gui.dimensions[0], (DimensionCall{640, 400, 0, 0, 8}));
  gui.forget();
  gc(6, 0x04);  // text in memory map 1: a fixed 640 x 400 screen
  update();
  ASSERT_EQ(gui.dimensions.size(), 1u);
  EXPECT_EQ(gui.dimensions[0], (DimensionCall{640, 400, 16, 8, 8}));
  ASSERT_EQ(gui.texts.size(), 1u);
  EXPECT_EQ(gui.texts[0].rows, 25u);
}

TEST_F(VgaUpdateTest, TextSnapshotInGraphicsModeIsEmpty) {
  program(kMode13);
  Bit8u *text = nullptr;
  // The counts start at 9 so that the zeros below must come from the call.
  unsigned rows = 9, columns = 9;
  vga->get_text_snapshot(&text, &rows, &columns);
  EXPECT_EQ(rows, 0u);
  EXPECT_EQ(columns, 0u);
  EXPECT_EQ(text, nullptr);
  char *snapshot = nullptr;
  Bit32u length = 0;
  EXPECT_EQ(zv_gui_c::make_text_snapshot(&snapshot, &length), -1);
}

TEST_F(VgaUpdateTest, TextSnapshotCopiesTheColumnsOfEachRow) {
  // A row starts CRTC 0x13 * 4 bytes after the last one and holds (CRTC 1 + 1) * 2 bytes of text.
  // In the last case the stride is 160 but a row has 80 bytes, so the second half must not be
  // copied.
  struct Case {
    Bit8u crtc1, crtc13;
    unsigned stride, row_bytes;
  } cases[] = {{39, 20, 80, 80}, {79, 40, 160, 160}, {131, 66, 264, 264}, {39, 40, 160, 80}};
  for (const Case &c : cases) {
    program(kMode03);
    crtc(1, c.crtc1);
    crtc(0x13, c.crtc13);
    // The pattern runs from 1 to 251 and is never 0, so a zero in the snapshot marks a byte that
    // was not copied.
    for (unsigned i = 0; i < 16384; i++) vga->vga_memory[i] = Bit8u(i % 251 + 1);
    vga->display_memory_updated = true;
    update();
    unsigned wrong = 0;
    for (unsigned i = 0; i < 16384; i++) {
      unsigned row = i / c.stride, in_row = i % c.stride;
      Bit8u expect = row < 25 && in_row < c.row_bytes ? Bit8u(i % 251 + 1) : 0;
      wrong += vga->text_snapshot[i] != expect;
    }
    EXPECT_EQ(wrong, 0u) << int(c.crtc1) << "/" << int(c.crtc13);
    Bit8u *text = nullptr;
    unsigned rows = 0, columns = 0;
    vga->get_text_snapshot(&text, &rows, &columns);
    // The caller gets a pointer to the adapter's own buffer, not a copy, and must not free it.
    EXPECT_EQ(text, vga->text_snapshot);
    EXPECT_EQ(rows, 25u);
    EXPECT_EQ(columns, c.crtc1 + 1u);
  }
}

// Counts the times text occurs in the captured log.
size_t occurrences(const std::string &log, const std::string &text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  return n;
}

TEST_F(VgaUpdateTest, TextGeometryErrors) {
  program(kMode03);
  crtc(9, 0x00);
  gui.forget();
  // One-line characters are logged once while the screen keeps them, and again after it left them.
  const std::string skipped = "character height = 1, skipping text update";
  for (int k = 0; k < 5; k++) update();
  EXPECT_EQ(occurrences(capture.text(), skipped), 1u);
  EXPECT_TRUE(gui.texts.empty());
  // A skipped update leaves the flag up, so the text is drawn as soon as the character height is
  // usable.
  EXPECT_TRUE(vga->display_memory_updated);
  crtc(9, 0x0F);
  update();
  crtc(9, 0x00);
  update();
  update();
  EXPECT_EQ(occurrences(capture.text(), skipped), 2u);
  gui.forget();

  crtc(9, 0x01);  // two-line characters: 200 rows
  update();
  // 400 lines / 2 lines per character give 200 rows; the count is reported and cut to 100.
  EXPECT_TRUE(capture.contains("text rows>100: 200"));
  ASSERT_EQ(gui.texts.size(), 1u);
  EXPECT_EQ(gui.texts[0].rows, 100u);

  // Two-line characters with CRTC 6 at 100: a 100-row screen of 8-dot cells.
  crtc(6, 100);
  crtc(1, 0);  // no columns at all: no cursor instead of a division by zero
  vga->display_memory_updated = true;
  gui.forget();
  update();
  ASSERT_EQ(gui.texts.size(), 1u);
  EXPECT_EQ(gui.texts[0].rows, 100u);
  EXPECT_EQ(gui.texts[0].cursor_x, 0xFFFFu);
  // No columns give a width of 0, and the 400 lines shared by 100 rows give a cell height of 4.
  EXPECT_EQ(gui.dimensions.back(), (DimensionCall{0, 400, 4, 8, 8}));
}

TEST_F(VgaUpdateTest, GraphicsLayoutPanics) {
  program(kMode13);
  // 0x43 has bit 5 clear. The update reports this and draws all the same, unlike the shift mode
  // below, which draws nothing.
  out(0x3C2, 0x43);  // high bank not selected
  update();
  EXPECT_TRUE(capture.contains("update: select_high_bank != 1"));
  EXPECT_FALSE(gui.tile_order.empty());

  gc(5, 0x60);
  // Marking the whole screen first makes sure that the empty tile list comes from the shift mode
  // and not from a lack of changes.
  vga->redraw_area(0, 0, 640, 400);
  gui.forget();
  update();
  EXPECT_TRUE(capture.contains("update: shift_reg == 3"));
  EXPECT_TRUE(gui.tile_order.empty());
  // The flag is lowered although nothing was drawn, so this change is not tried again at the next
  // firing.
  EXPECT_FALSE(vga->display_memory_updated);
}

TEST_F(VgaUpdateTest, RetraceDefersTheUpdateOnce) {
  program(kMode03);
  // 10 us into a frame lies in the retrace, so the update is put off and the flag stays up.
  set_time(13888 * 7 + 10);
  update();
  EXPECT_TRUE(gui.texts.empty());
  EXPECT_TRUE(vga->display_memory_updated);
  set_time(13888 * 8 + 10);  // in retrace again: drawn all the same
  update();
  EXPECT_EQ(gui.texts.size(), 1u);
  // A later change in retrace waits for the next firing again.
  text_at(0, "x", 7);
  // The draw above used up the deferral, so a new change in the retrace is put off once more.
  set_time(13888 * 9 + 20);
  update();
  EXPECT_EQ(gui.texts.size(), 1u);
  set_time(13888 * 9 + 200);
  update();
  EXPECT_EQ(gui.texts.size(), 2u);
}

TEST_F(VgaUpdateTest, UpdateIntervalInStepWithTheFrameStillDraws) {
  program(kMode03);
  gui.forget();
  set_time(13888 * 4 + 10);
  // A period of exactly two frames fires at the same point of the frame, here 10 us into the
  // retrace. If the deferral could repeat without limit, the screen would stay undrawn.
  vga->set_update_interval(13888 * 2);
  EXPECT_TRUE(capture.contains("Changing timer interval to 27776"));
  EXPECT_TRUE(gui.texts.empty());  // the immediate run fell into the retrace
  // The front end is flushed even when drawing is put off.
  EXPECT_EQ(gui.flushes, 1);
  EXPECT_EQ(zv_pc_system.slot(vga->timer_id).period, 27776u);
  advance(13888 * 2 + 1);
  EXPECT_EQ(gui.flushes, 2);
  EXPECT_EQ(gui.texts.size(), 1u);
}

TEST_F(VgaUpdateTest, RedrawAreaMarksTheOverlappingTiles) {
  program(kMode13);
  update();
  gui.forget();
  vga->redraw_area(20, 30, 1, 1);
  update();
  // 20 / 16 and 30 / 24 are both 1 rounded down, so the single pixel marks the tile at (16, 24).
  ASSERT_EQ(gui.tile_order.size(), 1u);
  EXPECT_EQ(gui.tile_order[0], (std::pair<unsigned, unsigned>{16, 24}));
  gui.forget();
  // The 2 x 2 area covers x = 15 and 16 and y = 23 and 24, crossing a tile edge both ways, so four
  // tiles are marked.
  vga->redraw_area(15, 23, 2, 2);
  update();
  EXPECT_EQ(gui.tile_order.size(), 4u);
  gui.forget();
  vga->redraw_area(0, 0, 640, 400);
  update();
  EXPECT_EQ(gui.tile_order.size(), 680u);

  // In text mode every cell differs from the snapshot afterwards.
  gc(6, 0x0E);
  update();
  // A value is planted so that the zero below is known to come from redraw_area.
  vga->text_snapshot[0] = 'Q';
  vga->redraw_area(0, 0, 8, 8);
  EXPECT_EQ(vga->text_snapshot[0], 0);
  EXPECT_TRUE(vga->display_memory_updated);
}

TEST_F(VgaUpdateTest, AttributePaletteForTheFrontEnd) {
  program(kMode12);
  // The result is the palette entry and not the index itself: 6 maps to 0x14 and 15 to 0x3F.
  EXPECT_EQ(vga->get_actl_palette_idx(6), 0x14);
  EXPECT_EQ(vga->get_actl_palette_idx(15), 0x3F);
}

}  // namespace
