// The emulated machine's clock and board-wide signals: ticks and the 64-slot timer list, the A20 gate
// with its physical address mask, the DMA hold request and the INTR and reset forwarding.
#pragma once

#include "framework/logio.h"

#define ZV_MAX_TIMERS 64
#define ZV_NULL_TIMER_HANDLE 10000

typedef void (*zv_timer_handler_t)(void *);

struct zv_timer_slot_t {
  Bit32u in_use;
  Bit64u period;
  Bit64u timeToFire;
  Bit32u active;
  Bit32u continuous;
  zv_timer_handler_t funct;
  void *this_ptr;
  char name[32];
};

enum PCS_OP { PCS_CLEAR, PCS_SET, PCS_TOGGLE };

class zv_pc_system_c : public logfunctions {
 public:
  zv_pc_system_c();

  void init_ips(Bit32u ips);
  int register_timer(void *this_ptr, zv_timer_handler_t funct, Bit32u useconds, unsigned continuous,
                     unsigned active, const char *name);
  int register_timer_ticks(void *this_ptr, zv_timer_handler_t funct, Bit64u ticks, unsigned continuous,
                           unsigned active, const char *name);
  void activate_timer(unsigned handle, Bit32u useconds, unsigned continuous);
  void activate_timer_ticks(unsigned handle, Bit64u ticks, unsigned continuous);
  void deactivate_timer(unsigned handle);
  bool unregisterTimer(int handle);
  void countdownEvent(void);
  void start_timers(void) {}
  static void nullTimer(void *) {}

  // The current tick: the total at the start of the countdown plus its elapsed part.
  Bit64u time_ticks(void) const { return ticksTotal + Bit64u(countdown_period - countdown); }
  // Emulated microseconds: the current tick at the instruction rate (inline: the virtual timer asks
  // on every event and interval-timer port access).
  Bit64u time_usec(void) const {
    if (instr_per_usec <= 0) return 0;
    return Bit64u(double(time_ticks()) / instr_per_usec);
  }
  Bit64u time_usec_sequential(void);

  // The time-stamp counter: the current tick, unless real-time pacing gives it a source that follows
  // the host clock.
  Bit64u time_stamp(void) { return stamp_source ? stamp_source() : time_ticks(); }
  // Called by a halted processor before it skips to the next timer event: under real-time pacing
  // the host clock catches up with emulated time first.
  void pace_halt(void) {
    if (halt_pacer) halt_pacer();
  }
  Bit64u (*stamp_source)(void);
  void (*halt_pacer)(void);

  void set_HRQ(unsigned value);
  void set_INTR(unsigned value);
  void set_enable_a20(Bit8u value);
  bool get_enable_a20(void);
  int ResetSignal(PCS_OP operation);
  Bit8u IAC(void);
  Bit32u inp(Bit16u port, unsigned length);
  void outp(Bit16u port, Bit32u value, unsigned length);
  void exit(void);

  bool timer_active(unsigned handle) const { return handle < timer_count && timer[handle].active; }
  const zv_timer_slot_t &slot(unsigned handle) const { return timer[handle]; }
  double get_instr_per_usec(void) const { return instr_per_usec; }

  zv_timer_slot_t timer[ZV_MAX_TIMERS];
  // The tick at which each slot fires: its timeToFire while active, else never. countdownEvent scans
  // only this compact array.
  Bit64u fire_at[ZV_MAX_TIMERS];
  // The hot slots (in slot order; kHotSlots, unless more came due at once), looked at on every event:
  // those that moved within their last kHotEvents events, and for one event those that came due
  // from outside (a slot started again and again stays; one that only fires leaves, and a single hot
  // slot takes countdownEvent's short path). later_fire is the
  // earliest fire time of every other slot, so only hot slots can be due before it; scan_needed says
  // later_fire may be wrong and the next event looks at every slot.
  static constexpr unsigned kHotSlots = 8;
  static constexpr unsigned kHotEvents = 8;
  bool scan_needed;
  Bit8u hot_count;
  Bit8u hot[ZV_MAX_TIMERS];
  bool in_hot[ZV_MAX_TIMERS];
  Bit8u hot_idle[ZV_MAX_TIMERS];  // events since a hot slot last moved
  Bit64u later_fire;
  Bit32u timer_count;
  Bit32u countdown;
  Bit32u countdown_period;
  Bit64u ticksTotal;
  Bit64u last_time_usec;
  Bit64u usec_since_last;
  double instr_per_usec;
  Bit32u HRQ;
  Bit32u enable_a20;
  Bit32u a20_addr_mask;

 private:
  Bit64u usec_to_ticks(Bit32u useconds) const { return Bit64u(double(useconds) * instr_per_usec); }
  // Records slot i's new fire time and keeps later_fire exact without a scan where it can: a hot
  // slot is looked at on every event anyway, another slot that fires sooner lowers later_fire, and
  // the slot that set later_fire, when it moves later, joins the hot set and asks for one scan.
  void update_fire_at(unsigned i) {
    const Bit64u old = fire_at[i];
    const Bit64u when = timer[i].active ? timer[i].timeToFire : ~Bit64u(0);
    fire_at[i] = when;
    if (in_hot[i]) {
      hot_idle[i] = 0;
      return;
    }
    if (scan_needed) return;
    if (when < later_fire) {
      later_fire = when;
    } else if (old == later_fire && when != old) {
      if (hot_count < kHotSlots) join_hot(i);
      scan_needed = true;
    }
  }
  // Adds slot i to the hot set in slot order.
  void join_hot(unsigned i);
  // Before an event with scan_needed or a slot other than the hot ones due: the due slots join the
  // hot set (which starts again from them when they do not fit), and later_fire is found again.
  void refresh_hot(void);
  // Makes the running countdown end `ticks` from now; its elapsed part stays as it is.
  void shorten_countdown(Bit64u ticks) {
    if (ticks < countdown) {
      countdown_period = countdown_period - (countdown - Bit32u(ticks));
      countdown = Bit32u(ticks);
    }
  }
  // Starts slot i to fire `ticks` (at least 1) from now.
  void start_slot(unsigned i, Bit64u ticks, unsigned continuous) {
    zv_timer_slot_t &t = timer[i];
    t.period = ticks;
    t.active = 1;
    t.continuous = continuous;
    t.timeToFire = time_ticks() + ticks;
    update_fire_at(i);
    shorten_countdown(ticks);
  }
  // countdownEvent's general case, out of line so that its usual case saves no registers: looks at
  // the hot slots, sets the next countdown and calls the due handlers in slot order.
  [[gnu::noinline]] void fire_due_timers(void);
};

extern zv_pc_system_c zv_pc_system;

// The host's wall-clock time in microseconds.
Bit64u zv_get_realtime64_usec(void);
// Sleeps the calling thread for that many microseconds of host time.
void zv_host_sleep_usec(Bit64u usec);
