// VGA adapter: the display memory window, read and write modes, latches and tile marking.
#include "tests/devices/vga_fixture.h"

namespace {

class VgaMemoryTest : public VgaTest {
 protected:
  // Graphics mode, memory map 1, all planes, write mode 0, no set/reset, full bit mask.
  void planar_graphics(void) {
    gc(6, 0x05);
    seq(2, 0x0F);
    gc(8, 0xFF);
    crtc(0x13, 0x28);  // 160 bytes per line
    vga->display_memory_updated = false;
    memset(vga->tile_dirty, 0, sizeof(vga->tile_dirty));
  }
  unsigned dirty_tiles(void) const {
    unsigned n = 0;
    for (auto &column : vga->tile_dirty)
      for (Bit32u flag : column) n += flag;
    return n;
  }
  void fill_planes(Bit32u offset, Bit8u p0, Bit8u p1, Bit8u p2, Bit8u p3) {
    vga->vga_memory[offset] = p0;
    vga->vga_memory[65536 + offset] = p1;
    vga->vga_memory[2 * 65536 + offset] = p2;
    vga->vga_memory[3 * 65536 + offset] = p3;
  }
};

TEST_F(VgaMemoryTest, WriteModeZeroStoresInEveryEnabledPlaneAndMarksOneTile) {
  planar_graphics();
  vga->mem_write(0xA0010, 0x5A);
  for (unsigned p = 0; p < 4; p++) EXPECT_EQ(plane(p, 0x10), 0x5A) << p;
  EXPECT_TRUE(vga->display_memory_updated);
  EXPECT_EQ(dirty_tiles(), 1u);
  EXPECT_EQ(vga->tile_dirty[8][0], 1u);  // byte 16 of the line: pixels 128-135
}

TEST_F(VgaMemoryTest, ReadLoadsLatchesAndWriteModeOneCopiesThem) {
  planar_graphics();
  fill_planes(0x10, 0x11, 0x22, 0x33, 0x44);
  gc(4, 2);
  EXPECT_EQ(vga->mem_read(0xA0010), 0x33);
  EXPECT_EQ(vga->s.graphics_ctrl.latch[0], 0x11);
  EXPECT_EQ(vga->s.graphics_ctrl.latch[3], 0x44);
  gc(5, 0x01);
  gc(8, 0x0F);  // write mode 1 ignores the bit mask
  vga->mem_write(0xA0200, 0xEE);
  EXPECT_EQ(plane(0, 0x200), 0x11);
  EXPECT_EQ(plane(1, 0x200), 0x22);
  EXPECT_EQ(plane(2, 0x200), 0x33);
  EXPECT_EQ(plane(3, 0x200), 0x44);
}

TEST_F(VgaMemoryTest, ColourCompareReadMode) {
  planar_graphics();
  fill_planes(0x20, 0xF0, 0xCC, 0xAA, 0xFF);
  gc(5, 0x08);
  struct Case {
    Bit8u compare, dont_care, expect;
  } cases[] = {
      {0x0F, 0x0F, 0xF0 & 0xCC & 0xAA & 0xFF},
      {0x00, 0x0F, Bit8u(~(0xF0 | 0xCC | 0xAA | 0xFF))},
      {0x01, 0x01, 0xF0},       // only plane 0 takes part
      {0x00, 0x00, 0xFF},       // nothing takes part: everything matches
      {0x05, 0x07, Bit8u(0xF0 & ~0xCC & 0xAA)},
  };
  for (const Case &c : cases) {
    gc(2, c.compare);
    gc(7, c.dont_care);
    EXPECT_EQ(vga->mem_read(0xA0020), c.expect) << int(c.compare) << "/" << int(c.dont_care);
  }
}

TEST_F(VgaMemoryTest, WriteModesAndRasterOps) {
  struct Case {
    const char *name;
    Bit8u mode, rotate_op, set_reset, enable, bitmask, value;
    Bit8u latch;
    Bit8u expect[4];
  } cases[] = {
      {"mode 0 replace", 0, 0x00, 0, 0, 0xFF, 0x3C, 0x00, {0x3C, 0x3C, 0x3C, 0x3C}},
      {"mode 0 rotate 4", 0, 0x04, 0, 0, 0xFF, 0x12, 0x00, {0x21, 0x21, 0x21, 0x21}},
      {"mode 0 set/reset on planes 0 and 2", 0, 0x00, 0x01, 0x05, 0xFF, 0x3C, 0x00, {0xFF, 0x3C, 0x00, 0x3C}},
      {"mode 0 bit mask keeps latch", 0, 0x00, 0, 0, 0x0F, 0xFF, 0xA0, {0xAF, 0xAF, 0xAF, 0xAF}},
      {"mode 0 and", 0, 0x08, 0, 0, 0xFF, 0x0F, 0x3C, {0x0C, 0x0C, 0x0C, 0x0C}},
      {"mode 0 or", 0, 0x10, 0, 0, 0xFF, 0x0F, 0x30, {0x3F, 0x3F, 0x3F, 0x3F}},
      {"mode 0 xor", 0, 0x18, 0, 0, 0xFF, 0x0F, 0x3C, {0x33, 0x33, 0x33, 0x33}},
      {"mode 2 colour 5", 2, 0x00, 0, 0, 0xF0, 0x05, 0x00, {0xF0, 0x00, 0xF0, 0x00}},
      {"mode 3 rotate 4", 3, 0x04, 0x0F, 0, 0xFF, 0x0F, 0x00, {0xF0, 0xF0, 0xF0, 0xF0}},
      {"mode 3 set/reset 6 masked", 3, 0x00, 0x06, 0, 0x3C, 0xFF, 0x81, {0x81, 0xBD, 0xBD, 0x81}},
  };
  for (const Case &c : cases) {
    planar_graphics();
    fill_planes(0x40, c.latch, c.latch, c.latch, c.latch);
    vga->mem_read(0xA0040);
    gc(0, c.set_reset);
    gc(1, c.enable);
    gc(3, c.rotate_op);
    gc(5, c.mode);
    gc(8, c.bitmask);
    vga->mem_write(0xA0041, c.value);
    for (unsigned p = 0; p < 4; p++) EXPECT_EQ(plane(p, 0x41), c.expect[p]) << c.name << " plane " << p;
    gc(0, 0), gc(1, 0), gc(3, 0), gc(5, 0);
  }
}

TEST_F(VgaMemoryTest, MapMaskSelectsPlanesAndZeroMaskChangesNothing) {
  planar_graphics();
  seq(2, 0x06);
  vga->mem_write(0xA0001, 0x77);
  EXPECT_EQ(plane(0, 1), 0);
  EXPECT_EQ(plane(1, 1), 0x77);
  EXPECT_EQ(plane(2, 1), 0x77);
  EXPECT_EQ(plane(3, 1), 0);

  planar_graphics();
  seq(2, 0x00);
  vga->mem_write(0xA0002, 0x77);
  for (unsigned p = 0; p < 4; p++) EXPECT_EQ(plane(p, 2), 0);
  EXPECT_FALSE(vga->display_memory_updated);
  EXPECT_EQ(dirty_tiles(), 0u);
}

TEST_F(VgaMemoryTest, WindowDecoding) {
  struct Case {
    Bit8u mapping;
    Bit32u addr;
    bool inside;
    Bit32u offset;
  } cases[] = {
      {0, 0xA0000, true, 0}, {0, 0xAFFFF, true, 0xFFFF}, {1, 0xAFFFF, true, 0xFFFF}, {1, 0xB0000, false, 0},
      {2, 0xAFFFF, false, 0}, {2, 0xB0010, true, 0x10}, {2, 0xB8000, false, 0}, {3, 0xB0000, false, 0},
      {3, 0xB8123, true, 0x123},
  };
  for (const Case &c : cases) {
    memset(vga->vga_memory, 0, sizeof(vga->vga_memory));
    gc(6, Bit8u(c.mapping << 2));  // text mode
    gc(5, 0);
    gc(8, 0xFF);
    seq(2, 0x01);
    vga->mem_write(c.addr, 0x42);
    if (c.inside) {
      EXPECT_EQ(plane(0, c.offset), 0x42) << std::hex << c.addr;
      EXPECT_EQ(vga->mem_read(c.addr), 0x42) << std::hex << c.addr;
    } else {
      EXPECT_EQ(vga->mem_read(c.addr), 0xFF) << std::hex << c.addr;
      for (Bit32u i = 0; i < sizeof(vga->vga_memory); i++) ASSERT_EQ(vga->vga_memory[i], 0) << std::hex << c.addr;
    }
  }
}

TEST_F(VgaMemoryTest, MapZeroWrapsInsideEachPlane) {
  gc(6, 0x00);  // text mode, 128 KB window
  gc(5, 0);
  gc(8, 0xFF);
  seq(2, 0x01);
  vga->mem_write(0xB8000, 0x61);
  EXPECT_EQ(plane(0, 0x8000), 0x61);
  EXPECT_EQ(plane(1, 0x8000), 0);
  seq(2, 0x02);
  vga->mem_write(0xB8002, 0x62);
  EXPECT_EQ(plane(1, 0x8002), 0x62);
  EXPECT_EQ(plane(2, 0x8002), 0);  // the font plane is not touched by plane 1's byte
  seq(2, 0x0F);
  vga->mem_write(0xBFFFF, 0x63);
  for (unsigned p = 0; p < 4; p++) EXPECT_EQ(plane(p, 0xFFFF), 0x63) << p;
  // Reads above 64 KB see plane 1's area, which text writes to planes 0 and 1 keep equal.
  seq(2, 0x03);
  vga->mem_write(0xB8010, 0x64);
  EXPECT_EQ(vga->mem_read(0xB8010), 0x64);
}

TEST_F(VgaMemoryTest, FontWritesReachTheFrontEnd) {
  gc(6, 0x04);  // text mode, map 1
  gc(5, 0);
  gc(8, 0xFF);
  seq(2, 0x04);
  vga->mem_write(0xA0020, 0x81);
  EXPECT_EQ(gui.font()[0x20], 0x81);
  EXPECT_TRUE(gui.glyph(1));
  EXPECT_EQ(plane(2, 0x20), 0x81);
  // Outside the active font the plane takes the byte but the front end is not told.
  vga->mem_write(0xA2020, 0x99);
  EXPECT_EQ(plane(2, 0x2020), 0x99);
  EXPECT_EQ(gui.font()[0x20], 0x81);
  // In graphics mode plane 2 holds no font.
  gc(6, 0x05);
  vga->mem_write(0xA0021, 0x55);
  EXPECT_EQ(gui.font()[0x21], 0);
}

TEST_F(VgaMemoryTest, ChainFour) {
  gc(6, 0x05);
  seq(4, 0x0E);
  seq(2, 0x0F);
  crtc(0x13, 0x28);
  crtc(0x14, 0x40);  // 320 bytes per line
  memset(vga->tile_dirty, 0, sizeof(vga->tile_dirty));
  vga->mem_write(0xA0005, 0x11);
  EXPECT_EQ(plane(1, 4), 0x11);
  EXPECT_EQ(vga->mem_read(0xA0005), 0x11);
  EXPECT_EQ(vga->tile_dirty[0][0], 1u);
  vga->mem_write(0xA0000 + 320 * 30 + 100, 0x22);  // line 30 of memory, shown on screen line 60
  EXPECT_EQ(plane(0, 320 * 30 + 100), 0x22);
  crtc(0x09, 0x41);
  memset(vga->tile_dirty, 0, sizeof(vga->tile_dirty));
  vga->mem_write(0xA0000 + 320 * 30 + 100, 0x23);
  EXPECT_EQ(vga->tile_dirty[12][2], 1u);  // pixel 200 of 640, line 60
}

TEST_F(VgaMemoryTest, GraphicsMapsWithoutWritePath) {
  gc(6, 0x01);  // graphics, map 0
  seq(2, 0x0F);
  vga->mem_write(0xA0000, 0x12);
  EXPECT_EQ(plane(0, 0), 0);
  EXPECT_TRUE(capture.contains("mem_write: graphics: mapping = 0"));
  gc(6, 0x09);
  vga->mem_write(0xB0000, 0x12);
  EXPECT_TRUE(capture.contains("mem_write: graphics: mapping = 2"));
}

TEST_F(VgaMemoryTest, CgaLayoutWritesAndMarksTheRightRows) {
  gc(6, 0x0D);  // graphics, map 3
  gc(5, 0x20);  // four colours
  memset(vga->tile_dirty, 0, sizeof(vga->tile_dirty));
  vga->mem_write(0xB8000 + 80 * 12 + 10, 0xE4);  // even row 24, pixels 40-43
  EXPECT_EQ(plane(0, 80 * 12 + 10), 0xE4);
  EXPECT_EQ(vga->tile_dirty[2][1], 1u);
  vga->mem_write(0xB8000 + 0x2000 + 3, 0x1B);  // odd row 1, pixels 12-15
  EXPECT_EQ(vga->tile_dirty[0][0], 1u);
  gc(5, 0x00);  // two colours: 8 pixels a byte
  vga->mem_write(0xB8000 + 1, 0xFF);  // pixels 8-15 in tile 0
  vga->mem_write(0xB8000 + 2 + 80, 0xFF);  // row 2, pixels 16-23 in tile 1
  EXPECT_EQ(vga->tile_dirty[1][0], 1u);
}

TEST_F(VgaMemoryTest, SplitScreenMarksBothPlaces) {
  planar_graphics();
  crtc(0x12, 0xDF);
  crtc(0x07, 0x3E);  // vertical display end 479, line compare bit 8 set
  crtc(0x09, 0x20);  // clears line compare bit 9
  crtc(0x18, 0x01);  // line compare 0x101: lower part from line 258
  crtc(0x0C, 0x10);  // start address 0x1000
  memset(vga->tile_dirty, 0, sizeof(vga->tile_dirty));
  vga->mem_write(0xA0000 + 160 * 2, 0xFF);  // offset 320: line 2 of memory
  EXPECT_EQ(vga->tile_dirty[0][(2 + 257 + 1) / 24], 1u);
  unsigned marked = 0;
  for (auto &column : vga->tile_dirty)
    for (Bit32u flag : column) marked += flag;
  EXPECT_EQ(marked, 1u);  // below the start address the upper part does not show it
  vga->mem_write(0xA0000 + 0x1000 + 160 * 48 + 20, 0xFF);
  EXPECT_EQ(vga->tile_dirty[10][2], 1u);
}

}  // namespace
