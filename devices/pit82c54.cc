// The 8254 counter chip.
#include "devices/pit82c54.h"

#include <cstring>

namespace {
// Indexed by rw_status in set_read_state, so the order must follow the values of that enum.
const char *const kStateNames[] = {"LSB", "MSB", "LSB_mult", "MSB_mult"};

// A count of 0 stands for the full range: 65536 in binary mode, 10000 in BCD.
Bit32u modulus(const pit_82C54::counter_type &c) { return c.bcd ? 10000 : 65536; }
// Used where a count serves as a length: a stored 0 becomes 65536 or 10000, and other values pass
// unchanged.
Bit32u effective(const pit_82C54::counter_type &c, Bit32u value) { return value ? value : modulus(c); }
// `next_change_time` for a count: the count itself, or one clock when it is 0 (the first exact
// step then wraps the counter).
Bit32u ntc_of(Bit32u v) { return (v & 0xFFFF) ? (v & 0xFFFF) : 1; }
}  // namespace

pit_82C54::pit_82C54() { init(); }

// With everything else zeroed, next_change_time and phase_flag are clear, so a counter starts in
// mode 4 with no step scheduled. It runs free from 0, wrapping to 65535 on the first clock, and
// OUT stays high until the counter is programmed.
void pit_82C54::init(void) {
  put("PIT81");
  settype(45);
  memset(counter, 0, sizeof counter);
  for (auto &c : counter) {
    c.GATE = true;
    c.OUT = true;
    c.rw = 1;
    c.mode = 4;
    c.write_state = LSB;
    c.read_state = LSB;
    c.has_count = true;
    ldebug("Setting read_state to LSB");
  }
  control_word = 0;
  latch_warning_given = false;
}

// The value is in the guest's format, so in BCD its digits are hexadecimal nibbles. count and
// count_binary hold the same number in two forms and must change together.
void pit_82C54::set_count(counter_type &c, Bit32u value) {
  c.count = value & 0xFFFF;
  set_binary_to_count(c);
}

// In BCD, a count of 0x1234 gives 1234 here. The arithmetic on clocks is done on this form.
void pit_82C54::set_binary_to_count(counter_type &c) {
  if (c.bcd) {
    c.count_binary = ((c.count >> 12) & 0xF) * 1000 + ((c.count >> 8) & 0xF) * 100 + ((c.count >> 4) & 0xF) * 10 +
                     (c.count & 0xF);
  } else {
    c.count_binary = c.count;
  }
}

// The reverse direction, run after count_binary has changed: 1234 becomes 0x1234 in BCD, so that
// reads and latches see the digits.
void pit_82C54::set_count_to_binary(counter_type &c) {
  if (c.bcd) {
    Bit32u v = c.count_binary;
    c.count = ((v / 1000) % 10) << 12 | ((v / 100) % 10) << 8 | ((v / 10) % 10) << 4 | (v % 10);
  } else {
    c.count = c.count_binary;
  }
}

// One clock with the wrap made explicit: below 0 comes 65535, or 9999 in BCD.
void pit_82C54::decrement(counter_type &c) {
  if (c.count == 0) {
    c.count_binary = modulus(c) - 1;
    set_count_to_binary(c);
  } else {
    c.count_binary--;
    set_count_to_binary(c);
  }
}

// Gives the result of n single decrements. In binary, 5 less 10 clocks: six clocks reach 65535,
// the remaining four give 65531.
void pit_82C54::decrement_multiple(counter_type &c, Bit64u n) {
  if (n <= c.count_binary) {
    c.count_binary -= Bit32u(n);
  } else {
    // Wrap once through zero, then whole turns of the counter change nothing.
    n -= Bit64u(c.count_binary) + 1;
    Bit32u m = modulus(c);
    c.count_binary = m - 1 - Bit32u(n % m);
  }
  set_count_to_binary(c);
}

void pit_82C54::set_read_state(counter_type &c, rw_status state) {
  c.read_state = state;
  ldebug("Setting read_state to %s", kStateNames[state]);
}

