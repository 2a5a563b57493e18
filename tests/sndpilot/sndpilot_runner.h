// Runs sndpilot's whole program in a child process (it ends by exit()), with a scripted peer on the
// port bus, and collects its standard output, exit code and the bytes it exchanged on the bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sndpilot_result {
  int exit_code;
  std::string out;
  // The exchange in order: a write is "XX", a read is "<XX" (hex), separated by blanks; ports other
  // than 0x333 are shown as "@port:".
  std::string trace;
};

struct sndpilot_run_options {
  std::vector<std::string> args;   // without the program name
  std::vector<uint8_t> replies;    // bytes the peer answers reads with, in order; then all ones
  std::string stdin_text;
  std::string directory;           // working directory of the run, when not empty
};

sndpilot_result run_sndpilot(const sndpilot_run_options &options);

// The replies of a card that passes the presence check, followed by these.
std::vector<uint8_t> card_replies(std::vector<uint8_t> after_check);

// The bytes of the presence check, as they appear in a trace.
extern const std::string presence_check_trace;
