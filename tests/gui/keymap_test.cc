// The key-code names and the host key map: file loading and its messages, and the lookups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/param.h"
#include "framework/siminterface.h"
#include "gui/keymap.h"
#include "tests/support/log_capture.h"

namespace {

// Writes a key-map file into the test's working directory and removes it afterwards.
class KeymapFile {
 public:
  // The bare name puts the file in the working directory. Keep the object in scope until the last
  // load from it, as the destructor deletes the file.
  KeymapFile(const char *name, const std::string &text) : name_(name) {
    FILE *f = fopen(name, "w");
    fputs(text.c_str(), f);
    fclose(f);
  }
  ~KeymapFile() { remove(name_.c_str()); }
  const char *name() const { return name_.c_str(); }

 private:
  std::string name_;
};

// Each test loads into a fresh map so that entries do not pile up across tests; panics report and
// return so that the reader's behaviour after them can be seen.
class KeymapTest : public ::testing::Test {
 protected:
  // Collects over the whole test, so a check that a message is absent must come before any load
  // that logs it.
  LogCapture log;
  ScopedLogAction panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  ScopedLogAction infos{ZV_LOG_INFO, ZV_ACT_REPORT};
  zv_keymap_c map;
};

TEST(KeySymbols, NamesFollowKeyCodeOrder) {
  EXPECT_STREQ(zv_key_symbol[ZV_KEY_CTRL_L], "ZV_KEY_CTRL_L");
  EXPECT_STREQ(zv_key_symbol[ZV_KEY_A], "ZV_KEY_A");
  EXPECT_STREQ(zv_key_symbol[ZV_KEY_0], "ZV_KEY_0");
  EXPECT_STREQ(zv_key_symbol[ZV_KEY_KP_5], "ZV_KEY_KP_5");
  EXPECT_STREQ(zv_key_symbol[ZV_KEY_POWER_WAKE], "ZV_KEY_POWER_WAKE");
  EXPECT_EQ(ZV_KEY_POWER_WAKE, 118);
  EXPECT_EQ(ZV_KEY_NBKEYS, 119);
  zv_keymap_c map;
  for (Bit32u key = 0; key < ZV_KEY_NBKEYS; key++) {
    // Every name must lead back to its own code, so a name that occurs twice in the table fails
    // here.
    EXPECT_EQ(map.convertStringToZVKey(zv_key_symbol[key]), key);
    EXPECT_STREQ(map.getZVKeyName(key), zv_key_symbol[key]);
  }
  // Matching is exact: a lower-case letter or a trailing blank makes the name unknown.
  EXPECT_EQ(map.convertStringToZVKey("ZV_KEY_a"), ZV_KEY_NONE);
  EXPECT_EQ(map.convertStringToZVKey("ZV_KEY_A "), ZV_KEY_NONE);
}

TEST_F(KeymapTest, GoodFileLoadsEntriesAndSkipsCommentsAndBlankLines) {
  KeymapFile file("good.map",
                  "# a comment line\n"
                  "\n"
                  "ZV_KEY_A+ZV_KEY_SHIFT_L 'A' hostA\n"
                  "ZV_KEY_SPACE   space   hostSpace extra words # ignored\n"
                  "   \t\n"
                  "ZV_KEY_ENTER return hostReturn\n"
                  "ZV_KEY_TAB tab hostTab\n"
                  "ZV_KEY_BACKSLASH backslash hostBs\n"
                  "ZV_KEY_SINGLE_QUOTE apostrophe hostQ\n"
                  "ZV_KEY_F1 none hostF1\n"
                  "ZV_KEY_1+ZV_KEY_NOSUCH '!' hostBang\n"
                  "ZV_KEY_B+ZV_KEY_SHIFT_R 'A' second\n");
  map.loadKeymap(nullptr, file.name());
  // Of the 12 lines, the comment, the empty line and the one with only blanks and a tab give no
  // entry, which leaves 9.
  ASSERT_EQ(map.get_entry_count(), 9);
  EXPECT_TRUE(map.isKeymapLoaded());
  // The word return gives 0x0A, not 0x0D. The unknown modifier in ZV_KEY_1+ZV_KEY_NOSUCH becomes
  // ZV_KEY_NONE and the line is kept, whereas an unknown base key loses the line, as
  // BadLinesGiveTheirMessages shows.
  const struct {
    Bit32u base, mod, ascii;
  } want[] = {{ZV_KEY_A, ZV_KEY_SHIFT_L, 'A'},    {ZV_KEY_SPACE, ZV_KEY_NONE, 0x20},
              {ZV_KEY_ENTER, ZV_KEY_NONE, 0x0A},  {ZV_KEY_TAB, ZV_KEY_NONE, 0x09},
              {ZV_KEY_BACKSLASH, ZV_KEY_NONE, 0x5C}, {ZV_KEY_SINGLE_QUOTE, ZV_KEY_NONE, 0x27},
              {ZV_KEY_F1, ZV_KEY_NONE, ZV_KEY_NONE}, {ZV_KEY_1, ZV_KEY_NONE, '!'},
              {ZV_KEY_B, ZV_KEY_SHIFT_R, 'A'}};
  for (unsigned i = 0; i < 9; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(map.entry(i).baseKey, want[i].base);
    EXPECT_EQ(map.entry(i).modKey, want[i].mod);
    EXPECT_EQ(map.entry(i).ascii, want[i].ascii);
    // No converter was passed, so the host names are not resolved and the host key stays 0.
    EXPECT_EQ(map.entry(i).hostKey, 0u);
  }
  EXPECT_TRUE(log.contains("Loading keymap from 'good.map'"));
  EXPECT_TRUE(log.contains("Loaded 9 symbols"));
  EXPECT_FALSE(log.contains("PANIC"));

  // The first entry for a character wins; a character without an entry finds nothing.
  EXPECT_EQ(map.findAsciiChar('A'), &map.entry(0));
  EXPECT_EQ(map.findAsciiChar(' ')->baseKey, Bit32u(ZV_KEY_SPACE));
  EXPECT_EQ(map.findAsciiChar('z'), nullptr);
  EXPECT_EQ(map.findAsciiChar(0xFF), nullptr);

  // Loading again appends.
  map.loadKeymap(nullptr, file.name());
  EXPECT_EQ(map.get_entry_count(), 18);
}

TEST_F(KeymapTest, ConverterGivesHostKeysAndRejectsUnknownNames) {
  KeymapFile file("host.map",
                  "ZV_KEY_A 'a' known\n"
                  "ZV_KEY_B 'b' unknown\n"
                  "ZV_KEY_C 'c' known\n");
  // The converter gets the third word of a line and answers with a host key; ZV_KEY_NONE rejects
  // the line with a message, and reading goes on with the next.
  map.loadKeymap([](const char *name) -> Bit32u { return strcmp(name, "known") == 0 ? 0x61 : ZV_KEY_NONE; },
                 file.name());
  ASSERT_EQ(map.get_entry_count(), 2);
  EXPECT_EQ(map.entry(1).baseKey, Bit32u(ZV_KEY_C));
  // Entries 0 and 1 both have host key 0x61, and the first one is found.
  EXPECT_EQ(map.findHostKey(0x61), &map.entry(0));
  EXPECT_EQ(map.findHostKey(0x62), nullptr);
  EXPECT_TRUE(log.contains("line 2: unknown host key name 'unknown'"));
  EXPECT_TRUE(log.contains("Loaded 2 symbols"));
}

TEST_F(KeymapTest, BadLinesGiveTheirMessages) {
  KeymapFile file("bad.map",
                  "ZV_KEY_FOO 'x' hostFoo\n"
                  "ZV_KEY_B \"b\" hostB\n"
                  "ZV_KEY_C 'c' hostC\n"
                  "ZV_KEY_D 'd' # host name missing\n"
                  "ZV_KEY_E 'e' hostE\n");
  map.loadKeymap(nullptr, file.name());
  std::string text = log.text();
  EXPECT_NE(text.find(">>PANIC<< line 1: unknown ZV_KEY constant 'ZV_KEY_FOO'"), std::string::npos);
  // The message puts quotes round the word, and the word brings its own, hence the doubled ones.
  EXPECT_NE(text.find("keymap line 2: ascii equivalent is \"\"b\"\" but it must be char constant like 'x', "
                      "or one of space,tab,return,none"),
            std::string::npos);
  EXPECT_NE(text.find("keymap line 4: expected 3 columns"), std::string::npos);
  // The bad ascii word still gives an entry (with no character); reading stops at the short line.
  ASSERT_EQ(map.get_entry_count(), 2);
  EXPECT_EQ(map.entry(0).baseKey, Bit32u(ZV_KEY_B));
  EXPECT_EQ(map.entry(0).ascii, ZV_KEY_NONE);
  EXPECT_EQ(map.entry(1).baseKey, Bit32u(ZV_KEY_C));
  EXPECT_TRUE(log.contains("Loaded 2 symbols"));
}

TEST_F(KeymapTest, TwoWordLineStopsReading) {
  KeymapFile file("short.map", "ZV_KEY_A 'a'\nZV_KEY_B 'b' hostB\n");
  map.loadKeymap(nullptr, file.name());
  EXPECT_TRUE(log.contains("keymap line 1: expected 3 columns"));
  EXPECT_EQ(map.get_entry_count(), 0);
  EXPECT_FALSE(map.isKeymapLoaded());
}

TEST_F(KeymapTest, LongLineIsReadInPieces) {
  // 300 characters: the first 254 are one line (one word, so too few columns), and reading stops.
  std::string line = "ZV_KEY_A 'a' host" + std::string(283, 'x') + "\n";
  KeymapFile file("long.map", line + "ZV_KEY_B 'b' hostB\n");
  map.loadKeymap(nullptr, file.name());
  EXPECT_EQ(map.get_entry_count(), 1);
  EXPECT_TRUE(log.contains("keymap line 2: expected 3 columns"));
}

TEST_F(KeymapTest, MissingOrUnreadableFileIsRefused) {
  map.loadKeymap(nullptr, "no-such-file.map");
  EXPECT_TRUE(log.contains(">>PANIC<< Can not stat keymap file 'no-such-file.map'."));
  // The directory exists, so it passes the stat step and is refused for not being a file.
  map.loadKeymap(nullptr, ".");
  EXPECT_TRUE(log.contains(">>PANIC<< Keymap file '.' is not a file"));
  EXPECT_EQ(map.get_entry_count(), 0);
  EXPECT_FALSE(log.contains("Loaded"));
}

// Offers the two key-map options by id.
class KeymapOptionSim : public zv_simulator_interface_c {
 public:
  // The ids 524 and 525 must be those under which loadKeymap asks for the options, since the
  // getters return nullptr for any other id.
  KeymapOptionSim(bool use, const char *path)
      : use_mapping(524, "Use keyboard mapping", "", use), keymap(525, "Keymap filename", "", path, 512) {}
  zv_param_bool_c *get_param_bool(zv_id id) override { return id == 524 ? &use_mapping : nullptr; }
  zv_param_string_c *get_param_string(zv_id id) override { return id == 525 ? &keymap : nullptr; }
  zv_param_bool_c use_mapping;
  zv_param_filename_c keymap;
};

// Swaps the global SIM for the life of the object. Declare it after the simulator it installs: it
// is then destroyed first, and SIM never points at a dead object.
class ScopedSimulator {
 public:
  explicit ScopedSimulator(zv_simulator_interface_c *sim) : saved_(SIM) { SIM = sim; }
  ~ScopedSimulator() { SIM = saved_; }

 private:
  zv_simulator_interface_c *saved_;
};

TEST_F(KeymapTest, OptionsChooseWhetherAndWhichFileToLoad) {
  KeymapFile file("options.map", "ZV_KEY_A 'a' hostA\n");
  {
    KeymapOptionSim sim(false, file.name());
    ScopedSimulator scoped(&sim);
    // Without a file name the options decide. The file exists and is valid, so it is the
    // switched-off option that keeps the map empty.
    map.loadKeymap(nullptr);
    EXPECT_FALSE(map.isKeymapLoaded());
    EXPECT_FALSE(log.contains("Loading keymap"));
  }
  {
    KeymapOptionSim sim(true, file.name());
    ScopedSimulator scoped(&sim);
    map.loadKeymap(nullptr);
    EXPECT_TRUE(map.isKeymapLoaded());
    EXPECT_TRUE(log.contains("Loaded 1 symbols"));
  }
}

}  // namespace
