// The text configuration interface: start menu, options menu, runtime menu, log editors, reading
// and saving configuration files, and the answers to the simulator's events.
#include "framework/textconfig.h"

#include <cstring>
#include <string>

#include "framework/logio.h"
#include "framework/options.h"
#include "framework/param.h"
#include "framework/startup.h"

// Runs the text menus on the console and turns the answers into calls on SIM. ci_callback is the
// entry point: it installs the notify callback, then opens the start menu, the runtime menu or the
// simulation through zv_config_interface, which redraws a menu until a choice leaves it. Events
// raised by the simulator arrive separately in config_interface_notify_callback and are answered
// through retcode. Prompts are printf formats, and several are filled in once here and formatted
// again by the ask functions, so outside text placed in them needs its percent signs doubled.
const char *startup_menu_prompt =
    "------------------------------\n"
    "Zelva Configuration: Main Menu\n"
    "------------------------------\n"
    "\n"
    "This is the Zelva Configuration Interface, where you can describe the\n"
    "machine that you want to simulate.  Zelva has already searched for a\n"
    "configuration file (typically called zelvarc.txt) and loaded it if it\n"
    "could be found.  When you are satisfied with the configuration, go\n"
    "ahead and start the simulation.\n"
    "\n"
    "You can also start zelva with the -q option to skip these menus.\n"
    "\n"
    "1. Restore factory default configuration\n"
    "2. Read options from...\n"
    "3. Edit options\n"
    "4. Save options to...\n"
    "5. Begin simulation\n"
    "6. Quit now\n"
    "\n"
    "Please choose one: [%d] ";

// The three %s places are filled by zv_config_interface before the result goes to ask_uint as a
// format. The default in the brackets is fixed text, so it has to agree with the default of 0
// passed there.
const char *startup_options_prompt =
    "------------------\n"
    "Zelva Options Menu\n"
    "------------------\n"
    "0. Return to previous menu\n"
    "1. Log file: %s\n"
    "2. Log prefix: %s\n"
    "3. Debug log file: %s\n"
    "4. Log options for all devices\n"
    "5. Log options for individual devices\n"
    "6. Memory options\n"
    "7. Interface options\n"
    "8. Disk options\n"
    "9. Serial or Parallel port options\n"
    "10. Sound Blaster 16 options\n"
    "11. NE2000 network card options\n"
    "12. Keyboard options\n"
    "13. Other options\n"
    "\n"
    "Please choose one: [0] ";

// The conversions must keep the order and types of the arguments in build_runtime_options_prompt:
// six drive texts, the update interval, the mouse state, the paste delay and the shortcut. The
// bracketed 15 repeats the default given to ask_uint.
const char *runtime_menu_prompt =
    "---------------------\n"
    "Zelva Runtime Options\n"
    "---------------------\n"
    "1. Floppy disk 0: %s\n"
    "2. Floppy disk 1: %s\n"
    "3. 1st CDROM: %s\n"
    "4. 2nd CDROM: %s\n"
    "5. 3rd CDROM: %s\n"
    "6. 4th CDROM: %s\n"
    "7. (not implemented)\n"
    "8. Log options for all devices\n"
    "9. Log options for individual devices\n"
    "10. VGA Update Interval: %d\n"
    "11. Mouse: %s\n"
    "12. Keyboard paste delay: %d\n"
    "13. Userbutton shortcut: %s\n"
    "14. Instruction tracing: off (doesn't exist yet)\n"
    "15. Continue simulation\n"
    "16. Quit now\n"
    "\n"
    "Please choose one:  [15] ";

const char *log_options_prompt1 = "Enter the ID of the device to edit, or -1 to return: [-1] ";

// The position in this list is the action number stored in SIM, so the order matters. "no change"
// at index 4 is not an action; it is only offered when all devices are edited together.
const char *log_level_choices[] = {"ignore", "report", "ask", "fatal", "no change", nullptr};
// Counts the real actions, indexes 0 to 3. Adding 1 to it brings "no change" into the question.
static const int log_level_n_choices_normal = 4;
const char *log_action_ask_choices[] = {"cont", "alwayscont", "die", "abort", "debug", nullptr};
// ask_menu lists and accepts only the first four words, cont to abort, and their index 0 to 3
// becomes the answer to the log event.
static const int log_action_n_choices = 4;

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

