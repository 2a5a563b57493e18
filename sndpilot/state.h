// Program-wide state of sndpilot.
#pragma once

#include <cstdint>

// The presence check of the emulator has run (it runs at most once per run).
extern uint16_t emulator_checked;
// Number of command files being executed, one per nesting level.
extern int16_t command_file_depth;
// Raised by every -v; non-zero prints a trace line per command.
extern uint16_t verbose_level;
// Where the current command came from, for messages. Always NUL-terminated; longer texts are cut.
extern char location_suffix[256];

constexpr int16_t max_command_file_depth = 10;
