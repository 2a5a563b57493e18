// The text configuration interface ("textconfig"): the start menu, the option menus, the runtime
// menu, the log question, and the console questions the parameter classes ask through.
#pragma once

#include <cstdio>

#include "framework/siminterface.h"

enum {
  ZV_MENU_INIT = 0,
  ZV_MENU_START = 1,
  ZV_MENU_OPTIONS = 2,
  ZV_MENU_BEGIN_SIMULATION = 8,
  ZV_MENU_RUNTIME = 9
};

extern const char *startup_menu_prompt;
extern const char *startup_options_prompt;
extern const char *runtime_menu_prompt;
extern const char *log_options_prompt1;
extern const char *log_level_choices[];
extern const char *log_action_ask_choices[];

// Registers the interface with SIM.
int init_text_config_interface(void);
int ci_callback(void *data, ci_command_t command);
int zv_config_interface(int menu);
void zv_config_interface_init(void);
ZvEvent *config_interface_notify_callback(void *data, ZvEvent *event);

// Console questions. `prompt` is a printf format that receives the default as its one argument, so
// a caller that puts outside text into a prompt doubles its percent signs first (double_percent).
// Each returns a negative value at end of input, else 0 (ask_string: 1 for a typed answer).
int ask_uint(const char *prompt, Bit32u min, Bit32u max, Bit32u the_default, Bit32u *out, int base);
int ask_int(const char *prompt, Bit32s min, Bit32s max, Bit32s the_default, Bit32s *out);
int ask_menu(const char *prompt, int n_choices, const char *choice[], int the_default, int *out);
int ask_yn(const char *prompt, Bit32u the_default, Bit32u *out);
int ask_string(const char *prompt, const char *the_default, char *out, int out_size);

int do_menu(zv_id id);
void askparam(zv_id id);
void zv_print_log_action_table(void);
int zv_log_options(int individual);
int zv_read_rc(const char *path);
int zv_write_rc(const char *path);
void build_runtime_options_prompt(const char *format, char *buf, int size);

// Skips leading white space and cuts the text at its first character that is not printable.
char *clean_string(char *text);
// Doubles every '%' in place; at most min(size, 512) - 1 characters are kept.
void double_percent(char *text, int size);
// Reads hexadecimal byte pairs (separated by `separator`) into exactly `size` bytes of dest.
int parse_raw_bytes(char *dest, const char *text, int size, char separator);

// The streams the questions read and write (standard input and output unless a test redirects them).
extern FILE *zv_ci_in;
extern FILE *zv_ci_out;
extern FILE *zv_ci_err;
