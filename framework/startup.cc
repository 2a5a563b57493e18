// Start-up and shutdown: the main routine with its quit context, the command line, the
// configuration, hardware start-up, the processor loop, and the one-time shutdown.
#include "framework/startup.h"

#include <sys/time.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/config.h"
#include "framework/host_stop.h"
#include "framework/logio.h"
#include "framework/options.h"
#include "framework/pc_system.h"
#include "framework/quit.h"
#include "framework/rom_images.h"
#include "framework/siminterface.h"
#include "framework/textconfig.h"
#include "gui/gui.h"
#include "memory/memory.h"

// zvmain creates the interface object, lets zv_init_main read flags, configuration file and
// remaining arguments in that order, and then hands control to the configuration interface. The
// simulation itself starts in zv_begin_simulation, which brings up display, memory, ROMs,
// processor and devices before entering the processor loop. Leaving early is done by an exception
// that zvmain catches, so it can come from any depth below it. Signals are only recorded when they
// arrive and acted on later by the simulation code.
zv_debug_t zv_dbg;
int zv_user_quit = 0;
zv_simulator_interface_c *SIM = nullptr;
zv_startup_flags_t zv_startup_flags = {0, nullptr};
std::atomic<int> zv_host_stop_requested{0};
char *zelvarc_filename = nullptr;

namespace {

const char kVersion[] = "2.1.1";
const char kDate[] = "February 08, 2004";
const char divider[] = "========================================================================";

// The signal that arrived, 0 when none is waiting.
volatile sig_atomic_t pending_signal = 0;

// The signals that end a run in order (images closed, logs flushed) instead of by their default action.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void set_ending_signal_handlers(void (*handler)(int)) {
  for (int signum : kEndingSignals) signal(signum, handler);
}

// Both helpers use the looked-up parameter without a null check, so ZVP_ZELVA_START must be
// registered as an enum before the first call.
int start_mode() { return SIM->get_param_enum(ZVP_ZELVA_START)->get(); }
void set_start_mode(int mode) { SIM->get_param_enum(ZVP_ZELVA_START)->set(mode); }

// Passes the default action of each level on to the loggers. It has to be repeated after each step
// that may change the defaults, which is why both the file reader and the command line parser end
// with it.
void copy_default_log_actions() {
  for (int level = 0; level < N_LOGLEV; level++) io->set_log_action(level, SIM->get_default_log_action(level));
}

}  // namespace

// Returns 1 when zv_init_main fails, otherwise the code stored by quit_sim, or 0 when quit_sim was
// never called.
int zvmain(void) {
  setlocale(LC_ALL, "");
  zv_user_quit = 0;
  zv_init_siminterface();
  zv_mark_sim_thread();
  static zv_quit_context_t context;
  context.armed = true;
  try {
    // From here on quit_sim throws, so the call sits inside the try block that catches the
    // exception.
    SIM->set_quit_context(&context);
    if (zv_init_main(zv_startup_flags.argc, zv_startup_flags.argv) < 0) {
      // Configuration errors whose panic action let start-up go on: the run still failed.
      SIM->set_quit_context(nullptr);
      return 1;
    }
    const char *name = zv_options.Oconfig_interface->get_selected();
    if (strcmp(name, "textconfig") == 0) {
      init_text_config_interface();
    } else {
      genlog->panic("unsupported configuration interface '%s'", name);
    }
    int status = SIM->configuration_interface(name, ZV_CI_START);
    if (status == 1) genlog->panic("Zelva needed the text console, but it was not usable");
  } catch (const zv_quit_exception &) {
    // quit_sim stored the exit code.
  }
  context.armed = false;
  // Once the try block is left, nothing here would catch the exception, so a later quit_sim must
  // take the path that exits the process.
  SIM->set_quit_context(nullptr);
  return SIM->get_exit_code();
}

