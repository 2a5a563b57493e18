// Loggers and the log sink.
#include "framework/logio.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "framework/host_stop.h"
#include "framework/pc_system.h"
#include "framework/quit.h"
#include "framework/siminterface.h"

// Takes messages from loggers, prints them through a sink and then carries out the action set for
// their level. info(), panic() and the others go through logfunctions::message, which has
// iofunctions::out write the line and then calls ask() or fatal() if the action says so. A logger
// joins its sink's list in setio and leaves it when destroyed. A fatal message on the simulation
// thread ends the run at once; on another thread it is parked for zv_check_pending_fatal, which
// relies on zv_mark_sim_thread having run on the simulation thread before.
iofunctions *io = nullptr;
// May still be null early in the run, so ask() and zv_center_print test it before use.
logfunctions *genlog = nullptr;
int Allocio = 0;
// Indexed by level, in the order of kLevelNames. Each logger copies the array when built, so a
// later change here reaches only loggers created after it.
int logfunctions::default_onoff[N_LOGLEV] = {ZV_ACT_IGNORE, ZV_ACT_REPORT, ZV_ACT_REPORT, ZV_ACT_FATAL,
                                             ZV_ACT_FATAL};

namespace {

// Marks a live sink: init() sets it, the destructor clears it, and flush() does nothing without
// it.
const Bit32u kMagic = 0x12345678;
const char kLevelLetters[N_LOGLEV + 1] = "dieps";
const char *const kLevelNames[N_LOGLEV] = {"DEBUG", "INFO", "ERROR", "PANIC", "PASS"};
const char *const kActionNames[N_ACT] = {"ignore", "report", "ask", "fatal"};
const char kDivider[] = "========================================================================";

// Set while ask() waits for an answer, so that a message raised meanwhile doesn't open a second
// question.
bool in_ask_already = false;

}  // namespace

// How often each message site has written, in an open-addressed table keyed by the logger's prefix
// and the format (both have fixed addresses: the prefix lives in its logger, formats are literals).
struct zv_log_repeats_t {
  static const unsigned kSlots = 8192;  // far more than the program has message sites
  struct slot_t {
    const char *prefix;
    const char *fmt;
    Bit64u count;
  };
  // Must start zeroed, since a null fmt marks a free slot. Entries are never removed singly, so a
  // search may stop at the first free slot.
  slot_t slot[kSlots];

  // The count of this site including the message at hand; 0 when the table is full (not limited).
  Bit64u count(const char *prefix, const char *fmt) {
    uintptr_t h = (reinterpret_cast<uintptr_t>(fmt) >> 3) * 31 + (reinterpret_cast<uintptr_t>(prefix) >> 3);
    for (unsigned probe = 0; probe < kSlots; probe++) {
      // Linear probing that wraps at the end of the table. A free slot is claimed first and then
      // matches the test below, so a new site returns 1.
      slot_t &e = slot[(h + probe) % kSlots];
      if (e.fmt == nullptr) {
        e.prefix = prefix;
        e.fmt = fmt;
      }
      if (e.fmt == fmt && e.prefix == prefix) return ++e.count;
    }
    return 0;
  }
};

