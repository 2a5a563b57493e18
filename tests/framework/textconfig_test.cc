// The text menus and questions, driven through scripted input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "framework/textconfig.h"
#include "tests/framework/options_fixture.h"

namespace {

// Feeds `input` to the questions and collects what they write to standard output and error.
class ScriptedConsole {
 public:
  // The script is copied into a member because the input stream reads from that buffer and needs
  // it for as long as it is open. The three global streams are saved before they are replaced, so
  // that the destructor can put them back.
  explicit ScriptedConsole(const std::string &input) : input_(input) {
    saved_in_ = zv_ci_in;
    saved_out_ = zv_ci_out;
    saved_err_ = zv_ci_err;
    // Once the script is used up the stream reports end of input. Tests use this to get out of
    // menus that would otherwise ask again.
    zv_ci_in = fmemopen(input_.data(), input_.size(), "r");
    // The library allocates and grows this buffer and may move it. The pointer and size members
    // are valid just after a flush or a close, until the next write.
    zv_ci_out = open_memstream(&out_, &out_size_);
    zv_ci_err = open_memstream(&err_, &err_size_);
  }
  ~ScriptedConsole() {
    // The streams are closed before their buffers are freed, because closing flushes pending text
    // and updates the buffer pointers.
    fclose(zv_ci_in);
    fclose(zv_ci_out);
    fclose(zv_ci_err);
    free(out_);
    free(err_);
    // Consoles can overlap within a test. Locals are destroyed in reverse order, so the later
    // console gives back the streams of the earlier one, which then restores the original ones.
    zv_ci_in = saved_in_;
    zv_ci_out = saved_out_;
    zv_ci_err = saved_err_;
  }
  std::string out() {
    // The flush brings the buffer pointer and size up to date. The stream stays open, so a later
    // call returns the earlier text plus whatever was added.
    fflush(zv_ci_out);
    return std::string(out_, out_size_);
  }
  std::string err() {
    fflush(zv_ci_err);
    return std::string(err_, err_size_);
  }

