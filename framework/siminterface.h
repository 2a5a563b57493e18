// The simulator interface: the one object through which the configuration side (configuration
// interface, option handlers, the device hub's periodic timer, the front end) talks to the simulator.
// `zv_simulator_interface_c` gives every operation a do-nothing default; `zv_real_sim_c` is the
// implementation, reached through the global `SIM`.
#pragma once

#include "framework/zelva.h"

// Callers hold a pointer to the abstract interface and use one set of virtual methods for
// parameters, logging, options and run control. Traffic in the other direction goes through two
// registered callbacks: one receives ZvEvent records during the run, the other is entered with a
// command to run the configuration interface. Both are stored with an opaque data pointer that is
// handed back on each call. The implementation keeps borrowed pointers to parameters, names and
// the quit context, so their owners must keep them alive while they are in use.
class logfunctions;
class zv_param_c;
class zv_param_num_c;
class zv_param_bool_c;
class zv_param_enum_c;
class zv_param_string_c;
class zv_param_filename_c;
class zv_list_c;

typedef int zv_id;

// Parameter ids run from ZVP_NULL (anonymous, never registered) to ZVP_THIS_IS_THE_LAST - 1.
#define ZVP_NULL 301
// One past the last usable id. It also fixes the size of the parameter table, so a new id has to
// stay below it.
#define ZVP_THIS_IS_THE_LAST 600

// The sender puts the parameter to be edited in param and takes a negative retcode as a refusal or
// failure.
#define ZV_EVT_ASK_PARAM 2002
// Sent by periodic; a negative retcode asks the simulator to shut down and quit.
#define ZV_EVT_TICK 2003
// Carries level, prefix and msg, and the retcode becomes the result of log_msg.
#define ZV_EVT_LOG_ASK 2004
// Carries no data and is sent only while the "wx" interface is selected.
#define ZV_EVT_REFRESH 2014

// One record serves all event types, and type tells which of the other fields are filled. Senders
// zero the whole record first, so unused pointers are null and an unanswered retcode reads as 0
// unless it was preset. The pointers are borrowed and need to stay valid only for the duration of
// the call.
struct ZvEvent {
  Bit32u type;
  // Written by the handler in the record it was given; the senders read it there and ignore the
  // returned pointer.
  Bit32s retcode;
  zv_param_c *param;
  Bit8u level;
  const char *prefix;
  const char *msg;
};

// ZV_CI_START is the command the main routine passes at start-up; the value goes to the registered
// callback unchanged.
enum ci_command_t { ZV_CI_START = 0, ZV_CI_RUNTIME_CONFIG = 1 };
// configuration_interface switches to the first mode before the callback and to the second after
// it; shutdown also selects the first.
enum disp_mode_t { ZV_DISP_MODE_CONFIG = 100, ZV_DISP_MODE_SIM = 101 };

// The options of one floppy drive and of one ATA device (pointers into the option tree).
struct zv_floppy_options {
  zv_param_enum_c *Odevtype;
  zv_param_filename_c *Opath;
  zv_param_enum_c *Otype;
  zv_param_enum_c *Ostatus;
};

// Copying this structure copies pointers only, so every copy refers to the same live options.
struct zv_atadevice_options {
  zv_list_c *Omenu;
  zv_param_bool_c *Opresent;
  zv_param_enum_c *Otype;
  zv_param_enum_c *Omode;
  zv_param_filename_c *Opath;
  zv_param_filename_c *Ojournal;
  zv_param_num_c *Ocylinders;
  zv_param_num_c *Oheads;
  zv_param_num_c *Ospt;
  zv_param_enum_c *Ostatus;
  zv_param_string_c *Omodel;
  zv_param_enum_c *Obiosdetect;
  zv_param_enum_c *Otranslation;
};

// The quit context of the main routine. While it is armed, quit_sim leaves the run by throwing
// zv_quit_exception (framework/quit.h), which the main routine catches.
struct zv_quit_context_t {
  bool armed;
};

// The data argument is the pointer given to set_notify_callback, returned unchanged with each
// event.
typedef ZvEvent *(*zvevent_handler)(void *data, ZvEvent *event);
typedef int (*config_interface_callback_t)(void *data, ci_command_t command);
typedef bool (*is_sim_thread_func_t)(void);

