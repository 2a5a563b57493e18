// Commands of sndpilot, shared by the command line and command files.
#pragma once

// Runs one command: f (command file), h (usage), i, m, r, t. The argument text may be empty.
void execute_command(char letter, const char *argument);

// Runs the commands of a file, or of standard input for "-".
void run_command_file(const char *name);

void print_usage();

// The whole program: options in the order given, or "-f -" without any. Returns the exit code of a
// run that ends normally; errors end the program with exit().
int sndpilot_run(int argc, char **argv);