 private:
  std::string input_;
  FILE *saved_in_, *saved_out_, *saved_err_;
  char *out_ = nullptr, *err_ = nullptr;
  size_t out_size_ = 0, err_size_ = 0;
};

using TextConfigTest = OptionsTest;

TEST_F(TextConfigTest, NumberQuestionsReadLeadingDigitsAndRefuseOutOfRange) {
  // The first question takes the first line, the second question the next three, and the third
  // finds the input at its end.
  ScriptedConsole console("12abc\n-1\n7\n4\n");
  Bit32u answer = 0;
  // Reading stops at the first character that is no digit, so 12abc counts as 12, which lies
  // within 1 to 20.
  EXPECT_EQ(ask_uint("[%d] ", 1, 20, 3, &answer, 10), 0);
  EXPECT_EQ(answer, 12u);
  EXPECT_EQ(ask_uint("[%d] ", 1, 6, 3, &answer, 10), 0);
  EXPECT_EQ(answer, 4u);
  EXPECT_NE(console.out().find("Your choice (-1) was not an integer between 1 and 6.\n\n"), std::string::npos);
  EXPECT_NE(console.out().find("Your choice (7) was not an integer between 1 and 6.\n\n"), std::string::npos);
  // End of input gives a negative result instead of another round of the same question, which
  // could not end.
  EXPECT_LT(ask_uint("[%d] ", 1, 6, 3, &answer, 10), 0);  // end of input
}

TEST_F(TextConfigTest, MenuAndYesNoQuestions) {
  // The first two lines answer the menu, Yes answers the first yes/no question, and the last two
  // lines answer the second.
  ScriptedConsole console("debug\n\nYes\nx\nn\n");
  const char *choices[] = {"cont", "alwayscont", "die", "abort", "debug"};
  int choice = 0;
  // The count of 4 hides the fifth name, so debug is refused although it is in the array. The
  // empty line then takes the default, index 2.
  EXPECT_EQ(ask_menu("[%s] ", 4, choices, 2, &choice), 0);
  EXPECT_EQ(choice, 2);
  EXPECT_NE(console.out().find("Your choice (debug) did not match any of the choices:\ncont, alwayscont, die, abort\n"),
            std::string::npos)
      << console.out();
  Bit32u yes = 0;
  EXPECT_EQ(ask_yn("[%s] ", 0, &yes), 0);
  // The capital letter is accepted, and the answer overrides the default of 0.
  EXPECT_EQ(yes, 1u);
  // x brings the reminder and a second try. The default is 1 here, so the 0 must come from the
  // typed n.
  EXPECT_EQ(ask_yn("[%s] ", 1, &yes), 0);
  EXPECT_EQ(yes, 0u);
  EXPECT_NE(console.out().find("Please type either yes or no.\n"), std::string::npos);
}

TEST_F(TextConfigTest, RawBytesParseWithinTheirInput) {
  struct {
    const char *text;
    int result;
    const char bytes[6];
  } cases[] = {{"fe:fd:00:00:00:01", 0, {'\xfe', '\xfd', 0, 0, 0, 1}},
               {"fe:fd", 0, {'\xfe', '\xfd', 0, 0, 0, 0}},
               {"zz", -1, {0, 0, 0, 0, 0, 0}},
               {"a", 0, {'\x0a', 0, 0, 0, 0, 0}},  // one digit at the end: nothing read beyond it
               {"1:2:3:4:5:6:7", 0, {1, 2, 3, 4, 5, 6}}};
  // Missing trailing bytes are expected as zeros and a seventh byte is ignored, both with result
  // 0. Text that holds no hexadecimal digits gives -1.
  for (const auto &c : cases) {
    // The text sits at the end of a buffer so that reading past it would read the guard bytes.
    char buffer[32];
    memset(buffer, '7', sizeof buffer);
    size_t n = strlen(c.text);
    // The terminator lands on the last byte of the buffer. For "a", n is 1 and the text starts at
    // buffer[30].
    char *text = buffer + sizeof buffer - n - 1;
    memcpy(text, c.text, n + 1);
    // Left uninitialized, so the zeros expected for short input have to be written by the parser
    // itself.
    char dest[6];
    EXPECT_EQ(parse_raw_bytes(dest, text, 6, ':'), c.result) << c.text;
    // After a failure the contents of dest are left open, so they are compared for accepted texts
    // alone.
    if (c.result == 0) {
      EXPECT_EQ(memcmp(dest, c.bytes, 6), 0) << c.text;
    }
  }
}

TEST_F(TextConfigTest, RawByteQuestionSetsTheMacAndRefusesBadText) {
  ScriptedConsole console("zz\nfe:fd:00:00:00:01\n");
  // The refusal of zz appears on the stream given as second argument, and the question is then put
  // again within the same call, which takes the next line.
  EXPECT_EQ(zv_options.ne2k.Omacaddr->text_ask(zv_ci_in, zv_ci_err), 0);
  // The address contains zero bytes, so a string comparison would stop too early.
  EXPECT_EQ(memcmp(zv_options.ne2k.Omacaddr->get_value_ptr(), "\xfe\xfd\x00\x00\x00\x01", 6), 0);
  EXPECT_NE(console.err().find("Illegal raw byte format.  I expected something like 3A:03:12:...\n"),
            std::string::npos);
}

TEST_F(TextConfigTest, PercentSignsInAnswersAreShownAsTyped) {
  char text[64] = "50% of %s";
  // Doubling the percent signs lets the text become part of a printf format and still appear as
  // typed. The size argument is the room for the longer result.
  double_percent(text, sizeof text);
  EXPECT_STREQ(text, "50%% of %%s");

  char tmpl[] = "/tmp/zvtextXXXXXX";
  std::string dir = mkdtemp(tmpl);
  // If this name reached a format unescaped, %s and %n would be taken as conversions without
  // matching arguments.
  std::string name = dir + "/a%sb%n.rc";
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // question about it is asked.
  std::ofstream(name) << "old\n";
  // Save to an existing file: refuse the overwrite, then cancel.
  ScriptedConsole console(name + "\n\nnone\n");
  // Without a default name the path must be typed. The empty line then takes the default "no" for
  // overwriting, and none cancels at the repeated question. Cancelling still returns 0.
  EXPECT_EQ(zv_write_rc(nullptr), 0);
  EXPECT_NE(console.out().find("Configuration file '" + name + "' already exists.  Overwrite it? [no] "),
            std::string::npos)
      << console.out();
  std::ifstream in(name);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "old");

