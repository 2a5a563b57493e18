// The configuration file: search, reader (directives of the `zelvarc` format) and writer.
#pragma once

// Number of configuration files being read at the moment (2 inside an included file).
extern int zelvarc_include_count;

// The first of the usual configuration file names that can be opened, as a copy the caller releases
// with free(); none when no candidate opens.
char *zv_find_zelvarc(void);
// Reads one file; 0 when every line was handled, -1 when it cannot be opened or a line failed.
int parse_zelvarc(const char *path);
// Cuts one line into tokens and performs its directive; `context` names the file or "cmdline args".
int parse_line_unformatted(const char *context, char *line);
int parse_line_formatted(const char *context, int num_params, char *params[]);
// "ZVSHARE" and nothing else.
const char *get_builtin_variable(const char *name);

// 0 written; -1 the file cannot be created or a write failed; -2 it exists and overwrite is 0.
int zv_write_configuration(const char *path, int overwrite);
