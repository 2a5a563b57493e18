// ZV_SCREEN_TYPE=WAIT|KEYS|WAIT|KEYS...: a test types like a user at the keyboard. Each KEYS is typed
// once the text screen shows its WAIT (and the KEYS before it are typed). KEYS is text, with \n for
// Enter and <up>, <down>, <left>, <right>, <tab>, <esc>, <bs> for those keys. One key goes every
// 100 ms of emulated time (two for a key with Shift or an extended code), which the keyboard's serial
// line delivers before the next one comes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "gui/keymap.h"
#include "gui/screen_typing.h"

namespace {

struct typed_key {
  Bit32u key;
  bool shift;
};

struct typing_step {
  std::string wait;
  std::vector<typed_key> keys;
};

struct named_key {
  const char *name;
  Bit32u key;
};

const named_key kNamedKeys[] = {{"<up>", ZV_KEY_UP},     {"<down>", ZV_KEY_DOWN}, {"<left>", ZV_KEY_LEFT},
                                {"<right>", ZV_KEY_RIGHT}, {"<tab>", ZV_KEY_TAB},   {"<esc>", ZV_KEY_ESC},
                                {"<bs>", ZV_KEY_BACKSPACE}};

// The keys of the US layout: each character of a row, then the same keys with Shift.
const char kPlain[] = "`1234567890-=[]\\;',./ ";
const char kShifted[] = "~!@#$%^&*()_+{}|:\"<>? ";
const Bit32u kKeys[] = {ZV_KEY_GRAVE, ZV_KEY_1,       ZV_KEY_2,         ZV_KEY_3,         ZV_KEY_4,
                        ZV_KEY_5,     ZV_KEY_6,       ZV_KEY_7,         ZV_KEY_8,         ZV_KEY_9,
                        ZV_KEY_0,     ZV_KEY_MINUS,   ZV_KEY_EQUALS,    ZV_KEY_LEFT_BRACKET,
                        ZV_KEY_RIGHT_BRACKET,         ZV_KEY_BACKSLASH, ZV_KEY_SEMICOLON, ZV_KEY_SINGLE_QUOTE,
                        ZV_KEY_COMMA, ZV_KEY_PERIOD,  ZV_KEY_SLASH,     ZV_KEY_SPACE};
static_assert(sizeof kPlain == sizeof kShifted && sizeof kKeys / sizeof kKeys[0] == sizeof kPlain - 1);

bool char_key(char c, typed_key *out) {
  if (c >= 'a' && c <= 'z') *out = {Bit32u(ZV_KEY_A + (c - 'a')), false};
  else if (c >= 'A' && c <= 'Z') *out = {Bit32u(ZV_KEY_A + (c - 'A')), true};
  else if (c == '\n') *out = {ZV_KEY_ENTER, false};
  else if (const char *p = c != 0 ? strchr(kPlain, c) : nullptr) *out = {kKeys[p - kPlain], false};
  else if (const char *q = c != 0 ? strchr(kShifted, c) : nullptr) *out = {kKeys[q - kShifted], true};
  else return false;
  return true;
}

std::vector<typed_key> parse_keys(const std::string &text) {
  std::vector<typed_key> keys;
  for (size_t i = 0; i < text.size(); i++) {
    if (text.compare(i, 2, "\\n") == 0) {
      keys.push_back({ZV_KEY_ENTER, false});
      i++;
      continue;
    }
    bool named = false;
    for (const named_key &n : kNamedKeys) {
      if (text.compare(i, strlen(n.name), n.name) == 0) {
        keys.push_back({n.key, false});
        i += strlen(n.name) - 1;
        named = true;
        break;
      }
    }
    typed_key k;
    if (!named && char_key(text[i], &k)) keys.push_back(k);
  }
  return keys;
}

std::vector<typing_step> parse_script(const char *script) {
  std::vector<typing_step> steps;
  std::string text(script);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t bar = text.find('|', pos);
    std::string wait = text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    std::string keys;
    if (bar != std::string::npos) {
      size_t next = text.find('|', bar + 1);
      keys = text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
      pos = next == std::string::npos ? text.size() + 1 : next + 1;
    } else {
      pos = text.size() + 1;
    }
    steps.push_back({wait, parse_keys(keys)});
  }
  return steps;
}

struct typing_state {
  std::vector<typing_step> steps;
  size_t step = 0, key = 0;
  bool waiting = true;
  unsigned idle_ticks = 0;
};

typing_state &state() {
  static typing_state s = [] {
    typing_state t;
    const char *script = getenv("ZV_SCREEN_TYPE");
    if (script != nullptr && script[0] != 0) t.steps = parse_script(script);
    return t;
  }();
  return s;
}

void press(const typed_key &k) {
  if (k.shift) zv_devices.keyboard->gen_scancode(ZV_KEY_SHIFT_L);
  zv_devices.keyboard->gen_scancode(k.key);
  zv_devices.keyboard->gen_scancode(k.key | ZV_KEY_RELEASED);
  if (k.shift) zv_devices.keyboard->gen_scancode(ZV_KEY_SHIFT_L | ZV_KEY_RELEASED);
}

bool extended(Bit32u key) {
  return key == ZV_KEY_UP || key == ZV_KEY_DOWN || key == ZV_KEY_LEFT || key == ZV_KEY_RIGHT;
}

}  // namespace

bool zv_screen_typing_wanted(void) { return !state().steps.empty(); }

void zv_screen_typing_step(std::string_view screen) {
  typing_state &s = state();
  if (s.idle_ticks > 0) {
    s.idle_ticks--;
    return;
  }
  while (s.step < s.steps.size()) {
    typing_step &step = s.steps[s.step];
    if (s.waiting) {
      if (screen.find(step.wait) == std::string_view::npos) return;
      s.waiting = false;
      s.key = 0;
    }
    if (s.key < step.keys.size()) {
      const typed_key &k = step.keys[s.key++];
      press(k);
      if (k.shift || extended(k.key)) s.idle_ticks = 1;
      return;
    }
    s.step++;
    s.waiting = true;
  }
}
