// The VGA adapter's device object, start-up and I/O ports: CRTC, attribute controller, sequencer,
// graphics controller, DAC, misc output and input status.
#include <cstring>

#include "devices/devices.h"
#include "devices/plugins.h"
#include "devices/vga.h"
#include "framework/options.h"
#include "framework/pc_system.h"

zv_vga_c *theVga = nullptr;

ZV_DEFINE_PLUGIN(vga, zv_vga_c, theVga, vga, "vga")

namespace {
const char kPortName[] = "vga video";
const Bit16u kPorts[] = {0x3B4, 0x3B5, 0x3BA, 0x3C0, 0x3C1, 0x3C2, 0x3C3, 0x3C4, 0x3C5, 0x3C6, 0x3C7,
                         0x3C8, 0x3C9, 0x3CA, 0x3CB, 0x3CC, 0x3CD, 0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3DA};

// "VGA Update Interval" in microseconds; its default when the option tree is not built (unit tests).
unsigned update_interval_option(void) {
  if (zv_options.Ovga_update_interval) return unsigned(zv_options.Ovga_update_interval->get());
  return ZV_VGA_DEFAULT_UPDATE_INTERVAL;
}
}  // namespace

zv_vga_c::zv_vga_c(void) {
  put("VGA");
  memset(&s, 0, sizeof(s));
  display_memory_updated = false;
  x_tilesize = ZV_VGA_TILE_WIDTH;
  y_tilesize = ZV_VGA_TILE_HEIGHT;
  line_offset = 0;
  line_compare = 0;
  vertical_display_end = 0;
  memset(tile_dirty, 0, sizeof(tile_dirty));
  memset(vga_memory, 0, sizeof(vga_memory));
  memset(text_snapshot, 0, sizeof(text_snapshot));
  memset(tile, 0, sizeof(tile));
  charmap_address = 0;
  dot_clock_halved = false;
  double_scan = false;
  timer_id = ZV_NULL_TIMER_HANDLE;
  retrace_deferred = false;
}

zv_vga_c::~zv_vga_c() {}

void zv_vga_c::init(void) {
  for (Bit16u port : kPorts) {
    zv_devices.register_io_read_handler(this, read_handler, port, kPortName, 1);
    zv_devices.register_io_write_handler(this, write_handler, port, kPortName, 3);
  }

  memset(&s, 0, sizeof(s));
  s.misc_output.color_emulation = 1;
  s.misc_output.enable_ram = 1;
  s.misc_output.horiz_sync_pol = 1;
  s.misc_output.vert_sync_pol = 1;
  s.attribute_ctrl.video_enabled = 1;
  s.attribute_ctrl.plane_enable = 0x0F;
  s.attribute_ctrl.mode_ctrl.line_graphics = 1;
  s.dac.state = 1;
  s.dac.mask = 0xFF;
  s.graphics_ctrl.memory_mapping = 2;
  s.sequencer.reset_async = 1;
  s.sequencer.reset_sync = 1;
  s.sequencer.extended_mem = 1;
  s.sequencer.odd_even = 1;
  line_offset = 80;
  line_compare = 0x3FF;
  vertical_display_end = 399;
  memset(vga_memory, 0, sizeof(vga_memory));
  display_memory_updated = false;
  memset(tile_dirty, 0, sizeof(tile_dirty));
  retrace_deferred = false;

  static char program_name[] = "zelva";
  static char *argv[] = {program_name, nullptr};
  if (zv_gui) zv_gui->init(1, argv, x_tilesize, y_tilesize);

  unsigned interval = update_interval_option();
  info("interval=%u", interval);
  if (timer_id == ZV_NULL_TIMER_HANDLE) {
    timer_id = zv_pc_system.register_timer(this, timer_handler, interval, 1, 1, "vga");
  }

  // Equipment byte: primary display EGA/VGA. Without a CMOS device there is no byte to set.
  if (zv_devices.cmos_present()) zv_devices.cmos->set_reg(0x14, zv_devices.cmos->get_reg(0x14) & 0xCF);

  double_scan = false;
  charmap_address = 0;
  dot_clock_halved = false;
}

// The registers keep their values across soft and hard resets.
void zv_vga_c::reset(unsigned) {}

Bit32u zv_vga_c::read_handler(void *, Bit32u port, unsigned width) { return theVga->read(port, width); }

void zv_vga_c::write_handler(void *, Bit32u port, Bit32u value, unsigned width) {
  theVga->write(port, value, width, false);
}