// A latched count is held until its pending bytes are read, so a further latch before then is
// ignored. read_state decides which bytes are owed: one in the single-byte formats, both in the
// two-byte format.
void pit_82C54::latch_counter(counter_type &c) {
  if (c.latch_lsb_pending || c.latch_msb_pending) return;
  c.count_latch = Bit16u(c.count);
  switch (c.read_state) {
    case LSB:
      c.latch_lsb_pending = true;
      break;
    case MSB:
      c.latch_msb_pending = true;
      break;
    case LSB_mult:
      c.latch_lsb_pending = c.latch_msb_pending = true;
      break;
    case MSB_mult:
      // The flag belongs to the chip, not to a counter, so the message appears once for all three
      // until init clears it.
      if (!latch_warning_given) {
        error("Unknown behavior when latching during 2-part read.");
        error("  This message will not be repeated.");
        latch_warning_given = true;
      }
      // The half-finished read is abandoned: both bytes are owed again and the next read starts
      // with the low one.
      c.latch_lsb_pending = c.latch_msb_pending = true;
      set_read_state(c, LSB_mult);
      break;
  }
}

// Moves the programmed count into the counter. Clearing null_count tells read-back, and the modes
// that test it, that the last written count has been taken over. A half-written count is reported
// but still loaded.
void pit_82C54::load(counter_type &c, bool warn_half_loaded) {
  if (warn_half_loaded && c.write_state == MSB_mult) error("Undefined behavior when loading a half loaded count.");
  set_count(c, c.initial_count);
  c.null_count = false;
}

// The live count has its low bit dropped and falls by two a clock. For a programmed 7 it starts at
// 6: 6 / 2 + 1 = 4 clocks while OUT is high, 3 while it is low. The result is at least 1, because
// 0 would mean that no step is scheduled.
Bit32u pit_82C54::mode3_remaining(const counter_type &c) const {
  Bit32u value = effective(c, c.count_binary);
  Bit32u clocks = (c.OUT && c.odd_count) ? value / 2 + 1 : value / 2;
  return clocks ? clocks : 1;
}