void print_usage(void) {
  fprintf(stderr,
          "Usage: zelva [flags] [zelvarc options]\n\n"
          "  -n               no configuration file\n"
          "  -f configfile    specify configuration file\n"
          "  -q               quick start (skip configuration interface)\n"
          "  --help           display this help and exit\n\n"
          "For information on Zelva configuration file arguments, see the\n"
          "zelvarc section in the user documentation or the man page of zelvarc.\n");
}

void zv_print_header(void) {
  char line[128];
  fprintf(stderr, "%s\n", divider);
  snprintf(line, sizeof line, "Zelva x86 Emulator %s\n", kVersion);
  zv_center_print(stderr, line, 72);
  snprintf(line, sizeof line, "%s\n", kDate);
  zv_center_print(stderr, line, 72);
  fprintf(stderr, "%s\n", divider);
}

int zv_init_main(int argc, char *argv[]) {
  // The log output is created before genlog, which is built on it. Existing objects are kept.
  if (!io) io = new iofunctions("/dev/stderr");
  if (!genlog) genlog = new logfunctions(io);
  zv_init_zv_dbg();
  zv_init_options();
  zv_print_header();

  set_start_mode(ZV_START_RUN);
  bool load = true;
  int arg = 1;
  while (arg < argc) {
    const char *a = argv[arg];
    // Any argument that begins with "-h" counts as a request for help.
    if (strcmp(a, "--help") == 0 || strncmp(a, "-h", 2) == 0) {
      print_usage();
      // Under zvmain this throws, so neither the remaining flags nor the configuration are looked
      // at.
      SIM->quit_sim(0);
    } else if (strcmp(a, "-n") == 0) {
      load = false;
    } else if (strcmp(a, "-q") == 0) {
      set_start_mode(ZV_START_QUICK);
    } else if (strcmp(a, "-f") == 0) {
      // Moves on to the file name, so the shared increment at the end of the loop then skips it.
      // If the flag was last, arg ends beyond argc and the later loops simply do not run.
      if (++arg == argc) {
        genlog->panic("-f must be followed by a filename");
      } else {
        zelvarc_filename = argv[arg];
      }
    } else if (strcmp(a, "-qf") == 0) {
      set_start_mode(ZV_START_QUICK);
      if (++arg == argc) {
        genlog->panic("-qf must be followed by a filename");
      } else {
        zelvarc_filename = argv[arg];
      }
    } else if (a[0] != '-') {
      // The first argument without a dash ends the flags, and arg stays on it for
      // zv_parse_cmdline. In "zelva -q megs:32" the loop handles argument 1 and stops at 2; a flag
      // placed after that point is treated as a configuration line.
      break;
    } else {
      print_usage();
      genlog->panic("command line arg '%s' was not understood", a);
    }
    arg++;
  }

  // Stays 1 when no file is read, becomes 0 after a good read and -1 after a failed one. With -n
  // it therefore also ends in the branch for a missing configuration.
  int norc = 1;
  if (load) {
    // A name given with -f or -qf takes precedence over the search.
    if (!zelvarc_filename) zelvarc_filename = zv_find_zelvarc();
    if (zelvarc_filename) norc = zv_read_configuration(zelvarc_filename);
  }
  if (norc != 0) {
    if (start_mode() == ZV_START_QUICK) {
      if (SIM->test_for_text_console()) {
        genlog->error("Switching off quick start, because no configuration file was found.");
      } else {
        genlog->panic("Unable to start Zelva without a zelvarc.txt and without a text console");
      }
    }
    // Without a configuration the start mode is changed in any case, which also cancels a quick
    // start requested by -q.
    set_start_mode(ZV_START_LOAD);
  }

  // Parsed after the file, so settings on the command line are applied on top of those read from
  // it.
  if (zv_parse_cmdline(arg, argc, argv) != 0) {
    genlog->panic("There were errors while parsing the command line");
    return -1;
  }
  plugin_startup();
  return 0;
}

