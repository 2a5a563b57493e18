// The simulator interface: parameter registry, log access, quit, events to the configuration
// interface, media and log-file operations.
#include "framework/siminterface.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "devices/devices.h"
#include "framework/config.h"
#include "framework/logio.h"
#include "framework/options.h"
#include "framework/quit.h"
#include "framework/startup.h"
#include "gui/gui.h"

// Most calls end in one of three places: the parameter table of zv_real_sim_c, the global option
// tree zv_options, or the callback registered by the configuration side. Lookups and failures are
// reported through siminterface_log, so zv_init_siminterface has to run before the methods are
// used. Events are built on the stack, handed to sim_to_ci_event and read back after it returns,
// the answer being in retcode. A run ends through quit_sim, which stores the exit code and then
// either throws to the main routine or exits the process.
logfunctions *siminterface_log = nullptr;

// A panic can return when its configured action lets the run go on. The users of this macro
// therefore test the condition themselves first and return a failure value after it.
#define SIM_ASSERT(cond)                                                                                    \
  do {                                                                                                      \
    if (!(cond)) siminterface_log->panic("failed assertion \"%s\" at %s:%d\n", #cond, "siminterface", __LINE__); \
  } while (0)

void zv_init_siminterface(void) {
  if (!siminterface_log) {
    siminterface_log = new logfunctions();
    siminterface_log->put("CTRL");
    siminterface_log->settype(41);
  }
  // The logger is created first because the methods of zv_real_sim_c use siminterface_log without
  // a null check. A second call changes nothing.
  if (!SIM) SIM = new zv_real_sim_c();
}

zv_real_sim_c::zv_real_sim_c() {
  // One slot per id from ZVP_NULL to ZVP_THIS_IS_THE_LAST - 1 (slot 0, the null id, stays empty).
  registry_size = ZVP_THIS_IS_THE_LAST - ZVP_NULL;
  // The trailing parentheses zero the table, and a null slot means that the id is not registered.
  // With ids from 301 up to 599 there are 600 - 301 = 299 slots.
  param_registry = new zv_param_c *[registry_size]();
}

// Only the table is freed; the parameters it points to belong to whoever registered them.
zv_real_sim_c::~zv_real_sim_c() { delete[] param_registry; }

// Both ends are inclusive, so a caller loops from 301 to 599 with <=.
void zv_real_sim_c::get_param_id_range(int *min, int *max) {
  *min = ZVP_NULL;
  *max = ZVP_THIS_IS_THE_LAST - 1;
}

// Stores the pointer at id - ZVP_NULL, so id 302 goes to slot 1. A later registration of the same
// id replaces the earlier one, with a log line as the only trace. The result is 0 in every case,
// also for an id that was not stored.
int zv_real_sim_c::register_param(zv_id id, zv_param_c *p) {
  // The null id is shared by anonymous parameters, such as the temporary one in ask_filename, so
  // it must not take up a slot.
  if (id == ZVP_NULL) return 0;
  if (!(id >= ZVP_NULL && id < ZVP_THIS_IS_THE_LAST)) {
    SIM_ASSERT(id >= ZVP_NULL && id < ZVP_THIS_IS_THE_LAST);
    return 0;
  }
  int index = id - ZVP_NULL;
  if (index >= registry_size) return 0;
  if (param_registry[index]) siminterface_log->info("register_param is overwriting parameter id %d", id);
  param_registry[index] = p;
  return 0;
}

void zv_real_sim_c::reset_all_param() { zv_reset_options(); }

// An id outside the range raises a panic, while an unused id inside it only logs a line; both give
// null. The typed getters below turn that null into a panic of their own.
zv_param_c *zv_real_sim_c::get_param(zv_id id) {
  if (!(id >= ZVP_NULL && id < ZVP_THIS_IS_THE_LAST)) {
    SIM_ASSERT(id >= ZVP_NULL && id < ZVP_THIS_IS_THE_LAST);
    return nullptr;
  }
  int index = id - ZVP_NULL;
  zv_param_c *p = index < registry_size ? param_registry[index] : nullptr;
  if (!p) siminterface_log->info("get_param can't find id %u", unsigned(id));
  return p;
}

zv_param_num_c *zv_real_sim_c::get_param_num(zv_id id) {
  zv_param_c *generic = get_param(id);
  if (!generic) {
    siminterface_log->panic("get_param_num(%u) could not find a parameter", unsigned(id));
    return nullptr;
  }
  int type = generic->get_type();
  // Boolean and enum parameters also pass, because they can be handled as numbers. The type tag
  // has to be tested before the cast, since static_cast makes no check at run time.
  if (type == ZV_OBJTYPE_NUM || type == ZV_OBJTYPE_BOOL || type == ZV_OBJTYPE_ENUM)
    return static_cast<zv_param_num_c *>(generic);
  siminterface_log->panic("get_param_num %u could not find an integer parameter with that id", unsigned(id));
  return nullptr;
}

zv_param_string_c *zv_real_sim_c::get_param_string(zv_id id) {
  zv_param_c *generic = get_param(id);
  if (!generic) {
    siminterface_log->panic("get_param_string(%u) could not find a parameter", unsigned(id));
    return nullptr;
  }
  if (generic->get_type() == ZV_OBJTYPE_STRING) return static_cast<zv_param_string_c *>(generic);
  siminterface_log->panic("get_param_string %u could not find an integer parameter with that id", unsigned(id));
  return nullptr;
}

// Needs an exact type match: a plain number parameter is refused here although get_param_num
// accepts a boolean one.
zv_param_bool_c *zv_real_sim_c::get_param_bool(zv_id id) {
  zv_param_c *generic = get_param(id);
  if (!generic) {
    siminterface_log->panic("get_param_bool(%u) could not find a parameter", unsigned(id));
    return nullptr;
  }
  if (generic->get_type() == ZV_OBJTYPE_BOOL) return static_cast<zv_param_bool_c *>(generic);
  siminterface_log->panic("get_param_bool %u could not find a bool parameter with that id", unsigned(id));
  return nullptr;
}

zv_param_enum_c *zv_real_sim_c::get_param_enum(zv_id id) {
  zv_param_c *generic = get_param(id);
  if (!generic) {
    siminterface_log->panic("get_param_enum(%u) could not find a parameter", unsigned(id));
    return nullptr;
  }
  if (generic->get_type() == ZV_OBJTYPE_ENUM) return static_cast<zv_param_enum_c *>(generic);
  siminterface_log->panic("get_param_enum %u could not find a enum parameter with that id", unsigned(id));
  return nullptr;
}

int zv_real_sim_c::get_n_log_modules() { return io->get_n_loggers(); }

const char *zv_real_sim_c::get_prefix(int module) {
  logfunctions *logfn = io->get_logger(module);
  return logfn ? logfn->get_prefix() : "";
}

int zv_real_sim_c::get_log_action(int module, int level) {
  logfunctions *logfn = io->get_logger(module);
  return logfn ? logfn->get_action(level) : -1;
}

// A negative module number means all modules: with three loggers, -1 calls this method again for
// 0, 1 and 2. An unknown module number is ignored.
void zv_real_sim_c::set_log_action(int module, int level, int action) {
  if (module >= 0) {
    logfunctions *logfn = io->get_logger(module);
    if (logfn) logfn->set_action(level, action);
    return;
  }
  for (int i = 0; i < get_n_log_modules(); i++) set_log_action(i, level, action);
}

// The level indexes the table directly, so it has to be a valid log level. Loggers that already
// exist keep their own action until the defaults are copied to them.
int zv_real_sim_c::get_default_log_action(int level) { return logfunctions::default_onoff[level]; }

void zv_real_sim_c::set_default_log_action(int level, int action) { logfunctions::default_onoff[level] = action; }

const char *zv_real_sim_c::get_action_name(int action) { return iofunctions::getaction(action); }

const char *zv_real_sim_c::get_log_level_name(int level) { return iofunctions::getlevel(level); }

// Does not return to its caller. With a quit context set it throws zv_quit_exception, which
// unwinds to the main routine; without one it ends the process.
void zv_real_sim_c::quit_sim(int code) {
  // The message below may itself end the run (an info action of fatal calls quit_sim again); the
  // nested call then quits without it instead of recursing without end.
  static bool in_quit_message = false;
  if (!in_quit_message) {
    struct reset_flag {
      // Clearing the flag in a destructor also covers the case where the log call leaves by an
      // exception. The next quit then prints its message again.
      ~reset_flag() { in_quit_message = false; }
    } reset;
    in_quit_message = true;
    siminterface_log->info("quit_sim called with exit code %d", code);
  }
  // Stored before the throw, because the main routine takes its result from get_exit_code and not
  // from the exception.
  exit_code = code;
  if (quit_context) throw zv_quit_exception{code};
  if (code == 0) siminterface_log->panic("Quit simulation command");
  ::exit(exit_code);
}

// Returns -1 when no configuration file is found. The found name is heap memory and is freed here
// after copying; with a len of 0 or less nothing is copied but the result is still 0.
int zv_real_sim_c::get_default_rc(char *path, int len) {
  char *rc = zv_find_zelvarc();
  if (!rc) return -1;
  if (len > 0) {
    // Leaves room for the terminator: with len 8, "/etc/zelvarc" is cut to the seven characters
    // "/etc/ze".
    strncpy(path, rc, len - 1);
    path[len - 1] = '\0';
  }
  free(rc);
  return 0;
}

int zv_real_sim_c::read_rc(const char *path) { return zv_read_configuration(path); }

int zv_real_sim_c::write_rc(const char *path, int overwrite) { return zv_write_configuration(path, overwrite); }

namespace {
// Shared by the getters for log names and prefixes. Text that is too long is cut without an error:
// "zelva.log" with len 4 becomes "zel". A len of 0 or less leaves the buffer untouched.
int copy_text_option(zv_param_string_c *p, char *buf, int len) {
  if (len <= 0) return 0;
  strncpy(buf, p->get_value_ptr(), len);
  buf[len - 1] = '\0';
  return 0;
}
}  // namespace

int zv_real_sim_c::get_log_file(char *path, int len) { return copy_text_option(zv_options.log.Ofilename, path, len); }

// Changes the option only; zv_init_hardware reads it when it opens the log.
int zv_real_sim_c::set_log_file(const char *path) {
  zv_options.log.Ofilename->set(path);
  return 0;
}

int zv_real_sim_c::get_log_prefix(char *prefix, int len) {
  return copy_text_option(zv_options.log.Oprefix, prefix, len);
}

int zv_real_sim_c::set_log_prefix(const char *prefix) {
  zv_options.log.Oprefix->set(prefix);
  return 0;
}

int zv_real_sim_c::get_debugger_log_file(char *path, int len) {
  return copy_text_option(zv_options.log.Odebugger_filename, path, len);
}

int zv_real_sim_c::set_debugger_log_file(const char *path) {
  zv_options.log.Odebugger_filename->set(path);
  return 0;
}

// Any drive number other than 0 selects the second drive. The copy shares the option objects, so
// setting a value through it changes the real configuration.
int zv_real_sim_c::get_floppy_options(int drive, zv_floppy_options *out) {
  *out = drive == 0 ? zv_options.floppya : zv_options.floppyb;
  return 0;
}

// Finds the CD-ROM with index level, counting from 0 in channel and device order. Returns 1 when
// found, otherwise 0 with the outputs untouched. With CD-ROMs at channel 0 device 1 and channel 1
// device 0, level 1 skips the first and reports where = 1 * 2 + 0 = 2.
int zv_real_sim_c::get_cdrom_options(int level, zv_atadevice_options *out, int *where) {
  for (Bit8u channel = 0; channel < ZV_N_ATA_CHANNELS; channel++) {
    for (Bit8u device = 0; device < 2; device++) {
      zv_atadevice_options &dev = zv_options.atadevice[channel][device];
      if (dev.Otype->get() == ZV_ATA_DEVICE_CDROM) {
        if (level == 0) {
          *out = dev;
          if (where) *where = channel * 2 + device;
          return 1;
        }
        level--;
      }
    }
  }
  return 0;
}

const char *zv_real_sim_c::get_floppy_type_name(int type) {
  if (!(type >= ZV_FLOPPY_NONE && type <= ZV_FLOPPY_LAST)) {
    SIM_ASSERT(type >= ZV_FLOPPY_NONE && type <= ZV_FLOPPY_LAST);
    return nullptr;
  }
  return floppy_type_names[type - ZV_FLOPPY_NONE];
}

// Without a registered handler the event is left as it was, so the retcode set by the sender
// becomes the answer.
ZvEvent *zv_real_sim_c::sim_to_ci_event(ZvEvent *event) {
  if (!notify_callback) {
    siminterface_log->error("notify called, but no zvevent_callback function is registered");
    return nullptr;
  }
  return (*notify_callback)(notify_data, event);
}

int zv_real_sim_c::log_msg(const char *prefix, int level, const char *msg) {
  ZvEvent event = {};
  event.type = ZV_EVT_LOG_ASK;
  // Preset so that log_msg returns 2 when no handler is there to answer.
  event.retcode = 2;
  event.level = Bit8u(level);
  event.prefix = prefix;
  event.msg = msg;
  sim_to_ci_event(&event);
  return event.retcode;
}

int zv_real_sim_c::ask_param(zv_id id) {
  zv_param_c *paramptr = SIM->get_param(id);
  if (!paramptr) {
    SIM_ASSERT(paramptr != NULL);
    return -1;
  }
  ZvEvent event = {};
  event.type = ZV_EVT_ASK_PARAM;
  event.param = paramptr;
  sim_to_ci_event(&event);
  return event.retcode;
}

// Asks through a temporary string parameter that starts with the default text. The handler must
// not keep the pointer, as the parameter dies on return. A negative retcode leaves the caller's
// buffer unchanged.
int zv_real_sim_c::ask_filename(char *filename, int maxlen, const char *prompt, const char *the_default,
                                int flags) {
  if (maxlen <= 0) return -1;
  zv_param_string_c param(ZVP_NULL, prompt, "filename", the_default, maxlen);
  param.get_options()->set(flags | ZV_STROPT_FILENAME);
  ZvEvent event = {};
  event.type = ZV_EVT_ASK_PARAM;
  event.param = &param;
  sim_to_ci_event(&event);
  if (event.retcode >= 0) {
    // The parameter holds up to maxlen characters; the caller's buffer always ends terminated.
    memcpy(filename, param.get_value_ptr(), maxlen);
    filename[maxlen - 1] = '\0';
  }
  return event.retcode;
}

int zv_real_sim_c::periodic() {
  zv_check_pending_signal();
  ZvEvent tick = {};
  tick.type = ZV_EVT_TICK;
  sim_to_ci_event(&tick);
  if (tick.retcode < 0) {
    siminterface_log->info("Zelva thread has been asked to quit.");
    // Shutdown has to come first, because quit_sim does not return.
    zv_atexit();
    quit_sim(0);
  }
  // Refreshes on every 50th tick, which is every 50 emulated milliseconds.
  if (++refresh_counter == 50) {
    refresh_ci();
    refresh_counter = 0;
  }
  return 0;
}

// Returns 0 on success, -1 when the file exists and overwrite is 0, -2 when it cannot be created
// and -3 when writing fails.
int zv_real_sim_c::create_disk_image(const char *filename, int sectors, unsigned overwrite) {
  if (!overwrite) {
    FILE *fp = fopen(filename, "r");
    if (fp) {
      fclose(fp);
      return -1;
    }
  }
  FILE *fp = fopen(filename, "w");
  if (!fp) return -2;
  // The largest sector count whose byte size stays below 2^31: 4194303 * 512 = 2147483136. Longer
  // images are reached in several relative seeks, so 5000000 sectors take steps of 4194303 and
  // 805697.
  const Bit64s step_max = 4194303;
  Bit64s remaining = sectors;
  while (remaining > 0) {
    Bit64s step = remaining < step_max ? remaining : step_max;
    fseeko(fp, off_t(step * 512), SEEK_CUR);
    remaining -= step;
  }
  // Going back one byte and writing a single zero sets the length without writing the rest. For
  // 2880 sectors the byte lands at offset 1474559, giving 1474560 bytes.
  fseeko(fp, -1, SEEK_CUR);
  bool failed = fwrite("", 1, 1, fp) != 1;
  // The byte may still be in the stream buffer, so a full disk can show up only when the file is
  // closed.
  if (fclose(fp) != 0) failed = true;
  return failed ? -3 : 0;
}

void zv_real_sim_c::refresh_ci() {
  if (wx_selected) {
    ZvEvent event = {};
    event.type = ZV_EVT_REFRESH;
    sim_to_ci_event(&event);
  }
}

void zv_real_sim_c::refresh_vga() { zv_devices.vga->trigger_timer(zv_devices.vga); }

void zv_real_sim_c::handle_events() {
  if (zv_gui) zv_gui->handle_events();
}

// A device counts only if both its channel and the device itself are marked present. The result is
// the device's menu, or null when none matches.
zv_param_c *zv_real_sim_c::get_first_atadevice(Bit32u search_type) {
  for (int channel = 0; channel < ZV_N_ATA_CHANNELS; channel++) {
    if (!zv_options.ata[channel].Opresent->get()) continue;
    for (int slave = 0; slave < 2; slave++) {
      zv_atadevice_options &dev = zv_options.atadevice[channel][slave];
      if (dev.Opresent->get() && Bit32u(dev.Otype->get()) == search_type) return dev.Omenu;
    }
  }
  return nullptr;
}

// The name argument is ignored; the configured option decides, and the registered interface has to
// carry that same name.
int zv_real_sim_c::configuration_interface(const char *, ci_command_t command) {
  const char *wanted = zv_options.Oconfig_interface->get_selected();
  if (!ci_callback) {
    siminterface_log->panic("no configuration interface was loaded");
    return -1;
  }
  if (!ci_name || strcmp(ci_name, wanted) != 0) {
    siminterface_log->panic(
        "siminterface does not support loading one configuration interface and then calling another");
    return -1;
  }
  // Set before the callback runs, because refresh_ci consults it for events sent during that call.
  wx_selected = strcmp(wanted, "wx") == 0;
  set_display_mode(ZV_DISP_MODE_CONFIG);
  int retval = (*ci_callback)(ci_callback_data, command);
  set_display_mode(ZV_DISP_MODE_SIM);
  return retval;
}

int zv_real_sim_c::begin_simulation(int argc, char *argv[]) { return zv_begin_simulation(argc, argv); }

void zv_real_sim_c::set_display_mode(disp_mode_t mode) {
  if (zv_gui) zv_gui->set_display_mode(mode);
}
