// The VGA adapter's 256 KB of display memory as the processor sees it through the window
// 0xA0000-0xBFFFF: window decoding, chain-four, planar reads with latches and colour compare, the four
// write modes, and the marking of the screen tiles that a write changes.
#include "devices/vga.h"

namespace {
// Offset of `address` in the window of memory map `mapping`, or false outside the window.
inline bool window_offset(Bit8u mapping, Bit32u address, Bit32u *offset) {
  switch (mapping) {
    case 0:
      if (address < 0xA0000 || address > 0xBFFFF) return false;
      *offset = address - 0xA0000;
      return true;
    case 1:
      if (address < 0xA0000 || address > 0xAFFFF) return false;
      *offset = address - 0xA0000;
      return true;
    case 2:
      if (address < 0xB0000 || address > 0xB7FFF) return false;
      *offset = address - 0xB0000;
      return true;
    default:
      if (address < 0xB8000 || address > 0xBFFFF) return false;
      *offset = address - 0xB8000;
      return true;
  }
}

// 0xFF where bit `plane` of the 4-bit colour is set, else 0x00.
inline Bit8u expand(Bit8u colour, unsigned plane) { return (colour >> plane) & 1 ? 0xFF : 0x00; }

inline Bit8u rotate_right(Bit8u v, unsigned n) { return n ? Bit8u(v >> n | v << (8 - n)) : v; }

inline Bit8u raster_op(unsigned op, Bit8u d, Bit8u latch) {
  switch (op) {
    case 1:
      return d & latch;
    case 2:
      return d | latch;
    case 3:
      return d ^ latch;
    default:
      return d;
  }
}

// Quotient and remainder by the line offset, both 0 when the line offset is 0.
inline Bit32u div_lo(Bit32u v, Bit32u lo) { return lo ? v / lo : 0; }
inline Bit32u mod_lo(Bit32u v, Bit32u lo) { return lo ? v % lo : 0; }
}  // namespace

Bit8u zv_vga_c::mem_read(Bit32u addr) {
  const auto &g = s.graphics_ctrl;
  Bit32u offset;
  if (!window_offset(g.memory_mapping, addr, &offset)) return 0xFF;
  if (g.memory_mapping != 1) return vga_memory[offset];
  if (s.sequencer.chain_four) return vga_memory[(offset & 3) * ZV_VGA_PLANE_SIZE + (offset & ~3u)];

  Bit8u *latch = s.graphics_ctrl.latch;
  for (unsigned p = 0; p < 4; p++) latch[p] = vga_memory[p * ZV_VGA_PLANE_SIZE + offset];
  if (!g.read_mode) return latch[g.read_map_select];
  Bit8u differ = 0;
  for (unsigned p = 0; p < 4; p++) {
    differ |= (latch[p] ^ expand(g.color_compare, p)) & expand(g.color_dont_care, p);
  }
  return Bit8u(~differ);
}

void zv_vga_c::mem_write(Bit32u addr, Bit8u value) {
  const auto &g = s.graphics_ctrl;
  Bit32u offset;
  if (!window_offset(g.memory_mapping, addr, &offset)) return;

  if (g.graphics_alpha) {
    if (g.memory_mapping == 3) {
      vga_memory[offset] = value;
      display_memory_updated = true;
      mark_cga_tiles(offset);
      return;
    }
    if (g.memory_mapping == 1 && s.sequencer.chain_four) {
      vga_memory[(offset & 3) * ZV_VGA_PLANE_SIZE + (offset & ~3u)] = value;
      display_memory_updated = true;
      Bit32u o = offset - start_address();
      Bit32u row = div_lo(o, line_offset);
      mark_tile(mod_lo(o, line_offset) / 8, double_scan ? row / 12 : row / 24);
      return;
    }
    if (g.memory_mapping != 1) {
      panic("mem_write: graphics: mapping = %u", unsigned(g.memory_mapping));
      return;
    }
  }
  planar_write(offset, value);
}

