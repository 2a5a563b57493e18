// The configuration file reader: file search, line reading, tokens with quotes, comments and
// variables, one level of "#include", and every directive of the format. Options are set only through
// their parameter objects, so range checks and change handlers take part.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/config.h"
#include "framework/logio.h"
#include "framework/options.h"
#include "framework/startup.h"

// Raised by parse_zelvarc and lowered by the destructor of its zelvarc_reading_t. The top file is
// read at 1 and an included one at 2, the value at which include_directive refuses to go deeper.
int zelvarc_include_count = 0;

namespace {

// The directive's name takes one of these places, which leaves 39 for its parameters.
const int kMaxParams = 40;
const int kLineSize = 512;

// Callers that match a prefix then skip it by a literal length, such as 8 for "ioaddr1=". Changing
// a prefix means changing that offset too.
bool begins(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }
bool is(const char *text, const char *word) { return strcmp(text, word) == 0; }

// "decimal": leading digits of a signed decimal number, non-numeric text gives 0. The value is kept
// whole (saturating at the 64-bit limits), so that the option's range check refuses an oversized one
// instead of a silent wrap at 32 bits.
Bit64s decimal(const char *text) { return Bit64s(strtoll(text, nullptr, 10)); }

// "number": hexadecimal after "0x", decimal otherwise. An oversized value is kept whole so that the
// option's range check refuses it instead of a silent wrap.
Bit64s number(const char *text) {
  // "0x1f0" gives 496. Without the prefix the base is fixed at 10, so a leading zero does not mean
  // octal and "014" is 14.
  if (begins(text, "0x")) return Bit64s(strtoull(text + 2, nullptr, 16));
  return Bit64s(strtoull(text, nullptr, 10));
}

// Base 16 accepts the digits with or without "0x", so "280" and "0x280" both give 640.
Bit64s hex(const char *text) { return Bit64s(strtoull(text, nullptr, 16)); }

// Returns the failure code so that a directive can report and refuse in one return statement.
int wrong_args(const char *context, const char *directive) {
  genlog->panic("%s: %s directive: wrong # args.", context, directive);
  return -1;
}

int floppy_directive(const char *context, int num_params, char *params[], zv_floppy_options &opt,
                     const char *which) {
  static const struct {
    const char *prefix;
    int type;
  } sizes[] = {{"2_88=", ZV_FLOPPY_2_88}, {"1_44=", ZV_FLOPPY_1_44}, {"1_2=", ZV_FLOPPY_1_2},
               {"720k=", ZV_FLOPPY_720K}, {"360k=", ZV_FLOPPY_360K}, {"160k=", ZV_FLOPPY_160K},
               {"180k=", ZV_FLOPPY_180K}, {"320k=", ZV_FLOPPY_320K}};
  for (int i = 1; i < num_params; i++) {
    bool done = false;
    for (const auto &s : sizes) {
      if (begins(params[i], s.prefix)) {
        opt.Opath->set(params[i] + strlen(s.prefix));
        opt.Otype->set(s.type);
        done = true;
        break;
      }
    }
    if (done) continue;
    if (begins(params[i], "status=ejected")) {
      opt.Ostatus->set(ZV_MEDIA_EJECTED);
    } else if (begins(params[i], "status=inserted")) {
      opt.Ostatus->set(ZV_MEDIA_INSERTED);
    } else {
      genlog->panic("%s: %s attribute '%s' not understood.", context, which, params[i]);
      return -1;
    }
  }
  return 0;
}

// The parameters are positional: each must carry the prefix of its place, and a shorter list
// leaves the remaining options alone. All prefixes are checked before the first option is set.
int ata_channel_directive(const char *context, int num_params, char *params[], const char *directive) {
  char c = directive[3];
  // These limits guard two array accesses: the channel digit indexes the ata options, and at most
  // five parameters keep i - 1 inside the four prefixes.
  if (c < '0' || c > '3' || num_params < 2 || num_params > 5) {
    genlog->panic("%s: ataX directive malformed.", context);
    return -1;
  }
  zv_ata_options &ata = zv_options.ata[c - '0'];
  static const char *prefixes[] = {"enabled=", "ioaddr1=", "ioaddr2=", "irq="};
  for (int i = 1; i < num_params; i++) {
    if (!begins(params[i], prefixes[i - 1])) {
      genlog->panic("%s: ataX directive malformed.", context);
      return -1;
    }
  }
  if (num_params > 1) ata.Opresent->set(decimal(params[1] + 8));
  if (num_params > 2) ata.Oioaddr1->set(number(params[2] + 8));
  if (num_params > 3) ata.Oioaddr2->set(number(params[3] + 8));
  if (num_params > 4) ata.Oirq->set(decimal(params[4] + 4));
  return 0;
}

// "ata1-slave" selects channel 1, unit 1. The caller sends only names longer than four characters
// here, so the suffix is never empty. Parameters may come in any order and may be spread over
// several lines for the same drive.
int ata_device_directive(const char *context, int num_params, char *params[], const char *directive) {
  char c = directive[3];
  const char *rest = directive + 4;
  int unit = is(rest, "-master") ? 0 : is(rest, "-slave") ? 1 : -1;
  if (c < '0' || c > '3' || unit < 0) {
    genlog->panic("%s: ataX-master/slave directive malformed.", context);
    return -1;
  }
  zv_atadevice_options &dev = zv_options.atadevice[c - '0'][unit];
  // The position in this table is the value stored in Omode, so "mode=sparse" stores 4. The order
  // must match the mode numbers, and the loop bound of 9 must match the length.
  static const char *mode_words[] = {"mode=flat",   "mode=concat",  "mode=external",
                                     "mode=dll",    "mode=sparse",  "mode=vmware3",
                                     "mode=undoable", "mode=growing", "mode=volatile"};
  // "large" and "echs" are two words for the same translation, 2.
  static const struct {
    const char *word;
    int value;
  } translations[] = {{"translation=none", 0},  {"translation=lba", 1},   {"translation=large", 2},
                      {"translation=echs", 2},  {"translation=rechs", 3}, {"translation=auto", 4}};
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    bool ok = true;
    if (is(p, "type=disk")) {
      dev.Otype->set(ZV_ATA_DEVICE_DISK);
    } else if (is(p, "type=cdrom")) {
      dev.Otype->set(ZV_ATA_DEVICE_CDROM);
    } else if (begins(p, "mode=")) {
      // Stays false until a table entry matches, which sends an unknown mode word to the common
      // message below.
      ok = false;
      for (int m = 0; m < 9; m++) {
        if (is(p, mode_words[m])) {
          dev.Omode->set(m);
          ok = true;
          break;
        }
      }
    } else if (begins(p, "path=")) {
      dev.Opath->set(p + 5);
    } else if (begins(p, "journal=")) {
      dev.Ojournal->set(p + 8);
    } else if (begins(p, "model=")) {
      dev.Omodel->set(p + 6);
    } else if (begins(p, "cylinders=")) {
      dev.Ocylinders->set(decimal(p + 10));
    } else if (begins(p, "heads=")) {
      dev.Oheads->set(decimal(p + 6));
    } else if (begins(p, "spt=")) {
      dev.Ospt->set(decimal(p + 4));
    } else if (is(p, "biosdetect=none")) {
      dev.Obiosdetect->set(0);
    } else if (is(p, "biosdetect=auto")) {
      dev.Obiosdetect->set(1);
    } else if (is(p, "biosdetect=cmos")) {
      dev.Obiosdetect->set(2);
    } else if (begins(p, "translation=")) {
      ok = false;
      for (const auto &t : translations) {
        if (is(p, t.word)) {
          dev.Otranslation->set(t.value);
          ok = true;
          break;
        }
      }
    } else if (is(p, "status=ejected")) {
      dev.Ostatus->set(ZV_MEDIA_EJECTED);
    } else if (is(p, "status=inserted")) {
      dev.Ostatus->set(ZV_MEDIA_INSERTED);
    } else {
      ok = false;
    }
    if (!ok) {
      genlog->panic("%s: ataX-master/slave directive malformed.", context);
      return -1;
    }
  }
  // Set only after the whole line has been accepted, so a malformed line does not add a drive.
  dev.Opresent->set(1);
  if (dev.Opresent->get() == 1) {
    // These checks read the stored options and not this line's parameters, so a path or geometry
    // given by an earlier line counts. They only log an error; the directive still succeeds.
    if (dev.Otype->get() == ZV_ATA_DEVICE_DISK) {
      if (dev.Opath->get_value_ptr()[0] == '\0') genlog->error("%s: ataX-master/slave has empty path", context);
      if (dev.Ocylinders->get() == 0 || dev.Oheads->get() == 0 || dev.Ospt->get() == 0)
        genlog->error("%s: ataX-master/slave cannot have zero cylinders, heads, or sectors/track", context);
    } else if (dev.Otype->get() == ZV_ATA_DEVICE_CDROM) {
      if (dev.Opath->get_value_ptr()[0] == '\0') genlog->error("%s: ataX-master/slave has empty path", context);
    }
  }
  return 0;
}

