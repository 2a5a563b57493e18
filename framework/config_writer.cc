// The configuration file writer: the current options as directives that the reader accepts.
// The text is built in memory and written at once, so that a failed or short write is noticed.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "framework/config.h"
#include "framework/logio.h"
#include "framework/options.h"

namespace {

// Turns the global options into directives in a memory buffer and then stores that buffer in a
// file. zv_write_configuration is the way in: it settles whether an existing file may be replaced,
// opens it, lets build_configuration fill an rc_text and writes the result with a single fwrite.
// build_configuration walks zv_options in a fixed order and passes the same rc_text to a helper
// for each larger group, so the order of its calls is the order of the lines. The helpers touch no
// file and return 0, so success or failure comes from zv_write_configuration alone.
const char *fdtypes[] = {"none", "1_2", "1_44", "2_88", "720k", "360k", "160k", "180k", "320k"};

// The configuration text being built.
class rc_text {
 public:
  // The format is argument 2 for the attribute because the hidden object pointer counts as
  // argument 1.
  void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    char small[1024];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // a second pass.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    // n leaves out the terminator: 1023 characters still fit in small, 1024 take the other branch.
    // A negative n, a formatting error, adds nothing.
    if (n >= 0 && size_t(n) < sizeof small) {
      text.append(small, size_t(n));
    } else if (n >= 0) {
      // One byte more than n gives vsnprintf room for its terminator; appending just n characters
      // keeps that zero byte out of the file.
      std::string big(size_t(n) + 1, '\0');
      vsnprintf(big.data(), big.size(), fmt, args);
      text.append(big.data(), size_t(n));
    }
    va_end(args);
  }
  std::string text;
};

// Callers test the first character of the result to detect an empty string, so it must not be
// null.
const char *text_of(zv_param_string_c *p) { return p->get_value_ptr(); }

