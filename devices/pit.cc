// The interval-timer wrapper around the 8254 chip, and the timers the hub initialises and resets.
#include "devices/pit.h"

#include <cstring>

#include "devices/devices.h"
#include "devices/slowdown_timer.h"
#include "devices/virt_timer.h"
#include "framework/state_file.h"

namespace {
constexpr Bit64u kClocksPerSecond = 1193181;
constexpr Bit64u kUsecPerSecond = 1000000;
const char kPortName[] = "8254 PIT";
const unsigned kPorts[] = {0x40, 0x41, 0x42, 0x43, 0x61};

Bit64u usec_to_clocks(Bit64u usec) { return usec * kClocksPerSecond / kUsecPerSecond; }
Bit32u clocks_to_usec(Bit64u clocks) {
  Bit64u usec = clocks * kUsecPerSecond / kClocksPerSecond;
  return usec ? Bit32u(usec) : 1;
}
}  // namespace

zv_pit_c::zv_pit_c() {
  put("PIT");
  settype(14);
  s.speaker_data = false;
  s.refresh_toggle = 0;
  s.timer_id = ZV_NULL_TIMER_HANDLE;
  s.last_usec = 0;
  s.last_next_event_time = 0;
  s.ticks_done = s.usec_done = 0;
}

int zv_pit_c::init(void) {
  zv_devices.register_irq(0, kPortName);
  for (unsigned port : kPorts) {
    zv_devices.register_io_read_handler(this, read_handler, port, kPortName, 1);
    zv_devices.register_io_write_handler(this, write_handler, port, kPortName, 1);
  }
  ldebug("pit: starting init");
  s.refresh_toggle = 0;
  s.speaker_data = false;
  s.timer.init();
  Bit64u now = zv_virt_timer.time_usec();
  if (s.timer_id == ZV_NULL_TIMER_HANDLE)
    s.timer_id = zv_virt_timer.register_timer(this, timer_handler, 100, true, true, "pit_wrap");
  rearm(1);
  s.last_next_event_time = s.timer.get_clock_event_time(0);
  s.last_usec = now;
  s.ticks_done = s.usec_done = 0;
  ldebug("pit: finished init");
  log_state();
  return 1;
}

void zv_pit_c::log_state(void) {
  // Called on every timer event and port access: nothing to do while debug messages are ignored.
  if (!debug_wanted()) return;
  ldebug("s.last_usec=%lld", (long long)s.last_usec);
  ldebug("s.timer_id=%d", s.timer_id);
  ldebug("s.timer.get_next_event_time=%x", s.timer.get_next_event_time());
  ldebug("s.last_next_event_time=%d", s.last_next_event_time);
}

void zv_pit_c::periodic(Bit32u usec) {
  bool prev_out = s.timer.out0();
  s.usec_done += usec;
  Bit32u needed = Bit32u(usec_to_clocks(s.usec_done) - s.ticks_done);
  s.ticks_done += needed;
  while (s.ticks_done > kClocksPerSecond - 1 && s.usec_done > kUsecPerSecond - 1) {
    s.ticks_done -= kClocksPerSecond;
    s.usec_done -= kUsecPerSecond;
  }
  // Stops at counter 0's steps only, where its output may change; the other counters make their
  // steps within each stretch.
  while (needed > 0) {
    Bit32u next = s.timer.get_clock_event_time(0);
    Bit32u step = (next == 0 || next > needed) ? needed : next;
    s.timer.clock_all(step);
    bool out = s.timer.out0();
    if (out != prev_out) {
      if (out)
        zv_devices.pic->raise_irq(0);
      else
        zv_devices.pic->lower_irq(0);
      prev_out = out;
    }
    needed -= step;
  }
}

// Re-arms the virtual timer for counter 0's next exact step when time passed or the step moved. Only
// counter 0 needs an event of its own: its output is the timer interrupt. The other counters (the
// refresh counter's step every 15 microseconds, the speaker's) are seen only through port accesses,
// which bring the chip up to date first, and their steps are made whenever the chip is clocked. The
// interrupt comes at the same tick either way: each wait falls due at or before counter 0's step
// (clocks_to_usec rounds down), and the virtual timer lands on it in whole microseconds from the
// tick its timer was last started at, which only a port access moves.
void zv_pit_c::rearm(Bit64u time_passed) {
  Bit32u next = s.timer.get_clock_event_time(0);
  if (time_passed || next != s.last_next_event_time) {
    const bool trace = debug_wanted();
    if (trace) ldebug("pit: RESETting timer.");
    zv_virt_timer.deactivate_timer(s.timer_id);
    if (trace) ldebug("deactivated timer.");
    if (next) {
      zv_virt_timer.activate_timer(s.timer_id, clocks_to_usec(next), false);
      if (trace) ldebug("activated timer.");
    }
    s.last_next_event_time = next;
  }
}

void zv_pit_c::timer_handler(void *context) { static_cast<zv_pit_c *>(context)->handle_timer(); }

