/*
 * Defines the shared state; location_suffix names the command line until run_command_file
 * overwrites it.
 */
#include "sndpilot/state.h"

uint16_t emulator_checked = 0;
int16_t command_file_depth = 0;
uint16_t verbose_level = 0;
char location_suffix[256] = " in the command line";
