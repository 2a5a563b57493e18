// Numbers of sndpilot's commands: signed 16-bit values in C notation (decimal, octal with a leading 0,
// hexadecimal with 0x or 0X), with optional leading white space and sign. Arithmetic wraps at 16 bits.
#pragma once

#include <cstdint>
#include <string>

struct parsed_number {
  int16_t value;
  const char *end;  // just after the last digit, or where the digits would have started
  bool had_digits;
};

parsed_number parse_number(const char *text);

// A copy of the text with carriage return, line feed, comma and slash turned into blanks.
std::string blank_separators(const char *text);
