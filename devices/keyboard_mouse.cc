// The PS/2 mouse on the controller's auxiliary port: its command set, host motion and the three-byte
// movement packets in the 48-byte mouse queue.
#include "devices/keyboard.h"

namespace {
// Bytes from the controller and motion from the host meet in the shared state s. kbd_ctrl_to_mouse
// runs commands and answers them through controller_enQ, while mouse_motion adds movement to
// delayed_dx and delayed_dy, which create_mouse_packet turns into packets for the ring in
// mouse_buffer. A command that takes an argument sets expect_mouse_parameter, so the next byte is
// read as data and not as a command. Motion counts only while reporting is enabled and the mode is
// not remote.
Bit16s clamp(int value, int low, int high) { return Bit16s(value < low ? low : value > high ? high : value); }
}  // namespace

// The mouse's power-on settings (100 samples a second, 4 counts per mm, 1:1 scaling, reporting off)
// in the given mode.
void zv_keyb_c::set_mouse_defaults(Bit8u mode) {
  s.sample_rate = 100;
  s.resolution_cpmm = 4;
  s.scaling = 1;
  s.mode = mode;
  // mouse_motion drops host input until command F4h sets this again.
  s.enable = 0;
}

void zv_keyb_c::kbd_ctrl_to_mouse(Bit8u value) {
  ldebug("MOUSE: kbd_ctrl_to_mouse(%02xh)", value);
  ldebug("  enable = %u", s.enable);
  ldebug("  allow_irq12 = %u", s.allow_irq12);
  ldebug("  aux_clock_enabled = %u", s.aux_clock_enabled);

  // The argument test comes before the wrap test and the command switch, since an argument may
  // have any value: F3h followed by 64h sets 100 samples a second. The flag is cleared first, so
  // even a rejected argument is used up.
  if (s.expect_mouse_parameter) {
    s.expect_mouse_parameter = 0;
    switch (s.last_mouse_command) {
      case 0xF3:
        s.sample_rate = value;
        ldebug("[mouse] Sampling rate set: %d Hz", value);
        controller_enQ(0xFA, 1);
        break;
      case 0xE8:
        if (value <= 3) {
          s.resolution_cpmm = Bit8u(1 << value);
        } else {
          // A guest's bad argument: the mouse keeps its setting and the run goes on.
          error("[mouse] Unknown resolution %d", value);
        }
        ldebug("[mouse] Resolution set to %d counts per mm", s.resolution_cpmm);
        controller_enQ(0xFA, 1);
        break;
      default:
        panic("MOUSE: unknown last command (%02xh)", s.last_mouse_command);
        break;
    }
    return;
  }

  // Kept so that a following argument byte can be matched to its command.
  s.last_mouse_command = value;
  // Wrap mode echoes bytes without running them: F4h comes back as F4h and reporting stays as it
  // was. Only ECh (leave wrap) and FFh (reset) get through.
  if (s.mode == MOUSE_MODE_WRAP && value != 0xEC && value != 0xFF) {
    controller_enQ(value, 1);
    return;
  }

  switch (value) {
    case 0xE6:
      controller_enQ(0xFA, 1);
      s.scaling = 1;
      ldebug("[mouse] Scaling set to 1:1");
      break;
    case 0xE7:
      controller_enQ(0xFA, 1);
      s.scaling = 2;
      ldebug("[mouse] Scaling set to 2:1");
      break;
    case 0xE8:
      controller_enQ(0xFA, 1);
      s.expect_mouse_parameter = 1;
      break;
    case 0xE9: {
      controller_enQ(0xFA, 1);
      // Bit 6 is remote mode, bit 5 reporting, bit 4 2:1 scaling; button bit 0 moves to bit 2 and
      // button bit 1 to bit 0. Stream mode with reporting on, 1:1 scaling and button bit 0 down
      // gives 20h + 04h = 24h.
      Bit8u status = Bit8u((s.mode == MOUSE_MODE_REMOTE ? 0x40 : 0) + (s.enable << 5) +
                           (s.scaling != 1 ? 0x10 : 0) + ((s.button_status & 1) << 2) +
                           ((s.button_status >> 1) & 1));
      controller_enQ(status, 1);
      Bit8u code;
      // Turns the stored count back into the argument of E8h, the inverse of 1 << value: the
      // default 4 is reported as 2.
      switch (s.resolution_cpmm) {
        case 1: code = 0; break;
        case 2: code = 1; break;
        case 4: code = 2; break;
        case 8: code = 3; break;
        default:
          genlog->panic("mouse: invalid resolution_cpmm");
          code = 0;
          break;
      }
      controller_enQ(code, 1);
      controller_enQ(s.sample_rate, 1);
      ldebug("[mouse] Get mouse information");
      break;
    }
    case 0xEA:
      s.mode = MOUSE_MODE_STREAM;
      controller_enQ(0xFA, 1);
      break;
    case 0xEB:
      controller_enQ(0xFA, 1);
      mouse_enQ_packet(Bit8u((s.button_status & 0x0F) + 0x08), 0, 0);
      error("[mouse] Warning: Read Data command partially supported.");
      break;
    case 0xEC:
      if (s.mode == MOUSE_MODE_WRAP) {
        s.mode = s.saved_mode;
        controller_enQ(0xFA, 1);
      }
      break;
    case 0xEE:
      // Saved before it is overwritten, for ECh to restore. A second EEh is echoed above and never
      // gets here, so the saved mode cannot become wrap itself.
      s.saved_mode = s.mode;
      s.mode = MOUSE_MODE_WRAP;
      controller_enQ(0xFA, 1);
      break;
    case 0xF0:
      s.mode = MOUSE_MODE_REMOTE;
      controller_enQ(0xFA, 1);
      break;
    case 0xF2:
      controller_enQ(0xFA, 1);
      controller_enQ(0x00, 1);
      ldebug("[mouse] Read mouse ID");
      break;
    case 0xF3:
      controller_enQ(0xFA, 1);
      s.expect_mouse_parameter = 1;
      break;
    case 0xF4:
      s.enable = 1;
      controller_enQ(0xFA, 1);
      ldebug("[mouse] Mouse enabled (stream mode)");
      break;
    case 0xF5:
      s.enable = 0;
      controller_enQ(0xFA, 1);
      ldebug("[mouse] Mouse disabled (stream mode)");
      break;
    case 0xF6:
      set_mouse_defaults(MOUSE_MODE_STREAM);
      controller_enQ(0xFA, 1);
      ldebug("[mouse] Set Defaults");
      break;
    case 0xFF:
      set_mouse_defaults(MOUSE_MODE_RESET);
      controller_enQ(0xFA, 1);
      // After the acknowledge a reset also reports AAh (self-test passed) and the ID 00h of a
      // plain mouse, in that order.
      controller_enQ(0xAA, 1);
      controller_enQ(0x00, 1);
      ldebug("[mouse] Mouse reset");
      break;
    default:
      // Drivers probe for extended devices with commands a plain mouse does not know (E1h asks a
      // pointing stick for its ID); a real mouse answers such a byte with resend (FEh), which tells
      // the driver that no such device is there.
      info("MOUSE: unknown command %02xh, answered with resend (FEh)", value);
      controller_enQ(0xFE, 1);
      break;
  }
}