// The do/while makes the macro one statement. panic() comes back unless its action ends the run,
// so code after an assertion can still run with the condition false.
#define ZV_WRITER_ASSERT(cond)                                                                  \
  do {                                                                                          \
    if (!(cond)) genlog->panic("failed assertion \"%s\" at %s:%d\n", #cond, "main", __LINE__); \
  } while (0)

int zv_write_floppy_options(rc_text &fp, int drive, zv_floppy_options *opt) {
  char letter = drive == 0 ? 'a' : 'b';
  int type = opt->Otype->get();
  if (type == ZV_FLOPPY_NONE) {
    fp.add("# no floppy%c\n", letter);
    return 0;
  }
  ZV_WRITER_ASSERT(opt->Otype->get () > ZV_FLOPPY_NONE && opt->Otype->get () <= ZV_FLOPPY_LAST);
  // Repeats the assertion's test because panic() may return; without it, the index into fdtypes
  // below could leave the array.
  if (type <= ZV_FLOPPY_NONE || type > ZV_FLOPPY_LAST) return 0;
  // fdtypes must follow the order of the floppy type constants: a type two above ZV_FLOPPY_NONE
  // picks entry 2, "1_44".
  fp.add("floppy%c: %s=\"%s\", status=%s\n", letter, fdtypes[type - ZV_FLOPPY_NONE], text_of(opt->Opath),
         opt->Ostatus->get() == ZV_MEDIA_EJECTED ? "ejected" : "inserted");
  return 0;
}

// The line is put together from several add() calls, and the newline comes last. A disabled
// channel gives just "ata1: enabled=0", without addresses or irq.
int zv_write_ata_options(rc_text &fp, int channel, zv_ata_options *opt) {
  fp.add("ata%d: enabled=%d", channel, opt->Opresent->get());
  if (opt->Opresent->get()) {
    fp.add(", ioaddr1=0x%x, ioaddr2=0x%x, irq=%d", unsigned(opt->Oioaddr1->get()), unsigned(opt->Oioaddr2->get()),
           opt->Oirq->get());
  }
  fp.add("\n");
  return 0;
}

int zv_write_atadevice_options(rc_text &fp, int channel, int unit, zv_atadevice_options *opt) {
  // An absent device leaves no line at all, not even a comment line as an absent floppy does.
  if (!opt->Opresent->get()) return 0;
  fp.add("ata%d-%s: ", channel, unit ? "slave" : "master");
  if (opt->Otype->get() == ZV_ATA_DEVICE_DISK) {
    fp.add("type=disk");
    int mode = opt->Omode->get();
    // The range test guards the name table; a mode outside 0 to 8 drops the key instead of reading
    // past the end. Translation and biosdetect below are handled alike, so a longer table needs
    // its bound raised here too.
    if (mode >= 0 && mode <= 8) fp.add(", mode=%s", atadevice_mode_names[mode]);
    int translation = opt->Otranslation->get();
    if (translation >= 0 && translation <= 4) fp.add(", translation=%s", atadevice_translation_names[translation]);
    fp.add(", path=\"%s\", cylinders=%d, heads=%d, spt=%d", text_of(opt->Opath), opt->Ocylinders->get(),
           opt->Oheads->get(), opt->Ospt->get());
    // An empty journal path leaves the key out.
    if (text_of(opt->Ojournal)[0]) fp.add(", journal=\"%s\"", text_of(opt->Ojournal));
  } else if (opt->Otype->get() == ZV_ATA_DEVICE_CDROM) {
    fp.add("type=cdrom, path=\"%s\", status=%s", text_of(opt->Opath),
           opt->Ostatus->get() == ZV_MEDIA_EJECTED ? "ejected" : "inserted");
  }
  // Stands outside the type branches because biosdetect and model apply to disks and CD-ROMs
  // alike.
  int detect = opt->Obiosdetect->get();
  if (detect >= 0 && detect <= 2) fp.add(", biosdetect=%s", atadevice_biosdetect_names[detect]);
  if (text_of(opt->Omodel)[0]) fp.add(", model=\"%s\"", text_of(opt->Omodel));
  fp.add("\n");
  return 0;
}

// n is only the number printed in the directive; the caller picks the matching option object. The
// serial and USB writers work the same way.
int zv_write_parport_options(rc_text &fp, zv_parport_options *opt, int n) {
  fp.add("parport%d: enabled=%d", n, opt->Oenabled->get());
  if (opt->Oenabled->get()) fp.add(", file=\"%s\"", text_of(opt->Ooutfile));
  fp.add("\n");
  return 0;
}

int zv_write_serial_options(rc_text &fp, zv_serial_options *opt, int n) {
  fp.add("com%d: enabled=%d", n, opt->Oenabled->get());
  if (opt->Oenabled->get()) fp.add(", dev=\"%s\"", text_of(opt->Odev));
  fp.add("\n");
  return 0;
}

int zv_write_usb_options(rc_text &fp, zv_usb_options *opt, int n) {
  fp.add("usb%d: enabled=%d", n, opt->Oenabled->get());
  // The address is padded to four hex digits, so 0x300 is written as 0x0300.
  if (opt->Oenabled->get()) fp.add(", ioaddr=0x%04x, irq=%d", unsigned(opt->Oioaddr->get()), opt->Oirq->get());
  fp.add("\n");
  return 0;
}

int zv_write_sb16_options(rc_text &fp, zv_sb16_options *opt) {
  if (!opt->Opresent->get()) {
    fp.add("# no sb16\n");
    return 0;
  }
  fp.add("sb16: midimode=%d, midi=%s, wavemode=%d, wave=%s, loglevel=%d, log=%s, dmatimer=%d\n",
         opt->Omidimode->get(), text_of(opt->Omidifile), opt->Owavemode->get(), text_of(opt->Owavefile),
         opt->Ologlevel->get(), text_of(opt->Ologfile), opt->Odmatimer->get());
  return 0;
}

int zv_write_clock_options(rc_text &fp, zv_clock_options *opt) {
  fp.add("clock: ");
  switch (opt->Osync->get()) {
    case 0: fp.add("sync=none"); break;
    case 1: fp.add("sync=realtime"); break;
    case 2: fp.add("sync=slowdown"); break;
    case 3: fp.add("sync=both"); break;
    // Like the assertions, this panic may return, and the rest of the line is then still written.
    default: genlog->panic("Unknown value for sync method"); break;
  }
  // The values 1 and 2 stand for the words local and utc, and 0 leaves the key out. Any other
  // value is printed as an unsigned number: 946684800 gives "time0=946684800".
  Bit32u time0 = Bit32u(opt->Otime0->get());
  if (time0 == 1) fp.add(", time0=local");
  else if (time0 == 2) fp.add(", time0=utc");
  else if (time0 != 0) fp.add(", time0=%u", time0);
  fp.add("\n");
  return 0;
}

int zv_write_ne2k_options(rc_text &fp, zv_ne2k_options *opt) {
  if (!opt->Opresent->get()) {
    fp.add("# no ne2k\n");
    return 0;
  }
  // The address is held as six raw bytes, not as text. Reading them as unsigned keeps %02x to two
  // digits: 0xb0 in a signed char would be widened and print as ffffffb0.
  const unsigned char *mac = reinterpret_cast<const unsigned char *>(opt->Omacaddr->get_value_ptr());
  fp.add("ne2k: ioaddr=0x%x, irq=%d, mac=%02x:%02x:%02x:%02x:%02x:%02x, ethmod=%s, ethdev=%s, script=%s\n",
         unsigned(opt->Oioaddr->get()), opt->Oirq->get(), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
         opt->Oethmod->get_selected(), text_of(opt->Oethdev), text_of(opt->Oscript));
  return 0;
}

int zv_write_loader_options(rc_text &fp, zv_load32bitOSImage_t *opt) {
  // Zero means that no image is to be loaded; the other string options are then not written.
  if (opt->OwhichOS->get() == 0) {
    fp.add("# no loader\n");
    return 0;
  }
  ZV_WRITER_ASSERT(opt->OwhichOS->get () == Load32bitOSLinux || opt->OwhichOS->get () == Load32bitOSNullKernel);
  fp.add("load32bitOSImage: os=%s, path=%s, iolog=%s, initrd=%s\n",
         opt->OwhichOS->get() == Load32bitOSLinux ? "linux" : "nullkernel", text_of(opt->Opath), text_of(opt->Oiolog),
         text_of(opt->Oinitrd));
  return 0;
}

int zv_write_log_options(rc_text &fp, zv_log_options *opt) {
  fp.add("log: %s\n", text_of(opt->Ofilename));
  fp.add("logprefix: %s\n", text_of(opt->Oprefix));
  fp.add("debugger_log: %s\n", text_of(opt->Odebugger_filename));
  // These five lines report the defaults that new loggers copy, not the actions of loggers that
  // already exist, which may have been changed one by one.
  fp.add("panic: action=%s\n", iofunctions::getaction(logfunctions::default_onoff[ZV_LOG_PANIC]));
  fp.add("error: action=%s\n", iofunctions::getaction(logfunctions::default_onoff[ZV_LOG_ERROR]));
  fp.add("info: action=%s\n", iofunctions::getaction(logfunctions::default_onoff[ZV_LOG_INFO]));
  fp.add("debug: action=%s\n", iofunctions::getaction(logfunctions::default_onoff[ZV_LOG_DEBUG]));
  fp.add("pass: action=%s\n", iofunctions::getaction(logfunctions::default_onoff[ZV_LOG_PASS]));
  return 0;
}

int zv_write_keyboard_options(rc_text &fp, zv_keyboard_options *opt) {
  fp.add("keyboard_mapping: enabled=%d, map=%s\n", opt->Ouse_mapping->get(), text_of(opt->Okeymap));
  return 0;
}

void build_configuration(rc_text &fp) {
  zv_options_t &o = zv_options;
  fp.add("# configuration file generated by Zelva\n");
  fp.add("config_interface: %s\n", o.Oconfig_interface->get_selected());
  fp.add("display_library: %s\n", o.Odisplay_library->get_selected());
  fp.add("megs: %d\n", o.Omegs->get());
  // An empty path is the mark of an image that is not configured; the VGA ROM, the optional ROMs
  // and the CMOS image below use the same test.
  if (text_of(o.rom.Opath)[0]) {
    fp.add("romimage: file=%s, address=0x%05x\n", text_of(o.rom.Opath), unsigned(o.rom.Oaddress->get()));
  } else {
    fp.add("# no romimage\n");
  }
  if (text_of(o.vgarom.Opath)[0]) {
    fp.add("vgaromimage: %s\n", text_of(o.vgarom.Opath));
  } else {
    fp.add("# no vgaromimage\n");
  }
  int boot = o.Oboot->get();
  // Every value other than 0 and 1 is written as cdrom.
  fp.add("boot: %s\n", boot == 0 ? "floppy" : boot == 1 ? "disk" : "cdrom");
  zv_write_floppy_options(fp, 0, &o.floppya);
  zv_write_floppy_options(fp, 1, &o.floppyb);
  // Each channel line is followed by its master and then its slave.
  for (int channel = 0; channel < ZV_N_ATA_CHANNELS; channel++) {
    zv_write_ata_options(fp, channel, &o.ata[channel]);
    zv_write_atadevice_options(fp, channel, 0, &o.atadevice[channel][0]);
    zv_write_atadevice_options(fp, channel, 1, &o.atadevice[channel][1]);
  }
  for (int i = 0; i < ZV_N_OPTROM_IMAGES; i++) {
    if (text_of(o.optrom[i].Opath)[0]) {
      // Numbers start at 1 and follow the slot, not a running count: with slot 1 empty, slots 0
      // and 2 give optromimage1 and optromimage3.
      fp.add("optromimage%d: file=%s, address=0x%05x\n", i + 1, text_of(o.optrom[i].Opath),
             unsigned(o.optrom[i].Oaddress->get()));
    }
  }
  // Only the first parallel, serial and USB port is written, as number 1.
  zv_write_parport_options(fp, &o.parport[0], 1);
  zv_write_serial_options(fp, &o.com[0], 1);
  zv_write_usb_options(fp, &o.usb[0], 1);
  zv_write_sb16_options(fp, &o.sb16);
  fp.add("floppy_bootsig_check: disabled=%d\n", o.Ofloppy_bootsig_check->get());
  fp.add("vga_update_interval: %u\n", unsigned(o.Ovga_update_interval->get()));
  fp.add("keyboard_serial_delay: %u\n", unsigned(o.Okeyboard_serial_delay->get()));
  fp.add("keyboard_paste_delay: %u\n", unsigned(o.Okeyboard_paste_delay->get()));
  fp.add("floppy_command_delay: %u\n", unsigned(o.Ofloppy_command_delay->get()));
  fp.add("ips: %u\n", unsigned(o.Oips->get()));
  fp.add("text_snapshot_check: %d\n", o.Otext_snapshot_check->get());
  fp.add("mouse: enabled=%d\n", o.Omouse_enabled->get());
  fp.add("private_colormap: enabled=%d\n", o.Oprivate_colormap->get());
  fp.add("i440fxsupport: enabled=%d\n", o.Oi440fxsupport->get());
  zv_write_clock_options(fp, &o.clock);
  zv_write_ne2k_options(fp, &o.ne2k);
  fp.add("newharddrivesupport: enabled=%d\n", o.Onewharddrivesupport->get());
  zv_write_loader_options(fp, &o.load32bitOSImage);
  zv_write_log_options(fp, &o.log);
  zv_write_keyboard_options(fp, &o.keyboard);
  int kbd = o.Okeyboard_type->get();
  fp.add("keyboard_type: %s\n", kbd == 0 ? "xt" : kbd == 1 ? "at" : "mf");
  fp.add("user_shortcut: keys=%s\n", text_of(o.Ouser_shortcut));
  if (text_of(o.cmos.Opath)[0]) {
    fp.add("cmosimage: %s\n", text_of(o.cmos.Opath));
  } else {
    fp.add("# no cmosimage\n");
  }
}

}  // namespace