// The older spelling for the drives of channel 0, with unit 0 as master and 1 as slave. Unlike the
// ataX form it refuses a drive that is already present, so it cannot amend an earlier line.
int disk_directive(const char *context, int num_params, char *params[], int unit) {
  const char *name = unit ? "diskd" : "diskc";
  genlog->info(unit ? "WARNING: diskd directive is deprecated, use ata0-slave: instead"
                    : "WARNING: diskc directive is deprecated, use ata0-master: instead");
  zv_atadevice_options &dev = zv_options.atadevice[0][unit];
  if (dev.Opresent->get()) {
    genlog->panic(unit ? "%s: slave device of ata channel 0 already defined."
                       : "%s: master device of ata channel 0 already defined.",
                  context);
    return -1;
  }
  // All four parameters are required in this order, and they are checked before any option
  // changes. The count comes first because the later tests read params[1] to params[4].
  if (num_params != 5 || !begins(params[1], "file=") || !begins(params[2], "cyl=") ||
      !begins(params[3], "heads=") || !begins(params[4], "spt=")) {
    genlog->panic("%s: %s directive malformed.", context, name);
    return -1;
  }
  // The drive hangs on channel 0, so the channel is switched on along with it.
  zv_options.ata[0].Opresent->set(1);
  dev.Otype->set(ZV_ATA_DEVICE_DISK);
  dev.Opath->set(params[1] + 5);
  dev.Ocylinders->set(decimal(params[2] + 4));
  dev.Oheads->set(decimal(params[3] + 6));
  dev.Ospt->set(decimal(params[4] + 4));
  dev.Opresent->set(1);
  return 0;
}

