// The key-code names and the host key map: lookups and the key-map file reader.
#include "gui/keymap.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <new>

// Ties key-code names to their numbers and keeps the host key map that is built from them. The
// position of a name in this array is its key code, so the order must match the ZV_KEY_ constants.
// The file reader splits each line into words, turns them into codes and appends an entry to the
// table. The lookups then scan that table from the start, so the earliest of several matching
// lines wins. The entry count moves in step with the table and bounds each scan.
const char *const zv_key_symbol[ZV_KEY_NBKEYS] = {
    "ZV_KEY_CTRL_L",
    "ZV_KEY_SHIFT_L",
    "ZV_KEY_F1",
    "ZV_KEY_F2",
    "ZV_KEY_F3",
    "ZV_KEY_F4",
    "ZV_KEY_F5",
    "ZV_KEY_F6",
    "ZV_KEY_F7",
    "ZV_KEY_F8",
    "ZV_KEY_F9",
    "ZV_KEY_F10",
    "ZV_KEY_F11",
    "ZV_KEY_F12",
    "ZV_KEY_CTRL_R",
    "ZV_KEY_SHIFT_R",
    "ZV_KEY_CAPS_LOCK",
    "ZV_KEY_NUM_LOCK",
    "ZV_KEY_ALT_L",
    "ZV_KEY_ALT_R",
    "ZV_KEY_A",
    "ZV_KEY_B",
    "ZV_KEY_C",
    "ZV_KEY_D",
    "ZV_KEY_E",
    "ZV_KEY_F",
    "ZV_KEY_G",
    "ZV_KEY_H",
    "ZV_KEY_I",
    "ZV_KEY_J",
    "ZV_KEY_K",
    "ZV_KEY_L",
    "ZV_KEY_M",
    "ZV_KEY_N",
    "ZV_KEY_O",
    "ZV_KEY_P",
    "ZV_KEY_Q",
    "ZV_KEY_R",
    "ZV_KEY_S",
    "ZV_KEY_T",
    "ZV_KEY_U",
    "ZV_KEY_V",
    "ZV_KEY_W",
    "ZV_KEY_X",
    "ZV_KEY_Y",
    "ZV_KEY_Z",
    "ZV_KEY_0",
    "ZV_KEY_1",
    "ZV_KEY_2",
    "ZV_KEY_3",
    "ZV_KEY_4",
    "ZV_KEY_5",
    "ZV_KEY_6",
    "ZV_KEY_7",
    "ZV_KEY_8",
    "ZV_KEY_9",
    "ZV_KEY_ESC",
    "ZV_KEY_SPACE",
    "ZV_KEY_SINGLE_QUOTE",
    "ZV_KEY_COMMA",
    "ZV_KEY_PERIOD",
    "ZV_KEY_SLASH",
    "ZV_KEY_SEMICOLON",
    "ZV_KEY_EQUALS",
    "ZV_KEY_LEFT_BRACKET",
    "ZV_KEY_BACKSLASH",
    "ZV_KEY_RIGHT_BRACKET",
    "ZV_KEY_MINUS",
    "ZV_KEY_GRAVE",
    "ZV_KEY_BACKSPACE",
    "ZV_KEY_ENTER",
    "ZV_KEY_TAB",
    "ZV_KEY_LEFT_BACKSLASH",
    "ZV_KEY_PRINT",
    "ZV_KEY_SCRL_LOCK",
    "ZV_KEY_PAUSE",
    "ZV_KEY_INSERT",
    "ZV_KEY_DELETE",
    "ZV_KEY_HOME",
    "ZV_KEY_END",
    "ZV_KEY_PAGE_UP",
    "ZV_KEY_PAGE_DOWN",
    "ZV_KEY_KP_ADD",
    "ZV_KEY_KP_SUBTRACT",
    "ZV_KEY_KP_END",
    "ZV_KEY_KP_DOWN",
    "ZV_KEY_KP_PAGE_DOWN",
    "ZV_KEY_KP_LEFT",
    "ZV_KEY_KP_RIGHT",
    "ZV_KEY_KP_HOME",
    "ZV_KEY_KP_UP",
    "ZV_KEY_KP_PAGE_UP",
    "ZV_KEY_KP_INSERT",
    "ZV_KEY_KP_DELETE",
    "ZV_KEY_KP_5",
    "ZV_KEY_UP",
    "ZV_KEY_DOWN",
    "ZV_KEY_LEFT",
    "ZV_KEY_RIGHT",
    "ZV_KEY_KP_ENTER",
    "ZV_KEY_KP_MULTIPLY",
    "ZV_KEY_KP_DIVIDE",
    "ZV_KEY_WIN_L",
    "ZV_KEY_WIN_R",
    "ZV_KEY_MENU",
    "ZV_KEY_ALT_SYSREQ",
    "ZV_KEY_CTRL_BREAK",
    "ZV_KEY_INT_BACK",
    "ZV_KEY_INT_FORWARD",
    "ZV_KEY_INT_STOP",
    "ZV_KEY_INT_MAIL",
    "ZV_KEY_INT_SEARCH",
    "ZV_KEY_INT_FAV",
    "ZV_KEY_INT_HOME",
    "ZV_KEY_POWER_MYCOMP",
    "ZV_KEY_POWER_CALC",
    "ZV_KEY_POWER_SLEEP",
    "ZV_KEY_POWER_POWER",
    "ZV_KEY_POWER_WAKE",};