int start_mode() { return SIM->get_param_enum(ZVP_ZELVA_START)->get(); }
void set_start_mode(int mode) { SIM->get_param_enum(ZVP_ZELVA_START)->set(mode); }

// A copy of outside text that can stand inside a format.
std::string escaped(const char *text) {
  // The buffer has the 512 bytes that double_percent can handle at most, so longer text is cut.
  // For example "50%.txt" becomes "50%%.txt", which a later printf shows as "50%.txt" again.
  char buffer[512];
  snprintf(buffer, sizeof buffer, "%s", text);
  double_percent(buffer, sizeof buffer);
  return buffer;
}

}  // namespace

int init_text_config_interface(void) {
  SIM->register_configuration_interface("textconfig", ci_callback, nullptr);
  return 0;
}

// Returns 1 only when the start menu is wanted but there is no text console. The quick start does
// not need the console test because it goes straight to the simulation. The result of the menu
// itself is not passed on.
int ci_callback(void *, ci_command_t command) {
  switch (command) {
    case ZV_CI_START:
      zv_config_interface_init();
      if (start_mode() == ZV_START_QUICK) {
        zv_config_interface(ZV_MENU_BEGIN_SIMULATION);
      } else {
        if (!SIM->test_for_text_console()) return 1;
        zv_config_interface(ZV_MENU_START);
      }
      break;
    case ZV_CI_RUNTIME_CONFIG:
      zv_config_interface(ZV_MENU_RUNTIME);
      break;
  }
  return 0;
}

void zv_config_interface_init(void) { SIM->set_notify_callback(config_interface_notify_callback, nullptr); }

// Shows a list parameter again and again until its choice is 0 or lower, asking for the chosen
// entry in between. Returns 0 on that normal exit, the negative status of text_ask when the list
// question fails, and -1 when the id is missing or is not a list.
int do_menu(zv_id id) {
  zv_list_c *menu = static_cast<zv_list_c *>(SIM->get_param(id));
  if (!menu || menu->get_type() != ZV_OBJTYPE_LIST) return -1;
  while (true) {
    // Cleared on each round so that the entry picked last time does not remain as the current
    // choice.
    menu->get_choice()->set(0);
    int status = menu->text_ask(zv_ci_in, zv_ci_err);
    if (status < 0) return status;
    int choice = menu->get_choice()->get();
    if (choice <= 0) return 0;
    // Choices count from 1 and list entries from 0, so choice 3 asks entry 2. A null entry is
    // passed over and the menu is shown again.
    zv_param_c *chosen = menu->get(choice - 1);
    if (chosen) chosen->text_ask(zv_ci_in, zv_ci_err);
  }
}

void askparam(zv_id id) {
  zv_param_c *param = SIM->get_param(id);
  if (param) param->text_ask(zv_ci_in, zv_ci_err);
}

void zv_print_log_action_table(void) {
  FILE *e = zv_ci_err;
  fprintf(e, "Current log settings:\n");
  fprintf(e, "                 Debug      Info       Error       Panic       Pass\n");
  fprintf(e, "ID    Device     Action     Action     Action      Action      Action\n");
  fprintf(e, "----  ---------  ---------  ---------  ----------  ----------  ----------\n");
  int n = SIM->get_n_log_modules();
  for (int i = 0; i < n; i++) {
    // Modules with a blank prefix are left out, but the printed ID stays the module's own index,
    // so the numbers on screen can be typed into the device question even when there are gaps.
    if (strcmp(SIM->get_prefix(i), "[     ]") == 0) continue;
    fprintf(e, "%3d.  %s ", i, SIM->get_prefix(i));
    for (int level = 0; level < SIM->get_max_log_level(); level++)
      fprintf(e, "%10s ", SIM->get_action_name(SIM->get_log_action(i, level)));
    fprintf(e, "\n");
  }
}