// Uses the same slave position as diskd, so whichever of the two comes second is refused.
int cdromd_directive(const char *context, int num_params, char *params[]) {
  genlog->info("WARNING: cdromd directive is deprecated, use ata0-slave: instead");
  zv_atadevice_options &dev = zv_options.atadevice[0][1];
  if (dev.Opresent->get()) {
    genlog->panic("%s: slave device of ata channel 0 already defined.", context);
    return -1;
  }
  if (num_params != 3 || !begins(params[1], "dev=") || !begins(params[2], "status=")) {
    genlog->panic("%s: cdromd directive malformed.", context);
    return -1;
  }
  zv_options.ata[0].Opresent->set(1);
  dev.Otype->set(ZV_ATA_DEVICE_CDROM);
  dev.Opath->set(params[1] + 4);
  if (is(params[2], "status=inserted")) {
    dev.Ostatus->set(ZV_MEDIA_INSERTED);
  } else if (is(params[2], "status=ejected")) {
    dev.Ostatus->set(ZV_MEDIA_EJECTED);
  } else {
    genlog->panic("%s: cdromd directive malformed.", context);
    return -1;
  }
  // Presence comes last, so a status word that is refused above does not add the drive.
  dev.Opresent->set(1);
  return 0;
}

// The starting value -1 stands for "no valid word seen", so a wrong count, a missing prefix and an
// unknown word all end in the same message. This needs the ZV_ACT_ values to be zero or more.
int log_action_directive(const char *context, int num_params, char *params[], const char *directive, int level) {
  int action = -1;
  if (num_params == 2 && begins(params[1], "action=")) {
    const char *word = params[1] + 7;
    if (is(word, "fatal")) action = ZV_ACT_FATAL;
    else if (is(word, "report")) action = ZV_ACT_REPORT;
    else if (is(word, "ignore")) action = ZV_ACT_IGNORE;
    else if (is(word, "ask")) action = ZV_ACT_ASK;
  }
  if (action < 0) {
    genlog->panic("%s: %s directive malformed.", context, directive);
    return -1;
  }
  SIM->set_default_log_action(level, action);
  return 0;
}

// Both parameters are required, file first. The address goes through number(), so
// "address=0xf0000" stores 983040.
int rom_directive(const char *context, int num_params, char *params[], const char *directive, zv_rom_options &rom) {
  if (num_params != 3) return wrong_args(context, directive);
  if (!begins(params[1], "file=") || !begins(params[2], "address=")) {
    genlog->panic("%s: %s directive malformed.", context, directive);
    return -1;
  }
  rom.Opath->set(params[1] + 5);
  rom.Oaddress->set(number(params[2] + 8));
  return 0;
}

// "enabled=" followed by '0' or '1'.
int enabled_flag(const char *text) {
  // The result has three states: 0 and 1 are the flag, and -1 marks text that is not a flag.
  // Callers must test for a negative value before using it as a boolean.
  if (!begins(text, "enabled=")) return -1;
  if (text[8] == '0') return 0;
  if (text[8] == '1') return 1;
  return -1;
}

// The malformed text is used as a format string, so it must contain exactly one %s, which receives
// the context.
int flag_directive(const char *context, int num_params, char *params[], zv_param_bool_c *option,
                   const char *malformed) {
  int flag = num_params == 2 ? enabled_flag(params[1]) : -1;
  if (flag < 0) {
    genlog->panic(malformed, context);
    return -1;
  }
  option->set(flag);
  return 0;
}

