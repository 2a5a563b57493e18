// Under real-time pacing the guest's clocks follow the host, whatever speed the emulation reaches: the
// interval timer and the CMOS clock run on virtual time, the time-stamp counter is derived from it, and
// a halted processor waits for the host clock instead of racing through emulated time.
#include <algorithm>

#include "devices/virt_timer.h"

namespace {
// A halt skips ahead of the host clock by up to this much before it sleeps: the device hub's timer
// falls due every 100 emulated microseconds, and a sleep for each of them would cost more than it
// keeps.
constexpr Bit64u kHaltLeadUsec = 1000;
// The longest single sleep, so that a host clock that steps back cannot stall the guest.
constexpr Bit64u kHaltSleepMaxUsec = 10000;
}  // namespace

// ips ticks a second of virtual time (the rate the guest measures against the interval timer), and
// never the same value twice.
Bit64u zv_virt_timer_c::time_stamp(void) {
  unsigned __int128 ticks = (unsigned __int128)time_usec() * ips / 1000000;
  Bit64u stamp = Bit64u(ticks);
  if (stamp <= last_stamp) stamp = last_stamp + 1;
  last_stamp = stamp;
  return stamp;
}

// Runs before each skip of a halted processor to the next timer event. A halt's emulated time may run
// only kHaltLeadUsec ahead of the host time that passed since the halt began; beyond that the
// simulation thread sleeps, at most until the next virtual-timer event. The virtual time is brought up
// to the host clock first, so the interval timer's interrupt that ends the halt comes on time.
void zv_virt_timer_c::pace_halt(void) {
  time_usec();
  Bit64u now = zv_pc_system.time_ticks();
  Bit64u host = host_clock();
  if (now != halt_resume_tick) {  // instructions ran since the last skip: a new halt
    halt_start_tick = now;
    halt_start_host = host;
  }
  halt_resume_tick = now + zv_pc_system.countdown;
  double per_usec = zv_pc_system.get_instr_per_usec();
  if (per_usec <= 0) return;
  Bit64u due = halt_start_host + Bit64u(double(halt_resume_tick - halt_start_tick) / per_usec);
  if (due <= host + kHaltLeadUsec) return;
  Bit64u wait = std::min({due - host, virtual_next_event_time, kHaltSleepMaxUsec});
  if (wait) sleep_usec(wait);
}
