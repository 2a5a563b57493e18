// The AT keyboard's own command set: bytes the guest writes to port 0x60 outside a controller command.
#include <cmath>

#include "devices/keyboard.h"

namespace {
const char *const kDelayText[4] = {"250", "500", "750", "1000"};
}

// A byte that an earlier command is waiting for is handled first, even if its value is also a
// command code. Each waiting flag is cleared as it is used, so it covers one byte.
void zv_keyb_c::kbd_ctrl_to_kbd(Bit8u value) {
  ldebug("controller passed byte %02xh to keyboard", value);

  if (s.kbd_buffer.expect_typematic) {
    s.kbd_buffer.expect_typematic = 0;
    s.kbd_buffer.typematic_delay = (value >> 5) & 0x03;
    info("setting delay to %s mS (unused)", kDelayText[s.kbd_buffer.typematic_delay]);
    s.kbd_buffer.typematic_rate = value & 0x1F;
    // For value 0x2B the delay index is 1 and the rate bits are 0x0B: (8 + 3) * 2^1 * 0.00417 is
    // about 0.092 seconds, or 10.9 characters per second.
    double rate = 1.0 / ((8 + (value & 0x07)) * std::exp2((value >> 3) & 0x03) * 0.00417);
    info("setting repeat rate to %.1f cps (unused)", rate);
    kbd_enQ(0xFA);
    return;
  }
  if (s.kbd_buffer.expect_led_write) {
    s.kbd_buffer.expect_led_write = 0;
    s.kbd_buffer.led_status = value;
    ldebug("LED status set to %02x", value);
    kbd_enQ(0xFA);
    return;
  }
  if (s.expect_scancode_set) {
    s.expect_scancode_set = 0;
    if (value == 0) {
      // The stored set is one below its number, so a stored 1 is reported as 2.
      kbd_enQ(Bit8u(s.scancode_set + 1));
    } else if (value <= 3) {
      s.scancode_set = Bit8u(value - 1);
      info("Switched to scancode set %d\n", value);
      kbd_enQ(0xFA);
    } else {
      error("Received scancodes set out of range: %d\n", value);
      kbd_enQ(0xFF);
    }
    return;
  }

  switch (value) {
    case 0x00:
    case 0xD3:
      kbd_enQ(0xFA);
      break;
    case 0x05:
      s.system_flag = 1;
      kbd_enQ_imm(0xFE);
      break;
    case 0xED:
      s.kbd_buffer.expect_led_write = 1;
      kbd_enQ_imm(0xFA);
      break;
    case 0xEE:
      kbd_enQ(0xEE);
      break;
    case 0xF0:
      s.expect_scancode_set = 1;
      ldebug("Expecting scancode set info...\n");
      kbd_enQ(0xFA);
      break;
    case 0xF2: {
      info("identify keyboard command received");
      Bit64s type = zv_keyb_option(ZV_OPT_KEYBOARD_TYPE, 2);
      if (type == 1) {
        kbd_enQ(0xFA);
      } else if (type == 2) {
        kbd_enQ(0xFA);
        kbd_enQ(0xAB);
        // 0x41 is what 0x83 becomes under scancode translation; kbd_enQ() does not translate, so
        // the choice is made here.
        kbd_enQ(s.scancode_translate ? 0x41 : 0x83);
      }
      break;
    }
    case 0xF3:
      s.kbd_buffer.expect_typematic = 1;
      info("setting typematic info");
      kbd_enQ(0xFA);
      break;
    case 0xF4:
      s.kbd_buffer.scanning_enabled = 1;
      kbd_enQ(0xFA);
      break;
    case 0xF5:
      // Must come before the acknowledgement, because it empties the queue that kbd_enQ() fills.
      // It leaves scanning_enabled alone, so that is set explicitly.
      resetinternals(true);
      kbd_enQ(0xFA);
      s.kbd_buffer.scanning_enabled = 0;
      info("reset-disable command received");
      break;
    case 0xF6:
      resetinternals(true);
      kbd_enQ(0xFA);
      s.kbd_buffer.scanning_enabled = 1;
      info("reset-enable command received");
      break;
    // These are ignored without an acknowledgement.
    case 0xF7:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
      break;
    case 0xFE:
      panic("got 0xFE (resend)");
      break;
    case 0xFF:
      ldebug("reset command received");
      resetinternals(true);
      kbd_enQ(0xFA);
      // 0xAA reports a passed self test and follows the acknowledgement as a separate byte.
      kbd_enQ(0xAA);
      break;
    default:
      error("kbd_ctrl_to_kbd(): got value of %02x", value);
      kbd_enQ(0xFA);
      break;
  }
}