void zv_vga_c::write_handler_no_log(void *, Bit32u port, Bit32u value, unsigned width) {
  theVga->write(port, value, width, true);
}

// The CRTC and input status answer at 0x3Dx in colour emulation and at 0x3Bx in monochrome.
bool zv_vga_c::port_inactive(Bit32u port) const {
  if (port >= 0x3B0 && port <= 0x3BF && s.misc_output.color_emulation) return true;
  if (port >= 0x3D0 && port <= 0x3DF && !s.misc_output.color_emulation) return true;
  return false;
}

Bit8u zv_vga_c::input_status_1(void) {
  Bit64u t = zv_pc_system.time_usec();
  static const unsigned kLines[4] = {200, 400, 350, 480};
  unsigned lines = kLines[s.misc_output.horiz_sync_pol | s.misc_output.vert_sync_pol << 1];
  bool retrace = t % ZV_VGA_FRAME_USEC < ZV_VGA_RETRACE_USEC;
  if (retrace) return 0x09;
  return t % (ZV_VGA_FRAME_USEC / lines) == 0 ? 1 : 0;
}

Bit32u zv_vga_c::read(Bit32u port, unsigned) {
  Bit8u result = 0;
  if (port_inactive(port)) {
    result = 0xFF;
  } else {
    switch (port) {
      case 0x3B4:
      case 0x3D4:
        result = s.crtc.index;
        break;
      case 0x3B5:
      case 0x3D5:
        if (s.crtc.index > 0x18) {
          ldebug("io read: invalid CRTC register 0x%02x", unsigned(s.crtc.index));
          result = 0;
        } else {
          result = s.crtc.reg[s.crtc.index];
        }
        break;
      case 0x3BA:
      case 0x3CA:
      case 0x3DA:
        result = input_status_1();
        s.attribute_ctrl.flip_flop = 0;
        break;
      case 0x3C0:
        if (s.attribute_ctrl.flip_flop) {
          error("io read: 0x3c0: flip_flop != 0");
          return 0;
        }
        result = Bit8u(s.attribute_ctrl.index | s.attribute_ctrl.video_enabled << 5);
        break;
      case 0x3C1: {
        const auto &a = s.attribute_ctrl;
        if (a.index <= 0x0F) {
          result = a.palette[a.index];
        } else if (a.index == 0x10) {
          const auto &m = a.mode_ctrl;
          result = Bit8u(m.graphics_alpha | m.display_type << 1 | m.line_graphics << 2 |
                         m.blink_enable << 3 | m.panning_compat << 5 | m.pixel_clock_select << 6 |
                         m.internal_palette_size << 7);
        } else if (a.index == 0x11) {
          result = a.overscan;
        } else if (a.index == 0x12) {
          result = a.plane_enable;
        } else if (a.index == 0x13) {
          result = a.pel_panning;
        } else if (a.index == 0x14) {
          result = a.color_select;
        } else {
          info("io read: 0x3c1: unknown register 0x%02x", unsigned(a.index));
          result = 0;
        }
        break;
      }
      case 0x3C2:
        ldebug("io read 0x3c2: input status #0: ignoring");
        result = 0;
        break;
      case 0x3C3:
        result = 1;
        break;
      case 0x3C4:
        result = s.sequencer.index;
        break;
      case 0x3C5:
        switch (s.sequencer.index) {
          case 0:
            ldebug("io read 0x3c5: sequencer reset");
            result = Bit8u(s.sequencer.reset_async | s.sequencer.reset_sync << 1);
            break;
          case 1:
            ldebug("io read 0x3c5: sequencer clocking mode");
            result = s.sequencer.clocking_mode;
            break;
          case 2:
            result = s.sequencer.map_mask;
            break;
          case 3:
            result = s.sequencer.char_map_select;
            break;
          case 4:
            result = Bit8u(s.sequencer.extended_mem << 1 | s.sequencer.odd_even << 2 |
                           s.sequencer.chain_four << 3);
            break;
          default:
            ldebug("io read 0x3c5: index %u unhandled", unsigned(s.sequencer.index));
            result = 0;
        }
        break;
      case 0x3C6:
        result = s.dac.mask;
        break;
      case 0x3C7:
        result = s.dac.state;
        break;
      case 0x3C8:
        result = s.dac.write_index;
        break;
      case 0x3C9:
        if (s.dac.state == 3) {
          const auto &e = s.dac.entry[s.dac.read_index];
          result = s.dac.read_cycle == 0 ? e.red : s.dac.read_cycle == 1 ? e.green : e.blue;
          if (++s.dac.read_cycle > 2) {
            s.dac.read_cycle = 0;
            s.dac.read_index++;
          }
        } else {
          result = 0x3F;
        }
        break;
      case 0x3CC: {
        const auto &m = s.misc_output;
        result = Bit8u(m.color_emulation | m.enable_ram << 1 | m.clock_select << 2 | m.select_high_bank << 5 |
                       m.horiz_sync_pol << 6 | m.vert_sync_pol << 7);
        break;
      }
      case 0x3CD:
        ldebug("io read from 03cd");
        result = 0;
        break;
      case 0x3CE:
        result = s.graphics_ctrl.index;
        break;
      case 0x3CF: {
        const auto &g = s.graphics_ctrl;
        switch (g.index) {
          case 0:
            result = g.set_reset;
            break;
          case 1:
            result = g.enable_set_reset;
            break;
          case 2:
            result = g.color_compare;
            break;
          case 3:
            result = Bit8u(g.data_rotate | g.raster_op << 3);
            break;
          case 4:
            result = g.read_map_select;
            break;
          case 5:
            result = Bit8u(g.write_mode | g.read_mode << 3 | g.odd_even << 4 | g.shift_reg << 5);
            if (g.odd_even || g.shift_reg) ldebug("io read 0x3cf: reg 05 = 0x%02x", unsigned(result));
            break;
          case 6:
            result = Bit8u(g.graphics_alpha | g.chain_odd_even << 1 | g.memory_mapping << 2);
            break;
          case 7:
            result = g.color_dont_care;
            break;
          case 8:
            result = g.bitmask;
            break;
          default:
            ldebug("io read: 0x3cf: index %u unhandled", unsigned(g.index));
            result = 0;
        }
        break;
      }
      default:
        info("io read from vga port 0x%02x", unsigned(port));
        result = 0;
    }
  }
  if (get_action(ZV_LOG_DEBUG) != ZV_ACT_IGNORE) ldebug("8-bit read from %04x = %02x", unsigned(port), result);
  return result;
}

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
  if (zv_gui) zv_gui->set_text_charmap(vga_memory + 2 * ZV_VGA_PLANE_SIZE + charmap_address);
  display_memory_updated = true;
}

