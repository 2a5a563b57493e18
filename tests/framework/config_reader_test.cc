// The configuration reader: tokens, variables, comments and every directive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "framework/config.h"
#include "tests/framework/options_fixture.h"

namespace {


// The reader takes a writable buffer, so the line is copied first and a string literal is never
// handed over. The name test.rc is what the expected messages start with.
int parse(const std::string &line) {
  std::string copy = line;
  return parse_line_unformatted("test.rc", copy.data());
}

const char *text(zv_param_string_c *p) { return p->get_value_ptr(); }

// A scratch directory that is the working directory for the test's lifetime.
class ScratchDir {
 public:
  // mkdtemp fills in the X characters in place, so the template has to be a writable array. getcwd
  // with a null buffer allocates the result, which is freed once old_ has its copy.
  ScratchDir() {
    char tmpl[] = "/tmp/zvcfgXXXXXX";
    path_ = mkdtemp(tmpl);
    char *old = getcwd(nullptr, 0);
    old_ = old;
    free(old);
    EXPECT_EQ(chdir(path_.c_str()), 0);
  }
  // The old working directory is restored before the removal, so the process is not left inside a
  // deleted directory and later tests can resolve relative paths again.
  ~ScratchDir() {
    EXPECT_EQ(chdir(old_.c_str()), 0);
    std::string cmd = "rm -rf '" + path_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // A relative name lands in the scratch directory because that is the current one. An existing
  // file is replaced, and the temporary stream closes at the end of the statement, so the content
  // is on disk before the reader opens it. Nothing is appended, which lets a test leave off the
  // final line end.
  void write(const std::string &name, const std::string &content) {
    std::ofstream(name, std::ios::binary) << content;
  }

 private:
  std::string path_, old_;
};

// holds runs after the line has been parsed and reads the options at that moment. For a refused
// line it is either constantly true or checks what the refusal left behind.
struct DirectiveCase {
  const char *line;
  int result;
  std::function<bool()> holds;
  const char *message;  // part of the log, or nullptr
};

// The rows build on each other because run does not reset the options between them. A row may
// therefore rely on an earlier one: after the refused megs: 4096, the value must still be the 32
// set by the first row. Moving or inserting rows can change what later ones see.
class ConfigReaderTest : public OptionsTest {
 protected:
  // Each line in turn on the same option tree: its result, what it set and what it logged.
  template <size_t N>
  void run(const DirectiveCase (&cases)[N]) {
    for (const DirectiveCase &c : cases) {
      // The log is emptied for each row, so a message from an earlier line cannot satisfy this
      // one.
      capture_.clear();
      EXPECT_EQ(parse(c.line), c.result) << c.line;
      EXPECT_TRUE(c.holds()) << c.line;
      // A null message leaves the log unchecked; it does not demand that the log is empty.
      if (c.message) {
        EXPECT_TRUE(logged(c.message)) << c.line << "\n" << log();
      }
    }
  }
};

TEST_F(ConfigReaderTest, DirectivesSetTheirOptions) {
  zv_options_t &o = zv_options;
  // With the variable unset, $ZVSHARE falls back to the built-in directory that the romimage row
  // expects, /usr/local/share/zelva.
  unsetenv("ZVSHARE");
  setenv("ZV_TEST_DIR", "/data", 1);
  // Some rows pin down less obvious reading rules. Blanks outside quotes are dropped, so my
  // log.txt becomes mylog.txt. In the floppyb row an empty parameter stands before status=ejected;
  // the line is accepted but the status stays inserted. Some accepted lines still log a complaint,
  // such as the ata0-master row without a geometry, so result and message are checked separately.
  const DirectiveCase cases[] = {
      {"megs: 32", 0, [&] { return o.Omegs->get() == 32; }, nullptr},
      {"romimage: file=$ZVSHARE/bios, address=0xf0000", 0,
       [&] { return !strcmp(text(o.rom.Opath), "/usr/local/share/zelva/bios") && o.rom.Oaddress->get() == 983040; },
       nullptr},
      {"vgaromimage: $ZV_TEST_DIR/vga.bin", 0, [&] { return !strcmp(text(o.vgarom.Opath), "/data/vga.bin"); },
       nullptr},
      {"log: \"my log.txt\"", 0, [&] { return !strcmp(text(o.log.Ofilename), "my log.txt"); }, nullptr},
      {"log: my log.txt", 0, [&] { return !strcmp(text(o.log.Ofilename), "mylog.txt"); }, nullptr},
      {"floppya: 1_44=a.img, status=inserted # drive A", 0,
       [&] {
         // The keyword 1_44 sets three things at once: the path, the media type and the drive
         // type. The comment after the status must be gone before the value is compared, or
         // inserted would not match.
         return !strcmp(text(o.floppya.Opath), "a.img") && o.floppya.Otype->get() == ZV_FLOPPY_1_44 &&
                o.floppya.Odevtype->get() == ZV_FLOPPY_1_44 && o.floppya.Ostatus->get() == ZV_MEDIA_INSERTED;
       },
       nullptr},
      {"floppyb: 720k=b.img, , status=ejected", 0,
       [&] { return o.floppyb.Otype->get() == ZV_FLOPPY_720K && o.floppyb.Ostatus->get() == ZV_MEDIA_INSERTED; },
       nullptr},
      {"floppya: 1_45=x.img", -1, [] { return true; }, "test.rc: floppya attribute '1_45=x.img' not understood."},
      {"ata1: enabled=1, ioaddr1=0x170, ioaddr2=0x370, irq=15", 0,
       [&] {
         // The addresses are given in hexadecimal and compared in decimal: 0x170 is 368 and 0x370
         // is 880. The next row leaves both out and is refused as malformed.
         return o.ata[1].Opresent->get() == 1 && o.ata[1].Oioaddr1->get() == 368 && o.ata[1].Oioaddr2->get() == 880 &&
                o.ata[1].Oirq->get() == 15;
       },
       nullptr},
      {"ata1: enabled=1, irq=15", -1, [] { return true; }, "test.rc: ataX directive malformed."},
      {"atax: enabled=1", -1, [] { return true; }, "test.rc: ataX directive malformed."},
      {"ata0-master: type=disk, path=c.img", 0,
       [&] { return o.atadevice[0][0].Opresent->get() == 1 && !strcmp(text(o.atadevice[0][0].Opath), "c.img"); },
       "test.rc: ataX-master/slave cannot have zero cylinders, heads, or sectors/track"},
      {"ata0-slave: type=cdrom, path=cd.iso, status=ejected, translation=echs, model=\"My Disk\"", 0,
       [&] {
         // The first index is the channel and the second is 0 for master, 1 for slave. The numbers
         // are how the words are stored: cdrom as 1, ejected as 10 and echs as 2.
         zv_atadevice_options &d = o.atadevice[0][1];
         return d.Otype->get() == 1 && d.Ostatus->get() == 10 && d.Otranslation->get() == 2 &&
                !strcmp(text(d.Omodel), "My Disk");
       },
       nullptr},
      {"ata4-master: type=disk", -1, [] { return true; }, "test.rc: ataX-master/slave directive malformed."},
      {"ata0-mastr: type=disk", -1, [] { return true; }, "test.rc: ataX-master/slave directive malformed."},
      {"boot: c", 0, [&] { return o.Oboot->get() == 1; }, nullptr},
      {"boot: zip", -1, [] { return true; }, "boot directive with unknown boot device 'zip'"},
      {"panic: action=report", 0, [] { return logfunctions::default_onoff[ZV_LOG_PANIC] == ZV_ACT_REPORT; }, nullptr},
      {"debug: action=loud", -1, [] { return true; }, "test.rc: debug directive malformed."},
      {"keyboard_type: at", 0, [&] { return o.Okeyboard_type->get() == 1; }, nullptr},
      {"keyboard_type: pc", -1, [] { return true; }, "test.rc: keyboard_type directive: wrong arg pc."},
      {"ne2k: ioaddr=300, irq=9", -1, [&] { return o.ne2k.Opresent->get() == 0; },
       "ne2k directive incomplete (ioaddr, irq and mac are required)"},
      {"ne2k: ioaddr=300, irq=9, mac=b0:c4:20:00:00:01", 0,
       [&] {
         // ioaddr is read as hexadecimal even without a prefix, so 300 means 0x300. The address is
         // compared as six raw bytes because it contains zeros, at which a string comparison would
         // stop.
         return o.ne2k.Opresent->get() == 1 && o.ne2k.Oioaddr->get() == 0x300 &&
                !memcmp(o.ne2k.Omacaddr->get_value_ptr(), "\xb0\xc4\x20\x00\x00\x01", 6);
       },
       nullptr},
      {"clock: sync=realtime, time0=utc", 0, [&] { return o.clock.Osync->get() == 1 && o.clock.Otime0->get() == 2; },
       nullptr},
      {"load32bitOSImage: os=linux, path=k, iolog=io", 0,
       [&] { return o.load32bitOSImage.OwhichOS->get() == 1 && !strcmp(text(o.load32bitOSImage.Oiolog), "io"); },
       nullptr},
      {"keyboard_paste_delay: 500", -1, [] { return true; }, "test.rc: keyboard_paste_delay not big enough!"},
      {"megs: 4096", -1, [&] { return o.Omegs->get() == 32; }, "4096 megabytes do not fit"},
      {"text_snapshot_check: enable", 0, [&] { return o.Otext_snapshot_check->get() == 1; }, nullptr},
      {"cmosimage: cmos.img", 0, [&] { return o.cmos.Oenabled->get() == 1 && o.cmos.Opath->get_enabled(); }, nullptr},
      {"frobnicate: 1", -1, [] { return true; }, "test.rc: directive 'frobnicate' not understood"},
      {"config_interface: wx", -1, [] { return true; }, "test.rc: config_interface 'wx' not available"},
      {"romimage: file=$ZV_NO_SUCH_VARIABLE_X, address=0", 0, [&] { return !strcmp(text(o.rom.Opath), ""); },
       "could not look up environment variable 'ZV_NO_SUCH_VARIABLE_X'"},
      {"   # only a comment", 0, [] { return true; }, nullptr},
      {"com1: dev=/dev/ttyS0", 0,
       [&] { return o.com[0].Oenabled->get() == 1 && !strcmp(text(o.com[0].Odev), "/dev/ttyS0"); }, nullptr},
      {"com1: speed=9600", -1, [] { return true; }, "test.rc: unknown parameter for com1 ignored."},
      {"usb1: enabled=0, irq=11", 0, [&] { return o.usb[0].Oenabled->get() == 0 && o.usb[0].Oirq->get() == 11; },
       nullptr},
      {"usb1: ioaddr=0xff00", 0, [&] { return o.usb[0].Oenabled->get() == 1 && o.usb[0].Oioaddr->get() == 0xff00; },
       nullptr},
      {"usb1: port=1", -1, [] { return true; }, "test.rc: unknown parameter for usb1 ignored."},
      {"parport1: mode=spp, file=lpt.out", 0,
       [&] { return o.parport[0].Oenabled->get() == 1 && !strcmp(text(o.parport[0].Ooutfile), "lpt.out"); },
       "test.rc: unknown parameter for parport1 ignored."},
      {"floppy_bootsig_check: disabled=1", 0, [&] { return o.Ofloppy_bootsig_check->get() == 1; }, nullptr},
      {"floppy_bootsig_check: enabled=1", -1, [] { return true; }, "test.rc: floppy_bootsig_check directive malformed."},
      {"optromimage2: file=opt.bin, address=0xd0000", 0,
       [&] { return !strcmp(text(o.optrom[1].Opath), "opt.bin") && o.optrom[1].Oaddress->get() == 0xd0000; },
       nullptr},
      {"optromimage3: file=opt.bin", -1, [] { return true; }, "test.rc: optromimage3 directive: wrong # args."},
      {"optromimage4: path=opt.bin, address=0", -1, [] { return true; }, "test.rc: optromimage4 directive malformed."},
      {"logprefix: a, b", -1, [] { return true; }, "test.rc: logprefix directive has wrong # args."},
      {"vga_update_interval: 20000", 0, [&] { return o.Ovga_update_interval->get() == 20000; },
       "test.rc: vga_update_interval seems awfully small!"},
      {"ips: 100000", 0, [&] { return o.Oips->get() == 100000; }, "test.rc: WARNING: ips is AWFULLY low!"},
      {"floppy_command_delay: 50", -1, [] { return true; }, "test.rc: floppy_command_delay not big enough!"},
      {"pit: realtime=1", 0, [&] { return o.clock.Osync->get() == 1; },
       "WARNING: pit directive is deprecated, use clock: instead"},
      {"pit: realtime=yes", -1, [] { return true; }, "test.rc: pit expected realtime=[0|1] arg"},
      {"max_ips: 1", 0, [] { return true; }, "WARNING: max_ips not implemented"},
      {"mouse: enabled=2", -1, [] { return true; }, "test.rc: mouse directive malformed."},
      {"i440fxsupport: enabled=1", 0, [&] { return o.Oi440fxsupport->get() == 1; }, nullptr},
      {"screenmode: anything, at all", 0, [] { return true; }, nullptr},
      {"sb16: midi=m.mid, wavemode=1, dmatimer=600000, volume=3", 0,
       [&] {
         // volume=3 is not among the conditions; the result 0 shows that its presence does not get
         // the line refused.
         return o.sb16.Opresent->get() == 1 && !strcmp(text(o.sb16.Omidifile), "m.mid") &&
                o.sb16.Owavemode->get() == 1 && o.sb16.Odmatimer->get() == 600000;
       },
       nullptr},
      {"time0: 938581955", 0, [&] { return o.clock.Otime0->get() == 938581955; },
       "WARNING: time0 directive is deprecated, use clock: instead"},
      {"clock: time0=local, drift=1", 0, [&] { return o.clock.Otime0->get() == 1; },
       "test.rc: unknown parameter for clock ignored."},
      {"keyboard_mapping: enabled=1, map=de.map", 0,
       [&] { return o.keyboard.Ouse_mapping->get() == 1 && !strcmp(text(o.keyboard.Okeymap), "de.map"); }, nullptr},
      {"user_shortcut: keys=ctrlaltdel", 0, [&] { return !strcmp(text(o.Ouser_shortcut), "ctrlaltdel"); }, nullptr},
      {"display_library: sdl", -1, [] { return true; }, "test.rc: display library 'sdl' not available"},
      {"#include a.rc, b.rc", -1, [] { return true; }, "test.rc: ignoring malformed #include directive."},
  };
  run(cases);
  // The environment belongs to the whole process, so a variable left set would be visible to tests
  // that run later.
  unsetenv("ZV_TEST_DIR");
}

// The forms the configuration reference gives: quotes around a path keep its blanks and go, a
// variable may stand inside quotes and next to other text, a comment ends the line.
TEST_F(ConfigReaderTest, DocumentedQuotingAndVariablesReadAsDocumented) {
  setenv("ZV_TEST_DIR", "/data", 1);
  // The blank in this value is deliberate: a substituted value must not be split or lose its
  // blanks, even where the variable stands outside quotes.
  setenv("ZV_TEST_IMAGE", "/images/a disk.img", 1);
  // In the fifth case the quotes close before /a.img: they are removed, the variable becomes /data
  // and the rest is joined on, giving /data/a.img. Two adjacent variables give /data/data because
  // the second dollar sign ends the first name.
  const struct {
    const char *line, *path;
  } cases[] = {
      {"floppya: 1_44=\"$ZV_TEST_IMAGE\", status=inserted", "/images/a disk.img"},
      {"floppya: 1_44=$ZV_TEST_IMAGE, status=inserted", "/images/a disk.img"},  // a value stays whole
      {"floppya: 1_44=\"/my disks/a.img\", status=inserted", "/my disks/a.img"},
      {"floppya: 1_44=\"$ZV_TEST_DIR/my disks/a.img\", status=inserted", "/data/my disks/a.img"},
      {"floppya: 1_44=\"$ZV_TEST_DIR\"/a.img, status=inserted", "/data/a.img"},
      {"floppya: 1_44=$ZV_TEST_DIR/a.img, status=inserted # drive A", "/data/a.img"},
      {"floppya: 1_44=\"$ZV_TEST_IMAGE\", status=inserted  # drive A", "/images/a disk.img"},
      {"floppya: 1_44=$ZV_TEST_DIR$ZV_TEST_DIR, status=inserted", "/data/data"},
      {"floppya: 1_44=\"$ZVSHARE/a.img\", status=inserted", "/usr/local/share/zelva/a.img"},
  };
  for (const auto &c : cases) {
    // A new option tree for each line keeps the path of one case from passing as the result of the
    // next.
    fresh_options();
    capture_.clear();
    EXPECT_EQ(parse(c.line), 0) << c.line << "\n" << log();
    EXPECT_STREQ(text(zv_options.floppya.Opath), c.path) << c.line;
    // Shows that the comma after the path still separated the parameters and that a trailing
    // comment did not reach the status.
    EXPECT_EQ(zv_options.floppya.Ostatus->get(), ZV_MEDIA_INSERTED) << c.line;
  }
  unsetenv("ZV_TEST_DIR");
  unsetenv("ZV_TEST_IMAGE");
}

TEST_F(ConfigReaderTest, OlderDiskDirectivesFillChannelZeroOnce) {
  zv_options_t &o = zv_options;
  // The order matters. The first diskc fills the master, so repeating the same line is refused.
  // The incomplete diskd leaves the slave undefined, which is why the cdromd line after it can
  // still set the type and path before its bad status is refused.
  const DirectiveCase cases[] = {
      {"diskc: file=c.img, cyl=20, heads=16, spt=63", 0,
       [&] {
         // diskc maps to the master of channel 0, and diskd and cdromd to the slave.
         zv_atadevice_options &d = o.atadevice[0][0];
         return d.Opresent->get() == 1 && d.Otype->get() == 0 && !strcmp(text(d.Opath), "c.img") &&
                d.Ocylinders->get() == 20 && d.Oheads->get() == 16 && d.Ospt->get() == 63;
       },
       "WARNING: diskc directive is deprecated, use ata0-master: instead"},
      {"diskc: file=c.img, cyl=20, heads=16, spt=63", -1, [] { return true; },
       "test.rc: master device of ata channel 0 already defined."},
      {"diskd: file=d.img, cyl=20", -1, [] { return true; }, "test.rc: diskd directive malformed."},
      {"cdromd: dev=cd.iso, status=sideways", -1,
       [&] { return o.atadevice[0][1].Otype->get() == 1 && !strcmp(text(o.atadevice[0][1].Opath), "cd.iso"); },
       "test.rc: cdromd directive malformed."},
      // The refused cdromd line had already made the slave a present CD-ROM (the type's handler).
      {"diskd: file=d.img, cyl=20, heads=16, spt=63", -1, [] { return true; },
       "test.rc: slave device of ata channel 0 already defined."},
  };
  run(cases);
}

TEST_F(ConfigReaderTest, DirectiveWithoutParametersIsRefused) {
  // "megs:" alone is one token.
  EXPECT_EQ(parse("megs:"), -1);
  // Other refusals also return -1, so the message confirms that this one came from the missing
  // parameter.
  EXPECT_TRUE(logged("test.rc: a zelvarc option needs at least one parameter"));
}

TEST_F(ConfigReaderTest, TooManyTokensKeepsTheFirstForty) {
  std::string line = "com1: enabled=1";
  // The directive and its first parameter are two tokens; forty more make 42, two over the limit.
  for (int i = 0; i < 40; i++) line += ", enabled=0";
  capture_.clear();
  // The return value is left open here; the message is what counts.
  parse(line);
  EXPECT_TRUE(logged("too many parameters, max is 40"));
}

TEST_F(ConfigReaderTest, FilesIncludesLongLinesAndTheLastLineWithoutLineEnd) {
  ScratchDir dir;
  // megs appears twice so that the final 32 proves that the last line was read although no line
  // end follows it. Reading ips after the include shows that the outer file continues once the
  // included one is done.
  dir.write("main.rc", "# top\nmegs: 16\n#include inc.rc\nips: 3000000\nmegs: 32");
  dir.write("inc.rc", "vgaromimage: inc.bin\n");
  EXPECT_EQ(parse_zelvarc("main.rc"), 0);
  EXPECT_EQ(zv_options.Omegs->get(), 32);
  EXPECT_EQ(zv_options.Oips->get(), 3000000);
  EXPECT_STREQ(zv_options.vgarom.Opath->get_value_ptr(), "inc.bin");
  // The counter is shared by all reads and must be back at zero. If it stayed raised, the next
  // file would be taken for an included one and its own include directives refused.
  EXPECT_EQ(zelvarc_include_count, 0);

  // A file that includes itself would recurse without end, so the reader refuses it by name.
  dir.write("self.rc", "#include self.rc\n");
  EXPECT_EQ(parse_zelvarc("self.rc"), -1);
  EXPECT_TRUE(logged("self.rc: cannot include this file again."));
  // Includes go one level deep: outer.rc may include nested.rc, but the include inside nested.rc
  // is refused.
  dir.write("outer.rc", "#include nested.rc\n");
  dir.write("nested.rc", "#include inc.rc\n");
  capture_.clear();
  parse_zelvarc("outer.rc");
  EXPECT_TRUE(logged("nested.rc: include directive in an included file not supported yet."));

  // 510 characters fit a line; one more refuses the line (naming file and line) and nothing after it
  // is read as a directive of its own.
  std::string path(505, 'p');
  // The five characters of the directive and blank plus 505 of path make exactly 510, the longest
  // line accepted. The megs line after it shows that reading goes on normally.
  dir.write("long.rc", "log: " + path + "\nmegs: 48\n");
  EXPECT_EQ(parse_zelvarc("long.rc"), 0);
  EXPECT_EQ(strlen(zv_options.log.Ofilename->get_value_ptr()), 505u);
  EXPECT_EQ(zv_options.Omegs->get(), 48);
  // No line end separates the path from megs: 64, so the second line has 518 characters. A reader
  // that cut it at 510 would find exactly megs: 64 in the remainder and run it as a directive;
  // megs staying at 16 rules that out.
  dir.write("longer.rc", "megs: 16\nlog: " + path + "megs: 64\n");
  EXPECT_EQ(parse_zelvarc("longer.rc"), -1);
  EXPECT_TRUE(logged("longer.rc:2: line is longer than 510 characters"));
  EXPECT_EQ(zv_options.Omegs->get(), 16);

  EXPECT_EQ(parse_zelvarc("missing.rc"), -1);
  // The counter must also return to zero when the file could not be opened.
  EXPECT_EQ(zelvarc_include_count, 0);
}

// A source that is not a regular file is refused with a message, whether given directly or included:
// a directory would read as empty, a device such as /dev/zero would never end.
TEST_F(ConfigReaderTest, SourcesThatAreNotRegularFilesAreRefused) {
  ScratchDir dir;
  // Created inside the scratch directory, so it is removed with it. The check is fatal because
  // without the directory the first case would test a missing file instead.
  ASSERT_EQ(mkdir("sub.rc", 0755), 0);
  struct Case {
    const char *path, *message;
  } cases[] = {
      {"sub.rc", "sub.rc: is a directory, not a configuration file"},
      {"/dev/zero", "/dev/zero: is not a regular file, not read as configuration"},
      {"/dev/null", "/dev/null: is not a regular file, not read as configuration"},
  };
  for (const Case &c : cases) {
    capture_.clear();
    EXPECT_EQ(parse_zelvarc(c.path), -1) << c.path;
    EXPECT_TRUE(logged(c.message)) << c.path << "\n" << log();
    // The same source is now reached through an include, placed between two megs lines to show
    // where reading stops. The file is rewritten for each case.
    dir.write("inc.rc", std::string("megs: 16\n#include ") + c.path + "\nmegs: 64\n");
    // The direct attempt has just logged the same message, so the log is emptied to make the
    // included attempt prove its own.
    capture_.clear();
    EXPECT_EQ(parse_zelvarc("inc.rc"), -1) << c.path;
    EXPECT_TRUE(logged(c.message)) << c.path << "\n" << log();
    // The first line took effect and the one after the include did not: the refusal ends the
    // including file too.
    EXPECT_EQ(zv_options.Omegs->get(), 16) << c.path;
    EXPECT_EQ(zelvarc_include_count, 0);
  }
}

// Numbers are not wrapped at 32 bits: a value beyond the option's range is refused naming the option.
TEST_F(ConfigReaderTest, NumbersBeyondThirtyTwoBitsAreRefusedNamingTheOption) {
  // Each number lies just above 2^32 and would wrap to a believable value: 4294967297 to 1
  // megabyte, 4294967298 to 2 cylinders and 4294967312 to 16 heads. Such a wrap would pass as
  // valid input, so the message must show the number as written.
  struct Case {
    const char *line, *message;
  } cases[] = {
      {"megs: 4294967297", "megs directive: 4294967297 megabytes do not fit"},
      {"ata0-master: type=disk, path=d.img, cylinders=4294967298, heads=16, spt=63",
       "ata-device:cylinders was set to 4294967298, which is out of range"},
      {"ata0-master: type=disk, path=d.img, cylinders=20, heads=4294967312, spt=63",
       "ata-device:heads was set to 4294967312, which is out of range"},
  };
  for (const Case &c : cases) {
    capture_.clear();
    parse(c.line);
    EXPECT_TRUE(logged(c.message)) << c.line << "\n" << log();
  }
}

TEST_F(ConfigReaderTest, ReadingStopsAtTheFirstRefusedLine) {
  ScratchDir dir;
  dir.write("bad.rc", "megs: 16\nbogus: 1\nmegs: 64\n");
  EXPECT_EQ(parse_zelvarc("bad.rc"), -1);
  // Lines before the refused one keep their effect, as nothing is rolled back, and megs: 64 after
  // it is not reached.
  EXPECT_EQ(zv_options.Omegs->get(), 16);
  EXPECT_TRUE(logged("bad.rc: directive 'bogus' not understood"));
}

TEST_F(ConfigReaderTest, SearchFindsTheFirstUsualName) {
  ScratchDir dir;
  dir.write("zelvarc.txt", "megs: 8\n");
  // The caller owns the returned string and releases it with free.
  char *found = zv_find_zelvarc();
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "zelvarc.txt");
  free(found);
  // With both files present, the plain name is preferred over the one with the extension.
  dir.write("zelvarc", "megs: 8\n");
  found = zv_find_zelvarc();
  EXPECT_STREQ(found, "zelvarc");
  free(found);
  // Eight bytes hold seven characters and the terminator, fewer than the eleven of the name to be
  // found.
  char small[8];
  // The plain file has to go first: its name is the same seven characters as the shortened one, so
  // with it present the test could not tell a cut from a full copy.
  unlink("zelvarc");
  EXPECT_EQ(SIM->get_default_rc(small, sizeof small), 0);
  EXPECT_STREQ(small, "zelvarc");  // "zelvarc.txt" cut to 7 characters
}

}  // namespace