// With `individual` set, edits one device after another until -1 is entered; otherwise asks once
// per level for all devices. End of input returns -1 at once, and actions set before that point
// stay in force.
int zv_log_options(int individual) {
  if (individual) {
    while (true) {
      zv_print_log_action_table();
      int n = SIM->get_n_log_modules();
      Bit32s id;
      // The upper bound is the last module index and the default -1 is also the way out, so an
      // empty line leaves the editor.
      if (ask_int(log_options_prompt1, -1, n - 1, -1, &id) < 0) return -1;
      if (id < 0) return 0;
      fprintf(zv_ci_err, "Editing log options for the device %s\n", SIM->get_prefix(id));
      for (int level = 0; level < SIM->get_max_log_level(); level++) {
        char prompt[1024];
        int current = SIM->get_log_action(id, level);
        // The doubled %%s comes out of this call as %s, which ask_menu then fills with the name of
        // the current action. With a single percent sign it would be consumed here, where no
        // argument exists for it.
        snprintf(prompt, sizeof prompt, "Enter action for %s event: [%%s] ", SIM->get_log_level_name(level));
        int action;
        if (ask_menu(prompt, log_level_n_choices_normal, log_level_choices, current, &action) < 0) return -1;
        SIM->set_log_action(id, level, action);
      }
    }
  }
  zv_print_log_action_table();
  for (int level = 0; level < SIM->get_max_log_level(); level++) {
    char prompt[1024];
    snprintf(prompt, sizeof prompt, "Enter action for %s event on all devices: [no change] ",
             SIM->get_log_level_name(level));
    int action;
    // Five choices are offered here and index 4, "no change", is the default, so an empty line
    // skips the level.
    if (ask_menu(prompt, log_level_n_choices_normal + 1, log_level_choices, 4, &action) < 0) return -1;
    // Lets only the real actions 0 to 3 through; index 4 must not be stored as an action.
    if (action >= 0 && action < log_level_n_choices_normal) {
      // The action is set both as the default for the level and, with -1 in place of a device ID,
      // through the per-device call.
      SIM->set_default_log_action(level, action);
      SIM->set_log_action(-1, level, action);
    }
  }
  return 0;
}

// Asks for a configuration file to read. When `reset_first` is set, the options are reset to their
// defaults once a name has been given (so that cancelling keeps the loaded configuration).
static int read_rc_asking(const char *path, bool reset_first) {
  if (path) {
    if (reset_first) SIM->reset_all_param();
    if (SIM->read_rc(path) >= 0) return 0;
  }
  char the_default[512];
  // Without a known configuration file the default answer becomes "none", so an empty line cancels
  // instead of trying to open something.
  if (SIM->get_default_rc(the_default, sizeof the_default) < 0) snprintf(the_default, sizeof the_default, "none");
  while (true) {
    char answer[512];
    // The default is an argument of the prompt and the answer to an empty line: kept as it is.
    if (ask_string("\nWhat is the configuration file name?\nTo cancel, type 'none'. [%s] ", the_default, answer,
                   sizeof answer) < 0)
      return -1;
    // Cancelling gives -1, the same as end of input. The start menu relies on this to leave the
    // start mode as it was.
    if (strcmp(answer, "none") == 0) return -1;
    if (reset_first) {
      SIM->reset_all_param();
      // The reset is done once, before the first read; later names tried in this loop do not
      // repeat it.
      reset_first = false;
    }
    if (SIM->read_rc(answer) >= 0) return 0;
    fprintf(zv_ci_err, "The file '%s' could not be found.\n", answer);
  }
}

// Reads on top of the current options, without a reset. With a path that can be read no question
// is asked; a failed read falls back to asking for a name.
int zv_read_rc(const char *path) { return read_rc_asking(path, false); }

// A given path is only the suggested answer; the user is still asked. Cancelling with "none"
// counts as success and returns 0, unlike in the reading function, and only end of input returns
// -1.
int zv_write_rc(const char *path) {
  char the_default[512];
  if (path) {
    snprintf(the_default, sizeof the_default, "%s", path);
  } else if (SIM->get_default_rc(the_default, sizeof the_default) < 0) {
    snprintf(the_default, sizeof the_default, "none");
  }
  while (true) {
    char answer[512];
    if (ask_string("Save configuration to what file?  To cancel, type 'none'.\n[%s] ", the_default, answer,
                   sizeof answer) < 0)
      return -1;
    if (strcmp(answer, "none") == 0) return 0;
    // The first attempt passes 0 for overwriting, so an existing file is reported as -2 rather
    // than replaced. Only after a yes is the write repeated with 1.
    int status = SIM->write_rc(answer, 0);
    if (status >= 0) {
      fprintf(zv_ci_err, "Wrote configuration to '%s'.\n", answer);
      return 0;
    }
    if (status == -2) {
      char prompt[1024];
      // The finished text is used as a format by ask_yn, so the percent signs in the file name
      // have to be doubled. The error messages print the name through %s and use it unchanged.
      snprintf(prompt, sizeof prompt, "Configuration file '%s' already exists.  Overwrite it? [no] ",
               escaped(answer).c_str());
      Bit32u overwrite = 0;
      if (ask_yn(prompt, 0, &overwrite) < 0) return -1;
      // A no, which is also the default, goes back to the file name question.
      if (!overwrite) continue;
      if (SIM->write_rc(answer, 1) >= 0) {
        fprintf(zv_ci_err, "Overwriting existing configuration '%s'.\n", answer);
        return 0;
      }
      fprintf(zv_ci_err, "Write failed to '%s'.\n", answer);
    }
    // Any other failure asks for a name again (the writer logs a failed write itself).
  }
}

