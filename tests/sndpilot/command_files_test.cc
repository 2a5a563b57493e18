// Command files and standard input: line handling, nesting, locations and hostile contents.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/sndpilot/sndpilot_runner.h"

namespace {

class SndpilotCommandFiles : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "sndpilot.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write_file(const std::string &name, const std::string &text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  sndpilot_result run(std::vector<std::string> args, std::vector<uint8_t> replies = {},
                      std::string stdin_text = "") {
    return run_sndpilot({std::move(args), std::move(replies), std::move(stdin_text), dir_});
  }

  std::string dir_;
};

TEST_F(SndpilotCommandFiles, LineEndBecomesABlankThatYieldsOneMoreMidiByte) {
  write_file("midi.cmd", "m 0x90,60,0100\r\n");
  sndpilot_result r = run({"-f", "midi.cmd"}, card_replies({0xFE, 0xFE, 0xFE, 0xFE}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.trace, presence_check_trace + " 0B 90 <FE 0B 3C <FE 0B 40 <FE 0B 00 <FE");
}

TEST_F(SndpilotCommandFiles, CommentsEmptyLinesUnknownLettersAndTheLastLocation) {
  write_file("a.cmd",
             "# a comment line\n"
             "\n"
             "   r   # reset\n"
             "x 1,2\n"
             "h\n"
             "t 1 2 3/4 5 6\n");
  sndpilot_result r = run({"-f", "a.cmd", "-t", "9,999"}, card_replies({0xFE, 0xFE, 0x06}));
  EXPECT_EQ(r.exit_code, 0);
  // "h" inside a file prints the usage text and goes on; the command line's later messages name the
  // file's last line.
  EXPECT_NE(r.out.find("Command x  in line 4 of file a.cmd not recognized.\nSB16 emulator control program"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("(0x..)\nParse error in value 1 in line 6 of file a.cmd. Command ignored."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.trace, presence_check_trace + " 07 <FE 04 <FE 01 02 03 04 05 06 <06");
}

TEST_F(SndpilotCommandFiles, NoArgumentsReadsStandardInput) {
  sndpilot_result r = run({}, card_replies({0xFE}), "r\nq\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Command q  in line 2 of file - not recognized.\n");
  EXPECT_EQ(r.trace, presence_check_trace + " 07 <FE");
}

TEST_F(SndpilotCommandFiles, VerboseTraceNamesFileAndLine) {
  write_file("v.cmd", "m 7\n");
  sndpilot_result r = run({"-v", "-f", "v.cmd"}, card_replies({0xFE, 0xFE}));
  EXPECT_EQ(r.out,
            "Executing command f v.cmd in the command line\n"
            "Executing command m 7  in line 1 of file v.cmd\n");
}

TEST_F(SndpilotCommandFiles, NestingDeeperThanTenEndsTheProgram) {
  // file1 runs file2 and so on; the 11th file is never opened.
  for (int i = 1; i <= 11; ++i) write_file("file" + std::to_string(i), "f file" + std::to_string(i + 1) + "\n");
  sndpilot_result r = run({"-f", "file1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Error - Too many nested \"f\" commands.\n");

  // Ten deep is allowed.
  write_file("file10", "z\n");
  r = run({"-f", "file1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Command z  in line 1 of file file10 not recognized.\n");
}

TEST_F(SndpilotCommandFiles, FilesThatCannotBeOpenedDoNotCountTowardsTheLimit) {
  std::string many;
  for (int i = 0; i < 12; ++i) many += "f missing\n";
  write_file("many.cmd", many);
  sndpilot_result r = run({"-f", "many.cmd", "-f", "missing"});
  EXPECT_EQ(r.exit_code, 0);
  std::string expected;
  for (int i = 0; i < 13; ++i) expected += "File missing not found.\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(SndpilotCommandFiles, NestedStandardInputAndFileFromStandardInput) {
  write_file("inner.cmd", "r\n");
  // On the command line "-f -" cannot be given (an argument must not begin with "-"); inside a file
  // "f -" goes on reading standard input.
  sndpilot_result r = run({}, card_replies({0xFE, 0xFE}), "f inner.cmd\nf -\nr\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.trace, presence_check_trace + " 07 <FE 07 <FE");
}

TEST_F(SndpilotCommandFiles, HostileContentsArePrintedNotInterpreted) {
  // Format directives in a file are plain text; an over-long line is read in pieces of 255
  // characters, each counted as a line of its own.
  write_file("evil.cmd", "%n%s%s\nf %s%n%x\n" + std::string(600, 'y') + "\n");
  sndpilot_result r = run({"-f", "evil.cmd"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Command %  in line 1 of file evil.cmd not recognized.\n"
            "File %s%n%x not found.\n"
            "Command y  in line 3 of file evil.cmd not recognized.\n"
            "Command y  in line 4 of file evil.cmd not recognized.\n"
            "Command y  in line 5 of file evil.cmd not recognized.\n");
}

TEST_F(SndpilotCommandFiles, LongLocationIsCut) {
  std::string long_name(250, 'n');
  write_file(long_name, "z\n");
  write_file("outer.cmd", "f " + long_name + "\n");
  sndpilot_result r = run({"-f", "outer.cmd"});
  EXPECT_EQ(r.exit_code, 0);
  std::string location = (" in line 1 of file " + long_name).substr(0, 255);
  EXPECT_EQ(r.out, "Command z " + location + " not recognized.\n");
}

}  // namespace
