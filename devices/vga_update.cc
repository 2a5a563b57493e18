// The VGA adapter's periodic screen update: text screens go to the front end as a whole together with
// the text-mode record, graphics screens tile by tile for the tiles that writes marked; and the
// interface operations around it (redraw requests, text snapshot, update timer).
#include <cstring>

#include "devices/vga.h"
#include "framework/pc_system.h"

// Brings the front end's picture into line with display memory each time the timer fires or an
// update is triggered. update() goes ahead only when something changed and the display is running,
// and then takes the text or the graphics path. Both paths compare the screen size with the values
// kept here and announce a change through dimension_update before they draw. Text is passed
// together with the previous snapshot, which is renewed afterwards; graphics are rendered tile by
// tile and their marks cleared. A finished pass resets display_memory_updated, so later writes
// must set it again.
unsigned old_iWidth = 0, old_iHeight = 0, old_MSL = 0, old_BPP = 0;

void zv_vga_c::timer_handler(void *context) {
  // The method is static, so the adapter comes in through the context pointer. The flush below
  // happens even when update() had nothing to draw.
  zv_vga_c *vga = static_cast<zv_vga_c *>(context);
  vga->update();
  if (zv_gui) zv_gui->flush();
}

void zv_vga_c::trigger_timer(void *) { timer_handler(this); }

void zv_vga_c::set_update_interval(unsigned interval) {
  info("Changing timer interval to %d\n", int(interval));
  // One update runs at once, before the timer is set to the new interval; without a registered
  // timer it is the only effect.
  timer_handler(this);
  if (timer_id != ZV_NULL_TIMER_HANDLE) zv_pc_system.activate_timer(timer_id, interval, 1);
}

// The mask keeps the index within the 16 palette entries: 16 reads entry 0.
Bit8u zv_vga_c::get_actl_palette_idx(Bit8u index) { return s.attribute_ctrl.palette[index & 0x0F]; }

// Gives out a pointer to the snapshot itself, so its contents change with later updates. With a
// last line of 399 and 15 in register 9 there are 400 / 16 = 25 rows. In graphics mode both counts
// are 0 and *text is left unset, so a caller must look at the counts first.
void zv_vga_c::get_text_snapshot(Bit8u **text, unsigned *rows, unsigned *columns) {
  if (s.graphics_ctrl.graphics_alpha) {
    *rows = 0;
    *columns = 0;
    return;
  }
  *text = text_snapshot;
  *rows = (vertical_display_end + 1) / ((s.crtc.reg[9] & 0x1F) + 1);
  *columns = s.crtc.reg[1] + 1u;
}

void zv_vga_c::redraw_area(unsigned x0, unsigned y0, unsigned width, unsigned height) {
  display_memory_updated = true;
  // Text is handed over as a whole, so the rectangle is not used here and the snapshot is cleared
  // instead.
  if (!s.graphics_ctrl.graphics_alpha) {
    memset(text_snapshot, 0, sizeof(text_snapshot));
    return;
  }
  // An empty area has no last pixel; the subtraction of 1 below would place it before the first.
  if (width == 0 || height == 0) return;
  // 64-bit sums keep an area that reaches past the 32-bit range from wrapping round to a small
  // last coordinate.
  Bit64u x_last = Bit64u(x0) + width - 1, y_last = Bit64u(y0) + height - 1;
  for (unsigned y = 0; y < old_iHeight; y += y_tilesize) {
    for (unsigned x = 0; x < old_iWidth; x += x_tilesize) {
      // Both ranges include their ends, so a tile that shares a single pixel with the area is
      // marked.
      if (x <= x_last && x0 <= x + x_tilesize - 1 && y <= y_last && y0 <= y + y_tilesize - 1) {
        mark_tile(x / x_tilesize, y / y_tilesize);
      }
    }
  }
}