// Fills the runtime menu with the present drive and device states. The result is formatted a
// second time by ask_uint, so every text from the configuration is doubled first: a path "a%b"
// stands in `buf` as "a%%b" and is shown as "a%b".
void build_runtime_options_prompt(const char *format, char *buf, int size) {
  char floppy[2][128];
  for (int drive = 0; drive < 2; drive++) {
    zv_floppy_options opt;
    SIM->get_floppy_options(drive, &opt);
    if (opt.Odevtype->get() == ZV_FLOPPY_NONE) {
      snprintf(floppy[drive], sizeof floppy[drive], "(not present)");
    } else {
      const char *path = opt.Opath->get_value_ptr();
      const char *type_name = SIM->get_floppy_type_name(opt.Otype->get());
      // An empty path is shown as "none" and an unknown type as "?", so no null pointer reaches
      // the %s for the type name.
      snprintf(floppy[drive], sizeof floppy[drive], "%s, size=%s, %s", path[0] ? path : "none",
               type_name ? type_name : "?", opt.Ostatus->get() == ZV_MEDIA_INSERTED ? "inserted" : "ejected");
    }
    // Doubling comes after the whole entry has been put together. Done earlier, the cut at the
    // buffer's end could split a pair and leave a lone percent sign.
    double_percent(floppy[drive], sizeof floppy[drive]);
  }
  char cdrom[4][128];
  for (int level = 0; level < 4; level++) {
    zv_atadevice_options opt;
    int device = 0;
    // The presence flag is looked at only once get_cdrom_options has succeeded, since `opt` is not
    // filled in by anything else here.
    if (!SIM->get_cdrom_options(level, &opt, &device) || !opt.Opresent->get()) {
      snprintf(cdrom[level], sizeof cdrom[level], "(not present)");
    } else {
      // Bit 0 of the device number selects master or slave and the rest is the channel: device 3
      // is the slave on ata1, device 2 the master on ata1.
      snprintf(cdrom[level], sizeof cdrom[level], "(%s on ata%d) %s, %s", device & 1 ? "slave" : "master",
               device / 2, opt.Opath->get_value_ptr(),
               opt.Ostatus->get() == ZV_MEDIA_INSERTED ? "inserted" : "ejected");
    }
    double_percent(cdrom[level], sizeof cdrom[level]);
  }
  char shortcut[128];
  snprintf(shortcut, sizeof shortcut, "%s", SIM->get_param_string(ZVP_USER_SHORTCUT)->get_value_ptr());
  double_percent(shortcut, sizeof shortcut);
  // The format arrives as a variable and the format warning is switched off in this source, so a
  // mismatch between these arguments and the menu text would go unnoticed when compiling.
  snprintf(buf, size, format, floppy[0], floppy[1], cdrom[0], cdrom[1], cdrom[2], cdrom[3],
           SIM->get_param_num(ZVP_VGA_UPDATE_INTERVAL)->get(),
           SIM->get_param_num(ZVP_MOUSE_ENABLED)->get() ? "enabled" : "disabled",
           SIM->get_param_num(ZVP_KBD_PASTE_DELAY)->get(), shortcut);
}

