// The VGA adapter's register writes and what they set off: attribute controller, sequencer, graphics
// controller and CRTC, full redraw requests and the font hand-over.
#include <cstring>

#include "devices/vga.h"

// Decodes register bytes into fields and derives from them the values that drawing and tile
// marking use, such as line_offset, line_compare, double_scan and charmap_address. The attribute
// and graphics controller writes mostly report a needed redraw through *redraw, while CRTC writes
// call request_full_redraw() themselves. That method sets display_memory_updated, without which
// update() does nothing. It then marks every tile in graphics mode, or zeroes the text snapshot so
// that the comparison with display memory finds differences.
void zv_vga_c::request_full_redraw(void) {
  display_memory_updated = true;
  if (s.graphics_ctrl.graphics_alpha) {
    for (auto &column : tile_dirty)
      for (Bit32u &flag : column) flag = 1;
  } else {
    memset(text_snapshot, 0, sizeof(text_snapshot));
  }
}

// Hands the active 8 KB font of plane 2 to the front end.
void zv_vga_c::hand_over_font(void) {
  // charmap_address is an offset inside plane 2. After this whole hand-over, planar_write() passes
  // on single bytes written to the active font.
  if (zv_gui) zv_gui->set_text_charmap(vga_memory + 2 * ZV_VGA_PLANE_SIZE + charmap_address);
  display_memory_updated = true;
}

void zv_vga_c::write_attribute_ctrl(Bit8u value, bool *redraw) {
  auto &a = s.attribute_ctrl;
  // Flip-flop 0 means the byte is an index, 1 that it is data for the index chosen before; the
  // caller toggles it afterwards.
  if (!a.flip_flop) {
    Bit32u was_enabled = a.video_enabled;
    // Bit 5 of the index byte switches the display: 0x20 selects entry 0 with the display on, 0x00
    // selects the same entry with it off.
    a.video_enabled = (value >> 5) & 1;
    if (!a.video_enabled) {
      // Blanked once, where the display goes off: nothing is drawn while it stays off, and a palette
      // load writes an index with the display off before every entry.
      if (was_enabled && zv_gui) zv_gui->clear_screen();
    } else if (!was_enabled) {
      *redraw = true;
    }
    a.index = value & 0x1F;
    if (a.index > 0x0F) ldebug("io write 3c0: address mode reg=%u", unsigned(a.index));
    return;
  }
  if (a.index <= 0x0F) {
    // Rewriting an entry with the same value costs no redraw.
    if (a.palette[a.index] != value) {
      a.palette[a.index] = value;
      *redraw = true;
    }
    return;
  }
  switch (a.index) {
    case 0x10: {
      auto &m = a.mode_ctrl;
      // The old values are kept because the fields are overwritten before the comparisons below.
      Bit32u old_line_graphics = m.line_graphics;
      Bit32u old_palette_size = m.internal_palette_size;
      m.graphics_alpha = value & 1;
      m.display_type = (value >> 1) & 1;
      m.line_graphics = (value >> 2) & 1;
      m.blink_enable = (value >> 3) & 1;
      m.panning_compat = (value >> 5) & 1;
      m.pixel_clock_select = (value >> 6) & 1;
      m.internal_palette_size = (value >> 7) & 1;
      if (m.line_graphics != old_line_graphics) hand_over_font();
      if (m.internal_palette_size != old_palette_size) *redraw = true;
      break;
    }
    case 0x11:
      a.overscan = value & 0x3F;
      break;
    case 0x12:
      a.plane_enable = value & 0x0F;
      *redraw = true;
      break;
    case 0x13:
      a.pel_panning = value & 0x0F;
      *redraw = true;
      break;
    case 0x14:
      a.color_select = value & 0x0F;
      *redraw = true;
      break;
    default:
      ldebug("io write 3c0: data-write mode %02x h", unsigned(a.index));
  }
}

void zv_vga_c::write_sequencer(Bit8u value) {
  auto &q = s.sequencer;
  switch (q.index) {
    case 0:
      // Acts only on the change from 1 to 0, so repeated writes with the bit clear do not hand
      // over the font again.
      if (q.reset_async && !(value & 1)) {
        q.char_map_select = 0;
        charmap_address = 0;
        hand_over_font();
      }
      // update() draws only while both reset bits are 1; changes made meanwhile stay pending in
      // display_memory_updated.
      q.reset_async = value & 1;
      q.reset_sync = (value >> 1) & 1;
      break;
    case 1:
      q.clocking_mode = value & 0x3F;
      // With the halved clock a pixel from memory is two screen pixels wide, which changes both
      // the drawing and the tile column that a write marks.
      dot_clock_halved = (value >> 3) & 1;
      break;
    case 2:
      q.map_mask = value & 0x0F;
      // One flag per plane for the loop in planar_write(), which also tests map_mask itself, so
      // both forms must change together.
      for (unsigned p = 0; p < 4; p++) q.map_mask_bit[p] = (value >> p) & 1;
      break;
    case 3: {
      q.char_map_select = value;
      // The font number is in bits 0, 1 and 4, with bit 4 as its highest bit. Value 0x12 exceeds 3
      // and becomes 2 + 4 = 6, so the font starts at 6 * 8192 = 0xC000.
      unsigned font_a = value & 0x13;
      if (font_a > 3) font_a = (font_a & 3) + 4;
      // The second number uses bits 2, 3 and 5 in the same way: 0x20 shifts to 8 and becomes 4.
      unsigned font_b = (value & 0x2C) >> 2;
      if (font_b > 3) font_b = (font_b & 3) + 4;
      // While CRTC register 9 is 0 the choice is only stored and the active font stays.
      if (s.crtc.reg[9]) {
        charmap_address = Bit16u(font_a * 8192);
        hand_over_font();
      }
      if (font_b != font_a) info("char map select: #2=%d (unused)", int(font_b));
      break;
    }
    case 4:
      q.extended_mem = (value >> 1) & 1;
      q.odd_even = (value >> 2) & 1;
      q.chain_four = (value >> 3) & 1;
      break;
    default:
      ldebug("io write 3c5: index %u unhandled", unsigned(q.index));
  }
}