namespace {

// The longest piece of a line read at once; the rest of a longer line is read as the next line.
constexpr int kMaxLineRead = 254;

// Splits a line into white-space separated words, one at a time, in place.
class WordReader {
 public:
  explicit WordReader(char *text) : p_(text) {}
  // The next word, or nullptr at the end of the line.
  char *next() {
    while (*p_ && isspace(static_cast<unsigned char>(*p_))) p_++;
    if (!*p_) return nullptr;
    char *word = p_;
    while (*p_ && !isspace(static_cast<unsigned char>(*p_))) p_++;
    // Ends the word inside the caller's buffer and steps past the new terminator. At the end of
    // the line the pointer stays on the existing terminator, so further calls return nullptr.
    if (*p_) *p_++ = '\0';
    return word;
  }

 private:
  char *p_;
};

// A word that is absent or starts a comment.
bool missing(const char *word) { return word == nullptr || word[0] == '#'; }

// The ASCII value of the second column, or false when the word is none of the accepted forms.
bool parse_ascii(const char *word, Bit32u *ascii) {
  static const struct {
    const char *name;
    Bit32u value;
  } kNamed[] = {{"space", 0x20},     {"return", 0x0A},     {"tab", 0x09},
                {"backslash", 0x5C}, {"apostrophe", 0x27}, {"none", ZV_KEY_NONE}};
  // The quoted form is exactly three bytes, so 'a' gives 0x61. A blank cannot be written this way
  // because the word reader splits on it; it needs the name "space". The unsigned cast keeps bytes
  // above 0x7F in the range 128 to 255, which findAsciiChar can match.
  if (strlen(word) == 3 && word[0] == '\'' && word[2] == '\'') {
    *ascii = static_cast<unsigned char>(word[1]);
    return true;
  }
  for (const auto &named : kNamed) {
    if (strcmp(word, named.name) == 0) {
      *ascii = named.value;
      return true;
    }
  }
  return false;
}

}  // namespace

zv_keymap_c::zv_keymap_c() : n_entries(0) { put("KMAP"); }

zv_keymap_c::~zv_keymap_c() {
  table.clear();
  table.shrink_to_fit();
  n_entries = 0;
}

