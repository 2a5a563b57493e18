// The CMOS memory and real-time clock.
#include "devices/cmos.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devices/clock_options.h"
#include "devices/devices.h"
#include "devices/plugins.h"
#include "devices/virt_timer.h"
#include "framework/pc_system.h"

// Emulates the CMOS memory and its clock behind the index port 0x70 and the data port 0x71. The
// time is held twice: as seconds in s.timeval, which the one-second timer advances, and as BCD
// registers, which the guest sees. Each second the update flag is raised, and 244 microseconds
// later uip_timer copies the seconds into the registers and raises the update and alarm interrupts
// on IRQ 8. Guest writes to the time registers go the other way, through update_timeval. init must
// run before reset, because reset uses the timers that init registers.
zv_cmos_c *theCmosDevice = nullptr;

ZV_DEFINE_PLUGIN(cmos, zv_cmos_c, theCmosDevice, cmos, "cmos")

namespace {
const char kPortName[] = "CMOS RAM";
const char kIrqName[] = "CMOS RTC";

// Register indexes and bits of the clock.
enum : unsigned {
  REG_SEC = 0x00,
  REG_SEC_ALARM = 0x01,
  REG_MIN = 0x02,
  REG_MIN_ALARM = 0x03,
  REG_HOUR = 0x04,
  REG_HOUR_ALARM = 0x05,
  REG_WEEK_DAY = 0x06,
  REG_MONTH_DAY = 0x07,
  REG_MONTH = 0x08,
  REG_YEAR = 0x09,
  REG_STAT_A = 0x0A,
  REG_STAT_B = 0x0B,
  REG_STAT_C = 0x0C,
  REG_STAT_D = 0x0D,
  REG_DIAG = 0x0E,
  REG_SHUTDOWN = 0x0F,
  REG_EQUIPMENT = 0x14,
  REG_CSUM_HIGH = 0x2E,
  REG_CSUM_LOW = 0x2F,
  REG_CENTURY = 0x32,
  REG_CENTURY2 = 0x37,
};
// Status register B: SET stops the register updates while the guest sets the time; PIE, AIE and
// UIE enable the periodic, alarm and update-ended interrupts.
constexpr Bit8u B_SET = 0x80, B_PIE = 0x40, B_AIE = 0x20, B_UIE = 0x10, B_SQWE = 0x08;

// Indexed by the shutdown code, 0 to 0x0C; write_data tests the range before it looks here.
const char *const kShutdownMessages[] = {
    "Reg 0Fh(00): shutdown action = normal POST",
    "Reg 0Fh(01): request to change shutdown action to shutdown after memory size check",
    "Reg 0Fh(02): request to change shutdown action to shutdown after successful memory test",
    "Reg 0Fh(03): request to change shutdown action to shutdown after successful memory test",
    "Reg 0Fh(04): request to change shutdown action to jump to disk bootstrap routine.",
    "Reg 0Fh(05): request to change shutdown action to flush keyboard (issue EOI) and jump via 40h:0067h.",
    "Reg 0Fh(06): Shutdown after memory test !",
    "Reg 0Fh(07): request to change shutdown action to reset (after failed test in virtual mode).",
    "Reg 0Fh(08): request to change shutdown action to return to POST (used by POST during protected-mode RAM "
    "test).",
    "Reg 0Fh(09): request to change shutdown action to return to BIOS extended memory block move.",
    "Reg 0Fh(0a): request to change shutdown action to jump to DWORD at 40:67",
    "Reg 0Fh(0b): request to change shutdown action to iret to DWORD at 40:67",
    "Reg 0Fh(0c): request to change shutdown action to retf to DWORD at 40:67",
};

// Keeps two digits: 59 becomes 0x59, and 123 becomes 0x23.
Bit8u bin_to_bcd(unsigned value) { return Bit8u(((value / 10) % 10) << 4 | (value % 10)); }
// Digits above 9 are not refused: 0x1A gives 20.
unsigned bcd_to_bin(Bit8u value) { return (value >> 4) * 10 + (value & 0x0F); }
// An alarm byte with both top bits set matches every value, so seconds 0xFF, minutes 0x30 and
// hours 0x07 match at every second of 07:30.
bool alarm_matches(Bit8u alarm, Bit8u value) { return alarm >= 0xC0 || alarm == value; }
}  // namespace