// Runs one menu until it is left. `menu` is not changed inside, so a break from a choice falls
// back to the loop and draws the same menu with fresh values; nested menus are recursive calls.
// Returns 0 when the user goes back or continues, and -1 at end of input, on quitting, after the
// simulation or for an unknown menu.
int zv_config_interface(int menu) {
  Bit32u choice;
  while (true) {
    switch (menu) {
      case ZV_MENU_INIT:
        zv_config_interface_init();
        return 0;
      case ZV_MENU_START: {
        int mode = start_mode();
        // The suggested step follows the start mode: 2 (read a file) for load, 3 (edit) for edit,
        // and 5 (begin) otherwise.
        Bit32u the_default = mode == ZV_START_LOAD ? 2 : mode == ZV_START_EDIT ? 3 : 5;
        if (ask_uint(startup_menu_prompt, 1, 6, the_default, &choice, 10) < 0) return -1;
        switch (choice) {
          case 1:
            fprintf(zv_ci_err, "I reset all options back to their factory defaults.\n\n");
            SIM->reset_all_param();
            // Moves the suggestion to "Edit options" on the next round. Reading a file or editing
            // moves it on to "Begin simulation".
            set_start_mode(ZV_START_EDIT);
            break;
          case 2:
            // The null path forces the question, and the reset waits until a name has been typed.
            // On a cancel the start mode does not change.
            if (read_rc_asking(nullptr, true) >= 0) set_start_mode(ZV_START_RUN);
            break;
          case 3:
            zv_config_interface(ZV_MENU_OPTIONS);
            set_start_mode(ZV_START_RUN);
            break;
          case 4:
            zv_write_rc(nullptr);
            break;
          case 5:
            zv_config_interface(ZV_MENU_BEGIN_SIMULATION);
            break;
          case 6:
            SIM->quit_sim(1);
            return -1;
        }
        break;
      }
      case ZV_MENU_OPTIONS: {
        char log_file[512], log_prefix[512], debugger_log[512];
        SIM->get_log_file(log_file, sizeof log_file);
        SIM->get_log_prefix(log_prefix, sizeof log_prefix);
        SIM->get_debugger_log_file(debugger_log, sizeof debugger_log);
        // Each value is doubled before it goes into the prompt, because the prompt itself is a
        // format for ask_uint.
        double_percent(log_file, sizeof log_file);
        double_percent(log_prefix, sizeof log_prefix);
        double_percent(debugger_log, sizeof debugger_log);
        // Three values of at most 511 characters plus about 420 characters of menu text stay below
        // 2048. Check this sum when lines are added to the menu.
        char prompt[2048];
        snprintf(prompt, sizeof prompt, startup_options_prompt, log_file, log_prefix, debugger_log);
        if (ask_uint(prompt, 0, 13, 0, &choice, 10) < 0) return -1;
        switch (choice) {
          case 0: return 0;
          case 1: askparam(ZVP_LOG_FILENAME); break;
          case 2: askparam(ZVP_LOG_PREFIX); break;
          case 3: askparam(ZVP_DEBUGGER_LOG_FILENAME); break;
          // The result is not used: after either log editor the options menu is simply shown
          // again, and end of input is noticed by its own next question.
          case 4: zv_log_options(0); break;
          case 5: zv_log_options(1); break;
          case 6: do_menu(ZVP_MENU_MEMORY); break;
          case 7: do_menu(ZVP_MENU_INTERFACE); break;
          case 8: do_menu(ZVP_MENU_DISK); break;
          case 9: do_menu(ZVP_MENU_SERIAL_PARALLEL); break;
          case 10: do_menu(ZVP_SB16_MENU); break;
          case 11: do_menu(ZVP_NE2K_MENU); break;
          case 12: do_menu(ZVP_MENU_KEYBOARD); break;
          case 13: do_menu(ZVP_MENU_MISC); break;
        }
        break;
      }
      case ZV_MENU_BEGIN_SIMULATION:
        SIM->begin_simulation(zv_startup_flags.argc, zv_startup_flags.argv);
        // The simulation never comes back here; when it does, the run is over.
        SIM->quit_sim(1);
        return -1;
      case ZV_MENU_RUNTIME: {
        char prompt[1024];
        build_runtime_options_prompt(runtime_menu_prompt, prompt, sizeof prompt);
        if (ask_uint(prompt, 1, 16, 15, &choice, 10) < 0) return -1;
        switch (choice) {
          case 1:
          case 2: {
            zv_floppy_options opt;
            // Menu choices 1 and 2 stand for drives 0 and 1.
            SIM->get_floppy_options(int(choice) - 1, &opt);
            // A drive that is not configured has nothing to edit, so the choice does nothing and
            // the menu is shown again.
            if (opt.Odevtype->get() != ZV_FLOPPY_NONE) do_menu(choice == 1 ? ZVP_FLOPPYA : ZVP_FLOPPYB);
            break;
          }
          case 3:
          case 4:
          case 5:
          case 6: {
            zv_atadevice_options opt;
            int device = 0;
            // Choices 3 to 6 map to CD-ROM 0 to 3. The call also returns the ATA device number in
            // `device`, which is what selects the parameters below, not the CD-ROM's own number.
            if (SIM->get_cdrom_options(int(choice) - 3, &opt, &device) && opt.Opresent->get()) {
              // The parameter ids of the devices must follow each other in device order, since the
              // device number is added to the first device's id. Type, model and BIOS detection
              // are disabled before the menu opens, and nothing in this function enables them
              // again.
              SIM->get_param(ZVP_ATA0_MASTER_TYPE + device)->set_enabled(0);
              SIM->get_param(ZVP_ATA0_MASTER_MODEL + device)->set_enabled(0);
              SIM->get_param(ZVP_ATA0_MASTER_BIOSDETECT + device)->set_enabled(0);
              do_menu(ZVP_ATA0_MASTER + device);
            }
            break;
          }
          case 7: break;
          case 8: zv_log_options(0); break;
          case 9: zv_log_options(1); break;
          case 10: askparam(ZVP_VGA_UPDATE_INTERVAL); break;
          case 11: askparam(ZVP_MOUSE_ENABLED); break;
          case 12: askparam(ZVP_KBD_PASTE_DELAY); break;
          case 13: askparam(ZVP_USER_SHORTCUT); break;
          case 14: fprintf(zv_ci_err, "ERROR: choice %d not implemented\n", int(choice)); break;
          // Returning 0 ends the menu, and ci_callback then hands control back to its caller.
          case 15: fprintf(zv_ci_err, "Continuing simulation\n"); return 0;
          case 16:
            fprintf(zv_ci_err, "You chose quit on the configuration interface.\n");
            SIM->quit_sim(1);
            return -1;
        }
        break;
      }
      // Has to return, because the loop would otherwise print this message forever.
      default:
        fprintf(zv_ci_err, "Unknown config interface menu type.\n");
        return -1;
    }
  }
}

