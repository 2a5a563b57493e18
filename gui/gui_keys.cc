// The actions of the display-library base that type into the guest: paste and the user shortcut.
#include <cstring>

#include "devices/devices.h"
#include "gui/gui.h"
#include "gui/gui_options.h"
#include "gui/keymap.h"

// Turns host input into guest key strokes along two paths that end at the keyboard device. Paste
// needs a loaded key map and hands over the clipboard bytes with their count. The user shortcut
// takes its option text, parses it through the token table into key codes and plays them as one
// chord. When a check on either path fails, nothing is typed.
void zv_gui_c::paste_handler(void) {
  if (!zv_keymap.isKeymapLoaded()) {
    zv_gui->error("keyboard_mapping disabled, so paste cannot work");
    return;
  }
  Bit8u *bytes = nullptr;
  Bit32s nbytes = 0;
  if (!zv_gui->get_clipboard_text(&bytes, &nbytes)) {
    zv_gui->error("paste not implemented on this platform");
    return;
  }
  zv_gui->info("pasting %d bytes", int(nbytes));
  zv_devices.keyboard->paste_bytes(bytes, nbytes);
}

namespace {
struct shortcut_token {
  const char *name;
  Bit32u key;
};
const shortcut_token kShortcutTokens[] = {
    {"alt", ZV_KEY_ALT_L}, {"ctrl", ZV_KEY_CTRL_L}, {"del", ZV_KEY_DELETE},
    {"esc", ZV_KEY_ESC},   {"f1", ZV_KEY_F1},       {"f4", ZV_KEY_F4},
    {"tab", ZV_KEY_TAB},   {"win", ZV_KEY_WIN_L},   {"bksp", ZV_KEY_BACKSPACE},
};
}  // namespace

// Reads at most three keys from the shortcut text; false when some text is not a key name.
bool zv_gui_parse_shortcut(const char *text, Bit32u keys[3], int *count) {
  *count = 0;
  const char *p = text;
  while (*p != 0 && *count < 3) {
    const shortcut_token *found = nullptr;
    for (const shortcut_token &token : kShortcutTokens) {
      // Names follow each other without separators, and the first table entry that matches the
      // start of the rest wins. "ctrlaltdel" gives the codes 0, 18 and 77.
      if (!strncmp(p, token.name, strlen(token.name))) {
        found = &token;
        break;
      }
    }
    if (found == nullptr) return false;
    keys[(*count)++] = found->key;
    p += strlen(found->name);
  }
  return true;
}

void zv_gui_c::userbutton_handler(void) {
  if (!strcmp(zv_gui_opt_choice_name(ZV_OPT_CONFIG_INTERFACE, "textconfig"), "wx")) {
    if (zv_gui_ask_param(ZV_OPT_USER_SHORTCUT) < 1) return;
  }
  const char *text = zv_gui_opt_text(ZV_OPT_USER_SHORTCUT, "none");
  if (text[0] == 0 || !strcmp(text, "none")) return;
  Bit32u keys[3];
  int count = 0;
  if (!zv_gui_parse_shortcut(text, keys, &count)) {
    zv_gui->error("Unknown shortcut %s ignored", text);
    return;
  }
  for (int i = 0; i < count; i++) zv_devices.keyboard->gen_scancode(keys[i]);
  // Releases run in reverse order, so a modifier stays down until the keys pressed after it are
  // up.
  for (int i = count - 1; i >= 0; i--) zv_devices.keyboard->gen_scancode(keys[i] | ZV_KEY_RELEASED);
}
