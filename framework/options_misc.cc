// The option tree, second half: memory, ports, ROM images, interface, network and sound cards, log
// files, loader, clock, keyboard and the remaining options, with their menus.
#include <cstdio>

#include "framework/options.h"
#include "framework/options_build.h"

// Creates the parameter objects for the emulator's remaining settings, stores their pointers in
// the global zv_options, and groups them into menus and dependency lists. zv_init_other_options
// runs the builders in sequence, and later builders use what earlier ones made, either through
// zv_options or by looking up a menu by its id. Switch parameters such as a serial port or a
// network card get a list of the settings that depend on them. zv_reset_other_options then works
// through the stored pointers, so it must not run before the init function.
const char *loader_os_names[] = {"none", "linux", "nullkernel", nullptr};
// The order of names matters, because the enum parameters below pick their initial entry by
// position. The keyboard type starts at 2, which is "mf" here. Names are passed without a count,
// so the closing nullptr has to stay last.
const char *keyboard_type_names[] = {"xt", "at", "mf", nullptr};
const char *clock_sync_names[] = {"none", "realtime", "slowdown", "both", nullptr};
const char *config_interface_list[] = {"textconfig", nullptr};
const char *display_library_list[] = {"win32", nullptr};
const char *eth_module_list[] = {"null", nullptr};