// Answers an event in place and returns the same object, with the answer in retcode. The value is
// set to -1 first, so event types that give no answer of their own report -1.
ZvEvent *config_interface_notify_callback(void *, ZvEvent *event) {
  event->retcode = -1;
  switch (event->type) {
    case ZV_EVT_ASK_PARAM:
      event->retcode = event->param->text_ask(zv_ci_in, zv_ci_err);
      return event;
    case ZV_EVT_TICK:
      event->retcode = 0;
      return event;
    case ZV_EVT_LOG_ASK: {
      FILE *e = zv_ci_err;
      const char *level = SIM->get_log_level_name(event->level);
      // Character 7 is the ASCII bell, which sounds the terminal before the message.
      fprintf(e, "%c========================================================================\n", 7);
      fprintf(e, "Event type: %s\n", level);
      fprintf(e, "Device: %s\n", event->prefix);
      fprintf(e, "Message: %s\n\n", event->msg);
      fprintf(e, "A %s has occurred.  Do you want to:\n", level);
      fprintf(e, "  cont       - continue execution\n");
      fprintf(e, "  alwayscont - continue execution, and don't ask again.\n");
      fprintf(e, "               This affects only %s events from device %s\n", level, event->prefix);
      fprintf(e, "  die        - stop execution now\n");
      fprintf(e, "  abort      - dump core %s\n", "");
      int choice;
      // The default index 2 is "die", so an empty line stops the run. The index of the chosen word
      // is returned as retcode, and end of input gives -1.
      if (ask_menu("Choose one of the actions above: [%s] ", log_action_n_choices, log_action_ask_choices, 2,
                   &choice) < 0)
        choice = -1;
      fflush(stdout);
      fflush(stderr);
      event->retcode = choice;
      return event;
    }
    case 2011:
    // These events need no console action. They are listed so that they do not reach the message
    // for unknown types, and they keep the preset -1.
    case ZV_EVT_REFRESH:
      return event;
    default:
      fprintf(zv_ci_err, "Control panel: notify callback called with event type %04x\n", unsigned(event->type));
      return event;
  }
}
