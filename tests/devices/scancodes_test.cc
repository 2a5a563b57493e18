// Scan codes of every key code in sets 1, 2 and 3, make and break, with and without the 8042
// translation. The expected make strings are written out here as text; the break strings are built by
// each set's rule, and the translated set-2 output must equal set 1 for every key.
#include <cstdio>
#include <string>

#include "tests/devices/keyboard_fixture.h"

namespace {

// One key and the bytes it sends when pressed in each of the three sets, written as hex text that
// parse() turns into bytes. The break bytes are not stored: break_of() derives them from these
// strings, so a wrong make string also makes the expected release wrong.
struct MakeRow {
  Bit32u key;
  const char *set1, *set2, *set3;
};

// Each row carries its own key code, so the order of rows does not matter. The size check in
// EveryKeyInEverySet compares only the number of rows with ZV_KEY_NBKEYS; a repeated key would
// hide an absent one, so a new key code needs exactly one new row.
const MakeRow kMakes[] = {
    {ZV_KEY_CTRL_L,         "1D", "14", "11"},
    {ZV_KEY_SHIFT_L,        "2A", "12", "12"},
    {ZV_KEY_F1,             "3B", "05", "07"},
    {ZV_KEY_F2,             "3C", "06", "0F"},
    {ZV_KEY_F3,             "3D", "04", "17"},
    {ZV_KEY_F4,             "3E", "0C", "1F"},
    {ZV_KEY_F5,             "3F", "03", "27"},
    {ZV_KEY_F6,             "40", "0B", "2F"},
    {ZV_KEY_F7,             "41", "83", "37"},
    {ZV_KEY_F8,             "42", "0A", "3F"},
    {ZV_KEY_F9,             "43", "01", "47"},
    {ZV_KEY_F10,            "44", "09", "4F"},
    {ZV_KEY_F11,            "57", "78", "56"},
    {ZV_KEY_F12,            "58", "07", "5E"},
    {ZV_KEY_CTRL_R,         "E0 1D", "E0 14", "58"},
    {ZV_KEY_SHIFT_R,        "36", "59", "59"},
    {ZV_KEY_CAPS_LOCK,      "3A", "58", "14"},
    {ZV_KEY_NUM_LOCK,       "45", "77", "76"},
    {ZV_KEY_ALT_L,          "38", "11", "19"},
    {ZV_KEY_ALT_R,          "E0 38", "E0 11", "39"},
    {ZV_KEY_A,              "1E", "1C", "1C"},
    {ZV_KEY_B,              "30", "32", "32"},
    {ZV_KEY_C,              "2E", "21", "21"},
    {ZV_KEY_D,              "20", "23", "23"},
    {ZV_KEY_E,              "12", "24", "24"},
    {ZV_KEY_F,              "21", "2B", "2B"},
    {ZV_KEY_G,              "22", "34", "34"},
    {ZV_KEY_H,              "23", "33", "33"},
    {ZV_KEY_I,              "17", "43", "43"},
    {ZV_KEY_J,              "24", "3B", "3B"},
    {ZV_KEY_K,              "25", "42", "42"},
    {ZV_KEY_L,              "26", "4B", "4B"},
    {ZV_KEY_M,              "32", "3A", "3A"},
    {ZV_KEY_N,              "31", "31", "31"},
    {ZV_KEY_O,              "18", "44", "44"},
    {ZV_KEY_P,              "19", "4D", "4D"},
    {ZV_KEY_Q,              "10", "15", "15"},
    {ZV_KEY_R,              "13", "2D", "2D"},
    {ZV_KEY_S,              "1F", "1B", "1B"},
    {ZV_KEY_T,              "14", "2C", "2C"},
    {ZV_KEY_U,              "16", "3C", "3C"},
    {ZV_KEY_V,              "2F", "2A", "2A"},
    {ZV_KEY_W,              "11", "1D", "1D"},
    {ZV_KEY_X,              "2D", "22", "22"},
    {ZV_KEY_Y,              "15", "35", "35"},
    {ZV_KEY_Z,              "2C", "1A", "1A"},
    {ZV_KEY_0,              "0B", "45", "45"},
    {ZV_KEY_1,              "02", "16", "16"},
    {ZV_KEY_2,              "03", "1E", "1E"},
    {ZV_KEY_3,              "04", "26", "26"},
    {ZV_KEY_4,              "05", "25", "25"},
    {ZV_KEY_5,              "06", "2E", "2E"},
    {ZV_KEY_6,              "07", "36", "36"},
    {ZV_KEY_7,              "08", "3D", "3D"},
    {ZV_KEY_8,              "09", "3E", "3E"},
    {ZV_KEY_9,              "0A", "46", "46"},
    {ZV_KEY_ESC,            "01", "76", "08"},
    {ZV_KEY_SPACE,          "39", "29", "29"},
    {ZV_KEY_SINGLE_QUOTE,   "28", "52", "52"},
    {ZV_KEY_COMMA,          "33", "41", "41"},
    {ZV_KEY_PERIOD,         "34", "49", "49"},
    {ZV_KEY_SLASH,          "35", "4A", "4A"},
    {ZV_KEY_SEMICOLON,      "27", "4C", "4C"},
    {ZV_KEY_EQUALS,         "0D", "55", "55"},
    {ZV_KEY_LEFT_BRACKET,   "1A", "54", "54"},
    {ZV_KEY_BACKSLASH,      "2B", "5D", "53"},
    {ZV_KEY_RIGHT_BRACKET,  "1B", "5B", "5B"},
    {ZV_KEY_MINUS,          "0C", "4E", "4E"},
    {ZV_KEY_GRAVE,          "29", "0E", "0E"},
    {ZV_KEY_BACKSPACE,      "0E", "66", "66"},
    {ZV_KEY_ENTER,          "1C", "5A", "5A"},
    {ZV_KEY_TAB,            "0F", "0D", "0D"},
    {ZV_KEY_LEFT_BACKSLASH, "56", "61", "13"},
    {ZV_KEY_PRINT,          "E0 37", "E0 7C", "57"},
    {ZV_KEY_SCRL_LOCK,      "46", "7E", "5F"},
    {ZV_KEY_PAUSE,          "E1 1D 45 E1 9D C5", "E1 14 77 E1 F0 14 F0 77", "62"},
    {ZV_KEY_INSERT,         "E0 52", "E0 70", "67"},
    {ZV_KEY_DELETE,         "E0 53", "E0 71", "64"},
    {ZV_KEY_HOME,           "E0 47", "E0 6C", "6E"},
    {ZV_KEY_END,            "E0 4F", "E0 69", "65"},
    {ZV_KEY_PAGE_UP,        "E0 49", "E0 7D", "6F"},
    {ZV_KEY_PAGE_DOWN,      "E0 51", "E0 7A", "6D"},
    {ZV_KEY_KP_ADD,         "4E", "79", "7C"},
    {ZV_KEY_KP_SUBTRACT,    "4A", "7B", "84"},
    {ZV_KEY_KP_END,         "4F", "69", "69"},
    {ZV_KEY_KP_DOWN,        "50", "72", "72"},
    {ZV_KEY_KP_PAGE_DOWN,   "51", "7A", "7A"},
    {ZV_KEY_KP_LEFT,        "4B", "6B", "6B"},
    {ZV_KEY_KP_RIGHT,       "4D", "74", "74"},
    {ZV_KEY_KP_HOME,        "47", "6C", "6C"},
    {ZV_KEY_KP_UP,          "48", "75", "75"},
    {ZV_KEY_KP_PAGE_UP,     "49", "7D", "7D"},
    {ZV_KEY_KP_INSERT,      "52", "70", "70"},
    {ZV_KEY_KP_DELETE,      "53", "71", "71"},
    {ZV_KEY_KP_5,           "4C", "73", "73"},
    {ZV_KEY_UP,             "E0 48", "E0 75", "63"},
    {ZV_KEY_DOWN,           "E0 50", "E0 72", "60"},
    {ZV_KEY_LEFT,           "E0 4B", "E0 6B", "61"},
    {ZV_KEY_RIGHT,          "E0 4D", "E0 74", "6A"},
    {ZV_KEY_KP_ENTER,       "E0 1C", "E0 5A", "79"},
    {ZV_KEY_KP_MULTIPLY,    "37", "7C", "7E"},
    {ZV_KEY_KP_DIVIDE,      "E0 35", "E0 4A", "77"},
    {ZV_KEY_WIN_L,          "E0 5B", "E0 1F", "8B"},
    {ZV_KEY_WIN_R,          "E0 5C", "E0 27", "8C"},
    {ZV_KEY_MENU,           "E0 5D", "E0 2F", "8D"},
    {ZV_KEY_ALT_SYSREQ,     "54", "84", "57"},
    {ZV_KEY_CTRL_BREAK,     "E0 46", "E0 7E", "62"},
    {ZV_KEY_INT_BACK,       "E0 6A", "E0 38", "38"},
    {ZV_KEY_INT_FORWARD,    "E0 69", "E0 30", "30"},
    {ZV_KEY_INT_STOP,       "E0 68", "E0 28", "28"},
    {ZV_KEY_INT_MAIL,       "E0 6C", "E0 48", "48"},
    {ZV_KEY_INT_SEARCH,     "E0 65", "E0 10", "10"},
    {ZV_KEY_INT_FAV,        "E0 66", "E0 18", "18"},
    {ZV_KEY_INT_HOME,       "E0 32", "E0 3A", "97"},
    {ZV_KEY_POWER_MYCOMP,   "E0 6B", "E0 40", "40"},
    {ZV_KEY_POWER_CALC,     "E0 21", "E0 2B", "99"},
    {ZV_KEY_POWER_SLEEP,    "E0 5F", "E0 3F", "7F"},
    {ZV_KEY_POWER_POWER,    "E0 5E", "E0 37", ""},
    {ZV_KEY_POWER_WAKE,     "E0 63", "E0 5E", ""},};

// Reads hex numbers separated by blanks until none is left. For "E0 1D" the first pass stores E0
// and moves on 2 characters, the second skips the blank, stores 1D and moves on 3, and the third
// finds the end of the text. Text without a number gives an empty sequence.
Bytes parse(const char *text) {
  Bytes out;
  unsigned value;
  int used;
  // %n stores how many characters were consumed, leading blanks included, and does not count in
  // the return value, so one converted number returns 1. At the end of the text sscanf returns
  // EOF, which ends the loop.
  while (sscanf(text, "%x%n", &value, &used) == 1) {
    out.push_back(Bit8u(value));
    text += used;
  }
  return out;
}

// Builds the expected release bytes from the make bytes by the rule of the set. For the right Ctrl
// key, set 1 turns E0 1D into E0 9D, set 2 turns E0 14 into E0 F0 14, and set 3 turns 58 into F0
// 58.
Bytes break_of(int set, Bit32u key, const Bytes &make) {
  // A key without a make code has no break code either. The return also keeps the set 2 branch
  // from calling back() on an empty vector, and set 3 from expecting a lone F0.
  if (make.empty()) return {};
  // In sets 1 and 2 the make string of Pause already contains its release half (E1 9D C5 in set
  // 1), so letting go of the key sends nothing. In set 3 it is the single byte 62 and follows the
  // normal rule.
  if (key == ZV_KEY_PAUSE && set != 3) return {};
  Bytes out;
  if (set == 1) {
    // The E0 prefix stays as it is and the other bytes get bit 7. E1 needs no exception because
    // only Pause uses it, and that key has already returned.
    for (Bit8u b : make) out.push_back(b == 0xE0 ? b : Bit8u(b | 0x80));
  } else if (set == 2) {
    // F0 goes directly before the last byte, after any E0 prefix, not at the front of the
    // sequence.
    out.assign(make.begin(), make.end() - 1);
    out.push_back(0xF0);
    out.push_back(make.back());
  } else {
    out.push_back(0xF0);
    out.insert(out.end(), make.begin(), make.end());
  }
  return out;
}

class ScancodeTest : public KeyboardTest {
 protected:
  // The bytes one key event puts into the keyboard queue in the given set.
  Bytes send(int set, bool translate, Bit32u event) {
    // The keyboard state stores the set counted from zero, so set 2 is stored as 1.
    kbd->s.scancode_set = Bit8u(set - 1);
    kbd->s.scancode_translate = translate;
    kbd->s.kbd_buffer.num_elements = 0;
    // The head goes back to 0 together with the element count, so that the bytes of this event
    // start at buffer[0]. The plain copy in the return statement depends on that and does not
    // handle a queue that wraps around.
    kbd->s.kbd_buffer.head = 0;
    kbd->gen_scancode(event);
    return Bytes(kbd->s.kbd_buffer.buffer, kbd->s.kbd_buffer.buffer + kbd->s.kbd_buffer.num_elements);
  }
};

TEST_F(ScancodeTest, EveryKeyInEverySet) {
  // An assertion, not an expectation: with an incomplete table the test stops here.
  ASSERT_EQ(sizeof kMakes / sizeof kMakes[0], size_t(ZV_KEY_NBKEYS));
  for (const MakeRow &row : kMakes) {
    SCOPED_TRACE(zv_key_symbol[row.key]);
    const char *texts[3] = {row.set1, row.set2, row.set3};
    for (int set = 1; set <= 3; set++) {
      Bytes make = parse(texts[set - 1]);
      EXPECT_EQ(send(set, false, row.key), make) << "set " << set << " make";
      EXPECT_EQ(send(set, false, row.key | ZV_KEY_RELEASED), break_of(set, row.key, make)) << "set " << set;
    }
    // The translation turns set 2 into set 1.
    Bytes make1 = parse(row.set1);
    EXPECT_EQ(send(2, true, row.key), make1);
    // The keyboard is in set 2, but the expected bytes follow the set 1 rule, because translation
    // folds the F0 prefix into bit 7 of the next code: E0 F0 14 becomes E0 9D.
    EXPECT_EQ(send(2, true, row.key | ZV_KEY_RELEASED), break_of(1, row.key, make1));
  }
}

// The translation treats its input as set 2 codes whatever set is selected. So the set 1 code 1E
// of the A key is taken for the set 2 code of the 2 key and comes out as 03, the set 1 code of
// that key.
TEST_F(ScancodeTest, TranslationOfOtherSets) {
  struct Case {
    int set;
    Bit32u event;
    Bytes bytes;
  } cases[] = {
      {3, ZV_KEY_CTRL_R, {0x3A}},                     // 58 translates to 3A
      {3, ZV_KEY_CTRL_R | ZV_KEY_RELEASED, {0xBA}},   // F0 58: the release bit on the next byte
      {3, ZV_KEY_KP_SUBTRACT, {0x54}},                // 84
      {3, ZV_KEY_WIN_L, {0x8B}},                      // above 0x84: unchanged
      {3, ZV_KEY_POWER_WAKE, {}},
      {1, ZV_KEY_A, {0x03}},                          // 1E read as a set-2 code
      {1, ZV_KEY_A | ZV_KEY_RELEASED, {0x9E}},        // 9E is above 0x84: unchanged
      {2, ZV_KEY_F7, {0x41}},
      {2, ZV_KEY_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {2, ZV_KEY_PAUSE | ZV_KEY_RELEASED, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(send(c.set, true, c.event), c.bytes) << "set " << c.set << " event " << std::hex << c.event;
  }
}

TEST_F(ScancodeTest, CodesOutsideTheTableSendNothing) {
  EXPECT_EQ(send(2, true, ZV_KEY_NBKEYS), Bytes{});
  // The release bit does not make an unknown key code valid: no lone F0 or other byte may reach
  // the queue.
  EXPECT_EQ(send(2, true, 0xFF | ZV_KEY_RELEASED), Bytes{});
  // Only the low 8 bits name the key.
  EXPECT_EQ(send(2, false, 0x100 | ZV_KEY_A), Bytes{0x1C});
}

}  // namespace
