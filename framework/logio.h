// Per-component loggers (logfunctions) and the one log sink (iofunctions, global `io`).
//
// A message has one of five levels; what follows it is the action the logger holds for that level
// (ignore, report, ask, fatal). Debug, info and error messages whose action is ignore cost one compare.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "framework/zelva.h"

#define ZV_LOG_DEBUG 0
#define ZV_LOG_INFO 1
#define ZV_LOG_ERROR 2
#define ZV_LOG_PANIC 3
#define ZV_LOG_PASS 4
#define N_LOGLEV 5

#define ZV_ACT_IGNORE 0
#define ZV_ACT_REPORT 1
#define ZV_ACT_ASK 2
#define ZV_ACT_FATAL 3
#define N_ACT 4

// Answers of the configuration interface to the log question.
#define ZV_ASK_CONTINUE 0
#define ZV_ASK_ALWAYS_CONTINUE 1
#define ZV_ASK_DIE 2
#define ZV_ASK_DUMP_CORE 3

#define ZV_LOG_PREFIX_TEMPLATE_SIZE 52
#define ZV_MAX_LOGGERS 128

#if defined(__GNUC__)
#define ZV_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ZV_PRINTF(f, a)
#endif

class logfunctions;
struct zv_log_repeats_t;

// Each message site (the logger and the message's format) writes its first ZV_LOG_REPEATS_IN_FULL
// lines; after that only the lines whose count is that number times a power of two are written, with
// the count. A guest that makes one message come again and again (a fault it repeats, a state the
// display keeps) so cannot fill the disk. Debug messages, which are written only when asked for,
// are not limited.
#define ZV_LOG_REPEATS_IN_FULL 100

class iofunctions {
 public:
  iofunctions();
  explicit iofunctions(FILE *stream);
  explicit iofunctions(const char *path);
  explicit iofunctions(int fd);
  ~iofunctions();

  void init(void);
  void init_log(const char *path);
  void init_log(FILE *stream);
  void init_log(int fd);
  void set_log_prefix(const char *text);
  void set_log_action(int level, int action);
  // Registers a logger; refused with a panic once the list is full. Returns true when listed.
  bool add_logfn(logfunctions *logger);
  // Takes a logger out of the list (a destroyed logger must never be written through again).
  void remove_logfn(logfunctions *logger);
  // limited false: written whatever the site's count (a message that ends the run).
  void out(int type, int level, const char *prefix, const char *fmt, va_list args, bool limited = true);
  // Starts every message site's count again (a new log stream does so too).
  void reset_repeat_counts(void);
  void flush(void);

  static const char *getlevel(int level);
  static const char *getaction(int action);
  int get_n_loggers(void) const { return n_loggers; }
  logfunctions *get_logger(int index) const;
  const char *get_stream_name(void) const { return stream_name; }
  const char *get_prefix_template(void) const { return prefix_template; }
  FILE *get_stream(void) const { return out_stream; }

 private:
  void set_stream_name(const char *name, bool copy);

  Bit32u magic;
  char prefix_template[ZV_LOG_PREFIX_TEMPLATE_SIZE];
  FILE *out_stream;
  logfunctions *own_log;
  int n_loggers;
  logfunctions *loggers[ZV_MAX_LOGGERS];
  char *stream_name;
  bool stream_name_owned;
  zv_log_repeats_t *repeats;
};

class logfunctions {
 public:
  logfunctions(void);
  explicit logfunctions(iofunctions *sink);
  ~logfunctions();
  logfunctions(const logfunctions &) = delete;
  logfunctions &operator=(const logfunctions &) = delete;

  void info(const char *fmt, ...) ZV_PRINTF(2, 3);
  void error(const char *fmt, ...) ZV_PRINTF(2, 3);
  void panic(const char *fmt, ...) ZV_PRINTF(2, 3);
  void pass(const char *fmt, ...) ZV_PRINTF(2, 3);
  void ldebug(const char *fmt, ...) ZV_PRINTF(2, 3);
  void ask(int level, const char *prefix, const char *fmt, va_list args);
  void fatal(const char *prefix, const char *fmt, va_list args, int exit_status);

  void put(const char *name);
  void settype(int code) { type = code; }
  void setio(iofunctions *sink);
  const char *get_prefix(void) const { return prefix; }
  int get_action(int level) const { return onoff[level]; }
  // Whether debug messages are written: code on hot paths skips formatting them otherwise.
  bool debug_wanted(void) const { return onoff[ZV_LOG_DEBUG] != ZV_ACT_IGNORE; }
  void set_action(int level, int action) { onoff[level] = action; }
  int get_type(void) const { return type; }

  static int default_onoff[N_LOGLEV];

 protected:
  int onoff[N_LOGLEV];

 private:
  void message(int level, const char *fmt, va_list args);

  char prefix[8];
  int type;
  iofunctions *sink;
  bool listed;
};

extern iofunctions *io;
extern logfunctions *genlog;
extern logfunctions *pluginlog;
extern int Allocio;

// Writes `line` centred in `width` columns: (width - length) / 2 blanks, then the line.
void zv_center_print(FILE *stream, const char *line, int width);

// The simulation thread is the one that may unwind to the quit context. zvmain marks it; a fatal
// message on any other thread records the request and the simulation thread carries it out at its
// next event check (zv_check_pending_fatal, called from the device hub's timer).
void zv_mark_sim_thread(void);
bool zv_on_sim_thread(void);
void zv_check_pending_fatal(void);