  // A default name with percent signs is shown and taken as it is when the answer is empty.
  std::string fresh = dir + "/new%d.rc";
  // This console replaces the streams of the first one, which is still alive but no longer
  // receives output.
  ScriptedConsole save("\n");
  EXPECT_EQ(zv_write_rc(fresh.c_str()), 0);
  EXPECT_NE(save.out().find("[" + fresh + "] "), std::string::npos) << save.out();
  EXPECT_NE(save.err().find("Wrote configuration to '" + fresh + "'."), std::string::npos) << save.err();
  EXPECT_EQ(access(fresh.c_str(), R_OK), 0);
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST_F(TextConfigTest, StartMenuReadCancelledKeepsTheConfiguration) {
  // A value other than the usual one, so that a reset of the options before the file question
  // would show.
  zv_options.Omegs->set(64);
  // The start setting decides the default of the start menu: with ZV_START_RUN it is 5, with
  // ZV_START_LOAD in the next test it is 2.
  SIM->get_param_enum(ZVP_ZELVA_START)->set(ZV_START_RUN);
  ScriptedConsole console("2\nnone\n");
  // The script picks 2, reading a configuration, and cancels the file question. That leads back to
  // the start menu, which finds no more input and returns -1.
  EXPECT_EQ(zv_config_interface(ZV_MENU_START), -1);  // end of input after the cancel
  EXPECT_EQ(zv_options.Omegs->get(), 64);
  EXPECT_NE(console.out().find("Please choose one: [5] "), std::string::npos);
  EXPECT_NE(console.out().find("What is the configuration file name?\nTo cancel, type 'none'. [none] "),
            std::string::npos)
      << console.out();
}

TEST_F(TextConfigTest, EditOptionsShowsTheOptionsMenuAndThenDefaultsToBegin) {
  SIM->get_param_enum(ZVP_ZELVA_START)->set(ZV_START_LOAD);
  // 3 opens the options menu and 0 leaves it again.
  ScriptedConsole console("3\n0\n");
  EXPECT_EQ(zv_config_interface(ZV_MENU_START), -1);  // end of input back at the start menu
  std::string out = console.out();
  EXPECT_NE(out.find("Please choose one: [2] "), std::string::npos);
  // The log prefix template keeps its percent signs on the screen.
  EXPECT_NE(out.find("------------------\nZelva Options Menu\n------------------\n0. Return to previous menu\n"
                     "1. Log file: -\n2. Log prefix: %t%e%d\n3. Debug log file: -\n4. Log options for all devices\n"
                     "5. Log options for individual devices\n6. Memory options\n7. Interface options\n"
                     "8. Disk options\n9. Serial or Parallel port options\n10. Sound Blaster 16 options\n"
                     "11. NE2000 network card options\n12. Keyboard options\n13. Other options\n\n"
                     "Please choose one: [0] "),
            std::string::npos)
      << out;
  // The first start menu offered 2, so a default of 5 can come just from the menu shown after the
  // options were visited.
  EXPECT_NE(out.rfind("Please choose one: [5] "), std::string::npos);
  EXPECT_EQ(SIM->get_param_enum(ZVP_ZELVA_START)->get(), ZV_START_RUN);
}

TEST_F(TextConfigTest, IndividualLogEditorSetsOneLoggerOnly) {
  // The second logger is the control: its actions must stay as they are when the first one is
  // edited.
  logfunctions probe, other;
  probe.put("PROBE");
  int id = -1;
  // Other loggers exist in the program as well, so the position of the probe is looked up by its
  // prefix instead of being assumed.
  for (int i = 0; i < SIM->get_n_log_modules(); i++) {
    if (!strcmp(SIM->get_prefix(i), "[PROBE]")) id = i;
  }
  ASSERT_GE(id, 0);
  // Debug kept, info ignored, error and panic kept, pass reported; then -1 returns.
  ScriptedConsole console(std::to_string(id) + "\n\nignore\n\n\nreport\n-1\n");
  EXPECT_EQ(zv_log_options(1), 0);
  EXPECT_EQ(probe.get_action(ZV_LOG_DEBUG), ZV_ACT_IGNORE);
  EXPECT_EQ(probe.get_action(ZV_LOG_INFO), ZV_ACT_IGNORE);
  EXPECT_EQ(probe.get_action(ZV_LOG_PASS), ZV_ACT_REPORT);
  EXPECT_EQ(other.get_action(ZV_LOG_INFO), ZV_ACT_REPORT);
  // The default for new loggers must not change either. The editor for all devices, tested further
  // below, does change it.
  EXPECT_EQ(logfunctions::default_onoff[ZV_LOG_INFO], ZV_ACT_REPORT);
  std::string err = console.err();
  EXPECT_NE(err.find("Current log settings:\n"
                     "                 Debug      Info       Error       Panic       Pass\n"
                     "ID    Device     Action     Action     Action      Action      Action\n"
                     "----  ---------  ---------  ---------  ----------  ----------  ----------\n"),
            std::string::npos);
  char row[64];
  // The row comes from the table printed before the edit, so INFO still shows report although it
  // is ignore by now. The id is padded to three places, as in the table.
  snprintf(row, sizeof row, "%3d.  [PROBE]     ignore     report     report ", id);
  EXPECT_NE(err.find(row), std::string::npos) << err;
  EXPECT_EQ(err.find("[     ] "), std::string::npos);  // loggers without a name are not listed
  EXPECT_NE(err.find("Editing log options for the device [PROBE]\n"), std::string::npos);
  // The question offers the current action as its default, which is why an empty line keeps it.
  EXPECT_NE(console.out().find("Enter action for INFO event: [report] "), std::string::npos) << console.out();
}

TEST_F(TextConfigTest, RuntimeMenuShowsMediaAndLiveSettings) {
  // The %d checks that a path is shown literally in the menu and not used as a format.
  zv_options.floppya.Opath->set("a%d.img");
  zv_options.floppya.Otype->set(ZV_FLOPPY_1_44);
  // The slave of channel 0 is the sole CD-ROM, so it fills the first CD-ROM entry and the other
  // three read as not present.
  zv_options.atadevice[0][1].Otype->set(ZV_ATA_DEVICE_CDROM);
  zv_options.atadevice[0][1].Opath->set("cd.iso");
  // Choice 14 prints an error and the menu is offered again. The empty line then takes the default
  // 15, which continues the simulation and returns 0.
  ScriptedConsole console("14\n\n");
  EXPECT_EQ(zv_config_interface(ZV_MENU_RUNTIME), 0);
  EXPECT_NE(console.out().find("---------------------\nZelva Runtime Options\n---------------------\n"
                               "1. Floppy disk 0: a%d.img, size=1.44M, inserted\n"
                               "2. Floppy disk 1: (not present)\n"
                               "3. 1st CDROM: (slave on ata0) cd.iso, inserted\n"
                               "4. 2nd CDROM: (not present)\n"
                               "5. 3rd CDROM: (not present)\n"
                               "6. 4th CDROM: (not present)\n"
                               "7. (not implemented)\n"
                               "8. Log options for all devices\n"
                               "9. Log options for individual devices\n"
                               "10. VGA Update Interval: 30000\n"
                               "11. Mouse: disabled\n"
                               "12. Keyboard paste delay: 100000\n"
                               "13. Userbutton shortcut: none\n"
                               "14. Instruction tracing: off (doesn't exist yet)\n"
                               "15. Continue simulation\n"
                               "16. Quit now\n\n"
                               "Please choose one:  [15] "),
            std::string::npos)
      << console.out();
  EXPECT_NE(console.err().find("ERROR: choice 14 not implemented\nContinuing simulation\n"), std::string::npos)
      << console.err();
}

TEST_F(TextConfigTest, MenusListDisabledMembersAndEditThroughThem) {
  // Memory menu: choose 1 (megs) and answer 128, then return.
  ScriptedConsole console("1\n128\n0\n");
  // Menu lists are written to the error stream and questions to the output stream, so the two are
  // searched separately below. The first list shows 4, the value before the answer.
  EXPECT_EQ(do_menu(ZVP_MENU_MEMORY), 0);
  EXPECT_EQ(zv_options.Omegs->get(), 128);
  std::string err = console.err();
  EXPECT_NE(err.find("\n--------------------\nZelva Memory Options\n--------------------\n0. Return to previous menu\n"
                     "1. Memory size in megabytes: 4\n"),
            std::string::npos)
      << err;
  EXPECT_NE(console.out().find("Enter memory size (MB): [4] "), std::string::npos);

  // The empty line takes the menu's default. What matters here is the printed list, where a
  // disabled member keeps its number, so the numbers of the members after it do not shift.
  ScriptedConsole ne2k("\n");
  do_menu(ZVP_NE2K_MENU);
  EXPECT_NE(ne2k.err().find("2. (disabled)\n"), std::string::npos) << ne2k.err();
}

TEST_F(TextConfigTest, LogQuestionDefaultsToDieAndAllDeviceEditorSetsEveryLoggerAndTheDefault) {
  // This has to come before log_msg, whose question is answered from the scripted consoles below.
  zv_config_interface_init();
  {
    ScriptedConsole console("\n");
    // The result is the position in the menu: cont is 0, alwayscont 1, die 2 and abort 3. The
    // empty line takes the default, die. The percent sign in the message must come out unchanged.
    EXPECT_EQ(SIM->log_msg("[TEST ]", ZV_LOG_ERROR, "50% done"), 2);
    EXPECT_NE(console.err().find("\a========================================================================\n"
                                 "Event type: ERROR\nDevice: [TEST ]\nMessage: 50% done\n\n"
                                 "A ERROR has occurred.  Do you want to:\n"
                                 "  cont       - continue execution\n"
                                 "  alwayscont - continue execution, and don't ask again.\n"
                                 "               This affects only ERROR events from device [TEST ]\n"
                                 "  die        - stop execution now\n"
                                 "  abort      - dump core \n"),
              std::string::npos)
        << console.err();
    EXPECT_NE(console.out().find("Choose one of the actions above: [die] "), std::string::npos);
  }
  {
    // The inner blocks end one console before the next one opens, so each script and its collected
    // output belong to a single dialogue.
    ScriptedConsole console("alwayscont\n");
    EXPECT_EQ(SIM->log_msg("[TEST ]", ZV_LOG_ERROR, "again"), 1);
  }
  logfunctions probe;
  {
    // The five lines answer for debug, info, error, panic and pass in that order. Both "no change"
    // and an empty line leave a level alone, so just the error action is set.
    ScriptedConsole console("no change\n\nignore\n\n\n");
    EXPECT_EQ(zv_log_options(0), 0);
  }
  EXPECT_EQ(probe.get_action(ZV_LOG_ERROR), ZV_ACT_IGNORE);
  // The default changes along with the existing loggers, so loggers created later start with the
  // new action too.
  EXPECT_EQ(logfunctions::default_onoff[ZV_LOG_ERROR], ZV_ACT_IGNORE);
  EXPECT_EQ(probe.get_action(ZV_LOG_INFO), ZV_ACT_REPORT);
}

}  // namespace