namespace {

// Whether the count'th line of a site is written: all up to the limit, then those at the limit times a
// power of two.
bool repeat_written(Bit64u count) {
  // Also lets 0 through, the count of messages that are not limited.
  if (count <= ZV_LOG_REPEATS_IN_FULL) return true;
  if (count % ZV_LOG_REPEATS_IN_FULL != 0) return false;
  Bit64u times = count / ZV_LOG_REPEATS_IN_FULL;
  // A power of two has a single bit set. At three times the limit, 3 & 2 is 2 and the line is
  // dropped; at four times, 4 & 3 is 0 and it is written.
  return (times & (times - 1)) == 0;
}

// Serializes whole log lines so that the user-interface thread can log beside the simulation thread.
std::mutex &sink_lock() {
  // Built on first use, so loggers constructed before main in other units find it ready.
  static std::mutex lock;
  return lock;
}

// Set after sim_thread_id is stored, and tested before that id is read.
std::atomic<bool> sim_thread_known{false};
std::thread::id sim_thread_id;

// A fatal message raised away from the simulation thread, waiting to be carried out there.
std::mutex pending_lock;
// Atomic so that the frequent poll needs no lock; the status and the two strings below are used
// only under pending_lock.
std::atomic<bool> pending_fatal{false};
int pending_exit_status = 0;
std::string pending_prefix, pending_message;

std::string format_message(const char *fmt, va_list args) {
  va_list copy;
  // Both passes work on copies, so the caller's args can be used again afterwards.
  va_copy(copy, args);
  char small[1024];
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  // Has room for the terminator, which the resize below cuts off again.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_copy(copy, args);
  vsnprintf(big.data(), big.size(), fmt, copy);
  va_end(copy);
  big.resize(n);
  return big;
}

// Prints the end-of-run banner on standard error and leaves through the quit context.
void print_banner_and_quit(const char *prefix, const std::string &message, int exit_status) {
  fprintf(stderr, "%s\n", kDivider);
  fprintf(stderr, "Zelva is exiting with the following message:\n");
  fprintf(stderr, "%s ", prefix ? prefix : "");
  // The message is already formatted, so it goes out with fputs; a percent sign in it must not be
  // read as a format.
  fputs(message.c_str(), stderr);
  fprintf(stderr, "\n%s\n", kDivider);
  fflush(stderr);
  if (SIM) {
    SIM->quit_sim(exit_status);
  } else {
    // Without a simulator interface the exception carries the exit status up the stack.
    throw zv_quit_exception{exit_status};
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The sink

iofunctions::iofunctions() { init(); }

iofunctions::iofunctions(FILE *stream) {
  // Sets up standard error and the sink's own logger first, so that opening the wanted stream can
  // already report trouble. The two constructors below need the same order.
  init();
  init_log(stream);
}

iofunctions::iofunctions(const char *path) {
  init();
  init_log(path);
}

iofunctions::iofunctions(int fd) {
  init();
  init_log(fd);
}

iofunctions::~iofunctions() {
  flush();
  // Its destructor calls remove_logfn on this sink, so the logger list must still be intact.
  delete own_log;  // leaves this sink's list first
  own_log = nullptr;
  delete repeats;
  repeats = nullptr;
  magic = 0;
  if (stream_name_owned) free(stream_name);
}

// With copy set, the sink owns a duplicate and frees it later; without it, name must outlive its
// use here, as the string literals do. If strdup fails, a literal takes its place.
void iofunctions::set_stream_name(const char *name, bool copy) {
  if (stream_name_owned) free(stream_name);
  stream_name_owned = false;
  stream_name = const_cast<char *>(name);
  if (copy) {
    char *dup = strdup(name);
    if (dup) {
      stream_name = dup;
      stream_name_owned = true;
    } else {
      stream_name = const_cast<char *>("(unknown)");
    }
  }
}

void iofunctions::init(void) {
  magic = kMagic;
  snprintf(prefix_template, sizeof prefix_template, "%s", "%t%e%d");
  n_loggers = 0;
  out_stream = nullptr;
  stream_name = nullptr;
  stream_name_owned = false;
  own_log = nullptr;
  // The parentheses matter: they zero the table, which its search depends on.
  repeats = new zv_log_repeats_t();
  // Comes before own_log exists, which works because the FILE overload doesn't log. It supplies
  // the stream and the name that the debug message below uses.
  init_log(stderr);
  // Passing this sink explicitly keeps the logger from looking at io, which is still null while
  // the first sink is being built.
  own_log = new logfunctions(this);
  own_log->put("IO");
  own_log->settype(0);
  own_log->ldebug("Init(log file: '%s').", stream_name);
}

void iofunctions::reset_repeat_counts(void) {
  std::lock_guard<std::mutex> guard(sink_lock());
  if (repeats) memset(repeats, 0, sizeof *repeats);
}

void iofunctions::init_log(const char *path) {
  // Counting starts afresh with each new stream, so a new log shows its first messages in full.
  reset_repeat_counts();
  if (strcmp(path, "-") == 0) {
    out_stream = stderr;
    set_stream_name("/dev/stderr", false);
    return;
  }
  FILE *file = fopen(path, "w");
  if (file) {
    set_stream_name(path, true);
    out_stream = file;
    own_log->ldebug("Opened log file '%s'.", path);
  } else {
    // Logged before the switch, so the error lands in the stream used so far.
    own_log->error("Couldn't open log file: %s, using stderr instead", path);
    out_stream = stderr;
    set_stream_name("/dev/stderr", false);
  }
}

void iofunctions::init_log(FILE *stream) {
  reset_repeat_counts();
  out_stream = stream;
  if (stream == stderr) {
    set_stream_name("/dev/stderr", false);
  } else if (stream == stdout) {
    set_stream_name("/dev/stdout", false);
  } else {
    set_stream_name("(unknown)", false);
  }
}

void iofunctions::init_log(int fd) {
  FILE *stream = fdopen(fd, "w");
  if (!stream) {
    own_log->panic("Couldn't open fd %d as a stream for writing", fd);
    // Reached when the panic action lets the run go on; the previous stream stays in use.
    return;
  }
  init_log(stream);
}

void iofunctions::set_log_prefix(const char *text) {
  // A longer template is cut to the buffer.
  snprintf(prefix_template, sizeof prefix_template, "%s", text);
}

void iofunctions::set_log_action(int level, int action) {
  if (level < 0 || level >= N_LOGLEV) return;
  // Reaches only the loggers registered now; later ones start from default_onoff.
  for (int i = 0; i < n_loggers; i++) loggers[i]->set_action(level, action);
}

bool iofunctions::add_logfn(logfunctions *logger) {
  if (n_loggers >= ZV_MAX_LOGGERS) {
    // own_log is null while the sink's own logger is being built, hence the test. A logger turned
    // away here can still print, because message() uses its sink pointer and not the list.
    if (own_log && own_log != logger) own_log->panic("Too many loggers registered, max is %d", ZV_MAX_LOGGERS);
    return false;
  }
  loggers[n_loggers++] = logger;
  return true;
}

void iofunctions::remove_logfn(logfunctions *logger) {
  for (int i = 0; i < n_loggers; i++) {
    if (loggers[i] == logger) {
      // Closes the gap and keeps the order: removing index 1 of 5 moves three entries down.
      // Indexes passed to get_logger shift with it.
      memmove(&loggers[i], &loggers[i + 1], (n_loggers - i - 1) * sizeof loggers[0]);
      n_loggers--;
      return;
    }
  }
}

logfunctions *iofunctions::get_logger(int index) const {
  if (index < 0 || index >= n_loggers) return nullptr;
  return loggers[index];
}

void iofunctions::out(int /*type*/, int level, const char *prefix, const char *fmt, va_list args, bool limited) {
  std::lock_guard<std::mutex> guard(sink_lock());
  // Debug lines and messages whose action is fatal are not counted; their 0 passes the test below.
  // Counting happens under the lock because the table is shared by all loggers of this sink.
  const Bit64u count = limited && level != ZV_LOG_DEBUG && repeats ? repeats->count(prefix, fmt) : 0;
  if (!repeat_written(count)) return;
  FILE *f = out_stream ? out_stream : stderr;
  char letter = (level >= 0 && level < N_LOGLEV) ? kLevelLetters[level] : ' ';
  // Expands the template. With "%t%e%d", an error from "[IO   ]" at tick 42 begins
  // "00000000042e[IO   ]".
  for (const char *p = prefix_template; *p; p++) {
    if (*p != '%') {
      fputc(*p, f);
      continue;
    }
    char c = p[1];
    if (c == '\0') break;  // a trailing percent sign prints nothing
    p++;
    switch (c) {
      case 't':
        fprintf(f, "%011lld", static_cast<long long>(zv_pc_system.time_ticks()));
        break;
      case 'i':
        fprintf(f, "%08x", static_cast<unsigned>(zv_cpu.get_instruction_pointer()));
        break;
      case 'e':
        fputc(letter, f);
        break;
      case 'd':
        fputs(prefix ? prefix : "", f);
        break;
      case '%':
        fputc('%', f);
        break;
      default:
        // An unknown sequence is printed as it stands.
        fputc('%', f);
        fputc(c, f);
        break;
    }
  }
  fputc(' ', f);
  if (level == ZV_LOG_PANIC) fputs(">>PANIC<< ", f);
  if (level == ZV_LOG_PASS) fputs(">>PASS<< ", f);
  va_list copy;
  // message() may pass the same args on to ask() or fatal(), so they must not be used up here.
  va_copy(copy, args);
  vfprintf(f, fmt, copy);
  va_end(copy);
  if (count == ZV_LOG_REPEATS_IN_FULL) {
    fprintf(f, " (%d times; from now on it is written at %d, %d, %d times and so on)", ZV_LOG_REPEATS_IN_FULL,
            2 * ZV_LOG_REPEATS_IN_FULL, 4 * ZV_LOG_REPEATS_IN_FULL, 8 * ZV_LOG_REPEATS_IN_FULL);
  } else if (count > ZV_LOG_REPEATS_IN_FULL) {
    fprintf(f, " (%llu times)", static_cast<unsigned long long>(count));
  }
  fputc('\n', f);
  // Each line is flushed so that it is not lost in the buffer if the run ends abruptly, as by
  // abort() in ask().
  fflush(f);
}

void iofunctions::flush(void) {
  if (out_stream && magic == kMagic) fflush(out_stream);
}

const char *iofunctions::getlevel(int level) {
  if (level >= 0 && level < N_LOGLEV) return kLevelNames[level];
  return "?";
}

const char *iofunctions::getaction(int action) {
  if (action >= 0 && action < N_ACT) return kActionNames[action];
  return "?";
}

// ---------------------------------------------------------------------------------------------------
// Loggers

logfunctions::logfunctions(void) : type(2), sink(nullptr), listed(false) {
  prefix[0] = '\0';
  put(" ");
  // The first logger built this way creates the shared sink. Allocio is set before the sink is
  // made, so this happens at most once, even if io becomes null again.
  if (io == nullptr && Allocio == 0) {
    Allocio = 1;
    io = new iofunctions(stderr);
  }
  setio(io);
  memcpy(onoff, default_onoff, sizeof onoff);
}

logfunctions::logfunctions(iofunctions *s) : type(2), sink(nullptr), listed(false) {
  prefix[0] = '\0';
  put(" ");
  setio(s);
  memcpy(onoff, default_onoff, sizeof onoff);
}

// Only takes the logger off its sink's list; the sink itself lives on.
logfunctions::~logfunctions() { setio(nullptr); }

void logfunctions::setio(iofunctions *s) {
  // Leaves the old sink before joining the new one, so a logger is never in two lists. listed
  // stays false if the new list is full.
  if (sink && listed) sink->remove_logfn(this);
  listed = false;
  sink = s;
  if (sink) listed = sink->add_logfn(this);
}

void logfunctions::put(const char *name) {
  char text[8];
  text[0] = '[';
  size_t len = name ? strnlen(name, 5) : 0;
  // Cuts or pads the name to five characters, so that prefixes line up: "IO" becomes "[IO   ]" and
  // "KEYBOARD" becomes "[KEYBO]". A null name gives blanks.
  for (size_t i = 0; i < 5; i++) text[1 + i] = i < len ? name[i] : ' ';
  text[6] = ']';
  text[7] = '\0';
  memcpy(prefix, text, sizeof text);
}

void logfunctions::message(int level, const char *fmt, va_list args) {
  // A message that ends the run must appear however often its site has written before, so it
  // escapes the repeat limit.
  const bool limited = onoff[level] != ZV_ACT_FATAL;
  if (sink) {
    sink->out(type, level, prefix, fmt, args, limited);
  } else if (io) {
    io->out(type, level, prefix, fmt, args, limited);
  }
  // Runs after the line is written and the sink's lock is released, so a message logged while the
  // question is open can't deadlock on that lock.
  if (onoff[level] == ZV_ACT_ASK) ask(level, prefix, fmt, args);
  // The action is read again because ask() may have changed it to report. A pass ends with status
  // 101, every other level with 1.
  if (onoff[level] == ZV_ACT_FATAL) fatal(prefix, fmt, args, level == ZV_LOG_PASS ? 101 : 1);
}

// A macro because va_start has to run in the variadic function itself. Panic and pass hand in
// false, so they are still written when their action is ignore.
#define ZV_LOG_LEVEL_BODY(level, quiet_when_ignored) \
  if ((quiet_when_ignored) && onoff[level] == ZV_ACT_IGNORE) return; \
  va_list args;                                                   \
  va_start(args, fmt);                                            \
  message(level, fmt, args);                                      \
  va_end(args);

void logfunctions::info(const char *fmt, ...) { ZV_LOG_LEVEL_BODY(ZV_LOG_INFO, true) }
void logfunctions::error(const char *fmt, ...) { ZV_LOG_LEVEL_BODY(ZV_LOG_ERROR, true) }
void logfunctions::ldebug(const char *fmt, ...) { ZV_LOG_LEVEL_BODY(ZV_LOG_DEBUG, true) }
void logfunctions::panic(const char *fmt, ...) { ZV_LOG_LEVEL_BODY(ZV_LOG_PANIC, false) }
void logfunctions::pass(const char *fmt, ...) { ZV_LOG_LEVEL_BODY(ZV_LOG_PASS, false) }

void logfunctions::ask(int level, const char *pfx, const char *fmt, va_list args) {
  // A nested message has already been written by message(), so returning here loses only its
  // question.
  if (in_ask_already) {
    fprintf(stderr, "logfunctions::ask() should not reenter!!\n");
    return;
  }
  in_ask_already = true;
  char buffer[1024];
  va_list copy;
  // args must remain usable for fatal() should the user choose to end the run.
  va_copy(copy, args);
  vsnprintf(buffer, sizeof buffer, fmt, copy);
  va_end(copy);
  if (SIM && SIM->get_init_done() > 0) zv_devices.vga->trigger_timer(zv_devices.vga);
  if (SIM) SIM->set_display_mode(ZV_DISP_MODE_CONFIG);
  // With no simulator interface there is nobody to ask, and the run ends.
  int answer = SIM ? SIM->log_msg(pfx, level, buffer) : ZV_ASK_DIE;
  switch (answer) {
    case ZV_ASK_CONTINUE:
      break;
    case ZV_ASK_ALWAYS_CONTINUE:
      // Silences the question for this logger and this level only.
      onoff[level] = ZV_ACT_REPORT;
      break;
    case ZV_ASK_DIE:
      zv_user_quit = 1;
      // Cleared before fatal(), which normally leaves by unwinding and would skip the reset at the
      // end.
      in_ask_already = false;
      fatal(pfx, fmt, args, 1);
      if (genlog) genlog->panic("in ask(), fatal() should never return!");
      break;
    case ZV_ASK_DUMP_CORE:
      fprintf(stderr, "User chose to dump core...\n");
      abort();
    default:
      fprintf(stderr, "WARNING: log_msg returned unexpected value %d\n", answer);
      break;
  }
  if (SIM) SIM->set_display_mode(ZV_DISP_MODE_SIM);
  in_ask_already = false;
}

void logfunctions::fatal(const char *pfx, const char *fmt, va_list args, int exit_status) {
  // Formatted right away, because args are gone once the caller returns and a parked message is
  // printed later.
  std::string text = format_message(fmt, args);
  if (!zv_on_sim_thread()) {
    // Never unwind another thread's stack: hand the request to the simulation thread.
    std::lock_guard<std::mutex> guard(pending_lock);
    // The first request is kept, and later ones are dropped while it waits.
    if (!pending_fatal) {
      pending_fatal = true;
      pending_exit_status = exit_status;
      pending_prefix = pfx ? pfx : "";
      pending_message = text;
    }
    // Raised after the message is stored, so that whoever sees the flag finds it. The calling
    // thread then carries on.
    zv_request_host_stop();
    return;
  }
  zv_atexit();
  print_banner_and_quit(pfx, text, exit_status);
  fprintf(stderr, "fatal() should never return, but it just did\n");
}

// ---------------------------------------------------------------------------------------------------

void zv_mark_sim_thread(void) {
  sim_thread_id = std::this_thread::get_id();
  sim_thread_known = true;
}

// Until the simulation thread is marked, every thread counts as it, so fatal messages during
// startup end the run directly.
bool zv_on_sim_thread(void) { return !sim_thread_known || std::this_thread::get_id() == sim_thread_id; }

void zv_check_pending_fatal(void) {
  // Called on every hub-timer firing: the common case is one atomic load, no lock.
  if (!pending_fatal.load(std::memory_order_acquire)) return;
  std::string prefix, message;
  int status;
  {
    std::lock_guard<std::mutex> guard(pending_lock);
    // Looked at again under the lock, since the first test was made without it.
    if (!pending_fatal) return;
    pending_fatal = false;
    // Copied out so that the lock is free again before zv_atexit and the banner, which may not
    // return.
    prefix = pending_prefix;
    message = pending_message;
    status = pending_exit_status;
  }
  zv_atexit();
  print_banner_and_quit(prefix.c_str(), message, status);
}

void zv_center_print(FILE *stream, const char *line, int width) {
  int n = static_cast<int>(strlen(line));
  if (n > width) {
    if (genlog) genlog->panic("zv_center_print: line is too long: '%s'", line);
    fputs(line, stream);
    return;
  }
  // Rounds down: a line of 5 characters in a width of 20 gets 7 spaces. Nothing is added after the
  // text, not even a newline.
  for (int i = 0; i < (width - n) / 2; i++) fputc(' ', stream);
  fputs(line, stream);
}
