/*
 * Hands the command line to sndpilot_run and returns its exit code.
 */
#include "sndpilot/commands.h"

int main(int argc, char **argv) { return sndpilot_run(argc, argv); }