void zv_vga_c::planar_write(Bit32u offset, Bit8u value) {
  const auto &g = s.graphics_ctrl;
  const Bit8u *latch = g.latch;
  Bit8u mask = g.bitmask;
  Bit8u planes[4];
  switch (g.write_mode) {
    case 0: {
      Bit8u v = rotate_right(value, g.data_rotate);
      for (unsigned p = 0; p < 4; p++) {
        Bit8u d = (g.enable_set_reset >> p) & 1 ? expand(g.set_reset, p) : v;
        planes[p] = Bit8u((latch[p] & ~mask) | (raster_op(g.raster_op, d, latch[p]) & mask));
      }
      break;
    }
    case 1:
      for (unsigned p = 0; p < 4; p++) planes[p] = latch[p];
      break;
    case 2:
      for (unsigned p = 0; p < 4; p++) {
        Bit8u d = expand(value, p);
        planes[p] = Bit8u((latch[p] & ~mask) | (raster_op(g.raster_op, d, latch[p]) & mask));
      }
      break;
    default: {
      mask = rotate_right(value, g.data_rotate) & g.bitmask;
      for (unsigned p = 0; p < 4; p++) {
        Bit8u d = expand(g.set_reset, p);
        planes[p] = Bit8u((latch[p] & ~mask) | (raster_op(g.raster_op, d, latch[p]) & mask));
      }
      break;
    }
  }

  if (s.sequencer.map_mask == 0) return;
  display_memory_updated = true;
  // A plane address has 16 bits: with the 128 KB window of memory map 0 an offset past 64 KB wraps
  // inside the plane instead of reaching into the next plane (which would overwrite the font).
  Bit32u plane_offset = offset & (ZV_VGA_PLANE_SIZE - 1);
  for (unsigned p = 0; p < 4; p++) {
    if (!s.sequencer.map_mask_bit[p]) continue;
    if (p == 2 && !g.graphics_alpha && (plane_offset & 0xE000) == charmap_address && zv_gui) {
      zv_gui->set_text_charbyte(Bit16u(plane_offset & 0x1FFF), planes[2]);
    }
    vga_memory[p * ZV_VGA_PLANE_SIZE + plane_offset] = planes[p];
  }
  mark_planar_tiles(offset);
}

void zv_vga_c::mark_tile(Bit32u column, Bit32u row) {
  if (column < ZV_VGA_TILES_X && row < ZV_VGA_TILES_Y) tile_dirty[column][row] = 1;
}

void zv_vga_c::mark_planar_tiles(Bit32u offset) {
  Bit32u start = start_address();
  if (s.graphics_ctrl.shift_reg == 2) {
    Bit32u o = offset - start;
    Bit32u row = div_lo(o, line_offset);
    mark_tile(mod_lo(o, line_offset) / 2, double_scan ? row / 12 : row / 24);
    return;
  }
  if (line_compare < vertical_display_end) {
    // The lower part of a split screen shows display memory from offset 0.
    Bit32u column = mod_lo(offset, line_offset);
    Bit32u line = div_lo(offset, line_offset);
    Bit32u row = double_scan ? (line_compare + 2 * line + 1) / 24 : (line + line_compare + 1) / 24;
    mark_tile(dot_clock_halved ? column : column / 2, row);
  }
  if (offset >= start) {
    Bit32u o = offset - start;
    Bit32u column = mod_lo(o, line_offset);
    Bit32u row = div_lo(o, line_offset);
    mark_tile(dot_clock_halved ? column : column / 2, double_scan ? row / 12 : row / 24);
  }
}

// Memory map 3 in graphics mode: the interleaved CGA layout, even rows from 0 and odd rows from 0x2000.
void zv_vga_c::mark_cga_tiles(Bit32u offset) {
  Bit32u o = offset - start_address();
  Bit32u row, column;
  if (o < 0x2000) {
    row = 2 * (o / 80);
    column = o % 80;
  } else {
    row = 2 * ((o - 0x2000) / 80) + 1;
    column = (o - 0x2000) % 80;
  }
  bool two_colour = s.graphics_ctrl.shift_reg == 0;
  Bit32u x0 = two_colour ? 8 * column : 4 * column;
  Bit32u x1 = x0 + (two_colour ? 7 : 3);
  Bit32u tile_row = double_scan ? row / 12 : row / 24;
  Bit32u first = dot_clock_halved ? x0 / 8 : x0 / 16;
  Bit32u last = dot_clock_halved ? x1 / 8 : x1 / 16;
  mark_tile(first, tile_row);
  if (last != first) mark_tile(last, tile_row);
}
