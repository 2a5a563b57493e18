// The virtual timer: a small timer list with its own time, riding on one PC-system timer. Virtual
// time follows the PC system's time, or, under real-time pacing ("clock:sync" realtime or both), the
// host clock, advanced in steps bounded by the emulated time that passed.
#pragma once

#include "framework/logio.h"
#include "framework/pc_system.h"

#define ZV_MAX_VIRTUAL_TIMERS 16

class zv_virt_timer_c : public logfunctions {
 public:
  struct timer_t {
    bool inUse;
    Bit64u period;
    Bit64u timeToFire;
    bool active;
    bool continuous;
    zv_timer_handler_t callback;
    void *context;
    char name[32];
  };

  zv_virt_timer_c();
  void init(void);

  int register_timer(void *context, zv_timer_handler_t callback, Bit32u useconds, bool continuous, bool active,
                     const char *name);
  void activate_timer(unsigned timer_index, Bit32u useconds, bool continuous);
  void deactivate_timer(unsigned timer_index);
  bool unregisterTimer(int timerID);
  void start_timers(void) {}
  Bit64u time_usec(void);
  Bit64u time_usec_sequential(void);
  // time_usec once more right after a call of it (an interval-timer port read brings the chip up to
  // date first): while virtual time is not behind the PC system's, nothing can be due, and only the
  // re-arm for the next event is made again.
  Bit64u time_usec_again(void);
  // Without pacing, outside the list's handlers and re-arm holds: virtual time is not behind the PC
  // system's, so asking for the time (twice, as a port read does) has nothing to catch up.
  bool caught_up(void) const {
    return !realtime_sync && ready && !in_timer_handler && !arm_hold && zv_pc_system.time_usec() <= virtual_time_now;
  }
  // What a port read's two asks for the time come to when caught_up(): the one re-arm of the
  // PC-system timer a little before the next event. Returns the time.
  Bit64u rearm_caught_up(void) {
    zv_pc_system.activate_timer(pc_timer_id, plain_wait(), 0);
    return current_timers_time;
  }

  // Between these two calls the re-arms of the PC-system timer are collected and made once at the
  // end, so that a handler that moves the next event several times (and a caller that re-arms its own
  // timer between two reads of the time) costs one re-arm. The timer ends up as the last re-arm set
  // it, and the countdown as short as the shortest re-arm made it. The pairs may nest.
  void hold_arming(void) { arm_hold++; }
  void release_arming(void);

  static void pc_system_timer_handler(void *context);
  static void nullTimer(void *) {}

  timer_t timer[ZV_MAX_VIRTUAL_TIMERS];
  Bit32u numTimers;
  Bit64u current_timers_time;
  Bit64u timers_next_event_time;
  bool in_timer_handler;
  Bit64u virtual_time_now;
  Bit64u virtual_next_event_time;
  Bit64u last_sequential_usec;
  bool realtime_sync;
  Bit32u pc_timer_id;
  bool ready;

  Bit64u last_pc_usec;
  Bit64u last_host_usec;
  Bit64u host_usec_total;
  Bit64u last_host_delta;
  Bit64u carried_usec;
  Bit64u emulated_usec_total;
  Bit64u emulated_usec_at_rate;
  Bit64u virtual_usec_total;
  Bit64u virtual_usec_at_sample;
  Bit64u emulated_rate;
  Bit64u rate_divisor;
  Bit64u ips;  // instructions-per-second option, read once by init
  // The divisor of the largest lead a sample may give, kept for the ips it was worked out from.
  Bit64u lead_ips;
  Bit64u lead_denominator;

  // Host clock source and the simulation thread's sleep; tests replace them to drive real-time
  // pacing deterministically.
  Bit64u (*host_clock)(void);
  void (*sleep_usec)(Bit64u usec);

  // Under real-time pacing the PC system hands two more things to this timer (host_paced_clocks.cc):
  // the time-stamp counter, which counts ips ticks a second of virtual time, and the wait of a halted
  // processor, whose emulated time advances no faster than the host clock.
  Bit64u time_stamp(void);
  // A wait in virtual microseconds as emulated microseconds at the measured rate, never longer than
  // the wait itself, at least 1 and at most 0x7FFFFFFF. Inline: every event asks for it.
  Bit32u scaled(Bit64u usec) const {
    // Never later than the unscaled wait: the measured rate lags behind the emulation's, and after a
    // burst (a halt's skips, the slowdown timer letting emulated time race ahead) it stays far too
    // high while the emulation runs at the host's pace again, which would leave the interval timer
    // behind the host. A timer that falls due early only samples again. A rate at or above the
    // divisor (always so without real-time pacing) scales to no less than the wait itself: no
    // division is needed.
    const Bit64u divisor = rate_divisor ? rate_divisor : 1;
    unsigned __int128 product = usec;
    if (emulated_rate < divisor) {
      // 128-bit product where 64 bits do not hold it: a large rate or a long wait must not wrap.
      Bit64u narrow;
      if (__builtin_mul_overflow(usec, emulated_rate, &narrow))
        product = (unsigned __int128)usec * emulated_rate / divisor;
      else
        product = narrow / divisor;
    }
    if (product > 0x7FFFFFFE) return 0x7FFFFFFF;
    return product ? Bit32u(product) : 1;
  }
  void pace_halt(void);
  Bit64u last_stamp;
  Bit64u halt_start_tick;    // the tick at which the current halt began
  Bit64u halt_start_host;    // host time then
  Bit64u halt_resume_tick;   // where the halt's last skip ended: a halt goes on from there

 private:
  // Inline: the list checks its state several times on every event; only a failure is out of line.
  bool check(bool condition, const char *text, int line) {
    if (__builtin_expect(!condition, 0)) check_failed(text, line);
    return condition;
  }
  [[gnu::cold, gnu::noinline]] void check_failed(const char *text, int line);
  void periodic(Bit64u time_passed);
  void next_event_time_update(void);
  void advance_virtual_time(Bit64u time_passed);
  void timer_handler(void);
  void plain_handler(void);
  void realtime_handler(void);
  // Starts the PC-system timer `usec` (0 counts as 1) from now, or, while held, records the re-arm.
  void arm_pc_timer(Bit32u usec) {
    if (arm_hold)
      hold_arm(usec ? usec : 1);
    else
      arm_pc_timer_now(usec);
  }
  void arm_pc_timer_now(Bit32u usec);
  void hold_arm(Bit32u usec) {
    held_shortest = arm_held && held_shortest < usec ? held_shortest : usec;
    held_last = usec;
    arm_held = true;
  }
  // Without pacing the PC-system timer falls due a little before the next virtual event.
  Bit32u plain_wait(void) const {
    Bit64u next = virtual_next_event_time;
    return next > 0x80000000ull ? 0x7FFFFFFF : next > 2 ? Bit32u(next - 2) : 1;
  }
  unsigned arm_hold;
  bool arm_held;
  Bit32u held_shortest;  // the shortest and the last re-arm asked for while held
  Bit32u held_last;
};

extern zv_virt_timer_c zv_virt_timer;