void zv_keymap_c::loadKeymap(zv_keymap_converter_t converter, const char *filename) {
  struct stat st;
  // Each failed check returns after panic, because panic may come back to the caller, and the
  // steps below need a readable regular file.
  if (stat(filename, &st) != 0) {
    panic("Can not stat keymap file '%s'.", filename);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    panic("Keymap file '%s' is not a file", filename);
    return;
  }
  FILE *file = fopen(filename, "r");
  if (!file) {
    panic("Can not open keymap file '%s'.", filename);
    return;
  }
  info("Loading keymap from '%s'", filename);

  char line[kMaxLineRead + 1];
  int line_number = 0;
  while (fgets(line, sizeof line, file)) {
    // Counts reads rather than file lines: a line of 300 characters takes two reads and advances
    // the number by two.
    line_number++;
    char *newline = strchr(line, '\n');
    if (newline) *newline = '\0';

    WordReader words(line);
    char *key_word = words.next();
    // Blank lines and comment lines are skipped before the columns are checked. A missing later
    // column, in contrast, ends the reading, and the entries added so far stay.
    if (missing(key_word)) continue;

    char *ascii_word = words.next();
    if (missing(ascii_word)) {
      panic("keymap line %d: expected 3 columns", line_number);
      break;
    }
    // A word that parse_ascii rejects leaves this value in place, so if panic returns, the line
    // can still become an entry without a character.
    Bit32u ascii = ZV_KEY_NONE;
    if (!parse_ascii(ascii_word, &ascii)) {
      panic("keymap line %d: ascii equivalent is \"%s\" but it must be char constant like 'x', or one of "
            "space,tab,return,none",
            line_number, ascii_word);
    }
    char *host_word = words.next();
    if (missing(host_word)) {
      panic("keymap line %d: expected 3 columns", line_number);
      break;
    }

    const char *mod_name = nullptr;
    // The first column may carry a modifier after a plus sign. "ZV_KEY_A+ZV_KEY_SHIFT_L" is cut in
    // two and gives base key 20 and modifier 1.
    char *plus = strchr(key_word, '+');
    if (plus) {
      *plus = '\0';
      mod_name = plus + 1;
    }
    Bit32u base_key = convertStringToZVKey(key_word);
    Bit32u mod_key = mod_name ? convertStringToZVKey(mod_name) : ZV_KEY_NONE;
    // Without a converter each host key is 0, which differs from ZV_KEY_NONE, so the line passes
    // the check below and remains usable for lookups by character.
    Bit32u host_key = converter ? converter(host_word) : 0;
    ldebug("baseKey='%s' (%d), modSym='%s' (%d), ascii=%d, guisym='%s' (%d)", key_word, int(base_key),
           mod_name ? mod_name : "none", int(mod_key), int(ascii), host_word, int(host_key));

    // An unknown key name drops only this line; reading goes on with the next one.
    if (base_key == ZV_KEY_NONE) {
      panic("line %d: unknown ZV_KEY constant '%s'", line_number, key_word);
      continue;
    }
    if (host_key == ZV_KEY_NONE) {
      panic("line %d: unknown host key name '%s'", line_number, host_word);
      continue;
    }
    // The entry count is 16 bits wide: a table that cannot count another entry cannot grow.
    bool grown = n_entries < 0xFFFF;
    if (grown) {
      try {
        // If growing the vector throws, its contents stay unchanged, so the entries already loaded
        // remain valid.
        table.push_back(ZVKeyEntry{base_key, mod_key, ascii, host_key});
      } catch (const std::bad_alloc &) {
        grown = false;
      }
    }
    if (!grown) {
      panic("Can not allocate memory for keymap table.");
      continue;
    }
    // Counted only after the entry is stored, so every index below n_entries exists in the table.
    n_entries++;
  }
  // The total includes entries from earlier loads, since loading appends.
  info("Loaded %d symbols", int(n_entries));
  // The early exits from the loop also arrive here, so the file is closed on those paths too.
  fclose(file);
}

// Compares whole names with case. Code 0 is a real key, so callers must test the result against
// ZV_KEY_NONE and not against zero.
Bit32u zv_keymap_c::convertStringToZVKey(const char *name) const {
  for (Bit32u key = 0; key < ZV_KEY_NBKEYS; key++) {
    if (strcmp(name, zv_key_symbol[key]) == 0) return key;
  }
  return ZV_KEY_NONE;
}

// Returns a pointer into the table, or nullptr without a match. A later load can move the table's
// storage and leave the pointer dangling.
ZVKeyEntry *zv_keymap_c::findHostKey(Bit32u hostKey) {
  for (unsigned i = 0; i < n_entries; i++) {
    if (table[i].hostKey == hostKey) {
      ldebug("key 0x%02x matches hostKey for entry #%d", hostKey, int(i));
      return &table[i];
    }
  }
  ldebug("key %02x matches no entries", hostKey);
  return nullptr;
}

// An entry without a character holds 0xFFFFFFFF, which no 8-bit value equals, so it is never found
// here. The returned pointer has the same lifetime as in findHostKey.
ZVKeyEntry *zv_keymap_c::findAsciiChar(Bit8u ch) {
  ldebug("findAsciiChar (0x%02x)", ch);
  for (unsigned i = 0; i < n_entries; i++) {
    if (table[i].ascii == ch) {
      ldebug("key %02x matches ascii for entry #%d", ch, int(i));
      return &table[i];
    }
  }
  ldebug("key 0x%02x matches no entries", ch);
  return nullptr;
}

const char *zv_keymap_c::getZVKeyName(Bit32u key) const {
  // The range check also catches codes that carry the release bit: 0x80000014 gives "unknown key",
  // while 0x14 gives "ZV_KEY_A".
  return key < ZV_KEY_NBKEYS ? zv_key_symbol[key] : "unknown key";
}
