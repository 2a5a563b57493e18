// The VGA adapter's I/O ports: colour and monochrome decoding, reads of every register, and the write
// dispatch (the register side effects are in vga_registers.cc).
#include "devices/vga.h"
#include "framework/pc_system.h"

// Carries the processor's port accesses to the one adapter in theVga and keeps the index and data
// port protocol of its register groups. read() and write() first ask port_inactive() whether the
// address belongs to the emulation type selected in misc_output. A write to an index port selects
// the register that the following data port access reaches, so the index must be written first. A
// 16-bit write is split into two byte writes, and bytes for the larger register groups go on to
// the write_* methods. A change that affects the whole picture only sets a flag there, which
// write() turns into one full redraw at its end.
Bit32u zv_vga_c::read_handler(void *, Bit32u port, unsigned width) { return theVga->read(port, width); }

void zv_vga_c::write_handler(void *, Bit32u port, Bit32u value, unsigned width) {
  theVga->write(port, value, width, false);
}

void zv_vga_c::write_handler_no_log(void *, Bit32u port, Bit32u value, unsigned width) {
  theVga->write(port, value, width, true);
}

// The CRTC and input status answer at 0x3Dx in colour emulation and at 0x3Bx in monochrome.
bool zv_vga_c::port_inactive(Bit32u port) const {
  // For these ports reads give 0xFF and writes are dropped. With color_emulation set, 0x3B4 is
  // inactive and 0x3D4 answers; the ports 0x3C0-0x3CF pass in both cases.
  if (port >= 0x3B0 && port <= 0x3BF && s.misc_output.color_emulation) return true;
  if (port >= 0x3D0 && port <= 0x3DF && !s.misc_output.color_emulation) return true;
  return false;
}

Bit8u zv_vga_c::input_status_1(void) {
  // The status is computed from the time alone, so polling it changes nothing in this method; the
  // flip-flop reset belongs to read().
  Bit64u t = zv_pc_system.time_usec();
  static const unsigned kLines[4] = {200, 400, 350, 480};
  // The two polarity bits form the table index: horizontal 1 and vertical 0 give index 1, 400
  // lines; horizontal 0 and vertical 1 give index 2, 350 lines.
  unsigned lines = kLines[s.misc_output.horiz_sync_pol | s.misc_output.vert_sync_pol << 1];
  // The first ZV_VGA_RETRACE_USEC of each frame count as vertical retrace, the same rule by which
  // update() defers drawing.
  bool retrace = t % ZV_VGA_FRAME_USEC < ZV_VGA_RETRACE_USEC;
  // Bit 3 reports vertical retrace and bit 0 that no picture data is being shown, so both are set
  // together.
  if (retrace) return 0x09;
  // Outside retrace, bit 0 is set for one microsecond per line period, which lets a guest that
  // waits for the end of a line see the bit change.
  return t % (ZV_VGA_FRAME_USEC / lines) == 0 ? 1 : 0;
}

// The width is ignored and the result is one byte. Reads are not free of side effects: the status
// ports reset the attribute flip-flop, and 0x3C9 advances through the palette.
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
        // The index port keeps seven bits, so values up to 0x7F can be selected; this check keeps
        // them from indexing past the last register, 0x18.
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
        // The next write to 0x3C0 is now taken as an index. A guest relies on this to reach a
        // known state, since each write to 0x3C0 flips between index and data.
        s.attribute_ctrl.flip_flop = 0;
        break;
      case 0x3C0:
        if (s.attribute_ctrl.flip_flop) {
          error("io read: 0x3c0: flip_flop != 0");
          return 0;
        }
        // Same layout as write_attribute_ctrl() takes apart: index 0x10 with the display on reads
        // as 0x30.
        result = Bit8u(s.attribute_ctrl.index | s.attribute_ctrl.video_enabled << 5);
        break;
      case 0x3C1: {
        const auto &a = s.attribute_ctrl;
        if (a.index <= 0x0F) {
          result = a.palette[a.index];
        } else if (a.index == 0x10) {
          const auto &m = a.mode_ctrl;
          // Rebuilds the byte from the decoded fields. Bit 4 has no field and reads as 0, whatever
          // was written.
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
        // 3 after a write to 0x3C7 and 0 after a write to 0x3C8; the 0x3C9 case depends on the
        // same value.
        result = s.dac.state;
        break;
      case 0x3C8:
        result = s.dac.write_index;
        break;
      case 0x3C9:
        if (s.dac.state == 3) {
          // Three reads return red, green and blue of one entry as they were stored, not the
          // widened values given to the front end. After blue the index moves on, so consecutive
          // entries can be read without writing 0x3C7 again.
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
            // Rotate count in bits 0-2 and raster operation in bits 3-4: a count of 3 with
            // operation 2 reads as 0x13.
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
  if (debug_wanted()) ldebug("8-bit read from %04x = %02x", unsigned(port), result);
  return result;
}

void zv_vga_c::write(Bit32u port, Bit32u value, unsigned width, bool no_log) {
  if (!no_log && debug_wanted()) {
    if (width == 1) ldebug("8-bit write to %04x = %02x", unsigned(port), unsigned(value));
    else if (width == 2) ldebug("16-bit write to %04x = %04x", unsigned(port), unsigned(value));
  }
  if (width == 2) {
    // Low byte first, because it is usually the index for the data in the high byte: 0x2813
    // written to 0x3D4 selects CRTC register 0x13 and then stores 0x28 in it. The halves pass
    // no_log as true, as the whole write has been logged above.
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
      // An index above 0x18 is still stored and reads back; write_crtc() ignores the data that
      // follows it.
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
      // Must come after the call, which reads the flip-flop to tell an index from data. It toggles
      // even when the byte had no effect, or the pairing would slip.
      s.attribute_ctrl.flip_flop ^= 1;
      break;
    case 0x3C2:
      // Takes effect with the next port access: this bit decides in port_inactive() which of the
      // two CRTC address ranges answers.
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
      // Opens 0x3C9 for reading, starting at red. Read and write positions are separate, but this
      // state is shared, so setting the write index afterwards makes reads return 0x3F.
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
        // Red and green are stored at once, but the front end hears of the entry only when blue
        // arrives, so it never gets a half-loaded colour from here.
        e.red = v;
      } else if (s.dac.write_cycle == 1) {
        e.green = v;
      } else {
        e.blue = v;
        // The components are 6-bit DAC values, widened to 8 bits with their top bits repeated below
        // (63 is 255, 42 is 170); a guest that writes a full byte gets full intensity rather than a
        // colour that wraps past 8 bits.
        auto scale = [](Bit8u c) { return c >= 64 ? 255u : unsigned(c) << 2 | unsigned(c) >> 4; };
        // The front end's answer decides whether the screen must be redrawn for the new colour.
        if (zv_gui) redraw = zv_gui->palette_change(s.dac.write_index, scale(e.red), scale(e.green), scale(e.blue));
      }
      if (++s.dac.write_cycle > 2) {
        s.dac.write_cycle = 0;
        // Moving on after blue lets a guest load a run of entries by setting 0x3C8 once.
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
  // Only the cases for 0x3C0, 0x3C9 and 0x3CF can set the flag; write_crtc() makes its requests
  // directly.
  if (redraw) request_full_redraw();
}