void zv_pit_c::handle_timer(void) {
  Bit64u now = zv_virt_timer.time_usec();
  Bit64u passed = now - s.last_usec;
  if (debug_wanted()) ldebug("pit: entering timer handler");
  if (Bit32u(passed)) periodic(Bit32u(passed));
  s.last_usec += passed;
  rearm(passed);
  log_state();
}

Bit32u zv_pit_c::read_handler(void *context, Bit32u port, unsigned) {
  return static_cast<zv_pit_c *>(context)->read(port);
}

void zv_pit_c::write_handler(void *context, Bit32u port, Bit32u value, unsigned) {
  static_cast<zv_pit_c *>(context)->write(port, value);
}

Bit32u zv_pit_c::read(Bit32u port) {
  const bool trace = debug_wanted();
  if (trace) ldebug("pit: entering read handler");
  Bit64u now;
  if (!trace && zv_virt_timer.caught_up() && zv_virt_timer.current_timers_time == s.last_usec &&
      s.timer.get_clock_event_time(0) == s.last_next_event_time) {
    // A poll within the microsecond of the last access (a delay loop on port 0x61): nothing to
    // clock and no event to move, so what the slow path comes to is the virtual timer's re-arm.
    now = zv_virt_timer.rearm_caught_up();
  } else {
    // The chip is brought up to date and the time read again: the virtual timer re-arms its own
    // timer once for both.
    zv_virt_timer.hold_arming();
    handle_timer();
    now = zv_virt_timer.time_usec_again();
    zv_virt_timer.release_arming();
  }
  switch (port) {
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      return s.timer.read(Bit8u(port - 0x40));
    case 0x61:
      s.refresh_toggle = Bit32u((now / 15) & 1);
      return (s.timer.read_OUT(2) ? 0x20 : 0) | (s.refresh_toggle << 4) | (s.speaker_data ? 0x02 : 0) |
             (s.timer.read_GATE(2) ? 0x01 : 0);
  }
  panic("pit: unsupported io read from port %04x", port);
  return 0;
}

void zv_pit_c::write(Bit32u port, Bit32u value) {
  zv_virt_timer.hold_arming();
  Bit64u now = zv_virt_timer.time_usec();
  Bit64u passed = now - s.last_usec;
  if (debug_wanted()) ldebug("pit: entering write handler");
  if (Bit32u(passed)) periodic(Bit32u(passed));
  s.last_usec += passed;
  Bit8u byte = Bit8u(value);
  switch (port) {
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      s.timer.write(Bit8u(port - 0x40), byte);
      break;
    case 0x61:
      s.speaker_data = (byte >> 1) & 1;
      s.timer.set_GATE(2, byte & 1);
      break;
    default:
      panic("pit: unsupported io write to port %04x = %02x", port, byte);
      break;
  }
  if (s.timer.read_OUT(0))
    zv_devices.pic->raise_irq(0);
  else
    zv_devices.pic->lower_irq(0);
  rearm(passed);
  zv_virt_timer.release_arming();
  log_state();
}

// The chip's counters and the wrapper's fields as one 300-byte block (the loggers are not part of it).
namespace {
struct pit_state_block {
  pit_82C54::counter_type counter[3];
  Bit8u control_word;
  Bit8u speaker_data;
  Bit32u refresh_toggle;
  Bit64u last_usec;
  Bit32u last_next_event_time;
  Bit64u ticks_done;
  Bit64u usec_done;
};
constexpr size_t kStateBlockSize = 300;
static_assert(sizeof(pit_state_block) <= kStateBlockSize);
}  // namespace

void zv_pit_c::SaveState(state_file *fd) {
  pit_state_block b;
  memset(&b, 0, sizeof b);
  memcpy(b.counter, s.timer.counter, sizeof b.counter);
  b.control_word = s.timer.control_word;
  b.speaker_data = s.speaker_data;
  b.refresh_toggle = s.refresh_toggle;
  b.last_usec = s.last_usec;
  b.last_next_event_time = s.last_next_event_time;
  b.ticks_done = s.ticks_done;
  b.usec_done = s.usec_done;
  Bit8u block[kStateBlockSize] = {0};
  memcpy(block, &b, sizeof b);
  fd->write_check("8254 start");
  fd->write(block, sizeof block);
  fd->write_check("8254 end");
}

void zv_pit_c::LoadState(state_file *fd) {
  Bit8u block[kStateBlockSize] = {0};
  fd->read_check("8254 start");
  fd->read(block, sizeof block);
  fd->read_check("8254 end");
  pit_state_block b;
  memcpy(&b, block, sizeof b);
  memcpy(s.timer.counter, b.counter, sizeof b.counter);
  s.timer.control_word = b.control_word;
  s.speaker_data = b.speaker_data != 0;
  s.refresh_toggle = b.refresh_toggle & 1;
  s.last_usec = b.last_usec;
  s.last_next_event_time = b.last_next_event_time;
  s.ticks_done = b.ticks_done;
  s.usec_done = b.usec_done;
}

void zv_timers_init(void) {
  zv_devices.interval_timer = &zv_pit;
  zv_pit.init();
  zv_virt_timer.init();
  zv_slowdown_timer.init();
}

void zv_timers_reset(unsigned type) {
  zv_pit.reset(type);
  zv_slowdown_timer.reset(type);
}
