#include "sndpilot/commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sndpilot/card.h"
#include "sndpilot/numbers.h"
#include "sndpilot/state.h"

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void load_patch_command(const char *argument) {
  std::string text = blank_separators(argument);
  const char *p = text.c_str();
  uint8_t bytes[6];
  for (int i = 0; i < 6; ++i) {
    parsed_number n = parse_number(p);
    if (n.value > 127 && n.value != 255) {
      std::printf("Parse error in value %d%s. Command ignored.", i, location_suffix);
      return;
    }
    bytes[i] = static_cast<uint8_t>(n.value);
    p = n.end;
  }
  load_patch_translation(bytes);
}

// Sends every number of the text. A number without digits is sent (as 0) only where the text ends
// there, as after the blank that ends every command-file line; anywhere else the parser would not
// move on, so the rest of the command is dropped.
void midi_command(const char *argument) {
  std::string text = blank_separators(argument);
  const char *p = text.c_str();
  for (int index = 0; *p; ++index) {
    parsed_number n = parse_number(p);
    if (!n.had_digits && *n.end) {
      std::printf("Parse error in value %d%s. Rest of the command ignored.\n", index, location_suffix);
      return;
    }
    send_midi_byte(static_cast<uint8_t>(n.value));
    p = n.end;
  }
}

}  // namespace

void execute_command(char letter, const char *argument) {
  if (verbose_level) {
    if (*argument)
      std::printf("Executing command %c %s%s\n", letter, argument, location_suffix);
    else
      std::printf("Executing command %c %s\n", letter, location_suffix);
  }
  switch (letter) {
    case 'f': run_command_file(argument); break;
    case 'h': print_usage(); break;
    case 'i': show_info_string(parse_number(argument).value); break;
    case 'm': midi_command(argument); break;
    case 'r': reset_patch_translation(); break;
    case 't': load_patch_command(argument); break;
    default: std::printf("Command %c %s not recognized.\n", letter, location_suffix); break;
  }
}

void run_command_file(const char *argument) {
  // A name from a command-file line ends in the blank that replaced the line end; file names never
  // end in blanks, so trailing ones are dropped.
  std::string name(argument);
  while (!name.empty() && is_blank(name.back())) name.pop_back();

  if (++command_file_depth > max_command_file_depth) {
    std::printf("Error - Too many nested \"f\" commands.\n");
    std::exit(1);
  }
  bool from_stdin = name == "-";
  std::FILE *file = from_stdin ? stdin : std::fopen(name.c_str(), "r");
  if (!file) {
    std::printf("File %s not found.\n", name.c_str());
    --command_file_depth;
    return;
  }
  char line[256];  // up to 255 characters; a longer line is read in pieces
  for (int line_number = 1; std::fgets(line, sizeof line, file); ++line_number) {
    for (char *c = line; *c; ++c) {
      if (*c == '#') {
        *c = '\0';
        break;
      }
      if (*c == '\r' || *c == '\n' || *c == ',' || *c == '/') *c = ' ';
    }
    const char *p = line;
    while (is_blank(*p)) ++p;
    if (!*p) continue;
    char letter = *p++;
    while (is_blank(*p)) ++p;
    std::snprintf(location_suffix, sizeof location_suffix, " in line %d of file %s", line_number,
                  name.c_str());
    execute_command(letter, p);
  }
  if (!from_stdin) std::fclose(file);
  --command_file_depth;
}
