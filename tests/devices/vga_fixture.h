// Test fixture for the VGA adapter: a front end that records what the adapter hands over (screen sizes,
// text updates, tiles, palette changes, the font), a CMOS stand-in for the equipment byte, and helpers
// that program the registers through the device hub's ports.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "devices/devices.h"
#include "devices/vga.h"
#include "framework/pc_system.h"
#include "gui/gui.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

// Drives the adapter from one side and records its output on the other, so a test can program a
// mode, change display memory and check what reached the screen. SetUp links a fresh adapter, the
// recorder and the CMOS registers through global pointers, and TearDown unlinks them again before
// the fixture's members are destroyed. The register helpers go through the hub's port calls, while
// update and plane reach into the adapter directly. Recorded calls pile up until forget clears
// them.
struct DimensionCall {
  unsigned width, height, font_height, font_width, bpp;
  bool operator==(const DimensionCall &o) const {
    return width == o.width && height == o.height && font_height == o.font_height &&
           font_width == o.font_width && bpp == o.bpp;
  }
};

// Holds copies of both text buffers, so a test still sees the text as it was at the call after the
// caller changes its buffers.
struct TextCall {
  std::vector<Bit8u> old_text, new_text;
  unsigned long cursor_x, cursor_y;
  zv_vga_tminfo_t tm;
  unsigned rows;
};

class RecordingGui : public zv_gui_c {
 public:
  void specific_init(int, char **, unsigned tile_w, unsigned tile_h, unsigned) override {
    init_calls++;
    tile_width = tile_w;
    tile_height = tile_h;
  }
  void text_update(Bit8u *old_text, Bit8u *new_text, unsigned long cx, unsigned long cy, zv_vga_tminfo_t tm,
                   unsigned rows) override {
    // The cap keeps the copy inside the snapshot buffers when rows times line_offset comes to more
    // than they hold.
    size_t n = std::min<size_t>(size_t(rows) * tm.line_offset, ZV_VGA_TEXT_SNAPSHOT_SIZE);
    texts.push_back({std::vector<Bit8u>(old_text, old_text + n), std::vector<Bit8u>(new_text, new_text + n), cx,
                     cy, tm, rows});
  }
  void graphics_tile_update(Bit8u *tile, unsigned x, unsigned y) override {
    // A tile drawn again replaces its earlier copy here, while tile_order gains an entry for each
    // call, repeats included.
    tiles[{x, y}] = std::vector<Bit8u>(tile, tile + ZV_VGA_TILE_WIDTH * ZV_VGA_TILE_HEIGHT);
    tile_order.push_back({x, y});
  }
  void handle_events(void) override {}
  void flush(void) override { flushes++; }
  void clear_screen(void) override { clears++; }
  bool palette_change(unsigned index, unsigned r, unsigned g, unsigned b) override {
    palette.push_back({index, r, g, b});
    return palette_result;
  }
  void dimension_update(unsigned w, unsigned h, unsigned fh, unsigned fw, unsigned bpp) override {
    dimensions.push_back({w, h, fh, fw, bpp});
  }
  void exit(void) override {}

  // The colour index of screen pixel (x, y) as last drawn, or -1 when its tile was never drawn.
  int pixel(unsigned x, unsigned y) const {
    // Rounds down to the tile's corner, the key the tile was stored under. Pixel (130, 50) lies in
    // tile (128, 48), at byte 2 * 16 + 2 = 34. The literals 16 and 24 must match the tile size
    // constants used when storing.
    auto it = tiles.find({x / 16 * 16, y / 24 * 24});
    if (it == tiles.end()) return -1;
    return it->second[(y % 24) * 16 + x % 16];
  }
  const Bit8u *font(void) const { return text_charmap; }
  bool glyph(unsigned c) const { return glyph_changed[c]; }
  // Leaves the font, the glyph flags, init_calls, the tile size and palette_result as they are.
  void forget(void) {
    texts.clear();
    tiles.clear();
    tile_order.clear();
    dimensions.clear();
    palette.clear();
    clears = flushes = 0;
  }

  int init_calls = 0;
  unsigned tile_width = 0, tile_height = 0;
  std::vector<TextCall> texts;
  std::map<std::pair<unsigned, unsigned>, std::vector<Bit8u>> tiles;
  std::vector<std::pair<unsigned, unsigned>> tile_order;
  std::vector<DimensionCall> dimensions;
  std::vector<std::array<unsigned, 4>> palette;
  // What palette_change answers to the adapter; a test may set it to false.
  bool palette_result = true;
  int clears = 0, flushes = 0;
};

class FakeCmos : public zv_cmos_stub_c {
 public:
  // The index is cut to seven bits, so 0x94 reads the same register as 0x14.
  Bit32u get_reg(unsigned reg) override { return regs[reg & 0x7F]; }
  void set_reg(unsigned reg, Bit32u value) override { regs[reg & 0x7F] = Bit8u(value); }
  Bit8u regs[128] = {};
};