zv_cmos_c::zv_cmos_c() {
  put("CMOS");
  settype(3);
  memset(&s, 0, sizeof s);
  // The null handles tell init that the timers are still to be registered.
  s.periodic_timer_id = s.second_timer_id = s.uip_timer_id = ZV_NULL_TIMER_HANDLE;
  time_base.host_paced = false;
}

// The handle belongs to the timer system that gave it out, and the other two methods pick the
// system by host_paced again. The flag must therefore not change once a timer is registered.
int zv_cmos_c::time_base_t::register_timer(void *context, zv_timer_handler_t callback, Bit32u usec,
                                           bool continuous) {
  if (host_paced) return zv_virt_timer.register_timer(context, callback, usec, continuous, false, "cmos");
  return zv_pc_system.register_timer(context, callback, usec, continuous, 0, "cmos");
}

void zv_cmos_c::time_base_t::activate_timer(int id, Bit32u usec, bool continuous) {
  if (host_paced)
    zv_virt_timer.activate_timer(unsigned(id), usec, continuous);
  else
    zv_pc_system.activate_timer(unsigned(id), usec, continuous);
}

void zv_cmos_c::time_base_t::deactivate_timer(int id) {
  if (host_paced)
    zv_virt_timer.deactivate_timer(unsigned(id));
  else
    zv_pc_system.deactivate_timer(unsigned(id));
}

zv_cmos_c::~zv_cmos_c() { ldebug("Exit."); }

void zv_cmos_c::init(void) {
  zv_devices.register_irq(8, kIrqName);
  for (unsigned port = 0x70; port <= 0x71; port++) {
    zv_devices.register_io_read_handler(this, read_handler, port, kPortName, 1);
    zv_devices.register_io_write_handler(this, write_handler, port, kPortName, 1);
  }
  // The three timers are registered once, on the time base chosen with them.
  if (s.second_timer_id == ZV_NULL_TIMER_HANDLE) {
    // Set before the registrations, which read it.
    time_base.host_paced = zv_clock_option::realtime_sync();
    s.periodic_timer_id = time_base.register_timer(this, periodic_timer_handler, 1000000, true);
    s.second_timer_id = time_base.register_timer(this, one_second_timer_handler, 1000000, true);
    // A one-shot timer; one_second_timer starts it anew for each update.
    s.uip_timer_id = time_base.register_timer(this, uip_timer_handler, 244, false);
  }

  set_time0(zv_clock_option::time0());

  if (zv_clock_option::cmos_image_enabled()) {
    // The image replaces the whole register array, the time included, but s.timeval keeps the
    // value from time0. The next update_clock therefore overwrites the time bytes of the image.
    read_image(zv_clock_option::cmos_image_path());
  } else {
    // Divider 2 and rate 6, for which CRA_change computes a period of 976 microseconds.
    s.reg[REG_STAT_A] = 0x26;
    s.reg[REG_STAT_B] = 0x02;
    s.reg[REG_STAT_C] = 0x00;
    s.reg[REG_STAT_D] = 0x80;
    s.reg[REG_EQUIPMENT] |= 0x02;
  }
}

// Picks the clock's starting time from "clock:time0": 1 local time, 2 UTC, else seconds since the
// epoch. The clock counts in signed 32-bit seconds, so a time0 outside that range is refused.
void zv_cmos_c::set_time0(Bit64s time0) {
  set_initial_time(time0);
  update_clock();
  // The registers have just been filled from s.timeval, so no guest write is pending.
  s.time_dirty = false;
}

void zv_cmos_c::set_initial_time(Bit64s time0) {
  time_t now = time(nullptr);
  if (time0 == 1) {
    info("Using local time for initial clock");
    s.timeval = Bit32s(now);
  } else if (time0 == 2) {
    info("Using utc time for initial clock");
    struct tm utc;
    gmtime_r(&now, &utc);
    // The UTC fields are read back as local time on purpose. update_clock converts with
    // localtime_r, so on a host two hours ahead of UTC at 10:00 UTC, the stored value is the one
    // that localtime_r shows as 10:00.
    utc.tm_isdst = -1;
    s.timeval = Bit32s(mktime(&utc));
  } else if (time0 < INT32_MIN || time0 > INT32_MAX) {
    error("clock:time0 %lld is outside the clock's range; using local time", (long long)time0);
    s.timeval = Bit32s(now);
  } else {
    info("Using specified time for initial clock");
    s.timeval = Bit32s(time0);
  }
  time_t t = s.timeval;
  char text[64];
  struct tm broken;
  if (!localtime_r(&t, &broken) || !strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &broken))
    strcpy(text, "?");
  info("Setting initial clock to: %s (time0=%u)", text, Bit32u(s.timeval));
}