void zv_keyb_c::mouse_motion(int delta_x, int delta_y, unsigned button_state) {
  if (!zv_keyb_option(ZV_OPT_MOUSE_ENABLED, 0)) return;
  if (s.mode == MOUSE_MODE_REMOTE || !s.enable) return;

  // Host motion is halved, rounding towards zero; -1, 0 and +1 pass unchanged.
  if (delta_x >= 2 || delta_x <= -2) delta_x /= 2;
  if (delta_y >= 2 || delta_y <= -2) delta_y /= 2;

  // Only two buttons are tracked. Masking before the comparison keeps other button bits from
  // counting as a change.
  button_state &= 0x03;
  if (delta_x == 0 && delta_y == 0 && button_state == s.button_status) {
    ldebug("Ignoring useless mouse_motion call:\n");
    ldebug("This should be fixed in the gui code.\n");
    return;
  }
  if (delta_x != 0 || delta_y != 0) ldebug("[mouse] Dx=%d Dy=%d", delta_x, delta_y);

  bool force_enq = false;
  // A button change must go out even when packets are waiting, or a quick press and release could
  // merge and vanish.
  if (button_state != s.button_status) force_enq = true;
  s.button_status = Bit8u(button_state);

  s.delayed_dx = Bit16s(s.delayed_dx + clamp(delta_x, -256, 255));
  s.delayed_dy = Bit16s(s.delayed_dy + clamp(delta_y, -256, 255));
  // A total outside the nine-bit range forces a packet: 200 pending plus 100 new makes 300, of
  // which 254 is sent and 46 stays for the next packet.
  if (s.delayed_dx > 255 || s.delayed_dx < -256 || s.delayed_dy > 255 || s.delayed_dy < -256) force_enq = true;

  create_mouse_packet(force_enq);
}