namespace {

// This is 2^32 - 1, the largest unsigned 32-bit value. It does not fit a signed 32-bit integer,
// hence the 64-bit type and the LL suffix.
const Bit64s kMax32 = 4294967295LL;

// A text with one number filled in (port numbers, ROM numbers), kept for the whole run.
const char *numbered(const char *format, int n) {
  // The text is built in a local buffer that disappears on return, so the caller gets the pointer
  // from zv_keep_text instead. Results longer than 255 characters are cut off by snprintf.
  char text[256];
  // The number is passed twice so that a format can use it once or twice: "Enable serial port #%d
  // (COM%d)" with 1 gives "Enable serial port #1 (COM1)". A format with a single %d ignores the
  // second argument. A format with three would read a missing argument.
  snprintf(text, sizeof text, format, n, n);
  return zv_keep_text(text);
}

// Builds a menu from a member array that must end in nullptr, since no length is passed, then sets
// its list options. The builders here ignore the returned pointer; a menu needed later is fetched
// through SIM->get_param with the id given here, as build_keyboard_and_rest does for 482 and 489.
zv_list_c *menu_of(zv_id id, const char *name, const char *description, int options, zv_param_c **members) {
  zv_list_c *menu = new zv_list_c(id, name, description, members);
  menu->get_options()->set(options);
  return menu;
}

// Wraps a nullptr-terminated array as the list handed to set_dependent_list. Such lists all share
// the id ZVP_NULL and the name "list", so they cannot be told apart by either; the parameter that
// receives the list is their link to the rest of the tree.
zv_list_c *deps_of(zv_param_c **members) { return new zv_list_c(ZVP_NULL, "list", "", members); }

// Creates the RAM size and the first parallel, serial and USB port. Only element 0 of each port
// array is filled, and its texts carry the number 1. The RAM size is not put in a menu here:
// build_roms adds it to the memory menu, so this function has to run first.
void build_memory_and_ports(void) {
  zv_options_t &o = zv_options;
  // The three closing numbers are minimum, maximum and initial value: at least 1 MB, up to kMax32,
  // starting at 4. The other numeric parameters follow the same order.
  o.Omegs = new zv_param_num_c(ZVP_MEM_SIZE, "megs", "Amount of RAM in megabytes", 1, kMax32, 4);
  o.Omegs->set_text_format("Memory size in megabytes: %d");
  o.Omegs->set_ask_format("Enter memory size (MB): [%d] ");

  o.parport[0].Oenabled = new zv_param_bool_c(ZVP_PARPORT1_ENABLED, numbered("Enable parallel port #%d", 1),
                                              numbered("Controls whether parallel port #%d is installed or not", 1), 1);
  o.parport[0].Ooutfile = new zv_param_filename_c(
      521, numbered("Parallel port #%d output file", 1),
      numbered("Data written to parport#%d by the guest OS is written to this file", 1), "", 512);
  // The output file depends on the port being enabled, so it is attached to the switch. The switch
  // itself is not in its own list. The serial and USB blocks below repeat this pattern.
  zv_param_c *parport_deps[] = {o.parport[0].Ooutfile, nullptr};
  o.parport[0].Oenabled->set_dependent_list(deps_of(parport_deps));

  o.com[0].Oenabled = new zv_param_bool_c(ZVP_COM1_ENABLED, numbered("Enable serial port #%d (COM%d)", 1),
                                          numbered("Controls whether COM%d is installed or not", 1), 1);
  o.com[0].Odev = new zv_param_filename_c(462, numbered("Pathname of the serial device for COM%d", 1),
                                          "The path can be a real serial device or a pty (X/Unix only)", "", 512);
  zv_param_c *com_deps[] = {o.com[0].Odev, nullptr};
  o.com[0].Oenabled->set_dependent_list(deps_of(com_deps));

  o.usb[0].Oenabled = new zv_param_bool_c(ZVP_USB1_ENABLED, numbered("usb%d:enabled", 1),
                                          numbered("Controls whether USB%d is installed or not", 1), 1);
  // The parameter's name is "usb1:enabled", so a separate label supplies the readable text "Enable
  // usb hub #1 (USB1)".
  o.usb[0].Oenabled->set_label(numbered("Enable usb hub #%d (USB%d)", 1));
  o.usb[0].Oioaddr = new zv_param_num_c(470, "usb:ioaddr", "I/O base adress of USB hub", 0, 0xffe0, 0xff80);
  o.usb[0].Oioaddr->set_label("I/O Address");
  o.usb[0].Oioaddr->set_ask_format("Enter new ioaddr: [0x%x] ");
  // Base 16 has to go with the 0x%x in the prompt above; with the initial value the prompt reads
  // [0xff80].
  o.usb[0].Oioaddr->set_base(16);
  o.usb[0].Oirq = new zv_param_num_c(471, "usb:irq", "IRQ used by USB hub", 0, 15, 10);
  o.usb[0].Oirq->set_label("USB IRQ");
  zv_param_c *usb_deps[] = {o.usb[0].Oioaddr, o.usb[0].Oirq, nullptr};
  o.usb[0].Oenabled->set_dependent_list(deps_of(usb_deps));

  // Switches and their dependent settings stand side by side in one flat menu. The dependency
  // lists above are separate from this order, so a new port setting has to be added in both
  // places.
  zv_param_c *port_menu[] = {o.parport[0].Oenabled, o.parport[0].Ooutfile, o.com[0].Oenabled, o.com[0].Odev,
                             o.usb[0].Oenabled,     o.usb[0].Oioaddr,      o.usb[0].Oirq,     nullptr};
  menu_of(ZVP_MENU_SERIAL_PARALLEL, "Serial and Parallel Port Options", "serial_parallel_menu",
          ZV_LISTOPT_RETURN_ENTRY, port_menu);
}

// Creates the parameters for the system, optional and VGA ROM images, then the memory menu. The
// menu also takes o.Omegs, which build_memory_and_ports must already have created.
void build_roms(void) {
  zv_options_t &o = zv_options;
  o.rom.Opath = new zv_param_filename_c(308, "romimage", "Pathname of ROM image to load", "", 512);
  o.rom.Opath->set_text_format("Name of ROM BIOS image: %s");
  o.rom.Oaddress = new zv_param_num_c(309, "romaddr", "The address at which the ROM image should be loaded", 0,
                                      kMax32, 0xf0000);
  o.rom.Oaddress->set_base(16);
  // The address is padded to five hex digits, so the initial value is shown as 0xf0000.
  o.rom.Oaddress->set_text_format("ROM BIOS address: 0x%05x");
  // Path ids start at 311 and address ids at 315, so the two ranges stay apart only up to four
  // images: i = 3 gives 314 and 318. A fifth image would take path id 315, already used by the
  // first address, and address id 319, used by the keyboard serial delay. The menu below also
  // names entries 0 to 3 by hand, so changing ZV_N_OPTROM_IMAGES means changing the ids and that
  // menu too.
  for (int i = 0; i < ZV_N_OPTROM_IMAGES; i++) {
    int n = i + 1;
    o.optrom[i].Opath = new zv_param_filename_c(311 + i, numbered("optional romimage #%d", n),
                                                numbered("Pathname of optional ROM image #%d to load", n), "", 512);
    // The text is formatted twice. numbered() fills in %d and turns %%s into %s, so n = 2 yields
    // "Name of optional ROM image #2 : %s", which still has a place for the path. A single % here
    // would make snprintf treat the number as a string pointer.
    o.optrom[i].Opath->set_text_format(numbered("Name of optional ROM image #%d : %%s", n));
    o.optrom[i].Oaddress =
        new zv_param_num_c(315 + i, numbered("optional romaddr #%d", n),
                           numbered("The address at which the optional ROM image #%d should be loaded", n), 0,
                           kMax32, 0);
    o.optrom[i].Oaddress->set_base(16);
    // The same two-stage formatting: n = 2 leaves "optional ROM #2 address: 0x%05x" for the
    // address to be filled in later.
    o.optrom[i].Oaddress->set_text_format(numbered("optional ROM #%d address: 0x%%05x", n));
  }
  o.vgarom.Opath = new zv_param_filename_c(310, "vgaromimage", "Pathname of VGA ROM image to load", "", 512);
  o.vgarom.Opath->set_text_format("Name of VGA BIOS image: %s");
  zv_param_c *memory_menu[] = {o.Omegs,           o.vgarom.Opath,       o.rom.Opath,          o.rom.Oaddress,
                               o.optrom[0].Opath, o.optrom[0].Oaddress, o.optrom[1].Opath,    o.optrom[1].Oaddress,
                               o.optrom[2].Opath, o.optrom[2].Oaddress, o.optrom[3].Opath,    o.optrom[3].Oaddress,
                               nullptr};
  menu_of(ZVP_MENU_MEMORY, "Zelva Memory Options", "memmenu", ZV_LISTOPT_RETURN_ENTRY, memory_menu);
}

// Creates the display, mouse, speed and user interface parameters. The update interval and the
// mouse switch can be changed at run time and therefore also get zv_param_handler; the
// instructions-per-second value gets neither.
void build_interface(void) {
  zv_options_t &o = zv_options;
  // The initial 30000 microseconds amounts to about 33 updates per second. The minimum of 1 keeps
  // a zero interval out of the range.
  o.Ovga_update_interval = new zv_param_num_c(ZVP_VGA_UPDATE_INTERVAL, "VGA Update Interval",
                                              "Number of microseconds between VGA updates", 1, kMax32, 30000);
  o.Ovga_update_interval->set_handler(zv_param_handler);
  o.Ovga_update_interval->set_runtime_changeable(1);
  o.Ovga_update_interval->set_ask_format("Type a new value for VGA update interval: [%d] ");
  o.Omouse_enabled = new zv_param_bool_c(
      ZVP_MOUSE_ENABLED, "Enable the mouse",
      "Controls whether the mouse sends events to the guest. The hardware emulation is always enabled.", 0);
  o.Omouse_enabled->set_handler(zv_param_handler);
  o.Omouse_enabled->set_runtime_changeable(1);
  o.Oips = new zv_param_num_c(
      ZVP_IPS, "Emulated instructions per second (IPS)",
      "Emulated instructions per second, used to calibrate zelva emulated time with wall clock time.", 1, kMax32,
      500000);
  // This parameter is left out of interface_menu below, yet it still has its own id and its
  // pointer in zv_options, through which zv_reset_other_options resets it.
  o.Otext_snapshot_check = new zv_param_bool_c(
      ZVP_TEXT_SNAPSHOT_CHECK, "Enable panic for use in zelva testing",
      "Enable panic when text on screen matches snapchk.txt.\nUseful for regression testing.\nIn win32, turns off "
      "CR/LF in snapshots and cuts.",
      0);
  o.Oprivate_colormap = new zv_param_bool_c(
      472, "Use a private colormap",
      "Request that the GUI create and use it's own non-shared colormap. This colormap will be used when in the "
      "zelva window. If not enabled, a shared colormap scheme may be used. Not implemented on all GUI's.",
      0);
  // The list holds a single name, so index 0, "textconfig", is the only choice. The display
  // library works the same way with "win32".
  o.Oconfig_interface = new zv_param_enum_c(ZVP_SEL_CONFIG_INTERFACE, "Configuration interface",
                                            "Select configuration interface", config_interface_list, 0, 0);
  o.Oconfig_interface->set_ask_format("Choose which configuration interface to use: [%s] ");
  o.Odisplay_library = new zv_param_enum_c(ZVP_SEL_DISPLAY_LIBRARY, "VGA Display Library",
                                           "Select VGA Display Library", display_library_list, 0, 0);
  o.Odisplay_library->set_ask_format("Choose which library to use for the Zelva display: [%s] ");
  zv_param_c *interface_menu[] = {o.Oconfig_interface, o.Odisplay_library, o.Ovga_update_interval,
                                  o.Omouse_enabled,    o.Oips,             o.Oprivate_colormap,
                                  nullptr};
  menu_of(ZVP_MENU_INTERFACE, "Zelva Interface Menu", "intfmenu", ZV_LISTOPT_RETURN_ENTRY, interface_menu);
}

// Creates the network card settings and ties them to the Opresent switch. The settings come first,
// then the menu and dependency list that refer to them, and last the handler and the switch's
// value.
void build_ne2k(void) {
  zv_ne2k_options &n = zv_options.ne2k;
  n.Opresent = new zv_param_bool_c(ZVP_NE2K_PRESENT, "Enable NE2K NIC emulation", "Enables the NE2K NIC emulation", 0);
  n.Oioaddr = new zv_param_num_c(504, "NE2K I/O Address", "I/O base address of the emulated NE2K device", 0, 0xffff,
                                 0x240);
  n.Oioaddr->set_base(16);
  n.Oirq = new zv_param_num_c(505, "NE2K Interrupt", "IRQ used by the NE2K device", 0, 15, 9);
  // Six raw bytes, matching the size 6 passed below. The literal's own terminating zero is a
  // seventh byte and not part of the address.
  static const char kDefaultMac[] = "\xfe\xfd\xde\xad\xbe\xef";
  n.Omacaddr = new zv_param_string_c(
      506, "MAC Address", "MAC address of the NE2K device. Don't use an address of a machine on your net.",
      kDefaultMac, 6);
  // A MAC address may contain zero bytes, which would end an ordinary C string early, so the value
  // is marked as raw bytes. The separator goes between the bytes when the address is written as
  // text.
  n.Omacaddr->get_options()->set(ZV_STROPT_RAW_BYTES);
  n.Omacaddr->set_separator(':');
  n.Oethmod = new zv_param_enum_c(507, "Ethernet module", "Module used for the connection to the real net.",
                                  eth_module_list, 0, 0);
  n.Oethdev = new zv_param_string_c(508, "Ethernet device",
                                    "Device used for the connection to the real net. This is only valid if an "
                                    "ethernet module other than 'null' is used.",
                                    "xl0", 512);
  // The word "none" stands for no script, as the prompt tells the user, so the initial value is
  // that word rather than an empty string.
  n.Oscript = new zv_param_string_c(509, "Device configuration script",
                                    "Name of the script that is executed after Zelva initializes the network "
                                    "interface (optional).",
                                    "none", 512);
  n.Oscript->set_ask_format("Enter new script name, or 'none': [%s] ");
  zv_param_c *menu[] = {n.Opresent, n.Oioaddr, n.Oirq, n.Omacaddr, n.Oethmod, n.Oethdev, n.Oscript, nullptr};
  menu_of(ZVP_NE2K_MENU, "NE2K Configuration", "", ZV_LISTOPT_RETURN_ENTRY, menu);
  // The same parameters as in the menu, minus Opresent, because a switch must not depend on
  // itself. A setting added to the card belongs in both arrays.
  zv_param_c *deps[] = {n.Oioaddr, n.Oirq, n.Omacaddr, n.Oethmod, n.Oethdev, n.Oscript, nullptr};
  n.Opresent->set_dependent_list(deps_of(deps));
  n.Opresent->set_handler(zv_param_handler);
  // The switch is set to off only after its dependent list and handler are attached, so both are
  // already in place when set() runs.
  n.Opresent->set(0);
}

// Follows the pattern of build_ne2k, with one switch, a menu and a dependency list that leaves the
// switch out, but installs no handler. The menu puts each mode or level directly before the file
// it goes with.
void build_sb16(void) {
  zv_sb16_options &s = zv_options.sb16;
  s.Opresent = new zv_param_bool_c(ZVP_SB16_PRESENT, "Enable SB16 emulation", "Enables the SB16 emulation", 0);
  s.Omidifile = new zv_param_filename_c(
      512, "MIDI file", "The filename is where the MIDI data is sent. This can be device or just a file.", "", 512);
  s.Owavefile = new zv_param_filename_c(513, "Wave file", "This is the device/file where the wave output is stored",
                                        "", 512);
  s.Ologfile = new zv_param_filename_c(514, "Log file", "The file to write the SB16 emulator messages to.", "", 512);
  s.Omidimode = new zv_param_num_c(515, "Midi mode", "Controls the MIDI output format.", 0, 3, 0);
  s.Owavemode = new zv_param_num_c(516, "Wave mode", "Controls the wave output format.", 0, 3, 0);
  s.Ologlevel = new zv_param_num_c(
      517, "Log mode", "Controls how verbose the SB16 emulation is (0 = no log, 5 = all errors and infos).", 0, 5, 0);
  s.Odmatimer = new zv_param_num_c(518, "DMA timer", "Microseconds per second for a DMA cycle.", 0, kMax32, 0);
  zv_param_c *menu[] = {s.Opresent, s.Omidimode, s.Omidifile, s.Owavemode, s.Owavefile,
                        s.Ologlevel, s.Ologfile,  s.Odmatimer, nullptr};
  menu_of(ZVP_SB16_MENU, "SB16 Configuration", "", ZV_LISTOPT_RETURN_ENTRY, menu);
  zv_param_c *deps[] = {s.Omidimode, s.Omidifile, s.Owavemode, s.Owavefile, s.Ologlevel, s.Ologfile, s.Odmatimer,
                        nullptr};
  s.Opresent->set_dependent_list(deps_of(deps));
}

// Creates the log file, OS loader and clock parameters. The loader and clock menus are built under
// the ids 489 and 482, and build_keyboard_and_rest later finds them by those numbers, so the ids
// must stay the same in both functions.
void build_log_loader_clock(void) {
  zv_options_t &o = zv_options;
  o.log.Ofilename = new zv_param_filename_c(ZVP_LOG_FILENAME, "Log filename", "Pathname of zelva log file", "-", 512);
  o.log.Ofilename->set_ask_format("Enter log filename: [%s] ");
  o.log.Oprefix = new zv_param_string_c(ZVP_LOG_PREFIX, "Log output prefix", "Prefix prepended to log output",
                                        "%t%e%d", 512);
  o.log.Oprefix->set_ask_format("Enter log prefix: [%s] ");
  o.log.Odebugger_filename = new zv_param_filename_c(ZVP_DEBUGGER_LOG_FILENAME, "Debugger Log filename",
                                                     "Pathname of debugger log file", "-", 512);
  o.log.Odebugger_filename->set_ask_format("Enter debugger log filename: [%s] ");

  zv_load32bitOSImage_t &ld = o.load32bitOSImage;
  // The starting choice is given as a Load32bitOS constant while the displayed text comes from
  // loader_os_names, so the order of that table has to agree with the constants.
  ld.OwhichOS = new zv_param_enum_c(ZVP_LOAD32BITOS_WHICH, "Which operating system?", "Which OS to boot",
                                    loader_os_names, Load32bitOSNone, 0);
  // The entries of this menu use short key=value texts, such as "os=linux", as do the clock
  // entries with "sync=none". Both menus are created with ZV_LISTOPT_SERIES, unlike the others
  // here, which use ZV_LISTOPT_RETURN_ENTRY.
  ld.OwhichOS->set_text_format("os=%s");
  ld.OwhichOS->set_ask_format("Enter OS to load: [%s] ");
  ld.Opath = new zv_param_filename_c(ZVP_LOAD32BITOS_PATH, "Pathname of OS to load",
                                     "Pathname of the 32-bit OS to load", "", 512);
  ld.Opath->set_text_format("path=%s");
  ld.Opath->set_ask_format("Enter pathname of OS: [%s]");
  ld.Oiolog = new zv_param_filename_c(ZVP_LOAD32BITOS_IOLOG, "Pathname of I/O log file",
                                      "I/O logfile used for initializing the hardware", "", 512);
  ld.Oiolog->set_text_format("iolog=%s");
  ld.Oiolog->set_ask_format("Enter pathname of I/O log: [%s] ");
  ld.Oinitrd = new zv_param_filename_c(ZVP_LOAD32BITOS_INITRD, "Pathname of initrd",
                                       "Pathname of the initial ramdisk", "", 512);
  ld.Oinitrd->set_text_format("initrd=%s");
  ld.Oinitrd->set_ask_format("Enter pathname of initrd: [%s] ");
  zv_param_c *loader_menu[] = {ld.OwhichOS, ld.Opath, ld.Oiolog, ld.Oinitrd, nullptr};
  menu_of(489, "32-bit OS Loader", "", ZV_LISTOPT_SERIES, loader_menu);
  ld.OwhichOS->set_handler(zv_param_handler);
  // As with the network card, the value is set once the handler is installed, and by then the
  // path, I/O log and initrd parameters exist as well.
  ld.OwhichOS->set(Load32bitOSNone);

  zv_clock_options &c = o.clock;
  // The values 1 and 2 are special: 1, the initial value, means local time and 2 means UTC. Other
  // values count as a time in seconds, so two runs that should start at the same clock time need
  // such a fixed number here.
  c.Otime0 = new zv_param_num_c(
      483, "clock:time0",
      "Initial time for Zelva CMOS clock, used if you really want two runs to be identical", 0, kMax32, 1);
  c.Otime0->set_label("Initial CMOS time for Zelva\n(1:localtime, 2:utc, other:time in seconds)");
  c.Otime0->set_text_format("initial time=%d");
  c.Otime0->set_ask_format("Enter Initial CMOS time (1:localtime, 2:utc, other:time in seconds): [%d] ");
  c.Osync = new zv_param_enum_c(484, "clock:sync", "Host to guest time synchronization method", clock_sync_names,
                                0, 0);
  c.Osync->set_label("Synchronisation method");
  c.Osync->set_text_format("sync=%s");
  c.Osync->set_ask_format("Enter Synchronisation method: [%s] ");
  zv_param_c *clock_menu[] = {c.Osync, c.Otime0, nullptr};
  menu_of(482, "Clock parameters", "", ZV_LISTOPT_SERIES, clock_menu);
}

// Creates the keyboard, floppy, chipset and CMOS parameters and the last two menus. It must run
// after build_log_loader_clock, whose two menus become entries of the misc menu.
void build_keyboard_and_rest(void) {
  zv_options_t &o = zv_options;
  // The initial 20000 microseconds per character corresponds to 50 characters per second.
  o.Okeyboard_serial_delay = new zv_param_num_c(
      319, "Keyboard serial delay",
      "Approximate time in microseconds that it takes one character to be transfered from the keyboard to "
      "controller over the serial path.",
      1, kMax32, 20000);
  // The range starts at 1000 microseconds, so paste attempts are at least a millisecond apart; the
  // initial 100000 gives ten attempts per second. Being changeable at run time, the delay also
  // gets the handler.
  o.Okeyboard_paste_delay = new zv_param_num_c(
      ZVP_KBD_PASTE_DELAY, "Keyboard paste delay",
      "Approximate time in microseconds between attemps to paste characters to the keyboard controller.", 1000,
      kMax32, 100000);
  o.Okeyboard_paste_delay->set_handler(zv_param_handler);
  o.Okeyboard_paste_delay->set_runtime_changeable(1);
  o.Ofloppy_command_delay = new zv_param_num_c(
      322, "Floppy command delay",
      "Time in microseconds to wait before completing some floppy commands such as read/write/seek/etc, which "
      "normally have a delay associated.  This used to be hardwired to 50,000 before.",
      1, kMax32, 50000);
  o.Oi440fxsupport = new zv_param_bool_c(ZVP_I440FX_SUPPORT, "PCI i440FX Support",
                                         "Controls whether to emulate the i440FX PCI chipset", 0);
  o.cmos.Oenabled = new zv_param_bool_c(481, "Use a CMOS image", "Controls the usage of a CMOS image", 0);
  o.cmos.Opath = new zv_param_filename_c(480, "Pathname of CMOS image", "Pathname of CMOS image", "", 512);
  zv_param_c *cmos_deps[] = {o.cmos.Opath, nullptr};
  o.cmos.Oenabled->set_dependent_list(deps_of(cmos_deps));
  o.keyboard.Ouse_mapping = new zv_param_bool_c(524, "Use keyboard mapping",
                                                "Controls whether to use the keyboard mapping feature", 0);
  o.keyboard.Okeymap = new zv_param_filename_c(525, "Keymap filename", "Pathname of the keymap file used", "", 512);
  zv_param_c *keymap_deps[] = {o.keyboard.Okeymap, nullptr};
  o.keyboard.Ouse_mapping->set_dependent_list(deps_of(keymap_deps));
  o.Okeyboard_type = new zv_param_enum_c(321, "Keyboard type",
                                         "Keyboard type reported by the 'identify keyboard' command",
                                         keyboard_type_names, 2, 0);
  o.Okeyboard_type->set_ask_format("Enter keyboard type: [%s] ");
  // The size limit is 16 here, far below the 512 used for paths, so longer shortcut texts do not
  // fit.
  o.Ouser_shortcut = new zv_param_string_c(
      ZVP_USER_SHORTCUT, "Userbutton shortcut",
      "Defines the keyboard shortcut to be sent when you press the 'user' button in the headerbar.", "none", 16);
  zv_param_c *keyboard_menu[] = {o.Okeyboard_serial_delay, o.Okeyboard_paste_delay, o.keyboard.Ouse_mapping,
                                 o.keyboard.Okeymap,       o.Okeyboard_type,        o.Ouser_shortcut,
                                 nullptr};
  menu_of(ZVP_MENU_KEYBOARD, "Configure Keyboard", "", ZV_LISTOPT_RETURN_ENTRY, keyboard_menu);
  // The clock and loader menus were not kept in variables, so they are looked up by id and nested
  // here as entries. The array ends at its first null pointer, which is why both lookups need
  // menus that already exist.
  zv_param_c *misc_menu[] = {o.Ofloppy_command_delay, o.Oi440fxsupport, o.cmos.Oenabled, o.cmos.Opath,
                             SIM->get_param(482),     SIM->get_param(489), nullptr};
  menu_of(ZVP_MENU_MISC, "Configure Everything Else", "", ZV_LISTOPT_RETURN_ENTRY, misc_menu);

  // These are plain fields, not parameter objects: they have no id, menu entry or reset() call,
  // and get their values by direct assignment at start-up.
  o.gdbstub_port = 1234;
  o.gdbstub_text_base = 0;
  o.gdbstub_data_base = 0;
  o.gdbstub_bss_base = 0;
}

}  // namespace

