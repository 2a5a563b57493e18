// The emulator's key codes and the host key map.
//
// Every key of a PC keyboard has a small integer code (0 to 118) and a fixed name. A key event is a
// code, with ZV_KEY_RELEASED added for a release. The key map is an optional table read from a text
// file that ties key codes, modifier keys, ASCII characters and host key symbols together; the
// keyboard device uses it to type pasted text.
#pragma once

#include <vector>

#include "framework/logio.h"

#define ZV_KEY_CTRL_L         0
#define ZV_KEY_SHIFT_L        1
#define ZV_KEY_F1             2
#define ZV_KEY_F2             3
#define ZV_KEY_F3             4
#define ZV_KEY_F4             5
#define ZV_KEY_F5             6
#define ZV_KEY_F6             7
#define ZV_KEY_F7             8
#define ZV_KEY_F8             9
#define ZV_KEY_F9             10
#define ZV_KEY_F10            11
#define ZV_KEY_F11            12
#define ZV_KEY_F12            13
#define ZV_KEY_CTRL_R         14
#define ZV_KEY_SHIFT_R        15
#define ZV_KEY_CAPS_LOCK      16
#define ZV_KEY_NUM_LOCK       17
#define ZV_KEY_ALT_L          18
#define ZV_KEY_ALT_R          19
#define ZV_KEY_A              20
#define ZV_KEY_B              21
#define ZV_KEY_C              22
#define ZV_KEY_D              23
#define ZV_KEY_E              24
#define ZV_KEY_F              25
#define ZV_KEY_G              26
#define ZV_KEY_H              27
#define ZV_KEY_I              28
#define ZV_KEY_J              29
#define ZV_KEY_K              30
#define ZV_KEY_L              31
#define ZV_KEY_M              32
#define ZV_KEY_N              33
#define ZV_KEY_O              34
#define ZV_KEY_P              35
#define ZV_KEY_Q              36
#define ZV_KEY_R              37
#define ZV_KEY_S              38
#define ZV_KEY_T              39
#define ZV_KEY_U              40
#define ZV_KEY_V              41
#define ZV_KEY_W              42
#define ZV_KEY_X              43
#define ZV_KEY_Y              44
#define ZV_KEY_Z              45
#define ZV_KEY_0              46
#define ZV_KEY_1              47
#define ZV_KEY_2              48
#define ZV_KEY_3              49
#define ZV_KEY_4              50
#define ZV_KEY_5              51
#define ZV_KEY_6              52
#define ZV_KEY_7              53
#define ZV_KEY_8              54
#define ZV_KEY_9              55
#define ZV_KEY_ESC            56
#define ZV_KEY_SPACE          57
#define ZV_KEY_SINGLE_QUOTE   58
#define ZV_KEY_COMMA          59
#define ZV_KEY_PERIOD         60
#define ZV_KEY_SLASH          61
#define ZV_KEY_SEMICOLON      62
#define ZV_KEY_EQUALS         63
#define ZV_KEY_LEFT_BRACKET   64
#define ZV_KEY_BACKSLASH      65
#define ZV_KEY_RIGHT_BRACKET  66
#define ZV_KEY_MINUS          67
#define ZV_KEY_GRAVE          68
#define ZV_KEY_BACKSPACE      69
#define ZV_KEY_ENTER          70
#define ZV_KEY_TAB            71
#define ZV_KEY_LEFT_BACKSLASH 72
#define ZV_KEY_PRINT          73
#define ZV_KEY_SCRL_LOCK      74
#define ZV_KEY_PAUSE          75
#define ZV_KEY_INSERT         76
#define ZV_KEY_DELETE         77
#define ZV_KEY_HOME           78
#define ZV_KEY_END            79
#define ZV_KEY_PAGE_UP        80
#define ZV_KEY_PAGE_DOWN      81
#define ZV_KEY_KP_ADD         82
#define ZV_KEY_KP_SUBTRACT    83
#define ZV_KEY_KP_END         84
#define ZV_KEY_KP_DOWN        85
#define ZV_KEY_KP_PAGE_DOWN   86
#define ZV_KEY_KP_LEFT        87
#define ZV_KEY_KP_RIGHT       88
#define ZV_KEY_KP_HOME        89
#define ZV_KEY_KP_UP          90
#define ZV_KEY_KP_PAGE_UP     91
#define ZV_KEY_KP_INSERT      92
#define ZV_KEY_KP_DELETE      93
#define ZV_KEY_KP_5           94
#define ZV_KEY_UP             95
#define ZV_KEY_DOWN           96
#define ZV_KEY_LEFT           97
#define ZV_KEY_RIGHT          98
#define ZV_KEY_KP_ENTER       99
#define ZV_KEY_KP_MULTIPLY    100
#define ZV_KEY_KP_DIVIDE      101
#define ZV_KEY_WIN_L          102
#define ZV_KEY_WIN_R          103
#define ZV_KEY_MENU           104
#define ZV_KEY_ALT_SYSREQ     105
#define ZV_KEY_CTRL_BREAK     106
#define ZV_KEY_INT_BACK       107
#define ZV_KEY_INT_FORWARD    108
#define ZV_KEY_INT_STOP       109
#define ZV_KEY_INT_MAIL       110
#define ZV_KEY_INT_SEARCH     111
#define ZV_KEY_INT_FAV        112
#define ZV_KEY_INT_HOME       113
#define ZV_KEY_POWER_MYCOMP   114
#define ZV_KEY_POWER_CALC     115
#define ZV_KEY_POWER_SLEEP    116
#define ZV_KEY_POWER_POWER    117
#define ZV_KEY_POWER_WAKE     118
#define ZV_KEY_NBKEYS 119
#define ZV_KEY_RELEASED 0x80000000u
// The code part of a key event.
#define ZV_KEY_CODE_MASK 0xFFu
// "No key" / "no character" in map entries and lookups.
#define ZV_KEY_NONE 0xFFFFFFFFu