// Six hexadecimal numbers separated by ':'.
bool parse_mac(const char *text, char mac[6]) {
  unsigned v[6];
  char tail;
  // The seventh conversion only catches trailing text. "b0:c4:20:00:00:01" converts six items and
  // passes, the same text with an "x" behind it converts seven, and a shorter address converts
  // fewer than six.
  if (sscanf(text, "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6) return false;
  for (int i = 0; i < 6; i++) mac[i] = char(v[i] & 0xFF);
  return true;
}

int ne2k_directive(const char *context, int num_params, char *params[]) {
  zv_ne2k_options &ne2k = zv_options.ne2k;
  // Collects which required parameters this line has given: 1 for ioaddr, 2 for irq and 4 for mac.
  int valid = 0;
  // Until the card is present each line starts from the "null" module, so a first line without
  // ethmod= gets that one. Later lines keep the module already chosen.
  if (!ne2k.Opresent->get()) ne2k.Oethmod->set_by_name("null");
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (begins(p, "ioaddr=")) {
      ne2k.Oioaddr->set(hex(p + 7));
      valid |= 1;
    } else if (begins(p, "irq=")) {
      ne2k.Oirq->set(decimal(p + 4));
      valid |= 2;
    } else if (begins(p, "mac=")) {
      char mac[6];
      if (!parse_mac(p + 4, mac)) {
        genlog->panic("%s: ne2k mac address malformed.", context);
        return -1;
      }
      ne2k.Omacaddr->set(mac);
      valid |= 4;
    } else if (begins(p, "ethmod=")) {
      if (!ne2k.Oethmod->set_by_name(p + 7)) {
        genlog->panic("%s: ethernet module '%s' not available", context, p + 7);
        return -1;
      }
    } else if (begins(p, "ethdev=")) {
      ne2k.Oethdev->set(p + 7);
    } else if (begins(p, "script=")) {
      ne2k.Oscript->set(p + 7);
    } else {
      genlog->panic("%s: ne2k directive malformed.", context);
      return -1;
    }
  }
  // Once the card is present, a line may change a single parameter without repeating the required
  // three.
  if (ne2k.Opresent->get()) return 0;
  // A first line with only ioaddr and irq reaches 3 and is refused; all three give 1 + 2 + 4 = 7.
  if (valid == 7) {
    ne2k.Opresent->set(1);
    return 0;
  }
  genlog->panic("%s: ne2k directive incomplete (ioaddr, irq and mac are required)", context);
  return -1;
}

// The parameters are positional: os, path, iolog and, as an optional fifth entry, initrd. The
// count includes the directive's name, hence 4 or 5.
int loader_directive(const char *context, int num_params, char *params[]) {
  zv_load32bitOSImage_t &ld = zv_options.load32bitOSImage;
  if (num_params != 4 && num_params != 5) {
    genlog->panic("%s: load32bitOSImage directive: wrong # args.", context);
    return -1;
  }
  if (!begins(params[1], "os=")) {
    genlog->panic("%s: load32bitOSImage: directive malformed.", context);
    return -1;
  }
  if (is(params[1] + 3, "nullkernel")) {
    ld.OwhichOS->set(Load32bitOSNullKernel);
  } else if (is(params[1] + 3, "linux")) {
    ld.OwhichOS->set(Load32bitOSLinux);
  } else {
    genlog->panic("%s: load32bitOSImage: unsupported OS.", context);
    return -1;
  }
  // The count is tested before params[4], which exists only when the optional entry was given.
  if (!begins(params[2], "path=") || !begins(params[3], "iolog=") ||
      (num_params == 5 && !begins(params[4], "initrd="))) {
    genlog->panic("%s: load32bitOSImage: directive malformed.", context);
    return -1;
  }
  ld.Opath->set(params[2] + 5);
  ld.Oiolog->set(params[3] + 6);
  if (num_params == 5) ld.Oinitrd->set(params[4] + 7);
  return 0;
}

int include_directive(const char *context, int num_params, char *params[]) {
  if (num_params != 2) {
    genlog->panic("%s: ignoring malformed #include directive.", context);
    return -1;
  }
  // The context is the name under which the current file is being read. The comparison is by text,
  // so it catches a file that includes itself under that same name.
  if (is(params[1], context)) {
    genlog->panic("%s: cannot include this file again.", context);
    return -1;
  }
  // The count is 1 while the main file is read and 2 inside a file it includes, so only one level
  // of nesting is allowed.
  if (zelvarc_include_count == 2) {
    genlog->panic("%s: include directive in an included file not supported yet.", context);
    return -1;
  }
  // A source that cannot be read refuses the include line, so reading stops there.
  return zv_read_configuration(params[1]) < 0 ? -1 : 0;
}

}  // namespace

const char *get_builtin_variable(const char *name) {
  // The result points to constant text and must not be freed. A null or unknown name gives null.
  if (name && is(name, "ZVSHARE")) return "/usr/local/share/zelva";
  return nullptr;
}

// Tries the current directory first, then the home directory, then /etc. The order decides which
// file wins when several exist.
char *zv_find_zelvarc(void) {
  char candidate[512];
  for (int i = 0; i < 5; i++) {
    switch (i) {
      case 0: snprintf(candidate, sizeof candidate, "%s", ".zelvarc"); break;
      case 1: snprintf(candidate, sizeof candidate, "%s", "zelvarc"); break;
      case 2: snprintf(candidate, sizeof candidate, "%s", "zelvarc.txt"); break;
      case 3: {
        const char *home = getenv("HOME");
        // Without HOME there is no such candidate. The continue belongs to the for loop, so it
        // skips the opening below, which would otherwise try the previous name again.
        if (!home) continue;
        snprintf(candidate, sizeof candidate, "%s/.zelvarc", home);
        break;
      }
      case 4: snprintf(candidate, sizeof candidate, "%s", "/etc/zelvarc"); break;
    }
    genlog->ldebug("looking for configuration in %s", candidate);
    // Opened only to find out whether it can be read, and closed at once. The reader opens it
    // again by name.
    FILE *fp = fopen(candidate, "r");
    if (fp) {
      fclose(fp);
      return strdup(candidate);
    }
  }
  return nullptr;
}

namespace {

// Opens a configuration source for reading; null, with a message naming it, for anything but a
// regular file (a directory, a device such as /dev/zero, a pipe): those read as empty or never end.
FILE *open_configuration(const char *path) {
  FILE *fd = fopen(path, "r");
  // A file that cannot be opened gets no message here; parse_zelvarc reports it through its -1.
  if (!fd) return nullptr;
  struct stat st = {};
  // The check is made on the open descriptor, so it describes the very file that will be read,
  // even if the name is pointed elsewhere in between.
  if (fstat(fileno(fd), &st) != 0 || !S_ISREG(st.st_mode)) {
    genlog->panic("%s: %s", path, S_ISDIR(st.st_mode) ? "is a directory, not a configuration file"
                                                       : "is not a regular file, not read as configuration");
    fclose(fd);
    return nullptr;
  }
  return fd;
}

}  // namespace

namespace {

// One file being read: closed, and its include level left, also when a fatal message about one of its
// lines ends the run by unwinding through the reading.
struct zelvarc_reading_t {
  FILE *fd;
  ~zelvarc_reading_t() {
    // fd is null when opening failed, but the level is left in that case too.
    if (fd) fclose(fd);
    zelvarc_include_count--;
  }
};

}  // namespace