// Also reached through SIM->read_rc. Returns 0 on success and -1 when parsing failed and the panic
// let the run go on; the log actions are then not copied.
int zv_read_configuration(const char *path) {
  genlog->info("reading configuration from %s", path);
  if (parse_zelvarc(path) < 0) {
    genlog->panic("reading from %s failed", path);
    return -1;
  }
  copy_default_log_actions();
  return 0;
}

// Treats each remaining argument as one configuration line. A bad argument does not stop the loop,
// so the others are still applied and reported, and the result is -1 at the end.
int zv_parse_cmdline(int arg, int argc, char *argv[]) {
  int retval = 0;
  for (; arg < argc; arg++) {
    genlog->info("parsing arg %d, %s", arg, argv[arg]);
    // The parser cuts the line in place; work on a copy of the argument (freed also when a fatal
    // message about it ends the run).
    std::string line = argv[arg];
    if (parse_line_unformatted("cmdline args", line.data()) < 0) retval = -1;
  }
  copy_default_log_actions();
  return retval;
}

int load_and_init_display_lib(void) {
  // A display that is already set up is kept, so a repeated call does no harm.
  if (zv_gui) return 1;
  const char *name = zv_options.Odisplay_library->get_selected();
  if (strcmp(name, "win32") == 0) libwin32_LTX_plugin_init(nullptr, ZV_PLUGTYPE_OPTIONAL, 0, nullptr);
  if (zv_gui == nullptr) genlog->panic("failed assertion \"%s\" at %s:%d\n", "zv_gui != NULL", "main", __LINE__);
  return 1;
}

int zv_begin_simulation(int, char *[]) {
  if (!load_and_init_display_lib()) {
    genlog->panic("no gui module was loaded");
    return 0;
  }
  // On failure the processor loop is not entered and init_done stays 0, so a later zv_atexit
  // leaves out the processor's exit step.
  if (zv_init_hardware() < 0) return 0;
  if (zv_options.load32bitOSImage.OwhichOS->get()) zv_load32bitOSimagehack();
  // Marks the processor as initialised for zv_atexit, and so has to come after zv_init_hardware
  // succeeded.
  SIM->set_init_done(1);
  if (zv_gui) zv_gui->update_drive_status_buttons();
  zv_options.Omouse_enabled->set(zv_options.Omouse_enabled->get());
  zv_cpu.cpu_loop(1);
  genlog->info("cpu loop quit, shutting down simulator");
  zv_atexit();
  return 0;
}

int zv_init_hardware(void) {
  if (start_mode() == ZV_START_QUICK) copy_default_log_actions();
  zv_pc_system.init_ips(Bit32u(zv_options.Oips->get()));
  const char *log_file = zv_options.log.Ofilename->get_value_ptr();
  // A name starting with "-" keeps the log on the standard error stream opened in zv_init_main.
  if (log_file[0] != '-') {
    genlog->info("using log file %s", log_file);
    io->init_log(log_file);
  }
  io->set_log_prefix(zv_options.log.Oprefix->get_value_ptr());

  genlog->info("Zelva x86 Emulator %s", kVersion);
  genlog->info("  %s", kDate);
  genlog->info("System configuration");
  genlog->info("  processors: %d", 1);
  genlog->info("  A20 line support: %s", "yes");
  genlog->info("  APIC support: %s", "no");
  genlog->info("CPU configuration");
  genlog->info("  level: %d", 5);
  genlog->info("  fpu support: %s", "yes");
  genlog->info("  paging support: %s, tlb enabled: %s", "yes", "yes");
  genlog->info("  mmx support: %s", "yes");
  genlog->info("  sse support: %s", "no");
  genlog->info("  v8086 mode support: %s", "yes");
  genlog->info("  3dnow! support: %s", "no");
  genlog->info("  PAE support: %s", "no");
  genlog->info("  PGE support: %s", "no");
  genlog->info("  PSE support: %s", "no");
  genlog->info("  x86-64 support: %s", "no");
  genlog->info("  SEP support: %s", "no");
  genlog->info("Optimization configuration");
  genlog->info("  Guest2HostTLB support: %s", "yes");
  genlog->info("  RepeatSpeedups support: %s", "yes");
  genlog->info("  Icache support: %s", "yes");
  genlog->info("  Host Asm support: %s", "yes");

  const char *rom_path = zv_options.rom.Opath->get_value_ptr();
  if (rom_path[0] == '\0') genlog->error("No romimage to load. Is your zelvarc file loaded/valid ?");

  // The byte count must fit the memory size type; a larger size is refused, never wrapped.
  Bit64s megs = zv_options.Omegs->get64();
  if (megs < 1 || megs > ZV_MAX_MEGS) {
    genlog->panic("megs: %lld megabytes cannot be emulated (1 to %d)", static_cast<long long>(megs), ZV_MAX_MEGS);
    return -1;
  }
  // The shift turns megabytes into bytes: 32 becomes 33554432. Memory has to exist before the ROM
  // images are loaded into it and before the processor and devices receive a pointer to it.
  zv_mem.init_memory(Bit32s(megs << 20));

  if (zv_load_rom_images() < 0) return -1;

  zv_cpu.init(&zv_mem);
  zv_cpu.cpu_id = 0;
  zv_cpu.reset(ZV_RESET_HARD);

  zv_devices.init(&zv_mem);
  zv_devices.reset(ZV_RESET_HARD);

  if (zv_gui) zv_gui->init_signal_handlers();
  zv_pc_system.start_timers();

  genlog->ldebug("zv_init_hardware is setting signal handlers");
  // Done after the display has set up its signals, so for these three signals this handler is the
  // one that stays. Until this point they keep the handling they had before.
  set_ending_signal_handlers(zv_signal_handler);
  return 0;
}

