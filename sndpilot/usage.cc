/*
 * Prints the fixed help text on standard output and returns, leaving it to the caller whether to
 * go on: sndpilot_run exits after -h, while an h command in a command file is followed by the next
 * line.
 */
#include <cstdio>

#include "sndpilot/commands.h"

void print_usage() {
  // fputs adds no line feed, so the last line brings its own.
  std::fputs(
      "SB16 emulator control program for Zelva.\n"
      "\n"
      "Usage: sndpilot [-i #] [-t #,#,#,#,#,#] [-r] [-m #,..] [-f filename]\n"
      "\n"
      "This program is used to control the operation of the SB16 emulator\n"
      "until it has a more sophisticated interface.\n"
      "Any number of commands can be given. If none are present \"-f -\"\n"
      "is assumed.\n"
      "\n"
      "-i # show the selected emulator info string\n"
      "-t #,#,#,#,#,# load the patch translation into the emulator\n"
      "-r resets the patch translation table\n"
      "-m #,... sends the given midi message (up to 255 bytes)\n"
      "-f filename loads commands from the given file, or stdin if \"-\"\n"
      "-v be verbose\n"
      "\n"
      "# can be decimal, octal (first digit 0) or hexadecimal (0x..)\n",
      stdout);
}