// The defaults let an implementation override just what it supports. Where a result is returned,
// they mostly answer with -1 or null, so a caller can tell that nothing was done; exceptions such
// as get_exit_code and periodic answer 0.
class zv_simulator_interface_c {
 public:
  virtual void set_quit_context(zv_quit_context_t *) {}
  virtual int get_init_done() { return -1; }
  virtual int set_init_done(int) { return -1; }
  virtual void get_param_id_range(int *, int *) {}
  virtual int register_param(zv_id, zv_param_c *) { return -1; }
  virtual void reset_all_param() {}
  virtual zv_param_c *get_param(zv_id) { return nullptr; }
  virtual zv_param_num_c *get_param_num(zv_id) { return nullptr; }
  virtual zv_param_string_c *get_param_string(zv_id) { return nullptr; }
  virtual zv_param_bool_c *get_param_bool(zv_id) { return nullptr; }
  virtual zv_param_enum_c *get_param_enum(zv_id) { return nullptr; }
  virtual int get_n_log_modules() { return -1; }
  virtual const char *get_prefix(int) { return nullptr; }
  virtual int get_log_action(int, int) { return -1; }
  virtual void set_log_action(int, int, int) {}
  virtual int get_default_log_action(int) { return -1; }
  virtual void set_default_log_action(int, int) {}
  virtual const char *get_action_name(int) { return nullptr; }
  virtual const char *get_log_level_name(int) { return nullptr; }
  virtual int get_max_log_level() { return -1; }
  virtual void quit_sim(int) {}
  virtual int get_exit_code() { return 0; }
  virtual int get_default_rc(char *, int) { return -1; }
  virtual int read_rc(const char *) { return -1; }
  virtual int write_rc(const char *, int) { return -1; }
  virtual int get_log_file(char *, int) { return -1; }
  virtual int set_log_file(const char *) { return -1; }
  virtual int get_log_prefix(char *, int) { return -1; }
  virtual int set_log_prefix(const char *) { return -1; }
  virtual int get_debugger_log_file(char *, int) { return -1; }
  virtual int set_debugger_log_file(const char *) { return -1; }
  virtual int get_floppy_options(int, zv_floppy_options *) { return -1; }
  // Default arguments of virtual methods are taken from the static type of the call, so this one
  // and the one in zv_real_sim_c have to stay the same.
  virtual int get_cdrom_options(int, zv_atadevice_options *, int * = nullptr) { return -1; }
  virtual const char *get_floppy_type_name(int) { return nullptr; }
  virtual void set_notify_callback(zvevent_handler, void *) {}
  virtual void get_notify_callback(zvevent_handler *, void **) {}
  virtual ZvEvent *sim_to_ci_event(ZvEvent *) { return nullptr; }
  virtual int log_msg(const char *, int, const char *) { return -1; }
  virtual int ask_param(zv_id) { return -1; }
  virtual int ask_filename(char *, int, const char *, const char *, int) { return -1; }
  // The device hub's tick, once per emulated millisecond; the result is not used.
  virtual int periodic() { return 0; }
  // The default is the same code that the real method uses for a failed write.
  virtual int create_disk_image(const char *, int, unsigned) { return -3; }
  virtual void refresh_ci() {}
  virtual void refresh_vga() {}
  virtual void handle_events() {}
  virtual zv_param_c *get_first_cdrom() { return nullptr; }
  virtual zv_param_c *get_first_hd() { return nullptr; }
  virtual void register_configuration_interface(const char *, config_interface_callback_t, void *) {}
  virtual int configuration_interface(const char *, ci_command_t) { return -1; }
  virtual int begin_simulation(int, char *[]) { return -1; }
  virtual void set_sim_thread_func(is_sim_thread_func_t func) { is_sim_thread_func = func; }
  virtual bool is_sim_thread() { return true; }
  virtual bool is_wx_selected() { return false; }
  virtual void set_display_mode(disp_mode_t) {}
  virtual bool test_for_text_console() { return true; }

 protected:
  is_sim_thread_func_t is_sim_thread_func = nullptr;
};

// Holds the state of one simulator run: the parameter table, both callbacks, the quit context and
// the exit code. The methods take no locks.
class zv_real_sim_c : public zv_simulator_interface_c {
 public:
  zv_real_sim_c();
  virtual ~zv_real_sim_c();
  // The object owns param_registry as a raw array; a copy would delete the same array a second
  // time.
  zv_real_sim_c(const zv_real_sim_c &) = delete;
  zv_real_sim_c &operator=(const zv_real_sim_c &) = delete;

