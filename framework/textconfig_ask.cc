// Console questions of the text configuration interface, and the text helpers they use.
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "framework/textconfig.h"

// Asks questions on the console and checks the answers. Each ask function prints its prompt with
// the default, reads a line, trims it with clean_string and takes the default for an empty line;
// all but ask_string repeat until the answer fits. End of input returns -1, which callers use to
// leave their menus. All of them share the three stream pointers, so redirecting those redirects
// every question.
FILE *zv_ci_in = stdin;
FILE *zv_ci_out = stdout;
FILE *zv_ci_err = stderr;

namespace {

// Reads one line of at most size - 1 characters; false at end of input.
bool read_line(char *buf, int size) {
  // Prompts end without a newline, so buffered output must be pushed out before waiting for input.
  fflush(zv_ci_out);
  // fgets keeps the newline in the buffer; clean_string removes it afterwards.
  if (!fgets(buf, size, zv_ci_in)) return false;
  return true;
}

// Prints a question's prompt with its default. The prompts are the interface's own formats.
void print_prompt(const char *prompt, ...) __attribute__((format(printf, 1, 2)));
void print_prompt(const char *prompt, ...) {
  va_list args;
  va_start(args, prompt);
  // Surplus arguments are ignored by printf, so a prompt with its default written out as fixed
  // text works as well as one with a conversion.
  vfprintf(zv_ci_out, prompt, args);
  va_end(args);
  fflush(zv_ci_out);
}

}  // namespace

// Works in place and returns a pointer into the same buffer, so the result lives only as long as
// that buffer. "  yes\n" gives "yes", and a line with only white space gives an empty string.
char *clean_string(char *text) {
  while (isspace(static_cast<unsigned char>(*text))) text++;
  char *p = text;
  while (*p && isprint(static_cast<unsigned char>(*p))) p++;
  *p = '\0';
  return text;
}

// `text` must have room for `size` bytes, since the result may be longer than the input.
void double_percent(char *text, int size) {
  int limit = size < 512 ? size : 512;
  if (limit <= 0) return;
  char out[512];
  int o = 0;
  for (int i = 0; text[i] && o < limit - 1; i++) {
    if (text[i] == '%') {
      // With size 4, "ab%" becomes "ab": the pair would need four characters and only three fit
      // beside the terminator.
      if (o + 2 > limit - 1) break;  // never split a doubled pair
      out[o++] = '%';
    }
    out[o++] = text[i];
  }
  out[o] = '\0';
  memcpy(text, out, o + 1);
}

// Returns 0 on success and -1 at a character that is neither separator nor hex digit. Separators
// may be missing or repeated: with ':' and size 3, "1a:b:07" gives 1A, 0B, 07.
int parse_raw_bytes(char *dest, const char *text, int size, char separator) {
  memset(dest, 0, size);
  for (int i = 0; i < size; i++) {
    while (*text == separator && *text) text++;
    // Text that ends early is accepted; the remaining bytes keep the zeros set at the start.
    if (*text == '\0') return 0;
    int digits = 0;
    unsigned value = 0;
    while (digits < 2 && isxdigit(static_cast<unsigned char>(text[digits]))) {
      char c = text[digits];
      // For "1a" the value goes from 1 to 1 * 16 + 10 = 26.
      value = value * 16 + unsigned(isdigit(static_cast<unsigned char>(c)) ? c - '0' : tolower(c) - 'a' + 10);
      digits++;
    }
    if (digits == 0) return -1;
    dest[i] = char(value & 0xFF);
    // Step over the digits read, never beyond the end of the text.
    text += digits;
  }
  return 0;
}

// The limits apply to typed numbers only; the default is returned unchecked. Any base other than
// 10 reads hexadecimal.
int ask_uint(const char *prompt, Bit32u min, Bit32u max, Bit32u the_default, Bit32u *out, int base) {
  char buffer[1024];
  while (true) {
    print_prompt(prompt, the_default);
    if (!read_line(buffer, sizeof buffer)) return -1;
    char *clean = clean_string(buffer);
    if (clean[0] == '\0') {
      *out = the_default;
      return 0;
    }
    unsigned n = 0;
    int got = sscanf(clean, base == 10 ? "%u" : "%x", &n);
    // sscanf stops at the first unsuitable character, so "5x" counts as 5.
    if (got == 1 && n >= min && n <= max) {
      *out = n;
      return 0;
    }
    fprintf(zv_ci_out, "Your choice (%s) was not an integer between %u and %u.\n\n", clean, min, max);
  }
}

// The signed twin of ask_uint, decimal only, for ranges that include negative values such as -1.
int ask_int(const char *prompt, Bit32s min, Bit32s max, Bit32s the_default, Bit32s *out) {
  char buffer[1024];
  while (true) {
    print_prompt(prompt, the_default);
    if (!read_line(buffer, sizeof buffer)) return -1;
    char *clean = clean_string(buffer);
    if (clean[0] == '\0') {
      *out = the_default;
      return 0;
    }
    int n = 0;
    int got = sscanf(clean, "%d", &n);
    if (got == 1 && n >= min && n <= max) {
      *out = n;
      return 0;
    }
    fprintf(zv_ci_out, "Your choice (%s) was not an integer between %d and %d.\n\n", clean, min, max);
  }
}

// `the_default` must be a valid index into `choice`, as its name is printed in the prompt. Answers
// must match a word exactly, including case.
int ask_menu(const char *prompt, int n_choices, const char *choice[], int the_default, int *out) {
  char buffer[1024];
  *out = -1;
  while (true) {
    print_prompt(prompt, choice[the_default]);
    if (!read_line(buffer, sizeof buffer)) return -1;
    char *clean = clean_string(buffer);
    if (clean[0] == '\0') {
      *out = the_default;
      return 0;
    }
    for (int i = 0; i < n_choices; i++) {
      if (strcmp(clean, choice[i]) == 0) {
        *out = i;
        return 0;
      }
    }
    // A question mark lists the choices without the complaint.
    if (clean[0] != '?') fprintf(zv_ci_out, "Your choice (%s) did not match any of the choices:\n", clean);
    for (int i = 0; i < n_choices; i++) fprintf(zv_ci_out, "%s%s", i ? ", " : "", choice[i]);
    fprintf(zv_ci_out, "\n");
  }
}

int ask_yn(const char *prompt, Bit32u the_default, Bit32u *out) {
  char buffer[16];
  while (true) {
    print_prompt(prompt, the_default ? "yes" : "no");
    if (!read_line(buffer, sizeof buffer)) return -1;
    char *clean = clean_string(buffer);
    if (clean[0] == '\0') {
      *out = the_default;
      return 0;
    }
    // Only the first letter counts, in either case.
    switch (clean[0]) {
      case 'y':
      case 'Y':
        *out = 1;
        return 0;
      case 'n':
      case 'N':
        *out = 0;
        return 0;
    }
    fprintf(zv_ci_out, "Please type either yes or no.\n");
  }
}

// Asks once and cuts the answer to `out_size`. `the_default` must not share storage with `out`,
// which is emptied before the default is printed or copied.
int ask_string(const char *prompt, const char *the_default, char *out, int out_size) {
  char buffer[1024];
  if (out_size <= 0) return -1;
  out[0] = '\0';
  print_prompt(prompt, the_default);
  if (!read_line(buffer, sizeof buffer)) return -1;
  char *clean = clean_string(buffer);
  if (clean[0] == '\0') {
    snprintf(out, out_size, "%s", the_default);
    return 0;
  }
  snprintf(out, out_size, "%s", clean);
  return 1;
}
