// The port-0x333 exchange of each command line option against a scripted peer.
#include <gtest/gtest.h>

#include "tests/sndpilot/sndpilot_runner.h"

namespace {

// Expected after each option error below; errors in a value's text end without it.
const std::string usage_hint = "sndpilot -h gives a list of command line options.\n";

// One run and all that it must produce. The rows are filled by position, so the field order must
// match the initializers in the tables below.
struct exchange_case {
  const char *name;
  std::vector<std::string> args;
  // Once these run out, or if there are none, the peer answers 0xFF.
  std::vector<uint8_t> replies;
  int exit_code;
  std::string out;
  // Compared as a whole, so one extra, missing or reordered byte on the bus fails the case.
  std::string trace;
};

// EXPECT rather than ASSERT lets all three results be compared even if the first differs, and the
// name tells which table row failed.
void check(const exchange_case &c) {
  sndpilot_result r = run_sndpilot({c.args, c.replies, "", ""});
  EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
  EXPECT_EQ(r.out, c.out) << c.name;
  EXPECT_EQ(r.trace, c.trace) << c.name;
}

TEST(SndpilotProtocol, NoCardAnswers) {
  // The bus floats: every read is all ones, so the presence check fails at its first reply.
  check({"no card", {"-r"}, {}, 1, "Zelva emulator/SB16 error: no check ACK: Emulator not present\n",
         "01 01 01 01 01 01 01 01 01 0A <FF"});
  // Here the first reply passes, but the second is 00 instead of 55, so the message lacks the "no
  // check ACK" part.
  check({"check ACK without signature", {"-m", "1"}, {0xFE, 0x00}, 1,
         "Zelva emulator/SB16 error: Emulator not present\n", "01 01 01 01 01 01 01 01 01 0A <FE <00"});
}

TEST(SndpilotProtocol, CommandsAndTheirAcknowledgements) {
  // Joined inside the test because presence_check_trace is defined in another source file and
  // might not be constructed yet while this file's globals are initialized.
  const std::string check_ok = presence_check_trace + " ";
  // Values may be separated by commas, blanks or slashes: 017 is octal and goes out as 0F, -1 as
  // FF, and 0100 as 40. The info number is printed in full but sent as its low byte, so 0x103
  // prints 259 and sends 03. The closing line feed is printed, the closing FF is not, and the 'z'
  // after the line feed stays unread.
  const exchange_case cases[] = {
      {"reset", {"-r"}, card_replies({0xFE}), 0, "", check_ok + "07 <FE"},
      {"patch translation", {"-t", "1,2,3,4,5,255"}, card_replies({0xFE, 0x06}), 0, "",
       check_ok + "04 <FE 01 02 03 04 05 FF <06"},
      {"missing values are 0", {"-t", "1,2,3"}, card_replies({0xFE, 0x06}), 0, "",
       check_ok + "04 <FE 01 02 03 00 00 00 <06"},
      {"negative and based values", {"-t", " -1/127 0x7f,017,+5"}, card_replies({0xFE, 0x06}), 0, "",
       check_ok + "04 <FE FF 7F 7F 0F 05 00 <06"},
      {"midi bytes", {"-m", "0x90,60,0100"}, card_replies({0xFE, 0xFE, 0xFE}), 0, "",
       check_ok + "0B 90 <FE 0B 3C <FE 0B 40 <FE"},
      {"info string ends at line feed", {"-i", "2"}, card_replies({0xFE, 'a', 'b', '\n', 'z'}), 0,
       "Emulator info string 2:ab\n", check_ok + "05 02 <FE <61 <62 <0A"},
      {"info string ends at all ones", {"-i", "0x103"}, card_replies({0xFE, 'x'}), 0,
       "Emulator info string 259:x", check_ok + "05 03 <FE <78 <FF"},
      {"presence checked once", {"-r", "-r"}, card_replies({0xFE, 0xFE}), 0, "",
       check_ok + "07 <FE 07 <FE"},
  };
  for (const exchange_case &c : cases) check(c);
}

// Each script breaks off at a different step. In the reset case the second -r leaves no trace, and
// in the midi case the first byte is acknowledged before the second is refused.
TEST(SndpilotProtocol, WrongReplyEndsTheRunWithItsStepsMessage) {
  const std::string check_ok = presence_check_trace + " ";
  const exchange_case cases[] = {
      {"reset", {"-r", "-r"}, card_replies({0x00}), 1, "Zelva emulator/SB16 error: no table reset ACK\n",
       check_ok + "07 <00"},
      {"load", {"-t", "1"}, card_replies({0x01}), 1, "Zelva emulator/SB16 error: no load remap ACK\n",
       check_ok + "04 <01"},
      {"load data", {"-t", "1"}, card_replies({0xFE, 0xFE}), 1,
       "Zelva emulator/SB16 error: insufficient data\n", check_ok + "04 <FE 01 00 00 00 00 00 <FE"},
      {"info", {"-i", "1"}, card_replies({0x55}), 1, "Zelva emulator/SB16 error: no info ACK\n",
       check_ok + "05 01 <55"},
      {"midi", {"-m", "1,2"}, card_replies({0xFE, 0x00}), 1, "Zelva emulator/SB16 error: no midi data ACK\n",
       check_ok + "0B 01 <FE 0B 02 <00"},
  };
  for (const exchange_case &c : cases) check(c);
}

// Values are counted from 0, so 200 in "1,2,200" is value 2. The exit code stays 0.
TEST(SndpilotProtocol, ParseErrorsSendNothing) {
  // The value is checked before the presence check, so the bus stays untouched.
  check({"patch value out of range", {"-t", "1,2,200,4,5,6"}, {}, 0,
         "Parse error in value 2 in the command line. Command ignored.", ""});
  // 128 is just above the accepted 127, while 255 passes as a patch value in the table further up.
  check({"patch value 128", {"-t", "1,128"}, {}, 0,
         "Parse error in value 1 in the command line. Command ignored.", ""});
  // Text where no number can be read ends the command instead of repeating the same byte.
  check({"midi text without digits", {"-m", "60,x,61"}, card_replies({0xFE}), 0,
         "Parse error in value 1 in the command line. Rest of the command ignored.\n",
         presence_check_trace + " 0B 3C <FE"});
}

// An empty string still counts as an argument, so -m "" is accepted and does not even start the
// presence check.
TEST(SndpilotCommandLine, OptionErrorsAndCommandsThatDoNotTouchThePort) {
  const exchange_case cases[] = {
      {"argument missing at the end", {"-i"}, {}, 1, "Option 'i' needs an argument.\n" + usage_hint, ""},
      {"argument is an option", {"-f", "/r"}, {}, 1, "Option 'f' needs an argument.\n" + usage_hint, ""},
      {"unknown option", {"-x"}, {}, 1, "Unknown option 'x'.\n" + usage_hint, ""},
      {"upper case is unknown", {"-R"}, {}, 1, "Unknown option 'R'.\n" + usage_hint, ""},
      {"word without dash", {"r"}, {}, 1, "Unknown command 'r'.\n" + usage_hint, ""},
      {"verbose alone", {"-v", "-verbose"}, {}, 0, "", ""},
      {"empty midi text", {"-m", ""}, {}, 0, "", ""},
  };
  for (const exchange_case &c : cases) check(c);
}

TEST(SndpilotCommandLine, HelpEndsTheRunAtOnce) {
  sndpilot_result r = run_sndpilot({{"/help", "-r"}, {}, "", ""});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.trace, "");
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(r.out.rfind("SB16 emulator control program for Zelva.\n\nUsage: sndpilot [-i #]", 0), 0u);
  EXPECT_NE(r.out.find("-v be verbose\n\n# can be decimal, octal (first digit 0) or hexadecimal (0x..)\n"),
            std::string::npos);
}

// The two blanks after "command r" surround its empty argument. One reply after the presence check
// is enough, since 300 is rejected before -t sends anything.
TEST(SndpilotCommandLine, VerboseTracesEachCommand) {
  sndpilot_result r = run_sndpilot({{"-v", "-r", "-t", "1,300"}, card_replies({0xFE}), "", ""});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Executing command r  in the command line\n"
            "Executing command t 1,300 in the command line\n"
            "Parse error in value 1 in the command line. Command ignored.");
}

}  // namespace