void zv_vga_c::update(void) {
  // Leaving here keeps display_memory_updated set, so the change is drawn once the display runs
  // again.
  if (!display_memory_updated || !s.sequencer.reset_async || !s.sequencer.reset_sync ||
      !s.attribute_ctrl.video_enabled) {
    return;
  }
  // A pass that falls into retrace is put off once. The second attempt draws regardless, so a
  // timer in step with the frame cannot hold back drawing for good.
  if (zv_pc_system.time_usec() % ZV_VGA_FRAME_USEC < ZV_VGA_RETRACE_USEC && !retrace_deferred) {
    retrace_deferred = true;
    return;
  }
  retrace_deferred = false;
  if (s.graphics_ctrl.graphics_alpha) update_graphics();
  else update_text();
}

// Copies the text handed to the front end into the snapshot: columns x 2 bytes of each row, with the
// rows as far apart as in display memory (the front end compares both texts at that stride).
void zv_vga_c::copy_text_snapshot(Bit32u start, unsigned rows, unsigned columns) {
  // With 40 in register 0x13 rows are 160 bytes apart, just the size of 80 characters with their
  // attributes.
  Bit32u stride = Bit32u(s.crtc.reg[0x13]) * 4;
  Bit32u row_bytes = columns * 2;
  for (unsigned y = 0; y < rows; y++) {
    Bit32u dst = y * stride;
    Bit32u src = start + dst;
    // Both offsets grow with y, so once a row starts outside either buffer no later one fits.
    if (dst >= ZV_VGA_TEXT_SNAPSHOT_SIZE || src >= ZV_VGA_MEMORY_SIZE) break;
    Bit32u n = row_bytes;
    // A row that starts inside but ends outside is shortened to what remains, first in the
    // snapshot and then in display memory.
    if (n > ZV_VGA_TEXT_SNAPSHOT_SIZE - dst) n = ZV_VGA_TEXT_SNAPSHOT_SIZE - dst;
    if (n > ZV_VGA_MEMORY_SIZE - src) n = ZV_VGA_MEMORY_SIZE - src;
    memcpy(text_snapshot + dst, vga_memory + src, n);
    // With a stride of 0 every row would copy the same bytes to the same place.
    if (stride == 0) break;
  }
}