// Performs the single clock on which something may happen, then stores in next_change_time the
// distance to the following such clock, or 0 for none. The caller must already have counted down
// the clocks before it. phase_flag depends on the mode: in modes 2 and 3 it asks for a reload at
// the next step, in modes 4 and 5 it means the low strobe is still to come.
void pit_82C54::clock(Bit8u cnum) {
  counter_type &c = counter[cnum];
  // Without a complete count there is nothing to run, so the counter leaves the schedule until a
  // write or GATE change puts it back.
  if (!c.has_count) {
    c.next_change_time = 0;
    c.gate_triggered = false;
    return;
  }
  switch (c.mode) {
    case 0:
      // Loading takes a clock of its own, even with GATE low. A count of 3 is loaded on the first
      // clock and reaches zero three clocks later, so OUT rises on the fourth.
      if (c.null_count) {
        load(c, false);
        c.next_change_time = c.GATE ? ntc_of(c.count_binary) : 0;
      } else if (!c.GATE || c.write_state == MSB_mult) {
        c.next_change_time = 0;
      } else {
        decrement(c);
        if (c.OUT) {
          c.next_change_time = 0;
        } else {
          // At zero this stores 0, which ends the exact steps just as OUT goes high; after that
          // the counter wraps and runs free.
          c.next_change_time = c.count_binary & 0xFFFF;
          if (c.count == 0) set_OUT(c, true);
        }
      }
      break;
    case 1:
      // A GATE edge starts or restarts the pulse: with a count of 3, OUT goes low on this clock
      // and high again three clocks later.
      if (c.gate_triggered) {
        load(c, true);
        c.next_change_time = ntc_of(c.count_binary);
        set_OUT(c, false);
      } else {
        decrement(c);
        if (c.OUT) {
          c.next_change_time = 0;
        } else {
          // At zero ntc_of gives 1, so one more exact step follows; it finds OUT high and lets the
          // counter run free. A loaded count of 0 likewise wraps first and lasts the full range.
          c.next_change_time = ntc_of(c.count_binary);
          if (c.count == 0) set_OUT(c, true);
        }
      }
      break;
    case 2:
      // With a count of 18 the reload schedules a step 17 clocks on, where the count is 1 and OUT
      // falls. phase_flag then makes the next clock the reload, which raises OUT, for a period of
      // 18 with one clock low.
      if (c.gate_triggered || c.phase_flag) {
        load(c, true);
        c.next_change_time = (effective(c, c.count_binary) - 1) & 0xFFFF;
        if (c.initial_count == 1) error("ERROR: count of 1 is invalid in pit mode 2.");
        set_OUT(c, true);
        c.phase_flag = false;
      } else if (!c.GATE) {
        c.next_change_time = 0;
      } else {
        decrement(c);
        // A step may also fall in mid-period, because writing a count schedules one. The distance
        // is then worked out afresh from the live count, and the new count waits for the next
        // reload.
        c.next_change_time = (effective(c, c.count_binary) - 1) & 0xFFFF;
        if (c.count == 1) {
          c.next_change_time = 1;
          set_OUT(c, false);
          c.phase_flag = true;
        }
      }
      break;
    case 3:
      // Each exact step of a running square wave is the reload at the end of a half period: the
      // count (low bit dropped) is reloaded and OUT toggles. A half period lasts N/2 clocks for an
      // even count N; an odd count gives (N+1)/2 clocks high and (N-1)/2 low; 0 counts as the full
      // range. Between reloads the count goes down by two per clock.
      if ((c.gate_triggered || c.phase_flag || c.reload_due) && c.GATE) {
        c.odd_count = c.initial_count & 1;
        if (c.initial_count == 1) error("Count of 1 is invalid in pit mode 3.");
        // The length comes from the programmed count before its low bit is dropped, since that bit
        // makes the high half one clock longer. A count of 5 gives 3 clocks high and 2 low; 0 in
        // binary gives 32768 each.
        Bit32u full = effective(c, c.bcd ? ((c.initial_count >> 12) & 0xF) * 1000 +
                                               ((c.initial_count >> 8) & 0xF) * 100 +
                                               ((c.initial_count >> 4) & 0xF) * 10 + (c.initial_count & 0xF)
                                         : c.initial_count);
        if (c.write_state == MSB_mult) error("Undefined behavior when loading a half loaded count.");
        set_count(c, c.initial_count & 0xFFFE);
        c.null_count = false;
        // With phase_flag set, the wave begins with its high half, as after programming or a GATE
        // low. Without it, OUT toggles.
        if (!c.OUT)
          set_OUT(c, true);
        else if (!c.phase_flag)
          set_OUT(c, false);
        Bit32u half = (c.OUT && c.odd_count) ? (full + 1) / 2 : full / 2;
        c.next_change_time = half ? half : 1;
        c.phase_flag = false;
        c.reload_due = true;
      } else if (!c.GATE) {
        c.next_change_time = 0;
      } else {
        decrement(c);
        decrement(c);
        c.next_change_time = mode3_remaining(c);
        c.reload_due = true;
      }
      break;
    case 4:
      // Ends the strobe of the previous step, which makes it one clock wide.
      if (!c.OUT) set_OUT(c, true);
      if (c.null_count) {
        load(c, true);
        c.next_change_time = c.GATE ? ntc_of(c.count_binary) : 0;
        c.phase_flag = true;
      } else if (!c.GATE) {
        c.next_change_time = 0;
      } else {
        decrement(c);
        // Once the strobe is over the counter keeps counting but has no further output change, so
        // it needs no more exact steps.
        if (!c.phase_flag) {
          c.next_change_time = 0;
        } else {
          c.next_change_time = c.count_binary & 0xFFFF;
          if (c.count == 0) {
            set_OUT(c, false);
            c.next_change_time = 1;
            c.phase_flag = false;
          }
        }
      }
      break;
    case 5:
      if (!c.OUT) set_OUT(c, true);
      // Differs from mode 4 in what loads the count: a rising GATE, not the write. Each such edge
      // reloads initial_count and arms a new strobe.
      if (c.gate_triggered) {
        load(c, true);
        c.next_change_time = ntc_of(c.count_binary);
        c.phase_flag = true;
      } else {
        decrement(c);
        if (!c.phase_flag) {
          c.next_change_time = 0;
        } else {
          c.next_change_time = c.count_binary & 0xFFFF;
          if (c.count == 0) {
            set_OUT(c, false);
            c.next_change_time = 1;
            c.phase_flag = false;
          }
        }
      }
      break;
    default:
      error("Mode not implemented.");
      c.next_change_time = 0;
      break;
  }
  // An edge is used up by the first exact step after it, whether or not the mode acted on it, so
  // it cannot trigger twice.
  c.gate_triggered = false;
}

inline void pit_82C54::count_down(counter_type &c, Bit64u n) {
  // With n equal to the count the result is exactly 0, so the wrap is needed only for larger n.
  if (n <= c.count_binary) {
    c.count_binary -= Bit32u(n);
    if (c.bcd)
      set_count_to_binary(c);
    else
      c.count = c.count_binary;
  } else {
    decrement_multiple(c, n);
  }
}