void zv_vga_c::write(Bit32u port, Bit32u value, unsigned width, bool no_log) {
  if (!no_log && get_action(ZV_LOG_DEBUG) != ZV_ACT_IGNORE) {
    if (width == 1) ldebug("8-bit write to %04x = %02x", unsigned(port), unsigned(value));
    else if (width == 2) ldebug("16-bit write to %04x = %04x", unsigned(port), unsigned(value));
  }
  if (width == 2) {
    write(port, value & 0xFF, 1, true);
    write(port + 1, (value >> 8) & 0xFF, 1, true);
    return;
  }
  if (width != 1) panic("Weird VGA write size");
  if (port_inactive(port)) return;

  Bit8u v = Bit8u(value);
  bool redraw = false;
  switch (port) {
    case 0x3B4:
    case 0x3D4:
      s.crtc.index = v & 0x7F;
      if (s.crtc.index > 0x18) ldebug("write: invalid CRTC register 0x%02x selected", unsigned(s.crtc.index));
      break;
    case 0x3B5:
    case 0x3D5:
      write_crtc(v);
      break;
    case 0x3BA:
    case 0x3C3:
    case 0x3CA:
    case 0x3CC:
      break;
    case 0x3C0:
      write_attribute_ctrl(v, &redraw);
      s.attribute_ctrl.flip_flop ^= 1;
      break;
    case 0x3C2:
      s.misc_output.color_emulation = v & 1;
      s.misc_output.enable_ram = (v >> 1) & 1;
      s.misc_output.clock_select = (v >> 2) & 3;
      s.misc_output.select_high_bank = (v >> 5) & 1;
      s.misc_output.horiz_sync_pol = (v >> 6) & 1;
      s.misc_output.vert_sync_pol = (v >> 7) & 1;
      break;
    case 0x3C4:
      s.sequencer.index = v;
      if (v > 4) ldebug("io write 3c4: value > 4");
      break;
    case 0x3C5:
      write_sequencer(v);
      break;
    case 0x3C6:
      s.dac.mask = v;
      if (v != 0xFF) ldebug("io write 3c6: PEL mask=0x%02x != 0xFF", unsigned(v));
      break;
    case 0x3C7:
      s.dac.read_index = v;
      s.dac.read_cycle = 0;
      s.dac.state = 3;
      break;
    case 0x3C8:
      s.dac.write_index = v;
      s.dac.write_cycle = 0;
      s.dac.state = 0;
      break;
    case 0x3C9: {
      auto &e = s.dac.entry[s.dac.write_index];
      if (s.dac.write_cycle == 0) {
        e.red = v;
      } else if (s.dac.write_cycle == 1) {
        e.green = v;
      } else {
        e.blue = v;
        // The components are 6-bit DAC values; a guest that writes a full byte gets full intensity
        // rather than a colour that wraps past 8 bits.
        auto scale = [](Bit8u c) { return c >= 64 ? 255u : unsigned(c) * 4; };
        if (zv_gui) redraw = zv_gui->palette_change(s.dac.write_index, scale(e.red), scale(e.green), scale(e.blue));
      }
      if (++s.dac.write_cycle > 2) {
        s.dac.write_cycle = 0;
        s.dac.write_index++;
      }
      break;
    }
    case 0x3CD:
      ldebug("io write to 03cd = %02x", unsigned(v));
      break;
    case 0x3CE:
      s.graphics_ctrl.index = v;
      if (v > 8) ldebug("io write: 3ce: value > 8");
      break;
    case 0x3CF:
      write_graphics_ctrl(v, &redraw);
      break;
    case 0x3DA:
      ldebug("io write: 3da: ignoring: feature ctrl & vert sync");
      break;
    default:
      error("unsupported io write to port 0x%04x, val=0x%02x", unsigned(port), unsigned(v));
  }
  if (redraw) request_full_redraw();
}

