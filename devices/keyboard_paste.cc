// Key events turned into scan-code bytes, and pasted text typed through the host key map.
#include "devices/keyboard.h"
#include "devices/scancodes.h"
#include "gui/keymap.h"

void zv_keyb_c::gen_scancode(Bit32u key) {
  Bit32u code = key & ZV_KEY_CODE_MASK;
  bool released = (key & ZV_KEY_RELEASED) != 0;
  ldebug("gen_scancode(): %s %s", zv_keymap.getZVKeyName(code), released ? "released" : "pressed");
  if (!s.scancode_translate) ldebug("keyboard: gen_scancode with scancode_translate cleared");

  if (!s.kbd_clock_enabled || !s.kbd_buffer.scanning_enabled) return;
  // Only the 119 defined key codes have table rows.
  if (code >= ZV_KEY_NBKEYS) return;

  const zv_scancode_strings_t &strings = scancodes[code][s.scancode_set];
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(released ? strings.brek : strings.make);

  if (s.scancode_translate) {
    Bit8u release_bit = 0;
    for (; *bytes; bytes++) {
      if (*bytes == 0xF0) {
        release_bit = 0x80;
        continue;
      }
      Bit8u translated = Bit8u(translation8042[*bytes] | release_bit);
      ldebug("gen_scancode(): writing translated %02x", translated);
      kbd_enQ(translated);
      release_bit = 0;
    }
  } else {
    for (; *bytes; bytes++) {
      ldebug("gen_scancode(): writing raw %02x", *bytes);
      kbd_enQ(*bytes);
    }
  }
}

// A key's bytes (at most 8, the pause key untranslated) fit while half the 16-byte queue is free, the
// room the paste service leaves too. While the keyboard interface is disabled the keys wait: a real
// keyboard holds them until its clock line is released.
bool zv_keyb_c::ready_for_key(void) {
  return s.kbd_clock_enabled && ZV_KBD_ELEMENTS - s.kbd_buffer.num_elements >= 8;
}

void zv_keyb_c::paste_bytes(Bit8u *bytes, Bit32s length) {
  ldebug("paste_bytes: %d bytes", length);
  if (paste_buffer) {
    error("previous paste was not completed!  %d chars lost", int(paste_length - paste_position));
    delete[] paste_buffer;
  }
  paste_buffer = bytes;
  paste_length = length > 0 ? Bit32u(length) : 0;
  paste_position = 0;
  service_paste_buf();
}

void zv_keyb_c::service_paste_buf(void) {
  if (!paste_buffer) return;
  ldebug("service_paste_buf: ptr at %d out of %d", int(paste_position), int(paste_length));
  while (paste_position < paste_length && !stop_paste) {
    // Leave room in the keyboard queue so that the guest reads the keys at the serial pace.
    if (s.kbd_buffer.num_elements >= 8) return;
    Bit8u ch = paste_buffer[paste_position];
    ZVKeyEntry *entry = zv_keymap.findAsciiChar(ch);
    if (!entry) {
      error("paste character 0x%02x ignored", ch);
    } else {
      ldebug("pasting character 0x%02x. baseKey is %04x", ch, entry->baseKey);
      if (entry->modKey != ZV_KEY_NONE) gen_scancode(entry->modKey);
      gen_scancode(entry->baseKey);
      gen_scancode(entry->baseKey | ZV_KEY_RELEASED);
      if (entry->modKey != ZV_KEY_NONE) gen_scancode(entry->modKey | ZV_KEY_RELEASED);
    }
    paste_position++;
  }
  delete[] paste_buffer;
  paste_buffer = nullptr;
  stop_paste = false;
}

void zv_keyb_c::paste_delay_changed(void) {
  Bit64s delay = zv_keyb_option(ZV_OPT_KEYBOARD_PASTE_DELAY, 100000);
  paste_delay_ticks = Bit32u(delay / 100);
  info("will paste characters every %d keyboard ticks", int(paste_delay_ticks));
}