// Returns 0 on success, -2 if the file exists and overwrite is zero, and -1 if it can't be opened
// or written in full.
int zv_write_configuration(const char *path, int overwrite) {
  genlog->info("write configuration to %s\n", path);
  // Opening for reading serves as the test for existence, and a refusal leaves the file as it was.
  FILE *fp = fopen(path, "r");
  if (fp) {
    fclose(fp);
    if (!overwrite) return -2;
  }
  // Mode "w" empties an existing file, so the overwrite test has to come first.
  fp = fopen(path, "w");
  if (!fp) return -1;
  rc_text text;
  build_configuration(text);
  size_t written = fwrite(text.text.data(), 1, text.text.size(), fp);
  // fwrite may only have filled the stream's buffer; fflush hands the data to the system, so that
  // an error such as a full disk shows up here. It is skipped when the write was already short.
  bool failed = written != text.text.size() || fflush(fp) != 0 || ferror(fp);
  // Taken before fclose, which may change errno and so hide the cause of the failure.
  int saved_errno = errno;
  // Runs after a failed write as well, to release the stream, and can itself report an error.
  if (fclose(fp) != 0) {
    failed = true;
    saved_errno = errno;
  }
  if (failed) {
    genlog->error("writing the configuration to %s failed: %s", path, strerror(saved_errno));
    return -1;
  }
  return 0;
}