// The names of the key codes, in key-code order ("ZV_KEY_CTRL_L" .. "ZV_KEY_POWER_WAKE").
extern const char *const zv_key_symbol[ZV_KEY_NBKEYS];

// One line of the key map: the key, the modifier to hold (ZV_KEY_NONE for none), the ASCII character
// the combination types (ZV_KEY_NONE for none) and the host key symbol's value (0 without converter).
struct ZVKeyEntry {
  Bit32u baseKey;
  Bit32u modKey;
  Bit32u ascii;
  Bit32u hostKey;
};

// Turns a host key name into its value; -1 (all ones) for an unknown name.
typedef Bit32u (*zv_keymap_converter_t)(const char *name);

class zv_keymap_c : public logfunctions {
 public:
  zv_keymap_c();
  ~zv_keymap_c();

  // Loads the file named by "Keymap filename" when "Use keyboard mapping" is on.
  void loadKeymap(zv_keymap_converter_t converter);
  // Reads one key-map file and appends its entries.
  void loadKeymap(zv_keymap_converter_t converter, const char *filename);
  bool isKeymapLoaded(void) const { return n_entries > 0; }

  // The key code named exactly `name`, or ZV_KEY_NONE.
  Bit32u convertStringToZVKey(const char *name) const;
  ZVKeyEntry *findHostKey(Bit32u hostKey);
  ZVKeyEntry *findAsciiChar(Bit8u ch);
  // The name of key code 0-118; other codes give "unknown key".
  const char *getZVKeyName(Bit32u key) const;

  Bit16u get_entry_count(void) const { return n_entries; }
  const ZVKeyEntry &entry(unsigned index) const { return table[index]; }

 private:
  std::vector<ZVKeyEntry> table;
  Bit16u n_entries;
};

extern zv_keymap_c zv_keymap;
