// VGA adapter: start-up, port decoding and the register file's side effects.
#include "tests/devices/vga_fixture.h"

namespace {

TEST_F(VgaTest, InitRegistersPortsTimerFrontEndAndEquipmentByte) {
  // The list takes in monochrome (0x3Bx), shared (0x3Cx) and colour (0x3Dx) ports, because
  // handlers are registered for both emulations whichever one is selected at start.
  for (Bit16u port : {0x3B4, 0x3B5, 0x3BA, 0x3C0, 0x3CB, 0x3CF, 0x3D4, 0x3D5, 0x3DA}) {
    EXPECT_STREQ(zv_devices.read_handler_name(port), "vga video") << std::hex << port;
    EXPECT_STREQ(zv_devices.write_handler_name(port), "vga video") << std::hex << port;
  }
  EXPECT_EQ(gui.init_calls, 1);
  EXPECT_EQ(gui.tile_width, 16u);
  EXPECT_EQ(gui.tile_height, 24u);
  ASSERT_NE(vga->timer_id, ZV_NULL_TIMER_HANDLE);
  EXPECT_STREQ(zv_pc_system.slot(vga->timer_id).name, "vga");
  EXPECT_TRUE(zv_pc_system.timer_active(vga->timer_id));
  EXPECT_TRUE(capture.contains("interval=30000"));
  EXPECT_EQ(cmos.regs[0x14], 0xCF);
  // The start values read back through the ports.
  EXPECT_EQ(in(0x3CC), 0xC3);
  // The index goes first: the data ports 0x3C5 and 0x3CF return the register their index port
  // selected last.
  out(0x3C4, 4);
  EXPECT_EQ(in(0x3C5), 0x06);
  out(0x3CE, 6);
  EXPECT_EQ(in(0x3CF), 0x08);
  EXPECT_EQ(vga->line_offset, 80u);
  EXPECT_EQ(vga->line_compare, 0x3FFu);
  EXPECT_EQ(vga->vertical_display_end, 399u);
}

TEST_F(VgaTest, WordWriteSetsIndexAndData) {
  ScopedLogAction debug{ZV_LOG_DEBUG, ZV_ACT_REPORT};
  vga->set_action(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  capture.clear();
  // The low byte 0x02 becomes the index and the high byte 0x0F the data for 0x3C5, so one access
  // enables the four planes.
  out(0x3C4, 0x0F02, 2);
  EXPECT_EQ(vga->s.sequencer.index, 2);
  EXPECT_EQ(vga->s.sequencer.map_mask, 0x0F);
  for (unsigned p = 0; p < 4; p++) EXPECT_EQ(vga->s.sequencer.map_mask_bit[p], 1u);
  std::string log = capture.text();
  EXPECT_NE(log.find("16-bit write to 03c4 = 0f02"), std::string::npos);
  EXPECT_EQ(log.find("8-bit write"), std::string::npos);
}

TEST_F(VgaTest, ColourAndMonochromePortsDecodeByMiscOutput) {
  crtc(0x0A, 0x0D);
  // The start value 0xC3 has bit 0 set, which selects colour emulation: the 0x3Bx ports read 0xFF,
  // and the write of 0x01 below must leave register 0x0A alone.
  EXPECT_EQ(in(0x3B5), 0xFF);
  EXPECT_EQ(in(0x3BA), 0xFF);
  out(0x3B4, 0x0A);
  out(0x3B5, 0x01);
  EXPECT_EQ(vga->s.crtc.reg[0x0A], 0x0D);

  out(0x3C2, 0x66);  // monochrome emulation
  EXPECT_EQ(in(0x3D4), 0xFF);
  EXPECT_EQ(in(0x3D5), 0xFF);
  EXPECT_EQ(in(0x3DA), 0xFF);
  out(0x3D5, 0x02);
  EXPECT_EQ(vga->s.crtc.reg[0x0A], 0x0D);
  // Both port pairs address the same CRTC registers, so the 0x0D stored under colour emulation
  // comes back here.
  out(0x3B4, 0x0A);
  EXPECT_EQ(in(0x3B5), 0x0D);
}

TEST_F(VgaTest, InputStatusFollowsTheFrame) {
  out(0x3C2, 0x43);  // 400 lines: display enable every 34 us
  // At 10 and 69 us into a 13888 us frame bits 0 and 3 are both set. Outside the retrace bit 0 is
  // set when the time is a multiple of 34 (13888 / 400 rounded down): 13888 + 120 = 14008 = 412 *
  // 34 gives 1, one microsecond later gives 0.
  struct Case {
    Bit64u t;
    Bit8u expect;
  } cases[] = {
      {13888 * 3 + 10, 0x09}, {13888 * 3 + 69, 0x09}, {13888 + 120, 1}, {13888 + 121, 0}, {13888 * 2 + 100, 0},
  };
  for (const Case &c : cases) {
    set_time(c.t);
    EXPECT_EQ(in(0x3DA), c.expect) << c.t;
  }
}

TEST_F(VgaTest, AttributeFlipFlop) {
  // Reading input status puts the flip-flop into the index state, so the next write to 0x3C0 is an
  // index and the one after it data.
  in(0x3DA);
  out(0x3C0, 0x01);
  out(0x3C0, 0x3F);
  EXPECT_EQ(vga->s.attribute_ctrl.palette[1], 0x3F);
  EXPECT_EQ(vga->s.attribute_ctrl.flip_flop, 0u);
  EXPECT_EQ(in(0x3C0), 0x01);  // video disabled by the index write: bit 5 clear

  // A read of input status between index and data makes the second write an index write again.
  out(0x3C0, 0x22);
  in(0x3DA);
  out(0x3C0, 0x25);
  // 0x25 was taken as an index, so entry 2 keeps 0. The low five bits give index 5; bit 5 is the
  // video enable.
  EXPECT_EQ(vga->s.attribute_ctrl.palette[2], 0x00);
  EXPECT_EQ(vga->s.attribute_ctrl.index, 0x05);
  EXPECT_EQ(vga->s.attribute_ctrl.flip_flop, 1u);
  EXPECT_EQ(in(0x3C0), 0);
  EXPECT_TRUE(capture.contains("io read: 0x3c0: flip_flop != 0"));
  // The flip-flop still expects data, so this fills palette entry 5 and returns to the index
  // state. The index stays at 5 for the read of 0x3C1 below.
  out(0x3C0, 0x07);
  out(0x3C1, 0);
  EXPECT_TRUE(capture.contains("unsupported io write to port 0x03c1, val=0x00"));
  EXPECT_EQ(in(0x3C1), 0x07);  // index 5 reads palette entry 5
}

TEST_F(VgaTest, IndexWriteWithVideoOffClearsTheScreen) {
  gui.forget();
  in(0x3DA);
  out(0x3C0, 0x00);
  EXPECT_EQ(gui.clears, 1);
  EXPECT_EQ(vga->s.attribute_ctrl.video_enabled, 0u);
  vga->display_memory_updated = false;
  out(0x3C0, 0x00);  // data
  // A palette load: an index and an entry for each, with the display off all along, blanks no more.
  for (Bit8u k = 1; k < 16; k++) {
    out(0x3C0, k);
    out(0x3C0, Bit8u(k + 0x10));
  }
  EXPECT_EQ(gui.clears, 1);
  EXPECT_EQ(vga->s.attribute_ctrl.palette[15], 0x1F);
  out(0x3C0, 0x20);  // video back on: the whole screen is drawn again
  EXPECT_EQ(gui.clears, 1);
  EXPECT_TRUE(vga->display_memory_updated);
}

TEST_F(VgaTest, SameCrtcValueSetsOffNothing) {
  crtc(0x0E, 0x12);
  // The first write may have raised the flag, so it is lowered here; raised again, it would show
  // that the equal value was not filtered out.
  vga->display_memory_updated = false;
  crtc(0x0E, 0x12);
  EXPECT_FALSE(vga->display_memory_updated);
  crtc(0x0E, 0x13);
  EXPECT_TRUE(vga->display_memory_updated);
  // Registers past 0x18 are refused but the index is kept.
  out(0x3D4, 0x99);
  // Bit 7 is dropped, so 0x99 is kept as 0x19, one past the last register.
  EXPECT_EQ(in(0x3D4), 0x19);
  out(0x3D5, 0x55);
  EXPECT_EQ(in(0x3D5), 0);
}

TEST_F(VgaTest, CrtcDerivedValues) {
  crtc(0x12, 0x8F);
  crtc(0x07, 0x1F);
  // Register 0x12 gives the low eight bits and bits 1 and 6 of register 7 give bits 8 and 9: 0x8F
  // with bit 1 set and bit 6 clear is 0x18F, or 399.
  EXPECT_EQ(vga->vertical_display_end, 0x18Fu);
  crtc(0x18, 0x10);
  // Line compare is spread over three registers: 0x10 from register 0x18, bit 8 from bit 4 of
  // register 7, and bit 9 from bit 6 of register 9, still set from the start values.
  EXPECT_EQ(vga->line_compare, 0x310u);
  crtc(0x09, 0x20);
  EXPECT_EQ(vga->line_compare, 0x110u);
  EXPECT_FALSE(vga->double_scan);
  crtc(0x09, 0x41);
  EXPECT_EQ(vga->line_compare, 0x310u);
  EXPECT_TRUE(vga->double_scan);
  crtc(0x13, 0x28);
  // The offset 0x28 (40) is scaled by the addressing mode: 40 * 4 here, 40 * 2 once bit 6 of
  // register 0x17 is set, and 40 * 8 with bit 6 of register 0x14, which wins over register 0x17.
  EXPECT_EQ(vga->line_offset, 160u);
  crtc(0x17, 0x40);
  EXPECT_EQ(vga->line_offset, 80u);
  crtc(0x14, 0x40);
  EXPECT_EQ(vga->line_offset, 320u);
}

TEST_F(VgaTest, DacWritesReachThePaletteWidenedAndClampedToEightBits) {
  out(0x3C8, 5);
  out(0x3C9, 0x3F);
  out(0x3C9, 0x40);
  // The front end is told of a colour when its third component arrives, so two writes leave the
  // list empty.
  EXPECT_TRUE(gui.palette.empty());
  out(0x3C9, 0xFF);
  ASSERT_EQ(gui.palette.size(), 1u);
  EXPECT_EQ(gui.palette[0], (std::array<unsigned, 4>{5, 255, 255, 255}));
  out(0x3C9, 1);
  out(0x3C9, 2);
  out(0x3C9, 3);
  EXPECT_EQ(gui.palette[1], (std::array<unsigned, 4>{6, 4, 8, 12}));
  // The write index moves on by one after three components: entries 5 and 6 are done, so it stands
  // at 7.
  EXPECT_EQ(in(0x3C8), 7);
  // Six bits widen to eight with the top bits repeated below: the standard colours' 0x15, 0x2A and
  // 0x3F become 0x55, 0xAA and 0xFF.
  out(0x3C9, 0x15);
  out(0x3C9, 0x2A);
  out(0x3C9, 0x3F);
  EXPECT_EQ(gui.palette[2], (std::array<unsigned, 4>{7, 0x55, 0xAA, 0xFF}));
  out(0x3C9, 0x10);
  out(0x3C9, 0x20);
  out(0x3C9, 0x30);
  EXPECT_EQ(gui.palette[3], (std::array<unsigned, 4>{8, 0x41, 0x82, 0xC3}));

  dac(255, 1, 1, 1);
  // The index wraps from 255 to 0, so these three writes land in entry 0.
  out(0x3C9, 9);
  out(0x3C9, 9);
  out(0x3C9, 9);
  EXPECT_EQ(gui.palette.back()[0], 0u);

  // The stored components read back as written, entry after entry.
  out(0x3C7, 5);
  EXPECT_EQ(in(0x3C7), 3);
  // Reads return the raw bytes, so 0x40 and 0xFF come back unclamped, and the read index moves
  // from entry 5 to 6 by itself.
  Bit8u expect[] = {0x3F, 0x40, 0xFF, 1, 2, 3};
  for (Bit8u e : expect) EXPECT_EQ(in(0x3C9), e);
}

TEST_F(VgaTest, DacChangeRequestsARedrawOnlyWhenTheFrontEndAsks) {
  vga->display_memory_updated = false;
  gui.palette_result = false;
  dac(1, 1, 2, 3);
  EXPECT_FALSE(vga->display_memory_updated);
  gui.palette_result = true;
  dac(1, 1, 2, 4);
  EXPECT_TRUE(vga->display_memory_updated);
}

TEST_F(VgaTest, DacReadBeforeAnyIndexGivesFixedValue) {
  EXPECT_EQ(in(0x3C7), 1);
  // With no read index set, a read must not advance the component cycle or the index either.
  EXPECT_EQ(in(0x3C9), 0x3F);
  EXPECT_EQ(in(0x3C9), 0x3F);
  EXPECT_EQ(vga->s.dac.read_cycle, 0);
  EXPECT_EQ(vga->s.dac.read_index, 0);
}

TEST_F(VgaTest, UnhandledIndexesAreStoredAndLogged) {
  ScopedLogAction debug{ZV_LOG_DEBUG, ZV_ACT_REPORT};
  vga->set_action(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  out(0x3C4, 5);
  EXPECT_EQ(in(0x3C4), 5);
  out(0x3C5, 1);
  EXPECT_TRUE(capture.contains("io write 3c5: index 5 unhandled"));
  // The index is kept but the data byte is not: 1 was written and 0 is read.
  EXPECT_EQ(in(0x3C5), 0);
  out(0x3CE, 9);
  EXPECT_EQ(in(0x3CE), 9);
  EXPECT_EQ(in(0x3CF), 0);
  EXPECT_TRUE(capture.contains("io read: 0x3cf: index 9 unhandled"));
  EXPECT_EQ(in(0x3CB), 0);
  EXPECT_TRUE(capture.contains("io read from vga port 0x3cb"));
}

TEST_F(VgaTest, GraphicsAndSequencerRegistersReadBack) {
  gc(3, 0x1D);
  EXPECT_EQ(in(0x3CF), 0x1D);
  gc(5, 0x7B);
  EXPECT_EQ(in(0x3CF), 0x7B);
  // In 0x7B, bits 0 and 1 give write mode 3 and bits 5 and 6 give shift register mode 3.
  EXPECT_EQ(vga->s.graphics_ctrl.write_mode, 3);
  EXPECT_EQ(vga->s.graphics_ctrl.shift_reg, 3);
  seq(1, 0xFF);
  // Six bits are kept of the clocking mode, and bit 3 of them halves the dot clock.
  EXPECT_EQ(in(0x3C5), 0x3F);
  EXPECT_TRUE(vga->dot_clock_halved);
  seq(0, 0x01);
  EXPECT_EQ(in(0x3C5), 0x01);
}

TEST_F(VgaTest, FontHandOverOnResetCharMapSelectAndLineGraphics) {
  // A font is 256 glyphs of 32 bytes, or 8192 bytes. Planes are 64 KB apart in vga_memory, so this
  // fills font 2, at 0x4000 in plane 2, with a pattern that can be recognised.
  for (unsigned i = 0; i < 8192; i++) vga->vga_memory[2 * 65536 + 0x4000 + i] = Bit8u(i * 7);
  vga->vga_memory[2 * 65536 + 5] = 0xAA;

  seq(3, 0x02);  // CRTC 9 is 0: no hand-over
  EXPECT_EQ(vga->charmap_address, 0);
  crtc(9, 0x0F);
  vga->display_memory_updated = false;
  seq(3, 0x02);  // font A = 2
  EXPECT_EQ(vga->charmap_address, 0x4000);
  EXPECT_EQ(gui.font()[100], Bit8u(100 * 7));
  EXPECT_TRUE(vga->display_memory_updated);

  seq(3, 0x12);  // bit 4 is the high bit of font A: font 6
  EXPECT_EQ(vga->charmap_address, 0xC000);
  // The second font takes its high bit from bit 5, so 0x20 selects 4; it is reported and not used.
  seq(3, 0x20);
  EXPECT_TRUE(capture.contains("char map select: #2=4 (unused)"));

  // Bit 0 clear enters reset, which also zeroes the map select. The 0xAA placed at offset 5 of
  // plane 2 shows that font 0 was handed over.
  seq(0, 0x02);  // entering reset: font 0
  EXPECT_EQ(vga->charmap_address, 0);
  EXPECT_EQ(vga->s.sequencer.char_map_select, 0);
  EXPECT_EQ(gui.font()[5], 0xAA);

  // Writing vga_memory directly bypasses mem_write, so the 0x55 can reach the front end only
  // through the hand-over that the attribute write sets off.
  vga->vga_memory[2 * 65536 + 6] = 0x55;
  attr(0x10, 0x08);  // line graphics off
  EXPECT_EQ(gui.font()[6], 0x55);
}

}  // namespace
