// Host scan codes (set 1, with the extended flag) to emulator key codes. Keys the table does not
// list produce no key at all.
#include "gui/keymap.h"
#include "gui/win32.h"

namespace {

const Bit32u kNoKey = 0xFFFFFFFFu;

struct key_row {
  unsigned index;  // scan code + 256 for extended keys
  Bit32u key;
};

const key_row kRows[] = {
    {0x01, ZV_KEY_ESC}, {0x02, ZV_KEY_1}, {0x03, ZV_KEY_2}, {0x04, ZV_KEY_3}, {0x05, ZV_KEY_4},
    {0x06, ZV_KEY_5}, {0x07, ZV_KEY_6}, {0x08, ZV_KEY_7}, {0x09, ZV_KEY_8}, {0x0A, ZV_KEY_9},
    {0x0B, ZV_KEY_0}, {0x0C, ZV_KEY_MINUS}, {0x0D, ZV_KEY_EQUALS}, {0x0E, ZV_KEY_BACKSPACE},
    {0x0F, ZV_KEY_TAB}, {0x10, ZV_KEY_Q}, {0x11, ZV_KEY_W}, {0x12, ZV_KEY_E}, {0x13, ZV_KEY_R},
    {0x14, ZV_KEY_T}, {0x15, ZV_KEY_Y}, {0x16, ZV_KEY_U}, {0x17, ZV_KEY_I}, {0x18, ZV_KEY_O},
    {0x19, ZV_KEY_P}, {0x1A, ZV_KEY_LEFT_BRACKET}, {0x1B, ZV_KEY_RIGHT_BRACKET}, {0x1C, ZV_KEY_ENTER},
    {0x1D, ZV_KEY_CTRL_L}, {0x1E, ZV_KEY_A}, {0x1F, ZV_KEY_S}, {0x20, ZV_KEY_D}, {0x21, ZV_KEY_F},
    {0x22, ZV_KEY_G}, {0x23, ZV_KEY_H}, {0x24, ZV_KEY_J}, {0x25, ZV_KEY_K}, {0x26, ZV_KEY_L},
    {0x27, ZV_KEY_SEMICOLON}, {0x28, ZV_KEY_SINGLE_QUOTE}, {0x29, ZV_KEY_GRAVE}, {0x2A, ZV_KEY_SHIFT_L},
    {0x2B, ZV_KEY_BACKSLASH}, {0x2C, ZV_KEY_Z}, {0x2D, ZV_KEY_X}, {0x2E, ZV_KEY_C}, {0x2F, ZV_KEY_V},
    {0x30, ZV_KEY_B}, {0x31, ZV_KEY_N}, {0x32, ZV_KEY_M}, {0x33, ZV_KEY_COMMA}, {0x34, ZV_KEY_PERIOD},
    {0x35, ZV_KEY_SLASH}, {0x36, ZV_KEY_SHIFT_R}, {0x37, ZV_KEY_KP_MULTIPLY}, {0x38, ZV_KEY_ALT_L},
    {0x39, ZV_KEY_SPACE}, {0x3A, ZV_KEY_CAPS_LOCK}, {0x3B, ZV_KEY_F1}, {0x3C, ZV_KEY_F2},
    {0x3D, ZV_KEY_F3}, {0x3E, ZV_KEY_F4}, {0x3F, ZV_KEY_F5}, {0x40, ZV_KEY_F6}, {0x41, ZV_KEY_F7},
    {0x42, ZV_KEY_F8}, {0x43, ZV_KEY_F9}, {0x44, ZV_KEY_F10}, {0x45, ZV_KEY_PAUSE},
    {0x46, ZV_KEY_SCRL_LOCK}, {0x47, ZV_KEY_KP_HOME}, {0x48, ZV_KEY_KP_UP}, {0x49, ZV_KEY_KP_PAGE_UP},
    {0x4A, ZV_KEY_KP_SUBTRACT}, {0x4B, ZV_KEY_KP_LEFT}, {0x4C, ZV_KEY_KP_5}, {0x4D, ZV_KEY_KP_RIGHT},
    {0x4E, ZV_KEY_KP_ADD}, {0x4F, ZV_KEY_KP_END}, {0x50, ZV_KEY_KP_DOWN}, {0x51, ZV_KEY_KP_PAGE_DOWN},
    {0x52, ZV_KEY_KP_INSERT}, {0x53, ZV_KEY_KP_DELETE}, {0x56, ZV_KEY_LEFT_BACKSLASH}, {0x57, ZV_KEY_F11},
    {0x58, ZV_KEY_F12},
    {0x100 + 0x1C, ZV_KEY_KP_ENTER}, {0x100 + 0x1D, ZV_KEY_CTRL_R}, {0x100 + 0x21, ZV_KEY_POWER_CALC},
    {0x100 + 0x32, ZV_KEY_INT_HOME}, {0x100 + 0x35, ZV_KEY_KP_DIVIDE}, {0x100 + 0x38, ZV_KEY_ALT_R},
    {0x100 + 0x45, ZV_KEY_NUM_LOCK}, {0x100 + 0x47, ZV_KEY_HOME}, {0x100 + 0x48, ZV_KEY_UP},
    {0x100 + 0x49, ZV_KEY_PAGE_UP}, {0x100 + 0x4B, ZV_KEY_LEFT}, {0x100 + 0x4D, ZV_KEY_RIGHT},
    {0x100 + 0x4F, ZV_KEY_END}, {0x100 + 0x50, ZV_KEY_DOWN}, {0x100 + 0x51, ZV_KEY_PAGE_DOWN},
    {0x100 + 0x52, ZV_KEY_INSERT}, {0x100 + 0x53, ZV_KEY_DELETE}, {0x100 + 0x5B, ZV_KEY_WIN_L},
    {0x100 + 0x5C, ZV_KEY_WIN_R}, {0x100 + 0x5D, ZV_KEY_MENU}, {0x100 + 0x5E, ZV_KEY_POWER_POWER},
    {0x100 + 0x5F, ZV_KEY_POWER_SLEEP}, {0x100 + 0x63, ZV_KEY_POWER_WAKE}, {0x100 + 0x65, ZV_KEY_INT_SEARCH},
    {0x100 + 0x66, ZV_KEY_INT_FAV}, {0x100 + 0x68, ZV_KEY_INT_STOP}, {0x100 + 0x69, ZV_KEY_INT_FORWARD},
    {0x100 + 0x6A, ZV_KEY_INT_BACK}, {0x100 + 0x6B, ZV_KEY_POWER_MYCOMP}, {0x100 + 0x6C, ZV_KEY_INT_MAIL},
};

struct key_table {
  Bit32u keys[512];
  key_table() {
    for (Bit32u &k : keys) k = kNoKey;
    for (const key_row &row : kRows) keys[row.index] = row.key;
  }
};

const key_table win32_to_zv_key;

}  // namespace

// The emulator key code of a key record (release flag kept), or kNoKey for keys not in the table.
Bit32u zv_win32_translate_key(Bit32u key_event) {
  Bit32u code = win32_to_zv_key.keys[key_event & 0x1FF];
  if (code == kNoKey) return kNoKey;
  return code | (key_event & ZV_KEY_RELEASED);
}