void zv_vga_c::update_text(void) {
  const Bit8u *r = s.crtc.reg;
  zv_vga_tminfo_t tm;
  tm.cursor_start = r[0x0A] & 0x3F;
  tm.cursor_end = r[0x0B] & 0x1F;
  tm.line_offset = Bit16u(r[0x13] * 4);
  tm.line_compare = Bit16u(line_compare);
  Bit8u panning = s.attribute_ctrl.pel_panning;
  // With 9-dot characters the register counts differently: 8 means no shift, and 0 to 7 mean a
  // shift of 1 to 8 dots.
  if (!(s.sequencer.clocking_mode & 1)) tm.h_panning = panning == 8 ? 0 : Bit8u(panning + 1);
  else tm.h_panning = panning;
  tm.v_panning = r[0x08] & 0x1F;
  tm.line_graphics = s.attribute_ctrl.mode_ctrl.line_graphics;
  Bit16u cursor = Bit16u(r[0x0E] << 8 | r[0x0F]);

  if (s.graphics_ctrl.memory_mapping <= 1) {
    // A fixed 80 x 25 screen.
    if (old_iWidth != 640 || old_iHeight != 400 || old_BPP > 8) {
      if (zv_gui) zv_gui->dimension_update(640, 400, 16, 8, 8);
      old_iWidth = 640;
      old_iHeight = 400;
      old_BPP = 8;
    }
    // The cursor address counts characters, not bytes: 165 is column 5 of row 2.
    if (zv_gui) zv_gui->text_update(text_snapshot, vga_memory, cursor % 80, cursor / 80, tm, 25);
    // Must follow text_update, which needs the old snapshot to find what changed.
    copy_text_snapshot(0, 25, 80);
    display_memory_updated = false;
    return;
  }

  unsigned msl = r[9] & 0x1F;
  if (msl == 0) {
    // The error is reported once until a usable height appears. display_memory_updated stays set,
    // so the text is tried again at the next update.
    if (!char_height_1_reported) error("character height = 1, skipping text update");
    char_height_1_reported = true;
    return;
  }
  char_height_1_reported = false;
  unsigned rows, char_width, width, height;
  // The 100-row layout: a last scan line of 3 makes characters 4 lines high, and 100 rows of them
  // fill the 400 lines.
  if (msl == 1 && r[6] == 100) {
    msl = 3;
    char_width = 8;
    width = r[1] * 8u;
    height = 400;
    rows = 100;
  } else {
    rows = (vertical_display_end + 1) / (msl + 1);
    if (rows > 100) {
      panic("text rows>%d: %d", 100, int(rows));
      rows = 100;
    }
    char_width = (s.sequencer.clocking_mode & 1) ? 8 : 9;
    width = (r[1] + 1u) * char_width;
    height = vertical_display_end + 1;
  }
  // The character height is compared too, because it can change while width and height in pixels
  // stay the same.
  if (width != old_iWidth || height != old_iHeight || msl != old_MSL || old_BPP > 8) {
    if (zv_gui) zv_gui->dimension_update(width, height, msl + 1, char_width, 8);
    old_iWidth = width;
    old_iHeight = height;
    old_BPP = 8;
    old_MSL = msl;
  }
  // The start address counts character cells; it is doubled below because a cell takes two bytes,
  // character and attribute.
  Bit32u start = Bit32u(r[0x0C] << 8) + r[0x0D];
  unsigned columns = width / char_width;
  // These values stand for a cursor that is not shown. They remain when the cursor lies before the
  // start address, where the unsigned subtraction would wrap.
  unsigned long cursor_x = 0xFFFF, cursor_y = 0xFFFF;
  // A screen without columns (CRTC register 1 at 0 in the 100-row layout) shows no cursor.
  if (cursor >= start && columns != 0) {
    cursor_x = (cursor - start) % columns;
    cursor_y = (cursor - start) / columns;
  }
  if (zv_gui) zv_gui->text_update(text_snapshot, vga_memory + start * 2, cursor_x, cursor_y, tm, rows);
  copy_text_snapshot(start * 2, rows, columns);
  display_memory_updated = false;
}

void zv_vga_c::determine_screen_dimensions(unsigned *height, unsigned *width) {
  const Bit8u *r = s.crtc.reg;
  unsigned h = 8 * (r[1] + 1u);
  // The same ten bits as vertical_display_end, plus 1 to turn the last line into a count.
  unsigned v = (r[0x12] | (r[7] >> 1 & 1) << 8 | (r[7] >> 6 & 1) << 9) + 1u;
  switch (s.graphics_ctrl.shift_reg) {
    case 0:
      *width = 640;
      *height = 480;
      if (r[6] == 0xBF) {
        if (r[0x17] == 0xA3 && r[0x14] == 0x40 && r[9] == 0x41) {
          *width = 320;
          *height = 240;
        } else {
          *width = dot_clock_halved ? h * 2 : h;
          *height = v;
        }
      } else if (h >= 640 && v >= 480) {
        *width = h;
        *height = v;
      }
      break;
    case 2:
      *width = h;
      *height = v;
      break;
    default:
      *width = dot_clock_halved ? h * 2 : h;
      *height = v;
  }
}

