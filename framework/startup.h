// Start-up and shutdown: the main routine, the command line, hardware start-up and the one-time
// shutdown.
#pragma once

#include "framework/zelva.h"

struct zv_startup_flags_t {
  int argc;
  char **argv;
};
extern zv_startup_flags_t zv_startup_flags;

// Path of the configuration file to read ("-f", "-qf" or the search); none at first.
extern char *zelvarc_filename;

int zvmain(void);
int zv_init_main(int argc, char *argv[]);
void print_usage(void);
void zv_print_header(void);
int zv_read_configuration(const char *path);
int zv_parse_cmdline(int arg, int argc, char *argv[]);
int load_and_init_display_lib(void);
int zv_begin_simulation(int argc, char *argv[]);
int zv_init_hardware(void);
void zv_init_zv_dbg(void);

// SIGINT, SIGTERM and SIGHUP only record the signal; the simulation thread acts on it at its next tick.
void zv_signal_handler(int signum);
void zv_check_pending_signal(void);

char *zv_strrev(char *text);

// The most memory the emulated machine can have: its byte count must fit the memory size type
// (a signed 32-bit count).
#define ZV_MAX_MEGS 2047

// The 32-bit OS loader, run at the start of the simulation when it is configured.
void zv_load32bitOSimagehack(void);