int parse_zelvarc(const char *path) {
  // Must come right before the guard object, whose destructor lowers the count without any
  // condition. The early return for an unopened file therefore also leaves the count as it was.
  zelvarc_include_count++;
  zelvarc_reading_t reading{open_configuration(path)};
  FILE *fd = reading.fd;
  if (!fd) return -1;
  int retval = 0;
  char line[kLineSize];
  // At most kLineSize - 2 characters per line; a longer one is refused, never cut into pieces.
  for (int number = 1; fgets(line, kLineSize - 1, fd); number++) {
    size_t len = strlen(line);
    int next = 0;
    // fgets stores at most 510 characters here. When no newline is among them, one more character
    // is read: a newline or the end of the file means the line was exactly 510 long and is
    // accepted, and anything else means it was longer.
    if (len > 0 && line[len - 1] == '\n') {
      line[--len] = '\0';
    } else if (!feof(fd) && (next = fgetc(fd)) != '\n' && next != EOF) {
      genlog->panic("%s:%d: line is longer than %d characters", path, number, kLineSize - 2);
      retval = -1;
      break;
    }
    // An empty line is skipped without parsing. The first line that fails ends the reading, while
    // options set by the lines before it keep their values.
    if (len > 0 && parse_line_unformatted(path, line) < 0) {
      retval = -1;
      break;
    }
  }
  return retval;
}

// Cuts the line in place, so the caller's buffer is changed. "floppya: 1_44=a.img,
// status=inserted" becomes "floppya", "1_44=a.img" and "status=inserted". Only the first cut is
// made at a colon, so the colons of a MAC address survive in the parameters.
int parse_line_unformatted(const char *context, char *line) {
  bool only_blanks = true;
  for (const char *p = line; *p; p++) {
    if (!isspace(static_cast<unsigned char>(*p))) {
      only_blanks = false;
      break;
    }
  }
  if (only_blanks) return 0;

  // The tokens' texts are freed also when a fatal message about the directive unwinds through here.
  std::string tokens[kMaxParams];
  // These pointers refer to the strings in tokens, so both arrays must stay alive until
  // parse_line_formatted has returned.
  char *params[kMaxParams];
  int num_params = 0;
  // Kept across tokens, because strtok_r cuts at commas without regard to quotes. Quotes protect
  // blanks and '#' but not a comma: a quoted "a b,c d" becomes two parameters, both with their
  // blanks.
  bool inquotes = false;
  bool comment = false;
  char *saveptr = nullptr;
  // An include line has no colon after its name, so its first token ends at a blank instead. The
  // rest of the line is then cut at commas like any other.
  char *token = strtok_r(line, begins(line, "#include") ? " \t\n\v\f\r" : ":", &saveptr);
  while (token) {
    char buffer[kLineSize];
    int n = 0;
    auto put = [&](char c) {
      // Characters past 511 are dropped, leaving room for the terminator. The limit matters
      // because a variable's value can make a token longer than the line it came from.
      if (n < kLineSize - 1) buffer[n++] = c;
    };
    for (int i = 0; token[i]; i++) {
      char c = token[i];
      if (c == '"') {
        inquotes = !inquotes;
        continue;
      }
      // "#include" at this point is a directive and not a comment; without the exception an
      // include line would come out empty.
      if (c == '#' && !inquotes && !begins(token + i, "#include")) {
        comment = true;
        break;
      }
      // A name consists of letters and underscores and ends at anything else. In "$ZVSHARE/bios"
      // the name is ZVSHARE, and "/bios" follows the value.
      if (c == '$') {
        char name[kLineSize];
        int k = 0;
        int j = i + 1;
        while ((isalpha(static_cast<unsigned char>(token[j])) || token[j] == '_') && k < kLineSize - 1)
          name[k++] = token[j++];
        name[k] = '\0';
        // The environment is asked first, so it can override the built-in value. A '$' with no
        // name behind it skips getenv, finds no built-in and ends in the message below.
        const char *value = k ? getenv(name) : nullptr;
        if (!value) value = get_builtin_variable(name);
        if (value) {
          // The value is copied without being scanned again, so quotes, blanks, commas and '#'
          // inside it are plain characters.
          for (const char *v = value; *v; v++) put(*v);
        } else {
          genlog->panic("could not look up environment variable '%s'", name);
        }
        // The character that ended the name is read as any other: a closing quote, a comment or the
        // next variable right behind a name (as in "$IMAGE") work as they do elsewhere.
        i = j - 1;
        continue;
      }
      // Blanks outside quotes disappear wherever they stand, also in the middle of a word. A path
      // with blanks therefore needs quotes.
      if (isspace(static_cast<unsigned char>(c)) && !inquotes) continue;
      put(c);
    }
    buffer[n] = '\0';
    // An empty token ends the line. This covers a line that is only a comment, which reaches the
    // dispatcher with no parameters, and a comment after a trailing comma, as in "megs: 32, #
    // memory".
    if (n == 0) break;
    // Must come before the store, since num_params is the index into both arrays. The surplus is
    // reported, and the directive is still performed with the first 40 entries.
    if (num_params >= kMaxParams) {
      genlog->panic("too many parameters, max is %d\n", kMaxParams);
      break;
    }
    tokens[num_params].assign(buffer, n);
    params[num_params] = tokens[num_params].data();
    num_params++;
    // Text in front of the comment has been stored as a parameter by now. Going on would cut the
    // comment itself at its commas and add the pieces as parameters.
    if (comment) break;
    token = strtok_r(nullptr, ",", &saveptr);
  }
  return parse_line_formatted(context, num_params, params);
}