void zv_vga_c::update_graphics(void) {
  const auto &g = s.graphics_ctrl;
  Bit32u start = start_address();
  unsigned width, height;
  determine_screen_dimensions(&height, &width);
  if (width != old_iWidth || height != old_iHeight || old_BPP > 8) {
    if (zv_gui) zv_gui->dimension_update(width, height, 0, 0, 8);
    old_iWidth = width;
    old_iHeight = height;
    old_BPP = 8;
  }
  // No branch below draws this value. Clearing the flag keeps the panic from repeating at every
  // update until something changes again.
  if (g.shift_reg == 3) {
    panic("update: shift_reg == %u", unsigned(g.shift_reg));
    display_memory_updated = false;
    return;
  }
  if (g.shift_reg == 2 && s.sequencer.chain_four && s.misc_output.select_high_bank != 1) {
    panic("update: select_high_bank != 1");
  }

  const auto &a = s.attribute_ctrl;
  for (unsigned y = 0; y < height; y += y_tilesize) {
    for (unsigned x = 0; x < width; x += x_tilesize) {
      unsigned tx = x / x_tilesize, ty = y / y_tilesize;
      // The bounds are tested before the mark is read, since a large screen can have more tiles
      // than the table.
      if (tx >= ZV_VGA_TILES_X || ty >= ZV_VGA_TILES_Y || !tile_dirty[tx][ty]) continue;
      for (unsigned r = 0; r < y_tilesize; r++) {
        unsigned Y = y + r;
        unsigned row = double_scan ? Y / 2 : Y;
        Bit8u *out = tile + r * x_tilesize;
        for (unsigned c = 0; c < x_tilesize; c++) {
          unsigned X = x + c;
          unsigned col = dot_clock_halved ? X / 2 : X;
          Bit8u colour;
          if (g.shift_reg == 0 && g.memory_mapping == 3) {
            // Two-colour CGA layout: 8 pixels per byte, rows interleaved by 0x2000.
            Bit8u byte = vga_memory[start + (row & 1) * 0x2000 + (row >> 1) * 80 + X / 8];
            colour = a.palette[(byte >> (7 - X % 8)) & 1];
          } else if (g.shift_reg == 0) {
            // 16-colour planar; below the line compare the split screen shows memory from offset 0.
            Bit32u compare = double_scan ? line_compare / 2 : line_compare;
            Bit32u offset = row > compare ? line_offset * (row - compare - 1) + col / 8
                                          : start + line_offset * row + col / 8;
            // The leftmost of the eight pixels is in the highest bit.
            unsigned bit = 7 - col % 8;
            unsigned value = 0;
            // Plane p supplies bit p of the colour: pixels set in planes 0 and 2 give 5. Planes
            // switched off in plane_enable are then cleared, before the palette lookup.
            for (unsigned p = 0; p < 4; p++) value |= ((plane_byte(p, offset) >> bit) & 1) << p;
            value &= a.plane_enable;
            // With blinking enabled bit 3 is inverted, so 5 looks up palette entry 13.
            if (a.mode_ctrl.blink_enable) value ^= 8;
            colour = a.palette[value];
            // With the size bit clear, six bits come from the palette and bits 2-3 of color_select
            // become bits 6-7. With it set, color_select supplies the whole upper half: palette
            // value 5 and color_select 2 give 0x25.
            if (!a.mode_ctrl.internal_palette_size) colour = Bit8u((colour & 0x3F) | (a.color_select & 0x0C) << 4);
            else colour = Bit8u((colour & 0x0F) | a.color_select << 4);
          } else if (g.shift_reg == 1) {
            // Four-colour CGA layout: 4 pixels per byte.
            Bit8u byte = vga_memory[start + (row & 1) * 0x2000 + (row >> 1) * 80 + col / 4];
            // Pixels are taken from the top two bits down: column 1 of a byte uses a shift of 4.
            colour = a.palette[(byte >> (6 - 2 * (col % 4))) & 3];
          } else {
            // 256 colours: two screen pixels per colour byte.
            unsigned m = X / 2;
            Bit32u offset = s.sequencer.chain_four ? line_offset * row + start + (m & ~3u)
                                                   : line_offset * row + start + m / 4;
            // The low two bits of m choose the plane. For X = 10, m is 5: plane 1, at 4 past the
            // row start with chain-four, matching where mem_write() stores it, or at 1 without.
            colour = plane_byte(m & 3, offset);
          }
          out[c] = colour;
        }
      }
      // The mark is cleared once the tile is rendered, so a later write marks it anew. The tile
      // buffer is shared and overwritten by the next tile drawn.
      tile_dirty[tx][ty] = 0;
      if (zv_gui) zv_gui->graphics_tile_update(tile, x, y);
    }
  }
  display_memory_updated = false;
}