// Reads into a local buffer and copies it only after the size and the read have been checked, so a
// failure leaves the registers as they were.
void zv_cmos_c::read_image(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    panic("trying to open cmos image file '%s'", path);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    panic("CMOS: could not fstat() image file.");
    close(fd);
    return;
  }
  if (st.st_size != ZV_NUM_CMOS_REGS) {
    panic("CMOS: image file not same size as ZV_NUM_CMOS_REGS.");
    close(fd);
    return;
  }
  Bit8u image[ZV_NUM_CMOS_REGS];
  ssize_t got = ::read(fd, image, sizeof image);
  close(fd);
  if (got != ZV_NUM_CMOS_REGS) {
    panic("CMOS: error reading cmos file.");
    return;
  }
  memcpy(s.reg, image, sizeof image);
  info("successfuly read from image file '%s'.", path);
}

void zv_cmos_c::reset(unsigned) {
  s.index_reg = 0;
  // Clears PIE, AIE and UIE and keeps the other bits, SET among them: 0x72 becomes 0x02. The time
  // and the rest of the memory survive a reset.
  s.reg[REG_STAT_B] &= 0x8F;
  s.reg[REG_STAT_C] = 0;
  time_base.activate_timer(s.second_timer_id, 1000000, 1);
  // With PIE cleared above, this stops the periodic timer but still works out its period from
  // register A.
  CRA_change();
}

// For use by the emulator: unlike a port read, fetching register C here neither clears it nor
// lowers the interrupt line.
Bit32u zv_cmos_c::get_reg(unsigned reg) {
  if (reg >= ZV_NUM_CMOS_REGS) {
    error("get_reg: register 0x%02x out of range", reg);
    return 0;
  }
  return s.reg[reg];
}

// Stores the byte without the effects of a port write, so a time register set here does not reach
// s.timeval.
void zv_cmos_c::set_reg(unsigned reg, Bit32u value) {
  if (reg >= ZV_NUM_CMOS_REGS) {
    error("set_reg: register 0x%02x out of range", reg);
    return;
  }
  s.reg[reg] = Bit8u(value);
}

// Sums the 30 bytes 0x10 to 0x2D and stores the high byte first: a sum of 0x0123 puts 0x01 in 0x2E
// and 0x23 in 0x2F. It has to be called again after one of those bytes changes.
void zv_cmos_c::checksum_cmos(void) {
  unsigned sum = 0;
  for (unsigned i = 0x10; i <= 0x2D; i++) sum += s.reg[i];
  s.reg[REG_CSUM_HIGH] = Bit8u((sum >> 8) & 0xFF);
  s.reg[REG_CSUM_LOW] = Bit8u(sum & 0xFF);
}

Bit32u zv_cmos_c::read_handler(void *context, Bit32u port, unsigned) {
  return static_cast<zv_cmos_c *>(context)->read(port);
}

void zv_cmos_c::write_handler(void *context, Bit32u port, Bit32u value, unsigned) {
  static_cast<zv_cmos_c *>(context)->write(port, value);
}

Bit32u zv_cmos_c::read(Bit32u port) {
  if (port == 0x70) {
    info("read of index port 0x70. returning 0xff");
    return 0xFF;
  }
  Bit8u value = s.reg[s.index_reg];
  // Reading register C acknowledges the interrupt. The value is fetched before the clearing, so
  // the guest still sees which causes were pending.
  if (s.index_reg == REG_STAT_C) {
    s.reg[REG_STAT_C] = 0;
    zv_devices.pic->lower_irq(8);
  }
  return value;
}

void zv_cmos_c::write(Bit32u port, Bit32u value) {
  if (port == 0x70) {
    // Bits 6 and 7 are dropped, so the index stays below 0x40: writing 0x8F selects register 0x0F.
    s.index_reg = Bit8u(value & 0x3F);
    return;
  }
  write_data(Bit8u(value));
}