// A binary rate generator (mode 2) in the state its reload leaves, with nothing pending that a
// reload would report or change: the next `count` clocks bring it back to the same state.
bool pit_82C54::just_reloaded(const counter_type &c) {
  const Bit32u period = c.initial_count ? c.initial_count : 65536u;
  // The count and the distance must both match a fresh reload, such as 18 and 17. BCD is left out
  // because count_binary is compared directly with the programmed bits, and null_count because the
  // coming reload would take over a new count.
  return c.OUT && !c.phase_flag && !c.gate_triggered && c.GATE && c.has_count && !c.bcd && !c.null_count &&
         c.write_state != MSB_mult && c.initial_count != 1 && c.count_binary == c.initial_count &&
         c.next_change_time == period - 1;
}

// The conditions match those in clock: GATE stops modes 0, 2, 3 and 4, but in modes 1 and 5 it is
// only a trigger, so counting goes on. A half-written count also stops mode 0.
inline void pit_82C54::run_free(counter_type &c, Bit32u cycles) {
  if (!c.has_count) return;
  switch (c.mode) {
    case 0:
      if (c.GATE && c.write_state != MSB_mult) count_down(c, cycles);
      break;
    case 1:
    case 5:
      count_down(c, cycles);
      break;
    case 2:
      if (!c.phase_flag && c.GATE) count_down(c, cycles);
      break;
    case 3:
      if (!c.phase_flag && c.GATE) count_down(c, Bit64u(cycles) * 2);
      break;
    case 4:
      if (c.GATE) count_down(c, cycles);
      break;
    default:
      break;
  }
}

void pit_82C54::clock_multiple(Bit8u cnum, Bit32u cycles) {
  if (cnum > 2) {
    error("Counter number too high in clock");
    return;
  }
  counter_type &c = counter[cnum];
  // Each turn either uses up the remaining clocks or runs exactly to the next step, so no output
  // change inside a long stretch is skipped.
  while (cycles > 0) {
    if (c.next_change_time == 0) {
      run_free(c, cycles);
      return;
    }
    // For a count of 18, 100 clocks shrink to 10. More than 17 clocks means at least one whole
    // period fits.
    if (c.mode == 2 && cycles > c.next_change_time && just_reloaded(c)) {
      // Whole periods of the rate generator leave the counter as it is (the refresh counter's 18
      // clocks, between two port accesses): only the rest is clocked.
      cycles %= c.next_change_time + 1;
      if (cycles == 0) return;
    }
    if (c.mode > 5) return;
    Bit64u per_clock = c.mode == 3 ? 2 : 1;
    // When the two are equal, the step falls on the last clock and must still be made, so that
    // case goes on below.
    if (c.next_change_time > cycles) {
      decrement_multiple(c, per_clock * cycles);
      c.next_change_time -= cycles;
      return;
    }
    // Stops one clock short because clock() makes the last decrement or reload itself.
    decrement_multiple(c, per_clock * (c.next_change_time - 1));
    // Must come before clock(), which overwrites next_change_time.
    cycles -= c.next_change_time;
    clock(cnum);
  }
}

// All three counters advance by the same clocks. Each is handled on its own, so OUT changes of
// different counters within one call are not seen in their order in time; the caller sees the
// state at the end.
void pit_82C54::clock_all(Bit32u cycles) {
  if (debug_wanted()) ldebug("clock_all:  cycles=%d", cycles);  // on every event
  if (cycles == 0) return;
  for (Bit8u cnum = 0; cnum < 3; cnum++) {
    counter_type &c = counter[cnum];
    // The usual cases, without clock_multiple's loop: the stretch ends before the counter's next exact
    // step, so the count only goes down, by one a clock (two in the square-wave mode; a step is at
    // most 65536 clocks away, so the clocks fit in 32 bits even doubled), or the counter has no step
    // to make and runs free.
    if (c.next_change_time > cycles && c.mode <= 5) {
      count_down(c, c.mode == 3 ? 2 * cycles : cycles);
      c.next_change_time -= cycles;
    } else if (c.next_change_time == 0) {
      run_free(c, cycles);  // no exact step to make: as clock_multiple would
    } else {
      clock_multiple(cnum, cycles);
    }
  }
}

