// The bytes a PC keyboard sends for each key code in scan-code sets 1, 2 and 3, and the 8042's
// translation of set-2 bytes into set-1 bytes.
#pragma once

#include "framework/zelva.h"
#include "gui/keymap.h"

// The make and break strings of one key in one set, each ended by a zero byte (no code contains 0x00).
struct zv_scancode_strings_t {
  const char *make;
  const char *brek;
};

// One row per key code, one column per set (set number minus one).
extern const zv_scancode_strings_t scancodes[ZV_KEY_NBKEYS][3];
extern const Bit8u translation8042[256];