void zv_vga_c::write_graphics_ctrl(Bit8u value, bool *redraw) {
  auto &g = s.graphics_ctrl;
  switch (g.index) {
    case 0:
      g.set_reset = value & 0x0F;
      break;
    case 1:
      g.enable_set_reset = value & 0x0F;
      break;
    case 2:
      g.color_compare = value & 0x0F;
      break;
    case 3:
      g.data_rotate = value & 7;
      g.raster_op = (value >> 3) & 3;
      break;
    case 4:
      g.read_map_select = value & 3;
      break;
    case 5:
      g.write_mode = value & 3;
      g.read_mode = (value >> 3) & 1;
      g.odd_even = (value >> 4) & 1;
      g.shift_reg = (value >> 5) & 3;
      if (g.odd_even) ldebug("io write: 3cf: reg 05: value = %02xh", unsigned(value));
      if (g.shift_reg) ldebug("io write: 3cf: reg 05: value = %02xh", unsigned(value));
      break;
    case 6: {
      Bit32u old_graphics = g.graphics_alpha;
      Bit8u old_mapping = g.memory_mapping;
      g.graphics_alpha = value & 1;
      g.chain_odd_even = (value >> 1) & 1;
      g.memory_mapping = (value >> 2) & 3;
      if (g.graphics_alpha != old_graphics) {
        // A height of 0 matches no real screen, so the next drawing pass announces the dimensions
        // again. The redraw request must follow the assignment of graphics_alpha, as it chooses
        // between tiles and snapshot by the new mode.
        old_iHeight = 0;
        request_full_redraw();
      } else if (g.memory_mapping != old_mapping) {
        *redraw = true;
      }
      break;
    }
    case 7:
      g.color_dont_care = value & 0x0F;
      break;
    case 8:
      g.bitmask = value;
      break;
    default:
      ldebug("io write: 3cf: index %u unhandled", unsigned(g.index));
  }
}

void zv_vga_c::write_crtc(Bit8u value) {
  Bit8u index = s.crtc.index;
  if (index > 0x18) {
    ldebug("write: invalid CRTC register 0x%02x ignored", unsigned(index));
    return;
  }
  // Everything derived below depends only on register contents, so an unchanged byte needs neither
  // recalculation nor redraw.
  if (s.crtc.reg[index] == value) return;
  s.crtc.reg[index] = value;
  const Bit8u *r = s.crtc.reg;
  switch (index) {
    case 0x07:
      // Bits 8 and 9 of the last visible line come from bits 1 and 6 here, the low eight from
      // register 0x12. With 0x8F there and only bit 1 set here, the result is 0x18F = 399, which
      // is 400 lines.
      vertical_display_end = (vertical_display_end & 0xFF) | (r[7] >> 1 & 1) << 8 | (r[7] >> 6 & 1) << 9;
      // The mask 0x2FF keeps bits 0-7 and 9, which come from registers 0x18 and 9, and replaces
      // bit 8 alone.
      line_compare = (line_compare & 0x2FF) | (r[7] >> 4 & 1) << 8;
      request_full_redraw();
      break;
    case 0x08:
      request_full_redraw();
      break;
    case 0x09:
      // True for bit 7 or a nonzero value in bits 0-4. Bit 6 is left out because it is bit 9 of
      // the line compare: 0x40 gives false, 0x41 true.
      double_scan = (value & 0x9F) != 0;
      line_compare = (line_compare & 0x1FF) | (r[9] >> 6 & 1) << 9;
      request_full_redraw();
      break;
    case 0x0A:
    case 0x0B:
    case 0x0E:
    case 0x0F:
      // Cursor shape and position need another text pass but no cleared snapshot, since the
      // characters are unchanged.
      display_memory_updated = true;
      break;
    case 0x0C:
    case 0x0D:
      // A new start address moves every pixel, so in graphics mode all tiles are due. In text mode
      // the comparison with the snapshot finds the changed cells by itself.
      if (s.graphics_ctrl.graphics_alpha) request_full_redraw();
      else display_memory_updated = true;
      break;
    case 0x12:
      vertical_display_end = (vertical_display_end & 0x300) | r[0x12];
      break;
    case 0x13:
    case 0x14:
    case 0x17:
      // Bit 6 of register 0x14 takes precedence over bit 6 of register 0x17. With 40 in register
      // 0x13 the line offset is 320, 80 or 160 in the order of the branches.
      if (r[0x14] & 0x40) line_offset = r[0x13] * 8u;
      else if (r[0x17] & 0x40) line_offset = r[0x13] * 2u;
      else line_offset = r[0x13] * 4u;
      request_full_redraw();
      break;
    case 0x18:
      line_compare = (line_compare & 0x300) | r[0x18];
      request_full_redraw();
      break;
    default:
      break;
  }
}
