/*
 * Feeds parse_number a table of texts and compares value, stopping point and digit flag with each
 * row, then checks blank_separators on one mixed string.
 */
#include "sndpilot/numbers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct number_case {
  const char *text;
  // Expected result after wrapping to 16 bits: 70000 - 65536 gives 4464, and 0xFFFF gives -1.
  int16_t value;
  // Leading blanks, sign and prefix count too; "08" ends at 1 because 8 is no octal digit.
  size_t end;  // offset of the position after the number
  bool had_digits;
};

TEST(SndpilotNumbers, CNotationWithSignAndSixteenBitWrap) {
  const number_case cases[] = {
      {"12", 12, 2, true},        {"  \t12,", 12, 5, true},  {"-5", -5, 2, true},
      {"+0x1F", 31, 5, true},     {"0X7f", 127, 4, true},    {"017", 15, 3, true},
      {"08", 0, 1, true},         {"0", 0, 1, true},         {"1z", 1, 1, true},
      {"0x1g", 1, 3, true},       {"70000", 4464, 5, true},  {"0xFFFF", -1, 6, true},
      {"-0x8000", -32768, 7, true},
      // no digits: 0, and the position stays where the digits would have started
      {"abc", 0, 0, false},       {"   ", 0, 3, false},      {"", 0, 0, false},
      {"-", 0, 1, false},         {" +x", 0, 2, false},      {"0x", 0, 2, false},
  };
  for (const number_case &c : cases) {
    parsed_number n = parse_number(c.text);
    EXPECT_EQ(n.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(static_cast<size_t>(n.end - c.text), c.end) << '"' << c.text << '"';
    EXPECT_EQ(n.had_digits, c.had_digits) << '"' << c.text << '"';
  }
}

TEST(SndpilotNumbers, SeparatorsBecomeBlanks) {
  // Each separator yields its own blank, so "\r\n" leaves two; the semicolon stays.
  EXPECT_EQ(blank_separators("1,2/3\r\n4;5"), "1 2 3  4;5");
}

}  // namespace