void zv_vga_c::write_attribute_ctrl(Bit8u value, bool *redraw) {
  auto &a = s.attribute_ctrl;
  if (!a.flip_flop) {
    Bit32u was_enabled = a.video_enabled;
    a.video_enabled = (value >> 5) & 1;
    if (!a.video_enabled) {
      if (zv_gui) zv_gui->clear_screen();
    } else if (!was_enabled) {
      *redraw = true;
    }
    a.index = value & 0x1F;
    if (a.index > 0x0F) ldebug("io write 3c0: address mode reg=%u", unsigned(a.index));
    return;
  }
  if (a.index <= 0x0F) {
    if (a.palette[a.index] != value) {
      a.palette[a.index] = value;
      *redraw = true;
    }
    return;
  }
  switch (a.index) {
    case 0x10: {
      auto &m = a.mode_ctrl;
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
      if (q.reset_async && !(value & 1)) {
        q.char_map_select = 0;
        charmap_address = 0;
        hand_over_font();
      }
      q.reset_async = value & 1;
      q.reset_sync = (value >> 1) & 1;
      break;
    case 1:
      q.clocking_mode = value & 0x3F;
      dot_clock_halved = (value >> 3) & 1;
      break;
    case 2:
      q.map_mask = value & 0x0F;
      for (unsigned p = 0; p < 4; p++) q.map_mask_bit[p] = (value >> p) & 1;
      break;
    case 3: {
      q.char_map_select = value;
      unsigned font_a = value & 0x13;
      if (font_a > 3) font_a = (font_a & 3) + 4;
      unsigned font_b = (value & 0x2C) >> 2;
      if (font_b > 3) font_b = (font_b & 3) + 4;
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
  if (s.crtc.reg[index] == value) return;
  s.crtc.reg[index] = value;
  const Bit8u *r = s.crtc.reg;
  switch (index) {
    case 0x07:
      vertical_display_end = (vertical_display_end & 0xFF) | (r[7] >> 1 & 1) << 8 | (r[7] >> 6 & 1) << 9;
      line_compare = (line_compare & 0x2FF) | (r[7] >> 4 & 1) << 8;
      request_full_redraw();
      break;
    case 0x08:
      request_full_redraw();
      break;
    case 0x09:
      double_scan = (value & 0x9F) != 0;
      line_compare = (line_compare & 0x1FF) | (r[9] >> 6 & 1) << 9;
      request_full_redraw();
      break;
    case 0x0A:
    case 0x0B:
    case 0x0E:
    case 0x0F:
      display_memory_updated = true;
      break;
    case 0x0C:
    case 0x0D:
      if (s.graphics_ctrl.graphics_alpha) request_full_redraw();
      else display_memory_updated = true;
      break;
    case 0x12:
      vertical_display_end = (vertical_display_end & 0x300) | r[0x12];
      break;
    case 0x13:
    case 0x14:
    case 0x17:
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