// Unforced calls queue a packet only when there is motion and the queue is empty, so movement adds
// up while the guest is slow to read. A forced call may send zero motion, as a button change
// needs.
void zv_keyb_c::create_mouse_packet(bool force_enq) {
  if (!force_enq && (s.mouse_buffer.num_elements || (s.delayed_dx == 0 && s.delayed_dy == 0))) return;

  Bit16s delta_x = clamp(s.delayed_dx, -254, 254);
  Bit16s delta_y = clamp(s.delayed_dy, -254, 254);
  // Bit 3 is set in each packet; bits 4 and 5 are the signs of x and y, whose low eight bits
  // follow. With no button down, x = -5 and y = 0 give 18h, FBh, 00h.
  Bit8u b1 = Bit8u((s.button_status & 0x0F) + 0x08);
  if (delta_x < 0) b1 |= 0x10;
  if (delta_y < 0) b1 |= 0x20;
  s.delayed_dx = Bit16s(s.delayed_dx - delta_x);
  s.delayed_dy = Bit16s(s.delayed_dy - delta_y);
  mouse_enQ_packet(b1, Bit8u(delta_x), Bit8u(delta_y));
}

bool zv_keyb_c::mouse_enQ_packet(Bit8u b1, Bit8u b2, Bit8u b3) {
  // A packet goes in whole or not at all, so the guest cannot lose step with the packet
  // boundaries. With 42 bytes queued it fits; with 45 it is refused.
  if (s.mouse_buffer.num_elements + 3 >= ZV_MOUSE_BUFF_SIZE) return false;
  mouse_enQ(b1);
  mouse_enQ(b2);
  mouse_enQ(b3);
  return true;
}

void zv_keyb_c::mouse_enQ(Bit8u data) {
  ldebug("mouse_enQ(%02x)", data);
  if (s.mouse_buffer.num_elements >= ZV_MOUSE_BUFF_SIZE) {
    error("mouse: internal mouse buffer full, ignoring mouse data.(%02x)", data);
    return;
  }
  // The tail wraps around the ring: head 46 with 3 bytes queued puts the next one at 49 % 48 = 1.
  int tail = (s.mouse_buffer.head + s.mouse_buffer.num_elements) % ZV_MOUSE_BUFF_SIZE;
  s.mouse_buffer.buffer[tail] = data;
  s.mouse_buffer.num_elements++;
  // While s.outb is set or the auxiliary clock is off, the byte just waits in the queue.
  if (!s.outb && s.aux_clock_enabled) activate_timer();
}

void zv_keyb_c::mouse_enabled_changed(bool) {
  // Pending motion is forced out even behind queued packets; what exceeds one packet is then
  // dropped by the zeroing below.
  if (s.delayed_dx || s.delayed_dy) create_mouse_packet(true);
  s.delayed_dx = 0;
  s.delayed_dy = 0;
  ldebug("Keyboard mouse disable called.");
}
