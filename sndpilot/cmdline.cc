/*
 * Runs the arguments from left to right, each option as soon as it is met, so -v traces only the
 * options after it. Without arguments, commands come from standard input. An unknown word or
 * option, or a missing argument, ends the process with code 1, but options before it have already
 * taken effect.
 */
#include <cstdio>
#include <cstdlib>

#include "sndpilot/commands.h"
#include "sndpilot/state.h"

namespace {

[[noreturn]] void usage_error() {
  std::printf("sndpilot -h gives a list of command line options.\n");
  std::exit(1);
}

bool is_option(const char *word) { return word[0] == '-' || word[0] == '/'; }

}  // namespace

int sndpilot_run(int argc, char **argv) {
  if (argc < 2) {
    run_command_file("-");
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const char *word = argv[i];
    if (!is_option(word)) {
      std::printf("Unknown command '%s'.\n", word);
      usage_error();
    }
    char letter = word[1];  // anything after the letter is ignored
    switch (letter) {
      case 'h':
        print_usage();
        std::exit(0);
      case 'v':
        ++verbose_level;
        break;
      case 'r':
        execute_command(letter, "");
        break;
      case 'f':
      case 'i':
      case 'm':
      case 't':
        if (i + 1 >= argc || is_option(argv[i + 1])) {
          std::printf("Option '%c' needs an argument.\n", letter);
          usage_error();
        }
        // Stepping i here consumes the argument, so the loop does not take it for the next option.
        execute_command(letter, argv[++i]);
        break;
      default:
        std::printf("Unknown option '%c'.\n", letter);
        usage_error();
    }
  }
  return 0;
}