// The order matters: build_roms uses the RAM size from build_memory_and_ports, and
// build_keyboard_and_rest looks up the menus from build_log_loader_clock. Each call creates new
// objects and overwrites the pointers in zv_options, so this is meant for one start-up call, while
// later resets go through zv_reset_other_options.
void zv_init_other_options(void) {
  build_memory_and_ports();
  build_roms();
  build_interface();
  build_ne2k();
  build_sb16();
  build_log_loader_clock();
  build_keyboard_and_rest();
}

// Calls reset() on the existing objects and creates nothing, so pointers held by menus and
// dependency lists stay valid. The parameters are named one by one, so a newly added parameter is
// reset only if it gets its own line here.
void zv_reset_other_options(void) {
  zv_options_t &o = zv_options;
  o.Omegs->reset();
  o.com[0].Oenabled->reset();
  o.com[0].Odev->reset();
  o.parport[0].Oenabled->reset();
  o.parport[0].Ooutfile->reset();
  o.rom.Opath->reset();
  o.rom.Oaddress->reset();
  // Uses the same bound as the loop in build_roms, so it touches just the entries that were
  // created there.
  for (int i = 0; i < ZV_N_OPTROM_IMAGES; i++) {
    o.optrom[i].Opath->reset();
    o.optrom[i].Oaddress->reset();
  }
  o.vgarom.Opath->reset();
  o.Ovga_update_interval->reset();
  o.Omouse_enabled->reset();
  o.Oips->reset();
  o.Oprivate_colormap->reset();
  o.ne2k.Opresent->reset();
  o.ne2k.Oioaddr->reset();
  o.ne2k.Oirq->reset();
  o.ne2k.Omacaddr->reset();
  o.ne2k.Oethmod->reset();
  o.ne2k.Oethdev->reset();
  o.ne2k.Oscript->reset();
  o.sb16.Opresent->reset();
  o.sb16.Omidifile->reset();
  o.sb16.Owavefile->reset();
  o.sb16.Ologfile->reset();
  o.sb16.Omidimode->reset();
  o.sb16.Owavemode->reset();
  o.sb16.Ologlevel->reset();
  o.sb16.Odmatimer->reset();
  o.log.Ofilename->reset();
  o.log.Oprefix->reset();
  o.log.Odebugger_filename->reset();
  o.load32bitOSImage.OwhichOS->reset();
  o.load32bitOSImage.Opath->reset();
  o.load32bitOSImage.Oiolog->reset();
  o.load32bitOSImage.Oinitrd->reset();
  o.Okeyboard_serial_delay->reset();
  o.Okeyboard_paste_delay->reset();
  o.keyboard.Ouse_mapping->reset();
  o.keyboard.Okeymap->reset();
  o.Okeyboard_type->reset();
  o.Ouser_shortcut->reset();
  o.clock.Otime0->reset();
  o.clock.Osync->reset();
  o.Ofloppy_command_delay->reset();
  o.Oi440fxsupport->reset();
  o.cmos.Oenabled->reset();
  o.cmos.Opath->reset();
  o.Otext_snapshot_check->reset();
}