// Register values of three standard modes: misc output, 5 sequencer, 25 CRTC, 9 graphics controller
// and 21 attribute controller registers.
struct VgaModeTable {
  Bit8u misc;
  Bit8u seq[5];
  Bit8u crtc[25];
  Bit8u gc[9];
  Bit8u ac[21];
};

// 80 x 25 colour text, 9-dot characters, B8000.
inline const VgaModeTable kMode03 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C,
     0x00, 0x0F, 0x08, 0x00}};

// 640 x 480, 16 colours in four planes.
inline const VgaModeTable kMode12 = {
    0xE3,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01,
     0x00, 0x0F, 0x00, 0x00}};

// 320 x 200, 256 colours, chain-four.
inline const VgaModeTable kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41,
     0x00, 0x0F, 0x00, 0x00}};

class VgaTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_devices_test_access::clear_tables(zv_devices);
    zv_devices.cmos = &cmos;
    cmos.regs[0x14] = 0xFF;
    // These globals outlive a test, so they are zeroed to keep one test's screen size from
    // reaching the next.
    old_iWidth = old_iHeight = old_MSL = old_BPP = 0;
    zv_gui = &gui;
    vga = std::make_unique<zv_vga_c>();
    theVga = vga.get();
    zv_devices.vga = vga.get();
    zv_pc_system.init_ips(1000000);
    vga->init();
    set_time(1000);
  }
  void TearDown() override {
    // The adapter is destroyed only after TearDown, so its timer and the global pointers to it
    // have to go first.
    zv_pc_system.deactivate_timer(vga->timer_id);
    zv_pc_system.unregisterTimer(vga->timer_id);
    zv_devices.vga = &zv_devices.fallback_vga;
    zv_devices.cmos = &zv_devices.fallback_cmos;
    theVga = nullptr;
    zv_gui = nullptr;
  }

  // Emulated time in microseconds (one tick per microsecond).
  void set_time(Bit64u usec) {
    // The ticks already run in the current countdown are subtracted, since they count on top of
    // ticksTotal. With a period of 100 and a countdown of 60, time 1000 needs a total of 960. No
    // timer fires through this jump.
    zv_pc_system.ticksTotal = usec - Bit64u(zv_pc_system.countdown_period - zv_pc_system.countdown);
  }
  void out(Bit16u port, Bit32u value, unsigned width = 1) { zv_devices.outp(port, value, width); }
  Bit8u in(Bit16u port) { return Bit8u(zv_devices.inp(port, 1)); }
  // One 16-bit write carries the index in the low byte and the data in the high byte: seq(2, 0x0F)
  // sends 0x0F02.
  void seq(Bit8u index, Bit8u value) { out(0x3C4, Bit32u(value) << 8 | index, 2); }
  void crtc(Bit8u index, Bit8u value) { out(0x3D4, Bit32u(value) << 8 | index, 2); }
  void gc(Bit8u index, Bit8u value) { out(0x3CE, Bit32u(value) << 8 | index, 2); }
  void attr(Bit8u index, Bit8u value) {
    // Port 0x3C0 takes index and data in turn; this read makes the next write an index. The
    // closing 0x20 turns the palette address source back on, which the index write had switched
    // off.
    in(0x3DA);
    out(0x3C0, index);
    out(0x3C0, value);
    out(0x3C0, 0x20);
  }
  void dac(Bit8u index, Bit8u r, Bit8u g, Bit8u b) {
    out(0x3C8, index);
    out(0x3C9, r);
    out(0x3C9, g);
    out(0x3C9, b);
  }
  // Programs a whole mode the way a guest does: misc output, sequencer, CRTC, graphics controller,
  // attribute controller, then the palette address source on.
  void program(const VgaModeTable &m) {
    // Misc output goes first because its bit 0 selects the colour addresses 0x3D4 and 0x3DA used
    // below; it is set in all three tables.
    out(0x3C2, m.misc);
    for (Bit8u i = 0; i < 5; i++) seq(i, m.seq[i]);
    // Ascending order matters: register 0x11 has bit 7 set in these tables, which on a VGA
    // write-protects registers 0 to 7.
    for (Bit8u i = 0; i < 25; i++) crtc(i, m.crtc[i]);
    for (Bit8u i = 0; i < 9; i++) gc(i, m.gc[i]);
    in(0x3DA);
    for (Bit8u i = 0; i < 21; i++) {
      out(0x3C0, i);
      out(0x3C0, m.ac[i]);
    }
    out(0x3C0, 0x20);
  }
  // Calls the handler at once, without running the machine up to the timer's next event.
  void update(void) { zv_vga_c::timer_handler(vga.get()); }
  // The planes lie one after another, 64 KB each: plane 2, offset 0x20 is byte 0x20020.
  Bit8u plane(unsigned p, Bit32u offset) const { return vga->vga_memory[p * 65536 + offset]; }

  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;
  FakeCmos cmos;
  RecordingGui gui;
  // Declared last so that it is destroyed first, while the front end and CMOS it was linked to
  // still exist.
  std::unique_ptr<zv_vga_c> vga;
};