int parse_line_formatted(const char *context, int num_params, char *params[]) {
  // A line holding only a comment arrives here with no tokens and counts as handled.
  if (num_params <= 0) return 0;
  const char *d = params[0];
  // Past this point params[1] exists, so the branches below may read it without a count check of
  // their own.
  if (num_params == 1) {
    genlog->panic("%s: a zelvarc option needs at least one parameter", context);
    return -1;
  }
  zv_options_t &o = zv_options;

  if (is(d, "#include")) return include_directive(context, num_params, params);
  if (is(d, "floppya")) return floppy_directive(context, num_params, params, o.floppya, "floppya");
  if (is(d, "floppyb")) return floppy_directive(context, num_params, params, o.floppyb, "floppyb");
  if (is(d, "gdbstub_port") || is(d, "gdbstub_text_base") || is(d, "gdbstub_data_base") ||
      is(d, "gdbstub_bss_base")) {
    // These four are plain integers and not parameter objects. A wrong count is written to stderr
    // and ends the program instead of going through the log.
    if (num_params != 2) {
      fprintf(stderr, ".zelvarc: %s directive: wrong # args.\n", d);
      exit(1);
    }
    int value = int(decimal(params[1]));
    if (is(d, "gdbstub_port")) o.gdbstub_port = value;
    else if (is(d, "gdbstub_text_base")) o.gdbstub_text_base = value;
    else if (is(d, "gdbstub_data_base")) o.gdbstub_data_base = value;
    else o.gdbstub_bss_base = value;
    return 0;
  }
  // The length separates a channel such as "ata0" from a drive such as "ata0-master". A bare "ata"
  // fits neither test and falls through to the final message.
  if (begins(d, "ata") && strlen(d) == 4) return ata_channel_directive(context, num_params, params, d);
  if (begins(d, "ata") && strlen(d) > 4) return ata_device_directive(context, num_params, params, d);
  if (is(d, "diskc")) return disk_directive(context, num_params, params, 0);
  if (is(d, "diskd")) return disk_directive(context, num_params, params, 1);
  if (is(d, "cdromd")) return cdromd_directive(context, num_params, params);
  if (is(d, "boot")) {
    // Two spellings each select floppy (0) and disk (1), and "cdrom" selects 2. The value is an
    // index, so the numbers must agree with the choices of Oboot.
    const char *p = params[1];
    if (is(p, "a") || is(p, "floppy")) o.Oboot->set(0);
    else if (is(p, "c") || is(p, "disk")) o.Oboot->set(1);
    else if (is(p, "cdrom")) o.Oboot->set(2);
    else {
      genlog->panic("%s: boot directive with unknown boot device '%s'.  use 'floppy', 'disk' or 'cdrom'.", context,
                    p);
      return -1;
    }
    return 0;
  }
  if (is(d, "com1")) {
    for (int i = 1; i < num_params; i++) {
      if (begins(params[i], "enabled=")) {
        o.com[0].Oenabled->set(decimal(params[i] + 8));
      } else if (begins(params[i], "dev=")) {
        o.com[0].Odev->set(params[i] + 4);
        // Naming a device also switches the port on. Parameters take effect from left to right, so
        // an enabled=0 has to come after dev= to keep the port off.
        o.com[0].Oenabled->set(1);
      } else {
        genlog->panic("%s: unknown parameter for com1 ignored.", context);
        return -1;
      }
    }
    return 0;
  }
  if (is(d, "usb1")) {
    for (int i = 1; i < num_params; i++) {
      if (begins(params[i], "enabled=")) {
        o.usb[0].Oenabled->set(decimal(params[i] + 8));
      } else if (begins(params[i], "ioaddr=")) {
        o.usb[0].Oioaddr->set(number(params[i] + 7));
        // An I/O address switches the controller on, while irq= alone does not.
        o.usb[0].Oenabled->set(1);
      } else if (begins(params[i], "irq=")) {
        o.usb[0].Oirq->set(decimal(params[i] + 4));
      } else {
        genlog->panic("%s: unknown parameter for usb1 ignored.", context);
        return -1;
      }
    }
    return 0;
  }
  if (is(d, "floppy_bootsig_check")) {
    const char *p = params[1];
    // The checks run in this order because p[9], the character behind "disabled=", may only be
    // read once the prefix is known to match.
    if (num_params != 2 || !begins(p, "disabled=") || (p[9] != '0' && p[9] != '1')) {
      genlog->panic("%s: floppy_bootsig_check directive malformed.", context);
      return -1;
    }
    // The option stores the "disabled" flag itself, so 1 means that the check is off.
    o.Ofloppy_bootsig_check->set(p[9] == '1');
    return 0;
  }
  if (is(d, "log") || is(d, "logprefix") || is(d, "debugger_log")) {
    if (num_params != 2) {
      genlog->panic("%s: %s directive has wrong # args.", context, d);
      return -1;
    }
    // The three names were tested above, so the last choice can only be debugger_log.
    zv_param_string_c *target =
        is(d, "log") ? o.log.Ofilename : is(d, "logprefix") ? o.log.Oprefix : o.log.Odebugger_filename;
    target->set(params[1]);
    return 0;
  }
  if (is(d, "panic")) return log_action_directive(context, num_params, params, d, ZV_LOG_PANIC);
  if (is(d, "pass")) return log_action_directive(context, num_params, params, d, ZV_LOG_PASS);
  if (is(d, "error")) return log_action_directive(context, num_params, params, d, ZV_LOG_ERROR);
  if (is(d, "info")) return log_action_directive(context, num_params, params, d, ZV_LOG_INFO);
  if (is(d, "debug")) return log_action_directive(context, num_params, params, d, ZV_LOG_DEBUG);
  // The single ROM and the four optional ones share one handler. For the latter, d[11] is the
  // digit after the eleven letters of "optromimage", so "optromimage3" uses entry 2; the exact
  // name test keeps the index between 0 and 3.
  if (is(d, "romimage")) return rom_directive(context, num_params, params, d, o.rom);
  if (is(d, "optromimage1") || is(d, "optromimage2") || is(d, "optromimage3") || is(d, "optromimage4"))
    return rom_directive(context, num_params, params, d, o.optrom[d[11] - '1']);
  if (is(d, "vgaromimage")) {
    if (num_params != 2) return wrong_args(context, d);
    o.vgarom.Opath->set(params[1]);
    return 0;
  }
  if (is(d, "vga_update_interval")) {
    if (num_params != 2) return wrong_args(context, d);
    o.Ovga_update_interval->set(decimal(params[1]));
    // The stored value is read back for the test, and a low one is only remarked on, not refused.
    if (o.Ovga_update_interval->get() < 50000) genlog->info("%s: vga_update_interval seems awfully small!", context);
    return 0;
  }
  if (is(d, "keyboard_serial_delay")) {
    if (num_params != 2) return wrong_args(context, d);
    o.Okeyboard_serial_delay->set(decimal(params[1]));
    // The value is already stored when it is tested; one below the limit makes the line fail,
    // which stops the reading of the file. The paste delay and the floppy command delay follow the
    // same order with their own limits.
    if (o.Okeyboard_serial_delay->get() < 5) {
      genlog->panic("%s: keyboard_serial_delay not big enough!", context);
      return -1;
    }
    return 0;
  }
  if (is(d, "keyboard_paste_delay")) {
    if (num_params != 2) return wrong_args(context, d);
    o.Okeyboard_paste_delay->set(decimal(params[1]));
    if (o.Okeyboard_paste_delay->get() < 1000) {
      genlog->panic("%s: keyboard_paste_delay not big enough!", context);
      return -1;
    }
    return 0;
  }
  if (is(d, "megs")) {
    if (num_params != 2) return wrong_args(context, d);
    // Kept in 64 bits and compared before it is stored. Cut to 32 bits, 5000000000 would become
    // 705032704 and no longer be the number the user wrote.
    Bit64s megs = decimal(params[1]);
    if (megs > ZV_MAX_MEGS) {
      genlog->panic("%s: megs directive: %lld megabytes do not fit the memory size (at most %d).", context,
                    static_cast<long long>(megs), ZV_MAX_MEGS);
      return -1;
    }
    o.Omegs->set(megs);
    return 0;
  }
  if (is(d, "floppy_command_delay")) {
    if (num_params != 2) return wrong_args(context, d);
    o.Ofloppy_command_delay->set(decimal(params[1]));
    if (o.Ofloppy_command_delay->get() < 100) {
      genlog->panic("%s: floppy_command_delay not big enough!", context);
      return -1;
    }
    return 0;
  }
  if (is(d, "ips")) {
    if (num_params != 2) return wrong_args(context, d);
    o.Oips->set(decimal(params[1]));
    // A low value is logged as an error, but the line still succeeds.
    if (o.Oips->get() < 200000) genlog->error("%s: WARNING: ips is AWFULLY low!", context);
    return 0;
  }
  if (is(d, "pit")) {
    if (num_params != 2) return wrong_args(context, d);
    genlog->info("WARNING: pit directive is deprecated, use clock: instead");
    const char *p = params[1];
    if (!begins(p, "realtime=") || (p[9] != '0' && p[9] != '1')) {
      genlog->panic("%s: pit expected realtime=[0|1] arg", context);
      return -1;
    }
    // Only "realtime=1" changes anything, by setting the clock's sync option to 1. "realtime=0"
    // leaves that option as it was and says so.
    if (p[9] == '1') {
      o.clock.Osync->set(1);
    } else {
      genlog->info("WARNING: not disabling realtime pit");
    }
    return 0;
  }
  if (is(d, "max_ips")) {
    if (num_params != 2) return wrong_args(context, d);
    genlog->info("WARNING: max_ips not implemented");
    return 0;
  }
  if (is(d, "text_snapshot_check")) {
    if (num_params != 2) return wrong_args(context, d);
    const char *p = params[1];
    // Matching by prefix accepts "enable" as well as "enabled". Text that starts with neither word
    // is read as a number, where any nonzero value switches the check on.
    if (begins(p, "enable")) o.Otext_snapshot_check->set(1);
    else if (begins(p, "disable")) o.Otext_snapshot_check->set(0);
    else o.Otext_snapshot_check->set(decimal(p) != 0);
    return 0;
  }
  if (is(d, "mouse"))
    return flag_directive(context, num_params, params, o.Omouse_enabled, "%s: mouse directive malformed.");
  if (is(d, "private_colormap"))
    return flag_directive(context, num_params, params, o.Oprivate_colormap,
                          "%s: private_colormap directive malformed.");
  // Accepted without effect, so a file that contains them can still be read to its end.
  if (is(d, "fullscreen") || is(d, "screenmode")) return 0;
  if (is(d, "sb16")) {
    zv_sb16_options &sb = o.sb16;
    for (int i = 1; i < num_params; i++) {
      const char *p = params[i];
      if (begins(p, "midi=")) sb.Omidifile->set(p + 5);
      else if (begins(p, "midimode=")) sb.Omidimode->set(decimal(p + 9));
      else if (begins(p, "wave=")) sb.Owavefile->set(p + 5);
      else if (begins(p, "wavemode=")) sb.Owavemode->set(decimal(p + 9));
      else if (begins(p, "log=")) sb.Ologfile->set(p + 4);
      else if (begins(p, "loglevel=")) sb.Ologlevel->set(decimal(p + 9));
      else if (begins(p, "dmatimer=")) sb.Odmatimer->set(decimal(p + 9));
    }
    // The device becomes present through a positive dmatimer and through nothing else here. The
    // stored value is tested, so one set by an earlier line counts as well.
    if (sb.Odmatimer->get() > 0) sb.Opresent->set(1);
    return 0;
  }
  if (is(d, "parport1")) {
    for (int i = 1; i < num_params; i++) {
      if (begins(params[i], "enabled=")) {
        o.parport[0].Oenabled->set(decimal(params[i] + 8));
      } else if (begins(params[i], "file=")) {
        // An output file switches the port on, as dev= does for com1. An unknown parameter is only
        // logged here, and the rest of the line is still applied.
        o.parport[0].Ooutfile->set(params[i] + 5);
        o.parport[0].Oenabled->set(1);
      } else {
        genlog->error("%s: unknown parameter for parport1 ignored.", context);
      }
    }
    return 0;
  }
  if (is(d, "i440fxsupport"))
    return flag_directive(context, num_params, params, o.Oi440fxsupport, "%s: i440FXSupport directive malformed.");
  if (is(d, "newharddrivesupport"))
    return flag_directive(context, num_params, params, o.Onewharddrivesupport,
                          "%s: newharddrivesupport directive malformed.");
  if (is(d, "cmosimage")) {
    if (num_params != 2) return wrong_args(context, d);
    o.cmos.Opath->set(params[1]);
    // Naming an image is also what enables its use.
    o.cmos.Oenabled->set(1);
    return 0;
  }
  if (is(d, "time0")) {
    genlog->info("WARNING: time0 directive is deprecated, use clock: instead");
    if (num_params != 2) return wrong_args(context, d);
    o.clock.Otime0->set(decimal(params[1]));
    return 0;
  }
  if (is(d, "clock")) {
    // The words "local" (1) and "utc" (2) must be tested before the general "time0=" case, where
    // decimal() would turn either of them into 0. An unknown parameter is logged and the next one
    // is read.
    for (int i = 1; i < num_params; i++) {
      const char *p = params[i];
      if (begins(p, "sync=")) {
        o.clock.Osync->set_by_name(p + 5);
      } else if (is(p, "time0=local")) {
        o.clock.Otime0->set(1);
      } else if (is(p, "time0=utc")) {
        o.clock.Otime0->set(2);
      } else if (begins(p, "time0=")) {
        o.clock.Otime0->set(decimal(p + 6));
      } else {
        genlog->error("%s: unknown parameter for clock ignored.", context);
      }
    }
    return 0;
  }
  if (is(d, "ne2k")) return ne2k_directive(context, num_params, params);
  if (is(d, "load32bitOSImage")) return loader_directive(context, num_params, params);
  if (is(d, "keyboard_type")) {
    if (num_params != 2) return wrong_args(context, d);
    const char *p = params[1];
    if (is(p, "xt")) o.Okeyboard_type->set(0);
    else if (is(p, "at")) o.Okeyboard_type->set(1);
    else if (is(p, "mf")) o.Okeyboard_type->set(2);
    else {
      genlog->panic("%s: keyboard_type directive: wrong arg %s.", context, p);
      return -1;
    }
    return 0;
  }
  if (is(d, "keyboard_mapping") || is(d, "keyboardmapping")) {
    for (int i = 1; i < num_params; i++) {
      // Both spellings of the directive end here. Parameters other than enabled= and map= are
      // passed over without a message.
      if (begins(params[i], "enabled=")) o.keyboard.Ouse_mapping->set(decimal(params[i] + 8));
      else if (begins(params[i], "map=")) o.keyboard.Okeymap->set(params[i] + 4);
    }
    return 0;
  }
  if (is(d, "user_shortcut")) {
    if (num_params != 2) return wrong_args(context, d);
    if (begins(params[1], "keys=")) o.Ouser_shortcut->set(params[1] + 5);
    return 0;
  }
  if (is(d, "config_interface")) {
    if (num_params != 2) return wrong_args(context, d);
    // set_by_name returns false when the name is not among the option's choices, and the line is
    // then refused. display_library works the same way.
    if (!o.Oconfig_interface->set_by_name(params[1])) {
      genlog->panic("%s: config_interface '%s' not available", context, params[1]);
      return -1;
    }
    return 0;
  }
  if (is(d, "display_library")) {
    if (num_params != 2) return wrong_args(context, d);
    if (!o.Odisplay_library->set_by_name(params[1])) {
      genlog->panic("%s: display library '%s' not available", context, params[1]);
      return -1;
    }
    return 0;
  }
  // Reached by a name that no branch above accepted. The -1 makes parse_zelvarc stop at this line,
  // so a misspelt directive also keeps the lines after it from being applied.
  genlog->panic("%s: directive '%s' not understood", context, d);
  return -1;
}