Bit8u pit_82C54::read(Bit8u address) {
  if (address == 3) {
    ldebug("PIT Read: Control Word Register.");
    error("Read from control word register not defined.");
    return 0;
  }
  if (address > 3) {
    error("Counter address incorrect in data read.");
    return 0;
  }
  ldebug("PIT Read: Counter %d.", address);
  counter_type &c = counter[address];
  // A latched status byte is delivered before any latched count, and reading it frees the latch
  // for the next read-back.
  if (c.status_latched) {
    if (c.latch_msb_pending && c.read_state == MSB_mult) {
      error("Undefined output when status latched and count half read.");
      return 0;
    }
    c.status_latched = false;
    return c.status_byte;
  }
  // Latched bytes go out low first, and read_state moves along with them, so after both a two-byte
  // reader is back at the low byte.
  if (c.latch_lsb_pending) {
    if (c.read_state == LSB_mult) set_read_state(c, MSB_mult);
    c.latch_lsb_pending = false;
    return Bit8u(c.count_latch & 0xFF);
  }
  if (c.latch_msb_pending) {
    if (c.read_state == MSB_mult) set_read_state(c, LSB_mult);
    c.latch_msb_pending = false;
    return Bit8u(c.count_latch >> 8);
  }
  // With nothing latched the live count is returned, so the two halves of a two-byte read can come
  // from different moments if the chip is clocked between them.
  switch (c.read_state) {
    case LSB:
      return Bit8u(c.count & 0xFF);
    case LSB_mult:
      set_read_state(c, MSB_mult);
      return Bit8u(c.count & 0xFF);
    case MSB:
      return Bit8u((c.count >> 8) & 0xFF);
    case MSB_mult:
    default:
      set_read_state(c, LSB_mult);
      return Bit8u((c.count >> 8) & 0xFF);
  }
}

void pit_82C54::write(Bit8u address, Bit8u data) {
  if (address == 3) {
    control_word = data;
    ldebug("Control Word Write.");
    // For example, 0x34 selects counter 0, two-byte access, mode 2 and binary counting.
    unsigned sc = (data >> 6) & 3, rw = (data >> 4) & 3, m = (data >> 1) & 7, bcd = data & 1;
    if (sc == 3) {
      ldebug("READ_BACK command.");
      for (unsigned i = 0; i < 3; i++) {
        // Bits 1 to 3 select counters 0 to 2. The two command bits are active low: 0xC2 latches
        // both count and status of counter 0.
        if (!(data & (2u << i))) continue;
        counter_type &c = counter[i];
        if (!(data & 0x20)) latch_counter(c);
        // A status not yet read is kept. With OUT high, the count loaded, two-byte access, mode 2
        // and binary, the byte is 0xB4.
        if (!(data & 0x10) && !c.status_latched) {
          c.status_byte = Bit8u((c.OUT ? 0x80 : 0) | (c.null_count ? 0x40 : 0) | ((c.rw & 3) << 4) |
                                ((c.mode & 7) << 1) | (c.bcd ? 1 : 0));
          c.status_latched = true;
        }
      }
      return;
    }
    counter_type &c = counter[sc];
    if (rw == 0) {
      ldebug("Counter Latch command.  SC=%d", sc);
      latch_counter(c);
      return;
    }
    ldebug("Counter Program command.  SC=%d, RW=%d, M=%d, BCD=%d", sc, rw, m, bcd);
    // Programming stops the counter until a complete count is written, and drops latched values
    // that belong to the old setup.
    c.has_count = false;
    c.bcd = bcd;
    c.null_count = true;
    c.latch_lsb_pending = c.latch_msb_pending = c.status_latched = false;
    // In the one-byte formats the other half of the count therefore stays 0: a low byte of 0x12
    // gives 0x0012.
    c.initial_count = 0;
    c.phase_flag = true;
    c.rw = Bit8u(rw);
    c.mode = Bit8u(m);
    rw_status state = rw == 1 ? LSB : rw == 2 ? MSB : LSB_mult;
    c.write_state = state;
    set_read_state(c, state);
    // Mode 0 starts low and rises at the end of its count; the other modes idle high.
    set_OUT(c, m != 0);
    c.next_change_time = 0;
    return;
  }
  if (address > 3) {
    error("Counter address incorrect in data write.");
    return;
  }
  counter_type &c = counter[address];
  ldebug("Write Initial Count: counter=%d, count=%d", address, data);
  switch (c.write_state) {
    case LSB:
      c.initial_count = Bit16u((c.initial_count & 0xFF00) | data);
      c.has_count = c.null_count = true;
      break;
    case MSB:
      c.initial_count = Bit16u((c.initial_count & 0x00FF) | (data << 8));
      c.has_count = c.null_count = true;
      break;
    case LSB_mult:
      c.initial_count = Bit16u((c.initial_count & 0xFF00) | data);
      // has_count and null_count are left alone here, so half a count never makes a freshly
      // programmed counter start.
      c.write_state = MSB_mult;
      break;
    case MSB_mult:
      c.initial_count = Bit16u((c.initial_count & 0x00FF) | (data << 8));
      c.write_state = LSB_mult;
      c.has_count = c.null_count = true;
      break;
  }
  switch (c.mode) {
    case 0:
      // The first byte of a two-byte count halts mode 0 and lowers OUT; the second starts the new
      // count.
      if (c.write_state == MSB_mult) set_OUT(c, false);
      c.next_change_time = 1;
      break;
    case 1:
    case 5:
      // A new count waits for the next GATE edge, so a step is needed only if an edge is still
      // waiting to be served.
      if (c.gate_triggered) c.next_change_time = 1;
      break;
    case 3:
      // A new count for a running square wave takes effect at the next reload, which is already
      // scheduled; only a stopped or freshly programmed counter needs an exact step now.
      if (c.phase_flag || c.next_change_time == 0) c.next_change_time = 1;
      break;
    default:
      // Mode 4 loads a complete new count on that clock, while mode 2 merely recomputes its
      // distance unless a reload is due.
      c.next_change_time = 1;
      break;
  }
}