void zv_cmos_c::write_data(Bit8u value) {
  unsigned index = s.index_reg;
  switch (index) {
    case REG_SEC:
    case REG_MIN:
    case REG_HOUR:
    case REG_WEEK_DAY:
    case REG_MONTH_DAY:
    case REG_MONTH:
    case REG_YEAR:
    case REG_CENTURY:
    case REG_CENTURY2:
      s.reg[index] = value;
      // update_timeval takes the century from 0x32 only, so a write to 0x37 has to be copied
      // there.
      if (index == REG_CENTURY2) s.reg[REG_CENTURY] = value;
      // While SET is on, the guest may be halfway through a new date. The conversion then waits
      // until SET is cleared.
      if (s.reg[REG_STAT_B] & B_SET)
        s.time_dirty = true;
      else
        update_timeval();
      return;
    case REG_SEC_ALARM:
    case REG_MIN_ALARM:
    case REG_HOUR_ALARM:
      s.reg[index] = value;
      ldebug("alarm time changed to %02x:%02x:%02x", s.reg[REG_HOUR_ALARM], s.reg[REG_MIN_ALARM],
             s.reg[REG_SEC_ALARM]);
      return;
    case REG_STAT_A: {
      unsigned divider = (value >> 4) & 7;
      if (divider == 6 || divider == 7)
        info("CRA: divider chain RESET");
      else if (divider != 2)
        panic("CRA: divider chain control 0x%02x", divider);
      // Bit 7, the update flag, belongs to the timers and cannot be written: with 0xA6 in the
      // register, a write of 0x26 leaves 0xA6.
      s.reg[REG_STAT_A] = Bit8u((s.reg[REG_STAT_A] & 0x80) | (value & 0x7F));
      CRA_change();
      return;
    }
    case REG_STAT_B: {
      if (value & 0x04) panic("write status reg B, binary format enabled.");
      if (!(value & 0x02)) panic("write status reg B, 12 hour mode enabled.");
      value &= Bit8u(~B_SQWE);
      // Setting SET also turns off the update-ended interrupt.
      if (value & B_SET) value &= Bit8u(~B_UIE);
      Bit8u old = s.reg[REG_STAT_B];
      s.reg[REG_STAT_B] = value;
      // Only a change of PIE touches the timer, so writing register B again with PIE still on does
      // not restart the running period.
      if ((old & B_PIE) && !(value & B_PIE)) {
        time_base.deactivate_timer(s.periodic_timer_id);
      } else if (!(old & B_PIE) && (value & B_PIE)) {
        // With rate 0 there is no period to run; CRA_change starts the timer once a rate is
        // chosen.
        if (s.reg[REG_STAT_A] & 0x0F) time_base.activate_timer(s.periodic_timer_id, s.periodic_usec, 1);
      }
      // The end of a guest's time setting: the registers written meanwhile become the new
      // s.timeval.
      if ((old & B_SET) && !(value & B_SET) && s.time_dirty) {
        update_timeval();
        s.time_dirty = false;
      }
      return;
    }
    case REG_STAT_C:
    case REG_STAT_D:
      error("write to control register 0x%02x (read-only)", index);
      return;
    case REG_DIAG:
      ldebug("write register 0x0e: 0x%02x", value);
      s.reg[index] = value;
      return;
    case REG_SHUTDOWN:
      if (value <= 0x0C)
        ldebug("%s", kShutdownMessages[value]);
      else
        panic("unsupported cmos io write to reg F, case 0x%02x!", value);
      s.reg[index] = value;
      return;
    default:
      ldebug("write reg 0x%02x: value = 0x%02x", index, value);
      s.reg[index] = value;
      return;
  }
}

// Derives the periodic interrupt's period from the low four bits of register A: 2^(n-1) ticks of a
// 32768 Hz clock. Rate 6 gives 32 ticks, or 976 microseconds after truncation; rate 15 gives
// 500000. The period is stored even when PIE is off, because write_data uses it when PIE is turned
// on.
void zv_cmos_c::CRA_change(void) {
  unsigned n = s.reg[REG_STAT_A] & 0x0F;
  if (n == 0) {
    time_base.deactivate_timer(s.periodic_timer_id);
    s.periodic_usec = 0xFFFFFFFF;
    return;
  }
  // Rates 1 and 2 stand for 8 and 9, so rate 1 gives 3906 microseconds.
  if (n <= 2) n += 7;
  s.periodic_usec = Bit32u(1000000.0 / (32768.0 / double(1u << (n - 1))));
  if (s.reg[REG_STAT_B] & B_PIE)
    time_base.activate_timer(s.periodic_timer_id, s.periodic_usec, 1);
  else
    time_base.deactivate_timer(s.periodic_timer_id);
}

