/*
 * Reads one number from the front of a text and reports where it stopped, so a caller can walk a
 * list by passing end back in. Only white space is skipped, so lists go through blank_separators
 * first.
 */
#include "sndpilot/numbers.h"

#include <cctype>

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base, so any other character, including the closing NUL, ends the digit loop.
  return 99;
}

}  // namespace

parsed_number parse_number(const char *text) {
  const char *p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // The leading 0 is not skipped, so a plain "0" still counts as having digits.
    base = 8;
  }
  uint16_t value = 0;
  bool had_digits = false;
  for (int digit; (digit = digit_value(*p)) < base; ++p) {
    value = static_cast<uint16_t>(value * base + digit);
    had_digits = true;
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return {static_cast<int16_t>(value), p, had_digits};
}

std::string blank_separators(const char *text) {
  std::string copy(text);
  for (char &c : copy)
    if (c == '\r' || c == '\n' || c == ',' || c == '/') c = ' ';
  return copy;
}