void pit_82C54::set_GATE(Bit8u cnum, bool level) {
  if (cnum > 2) {
    error("Counter number incorrect in 82C54 set_GATE");
    return;
  }
  counter_type &c = counter[cnum];
  // Only a change of level counts, so repeating the same level neither retriggers nor disturbs the
  // schedule.
  if (c.GATE == level) return;
  info("Changing GATE %d to: %d", cnum, level ? 1 : 0);
  c.GATE = level;
  if (level) c.gate_triggered = true;
  switch (c.mode) {
    case 0:
      if (level && c.has_count) {
        // When GATE returns, mode 0 resumes from the count where it stopped; a count not yet
        // loaded takes its loading clock first.
        if (c.null_count)
          c.next_change_time = 1;
        else if (c.OUT || c.write_state == MSB_mult)
          c.next_change_time = 0;
        else
          c.next_change_time = ntc_of(c.count_binary);
      } else {
        c.next_change_time = c.null_count ? 1 : 0;
      }
      break;
    case 1:
    case 5:
      if (level && c.has_count) c.next_change_time = 1;
      break;
    case 2:
      if (!level) {
        // OUT rises at once, without waiting for a clock, and the rising GATE later reloads the
        // full count.
        set_OUT(c, true);
        c.next_change_time = 0;
      } else {
        c.next_change_time = c.has_count ? 1 : 0;
      }
      break;
    case 3:
      if (!level) {
        set_OUT(c, true);
        c.next_change_time = 0;
        // Makes the restart begin with the high half; without it the reload would find OUT high
        // and toggle it low.
        c.phase_flag = true;
      } else {
        c.next_change_time = c.has_count ? 1 : 0;
      }
      break;
    case 4:
      // A strobe in progress must end, and a new count must load, on the next clock even with GATE
      // low, so these come before the pause.
      if (!c.OUT || c.null_count)
        c.next_change_time = 1;
      else if (!level || !c.has_count || !c.phase_flag)
        c.next_change_time = 0;
      else
        c.next_change_time = ntc_of(c.count_binary);
      break;
    default:
      break;
  }
}

// Gives the level as of the last clocking or register access. The chip does not announce edges, so
// an owner interested in them has to compare levels. A bad counter number reads as low.
bool pit_82C54::read_OUT(Bit8u cnum) {
  if (cnum > 2) {
    error("Counter number incorrect in 82C54 read_OUT");
    return false;
  }
  return counter[cnum].OUT;
}

bool pit_82C54::read_GATE(Bit8u cnum) {
  if (cnum > 2) {
    error("Counter number incorrect in 82C54 read_GATE");
    return false;
  }
  return counter[cnum].GATE;
}

// Only reads the counter, so calling it does not disturb counting, latches or the two-byte read
// sequence.
void pit_82C54::print_cnum(Bit8u cnum) {
  if (cnum > 2) {
    error("Bad counter index to print_cnum");
    return;
  }
  const counter_type &c = counter[cnum];
  info("Printing Counter");
  info("count: %d", c.count);
  info("count_binary: %x", c.count_binary);
  info("counter gate: %x", c.GATE ? 1 : 0);
  info("counter OUT: %x", c.OUT ? 1 : 0);
  info("next_change_time: %d", c.next_change_time);
  info("End Counter Printout");
}