  // Passing null withdraws the context, after which quit_sim ends the process instead of throwing.
  void set_quit_context(zv_quit_context_t *context) override { quit_context = context; }
  // Zero until the hardware has been started. Shutdown uses it to decide whether the processor
  // needs its own exit step.
  int get_init_done() override { return init_done; }
  int set_init_done(int n) override {
    init_done = n;
    return 0;
  }
  void get_param_id_range(int *min, int *max) override;
  int register_param(zv_id id, zv_param_c *p) override;
  void reset_all_param() override;
  zv_param_c *get_param(zv_id id) override;
  zv_param_num_c *get_param_num(zv_id id) override;
  zv_param_string_c *get_param_string(zv_id id) override;
  zv_param_bool_c *get_param_bool(zv_id id) override;
  zv_param_enum_c *get_param_enum(zv_id id) override;
  int get_n_log_modules() override;
  const char *get_prefix(int module) override;
  int get_log_action(int module, int level) override;
  void set_log_action(int module, int level, int action) override;
  int get_default_log_action(int level) override;
  void set_default_log_action(int level, int action) override;
  const char *get_action_name(int action) override;
  const char *get_log_level_name(int level) override;
  int get_max_log_level() override { return 5; }
  void quit_sim(int code) override;
  // Stays 0 until quit_sim stores a code, so a run that ends without quit_sim counts as
  // successful.
  int get_exit_code() override { return exit_code; }
  int get_default_rc(char *path, int len) override;
  int read_rc(const char *path) override;
  int write_rc(const char *path, int overwrite) override;
  int get_log_file(char *path, int len) override;
  int set_log_file(const char *path) override;
  int get_log_prefix(char *prefix, int len) override;
  int set_log_prefix(const char *prefix) override;
  int get_debugger_log_file(char *path, int len) override;
  int set_debugger_log_file(const char *path) override;
  int get_floppy_options(int drive, zv_floppy_options *out) override;
  int get_cdrom_options(int level, zv_atadevice_options *out, int *where = nullptr) override;
  const char *get_floppy_type_name(int type) override;
  // There is room for one handler, so a new registration replaces the old one. Code that wants to
  // step in temporarily can save the pair with get_notify_callback and put it back afterwards.
  void set_notify_callback(zvevent_handler func, void *arg) override {
    notify_callback = func;
    notify_data = arg;
  }
  void get_notify_callback(zvevent_handler *func, void **arg) override {
    *func = notify_callback;
    *arg = notify_data;
  }
  ZvEvent *sim_to_ci_event(ZvEvent *event) override;
  int log_msg(const char *prefix, int level, const char *msg) override;
  int ask_param(zv_id id) override;
  int ask_filename(char *filename, int maxlen, const char *prompt, const char *the_default, int flags) override;
  int periodic() override;
  int create_disk_image(const char *filename, int sectors, unsigned overwrite) override;
  void refresh_ci() override;
  void refresh_vga() override;
  void handle_events() override;
  // Returns the menu of the first matching device that is present, or null; get_first_hd does the
  // same with its own type value.
  zv_param_c *get_first_cdrom() override { return get_first_atadevice(1); }
  zv_param_c *get_first_hd() override { return get_first_atadevice(0); }
  // The name is kept as a pointer and compared later, so the string must outlive the registration.
  // A second registration replaces the first.
  void register_configuration_interface(const char *name, config_interface_callback_t callback,
                                        void *userdata) override {
    ci_name = name;
    ci_callback = callback;
    ci_callback_data = userdata;
  }
  int configuration_interface(const char *name, ci_command_t command) override;
  int begin_simulation(int argc, char *argv[]) override;
  void set_sim_thread_func(is_sim_thread_func_t) override {}
  bool is_sim_thread() override { return is_sim_thread_func ? is_sim_thread_func() : true; }
  bool is_wx_selected() override { return wx_selected; }
  // Does nothing as long as no display library has set zv_gui.
  void set_display_mode(disp_mode_t mode) override;
  bool test_for_text_console() override { return true; }

  // Not part of the abstract interface, so it cannot be called through SIM.
  zv_param_c *get_first_atadevice(Bit32u search_type);

 private:
  zvevent_handler notify_callback = nullptr;
  void *notify_data = nullptr;
  const char *ci_name = nullptr;
  config_interface_callback_t ci_callback = nullptr;
  void *ci_callback_data = nullptr;
  int init_done = 0;
  // Indexed by id - ZVP_NULL. The array is owned here, the parameters in it are not.
  zv_param_c **param_registry;
  int registry_size;
  // Null means that nobody is ready to catch the quit exception.
  zv_quit_context_t *quit_context = nullptr;
  int exit_code = 0;
  // Worked out from the configured interface name each time configuration_interface gets as far as
  // its callback.
  bool wx_selected = false;
  // Counts ticks from 0 and returns to 0 after the 50th.
  int refresh_counter = 0;
};

// Null until zv_init_siminterface has run.
extern zv_simulator_interface_c *SIM;
extern logfunctions *siminterface_log;

// Creates the interface's logger and, when there is none yet, SIM.
void zv_init_siminterface(void);