void zv_cmos_c::periodic_timer_handler(void *context) { static_cast<zv_cmos_c *>(context)->periodic_timer(); }
void zv_cmos_c::one_second_timer_handler(void *context) {
  static_cast<zv_cmos_c *>(context)->one_second_timer();
}
void zv_cmos_c::uip_timer_handler(void *context) { static_cast<zv_cmos_c *>(context)->uip_timer(); }

void zv_cmos_c::periodic_timer(void) {
  if (s.reg[REG_STAT_B] & B_PIE) {
    // Bit 7 says that an interrupt is requested and bit 6 that the periodic timer caused it.
    // Causes add up until the guest reads register C.
    s.reg[REG_STAT_C] |= 0xC0;
    zv_devices.pic->raise_irq(8);
  }
}

void zv_cmos_c::one_second_timer(void) {
  // Divider settings 6 and 7 hold the clock in reset, so no second is counted.
  if ((s.reg[REG_STAT_A] & 0x60) == 0x60) return;
  s.timeval++;
  // The seconds go on counting while SET is on, but the registers are left alone, with no update
  // or alarm interrupt.
  if (s.reg[REG_STAT_B] & B_SET) return;
  // Raises the update flag ahead of the change, so a guest polling it knows that the time
  // registers are about to move.
  s.reg[REG_STAT_A] |= 0x80;
  time_base.activate_timer(s.uip_timer_id, 244, 0);
}

void zv_cmos_c::uip_timer(void) {
  // Comes before the alarm test, which has to compare against the new second.
  update_clock();
  if (s.reg[REG_STAT_B] & B_UIE) {
    s.reg[REG_STAT_C] |= 0x90;
    zv_devices.pic->raise_irq(8);
  }
  if ((s.reg[REG_STAT_B] & B_AIE) && alarm_matches(s.reg[REG_SEC_ALARM], s.reg[REG_SEC]) &&
      alarm_matches(s.reg[REG_MIN_ALARM], s.reg[REG_MIN]) && alarm_matches(s.reg[REG_HOUR_ALARM], s.reg[REG_HOUR])) {
    s.reg[REG_STAT_C] |= 0xA0;
    zv_devices.pic->raise_irq(8);
  }
  // Lowered last, once the registers hold the new time.
  s.reg[REG_STAT_A] &= 0x7F;
}

// Fills the time registers from s.timeval in local time; if the conversion fails they keep their
// old contents.
void zv_cmos_c::update_clock(void) {
  time_t t = s.timeval;
  struct tm tm;
  if (!localtime_r(&t, &tm)) return;
  s.reg[REG_SEC] = bin_to_bcd(tm.tm_sec);
  s.reg[REG_MIN] = bin_to_bcd(tm.tm_min);
  s.reg[REG_HOUR] = bin_to_bcd(tm.tm_hour);
  // The register counts from Sunday = 1, while tm_wday starts at 0.
  s.reg[REG_WEEK_DAY] = bin_to_bcd(tm.tm_wday + 1);
  s.reg[REG_MONTH_DAY] = bin_to_bcd(tm.tm_mday);
  s.reg[REG_MONTH] = bin_to_bcd(tm.tm_mon + 1);
  s.reg[REG_YEAR] = bin_to_bcd(tm.tm_year % 100);
  // tm_year counts from 1900: for 2024 it is 124, which gives century 0x20 and year 0x24.
  s.reg[REG_CENTURY] = bin_to_bcd(tm.tm_year / 100 + 19);
  s.reg[REG_CENTURY2] = s.reg[REG_CENTURY];
}

// The reverse of update_clock. The weekday register is not used, and mktime carries fields that
// are out of range into the next larger ones.
void zv_cmos_c::update_timeval(void) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_sec = bcd_to_bin(s.reg[REG_SEC]);
  tm.tm_min = bcd_to_bin(s.reg[REG_MIN]);
  tm.tm_hour = bcd_to_bin(s.reg[REG_HOUR]);
  tm.tm_mday = bcd_to_bin(s.reg[REG_MONTH_DAY]);
  tm.tm_mon = int(bcd_to_bin(s.reg[REG_MONTH])) - 1;
  // The mask keeps tm_year within 0 to 255, that is 1900 to 2155: century 20 and year 24 give 124.
  tm.tm_year = int((bcd_to_bin(s.reg[REG_CENTURY]) * 100 + bcd_to_bin(s.reg[REG_YEAR]) - 1900) & 0xFF);
  // Lets mktime decide whether daylight saving applies, as localtime_r does on the way back.
  tm.tm_isdst = -1;
  s.timeval = Bit32s(mktime(&tm));
}