void zv_init_zv_dbg(void) { memset(&zv_dbg, 0, sizeof zv_dbg); }

// Returns 0 for the call that does the shutdown and 1 for later ones. Both the end of the
// processor loop and a quit requested in periodic come here.
int zv_atexit(void) {
  static int been_here = 0;
  if (been_here) return 1;
  // Set before the work starts, so a call made during the shutdown returns at once instead of
  // starting it again.
  been_here = 1;
  if (SIM) SIM->set_display_mode(ZV_DISP_MODE_CONFIG);
  zv_pc_system.exit();
  if (SIM && SIM->get_init_done()) zv_cpu.atexit();
  if (genlog) genlog->info("restoring default signal behavior");
  // With the default action back, another interrupt during the rest of the exit ends the process
  // immediately.
  set_ending_signal_handlers(SIG_DFL);
  return 0;
}

void zv_signal_handler(int signum) {
  // Only record it: the logging and the shutdown run on the simulation thread, never in the handler.
  pending_signal = signum;
  zv_request_host_stop();
}

void zv_serve_host_stop(void) {
  // Reads and clears the request in one step, before the work. A request that arrives during the
  // work sets the flag again and is served on the next call.
  if (!zv_host_stop_requested.exchange(0, std::memory_order_relaxed)) return;
  zv_check_pending_fatal();
  zv_check_pending_signal();
  if (zv_gui) zv_gui->handle_events();
}

void zv_check_pending_signal(void) {
  int signum = pending_signal;
  if (!signum) return;
  // Cleared before the panic, which may leave by an exception; otherwise the same signal would be
  // reported again at the next check.
  pending_signal = 0;
  if (SIM->is_sim_thread()) {
    genlog->panic("SIGNAL %u caught", unsigned(signum));
  } else {
    genlog->info("zv_signal_handler: ignored sig %d because it wasn't called from the simulator thread", signum);
  }
}

// Reverses in place by swapping from both ends until the pointers meet: "abcd" becomes "dbca" and
// then "dcba". Null and empty text are returned at once, since the end pointer would otherwise lie
// before the start.
char *zv_strrev(char *text) {
  if (!text || !*text) return text;
  for (char *a = text, *b = text + strlen(text) - 1; a < b; a++, b--) {
    char c = *a;
    *a = *b;
    *b = c;
  }
  return text;
}
