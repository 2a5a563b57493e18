// The virtual timer list and its pacing against the host clock.
#include "devices/virt_timer.h"

#include <algorithm>
#include <cstring>

#include "devices/clock_options.h"

// The condition is reported by the text given with it, the form this list's messages always use.
#define ZV_VT_CHECK(cond, text) check((cond), text, __LINE__)

namespace {
// The longest wait the list works with, about 2147 seconds in microseconds. The scan in periodic
// starts from it, so a list without active timers still gets a finite next event that fits the
// 32-bit PC-system timer.
constexpr Bit64u kNever = 0x7FFFFFFF;

// a * b / d rounded down (d > 0), saturated to 64 bits; in 64 bits when the product fits, as it
// does for any wait or sample the pacing meets, so that a sample divides without the wide helper.
Bit64u wide_ratio(Bit64u a, Bit64u b, Bit64u d) {
  Bit64u narrow;
  if (!__builtin_mul_overflow(a, b, &narrow)) return narrow / d;
  unsigned __int128 q = (unsigned __int128)a * b / d;
  return q > ~Bit64u(0) ? ~Bit64u(0) : Bit64u(q);
}
}  // namespace

zv_virt_timer_c::zv_virt_timer_c() {
  put("VTIMER");
  settype(53);
  memset(timer, 0, sizeof timer);
  numTimers = 0;
  current_timers_time = 0;
  timers_next_event_time = kNever;
  in_timer_handler = false;
  virtual_time_now = 0;
  virtual_next_event_time = kNever;
  last_sequential_usec = 0;
  realtime_sync = false;
  pc_timer_id = ZV_NULL_TIMER_HANDLE;
  ready = false;
  last_pc_usec = last_host_usec = host_usec_total = last_host_delta = 0;
  carried_usec = emulated_usec_total = emulated_usec_at_rate = 0;
  virtual_usec_total = virtual_usec_at_sample = 0;
  // Equal rate and divisor make scaled hand a wait back unchanged until samples have moved them
  // apart.
  emulated_rate = rate_divisor = 1000000;
  ips = 500000;
  lead_ips = 0;
  lead_denominator = 1;
  host_clock = zv_get_realtime64_usec;
  sleep_usec = zv_host_sleep_usec;
  last_stamp = halt_start_tick = halt_start_host = 0;
  halt_resume_tick = ~Bit64u(0);
  arm_hold = 0;
  arm_held = false;
  held_shortest = held_last = 0;
}

void zv_virt_timer_c::check_failed(const char *text, int line) {
  panic("failed assertion \"%s\" at %s:%d\n", text, "virt_timer", line);
}

// A slot given back is reused before the list grows, so numTimers is a high-water mark and not a
// count of live timers. With numTimers at 15 and no free slot the call returns
// ZV_NULL_TIMER_HANDLE.
int zv_virt_timer_c::register_timer(void *context, zv_timer_handler_t callback, Bit32u useconds, bool continuous,
                                    bool active, const char *name) {
  ZV_VT_CHECK((!active) || (useconds > 0), "(!active) || (useconds>0)");
  unsigned i = 0;
  while (i < numTimers && timer[i].inUse) i++;
  if (i == numTimers) {
    // The list keeps its last slot free: a registration that would take it is refused.
    if (!ZV_VT_CHECK(numTimers + 1 < ZV_MAX_VIRTUAL_TIMERS, "numTimers<ZV_MAX_VIRTUAL_TIMERS"))
      return ZV_NULL_TIMER_HANDLE;
    numTimers++;
  }
  timer_t &t = timer[i];
  t.period = useconds;
  t.timeToFire = current_timers_time + useconds;
  t.inUse = true;
  t.active = active;
  t.continuous = continuous;
  t.callback = callback;
  t.context = context;
  strncpy(t.name, name ? name : "", sizeof t.name - 1);
  t.name[sizeof t.name - 1] = 0;
  if (useconds < timers_next_event_time) {
    timers_next_event_time = useconds;
    next_event_time_update();
  }
  return int(i);
}

void zv_virt_timer_c::activate_timer(unsigned timer_index, Bit32u useconds, bool continuous) {
  if (!ZV_VT_CHECK(timer_index < ZV_MAX_VIRTUAL_TIMERS, "timer_index < ZV_MAX_VIRTUAL_TIMERS")) return;
  if (!ZV_VT_CHECK(timer[timer_index].inUse, "timer[timer_index].inUse")) return;
  if (!ZV_VT_CHECK(useconds > 0, "useconds>0")) return;
  timer_t &t = timer[timer_index];
  t.period = useconds;
  t.timeToFire = current_timers_time + useconds;
  t.active = true;
  t.continuous = continuous;
  // Only a wait shorter than the one left can bring the next event forward. A timer set from
  // inside a callback is picked up in any case by the scan that ends periodic.
  if (useconds < timers_next_event_time) {
    timers_next_event_time = useconds;
    next_event_time_update();
  }
}

// The next event time is left alone, so the list may wake for a timer that is no longer active;
// periodic then passes it over and works out the wait from the others.
void zv_virt_timer_c::deactivate_timer(unsigned timer_index) {
  if (!ZV_VT_CHECK(timer_index < ZV_MAX_VIRTUAL_TIMERS, "timer_index < ZV_MAX_VIRTUAL_TIMERS")) return;
  timer[timer_index].active = false;
}

// An active timer is refused, so deactivate_timer comes first unless a one-shot has already fired.
// The slot stays below numTimers and waits there for register_timer to reuse it.
bool zv_virt_timer_c::unregisterTimer(int timerID) {
  if (!ZV_VT_CHECK(timerID >= 0, "timerID >= 0")) return false;
  if (!ZV_VT_CHECK(timerID < ZV_MAX_VIRTUAL_TIMERS, "timerID < ZV_MAX_VIRTUAL_TIMERS")) return false;
  if (timer[timerID].active) {
    panic("unregisterTimer: timer '%s' is still active!", timer[timerID].name);
    return false;
  }
  timer[timerID].inUse = false;
  return true;
}

Bit64u zv_virt_timer_c::time_usec(void) {
  // A callback asking for the time gets the time of the event being handled; catching up here
  // would enter periodic a second time.
  if (!in_timer_handler) timer_handler();
  return current_timers_time;
}

Bit64u zv_virt_timer_c::time_usec_again(void) {
  // The short path needs a PC-system timer to re-arm and no elapsed time to hand out; real-time
  // pacing takes the full call because it has to sample the host clock.
  if (in_timer_handler || realtime_sync || !ready || zv_pc_system.time_usec() > virtual_time_now)
    return time_usec();
  // What plain_handler does with no time to catch up.
  hold_arming();
  hold_arm(plain_wait());
  release_arming();
  return current_timers_time;
}

Bit64u zv_virt_timer_c::time_usec_sequential(void) {
  ZV_VT_CHECK(timers_next_event_time > 0, "timers_next_event_time>0");
  ZV_VT_CHECK(!in_timer_handler, "!in_timer_handler");
  // When the list's time has not passed the last stepped value, one microsecond is added, so polls
  // of a standing clock from time 0 give 1, 2, 3. This moves the list ahead of virtual_time_now,
  // which advance_virtual_time allows for.
  if (current_timers_time <= last_sequential_usec) {
    periodic(1);
    last_sequential_usec = current_timers_time;
  }
  return current_timers_time;
}

void zv_virt_timer_c::periodic(Bit64u time_passed) {
  ZV_VT_CHECK(time_passed <= timers_next_event_time, "time_passed <= timers_next_event_time");
  ZV_VT_CHECK(!in_timer_handler, "!in_timer_handler");
  timers_next_event_time -= std::min(time_passed, timers_next_event_time);
  current_timers_time += time_passed;
  // The wait compared is what remains after the step. With 100 left, a step of 30 leaves 70 and
  // returns; a step of 60 leaves 40 and goes on to the scan, which fires nothing and finds 40
  // again.
  if (time_passed < timers_next_event_time) return;

  in_timer_handler = true;
  for (unsigned i = 0; i < numTimers; i++) {
    timer_t &t = timer[i];
    if (!t.inUse || !t.active) continue;
    ZV_VT_CHECK(current_timers_time <= t.timeToFire, "current_timers_time <= timer[i].timeToFire");
    if (t.timeToFire != current_timers_time) continue;
    // The timer is moved on or switched off before its callback runs, so a callback that
    // re-activates or deactivates its own timer has the last word.
    if (t.continuous)
      t.timeToFire += t.period;
    else
      t.active = false;
    t.callback(t.context);
  }
  in_timer_handler = false;

  Bit64u earliest = current_timers_time + kNever;
  for (unsigned i = 0; i < numTimers; i++) {
    if (timer[i].inUse && timer[i].active && timer[i].timeToFire < earliest) earliest = timer[i].timeToFire;
  }
  timers_next_event_time = earliest - current_timers_time;
  next_event_time_update();
}

void zv_virt_timer_c::next_event_time_update(void) {
  // Converts the wait from the list's time to virtual time, which may lag after
  // time_usec_sequential: with the list at 105, an event 10 away and virtual time at 100, the wait
  // is 15.
  virtual_next_event_time = timers_next_event_time + current_timers_time - virtual_time_now;
  if (!ready) return;
  ZV_VT_CHECK(virtual_next_event_time, "virtual_next_event_time");
  arm_pc_timer(scaled(virtual_next_event_time));
}

void zv_virt_timer_c::arm_pc_timer_now(Bit32u usec) {
  zv_pc_system.deactivate_timer(pc_timer_id);
  zv_pc_system.activate_timer(pc_timer_id, usec ? usec : 1, 0);
}

// Each re-arm starts the timer afresh from the current tick (which stays where it is until the
// processor runs again), so the last one alone sets it; each could only shorten the countdown, so
// the shortest, when it is shorter than the last, is made first to leave the countdown as it was.
void zv_virt_timer_c::release_arming(void) {
  // An inner release leaves the record for the outermost one. Re-arms of 50, 20 and 80 are then
  // made as 20 followed by 80, while 50, 80 and 20 come to a single 20.
  if (--arm_hold || !arm_held) return;
  arm_held = false;
  if (held_shortest < held_last) zv_pc_system.activate_timer(pc_timer_id, held_shortest, 0);
  zv_pc_system.activate_timer(pc_timer_id, held_last, 0);
}

void zv_virt_timer_c::advance_virtual_time(Bit64u time_passed) {
  ZV_VT_CHECK(time_passed <= virtual_next_event_time, "time_passed <= virtual_next_event_time");
  virtual_time_now += time_passed;
  virtual_next_event_time -= std::min(time_passed, virtual_next_event_time);
  // The list may already be ahead through time_usec_sequential; it then stands still until virtual
  // time has overtaken it, and only the excess is passed on.
  if (virtual_time_now > current_timers_time) periodic(virtual_time_now - current_timers_time);
}

void zv_virt_timer_c::pc_system_timer_handler(void *context) {
  static_cast<zv_virt_timer_c *>(context)->timer_handler();
}

void zv_virt_timer_c::timer_handler(void) {
  // Every event passed on the way asks for a re-arm of its own; the hold reduces them to what the
  // final one needs.
  hold_arming();
  if (realtime_sync)
    realtime_handler();
  else
    plain_handler();
  release_arming();
}

void zv_virt_timer_c::plain_handler(void) {
  Bit64u now = zv_pc_system.time_usec();
  Bit64u delta = now > virtual_time_now ? now - virtual_time_now : 0;
  while (delta) {
    // A step ends at the next event because periodic fires a timer only when the time lands
    // exactly on its timeToFire. With 100 to catch up and an event 30 away, the first step is 30.
    // A zero step would make no progress, so it ends the loop.
    Bit64u step = std::min(delta, virtual_next_event_time);
    if (step == 0) break;
    advance_virtual_time(step);
    delta -= step;
  }
  if (!ready) return;
  // Made last so that it decides where the timer ends up: an event 500 away gives a wait of 498,
  // and the last two microseconds are waited for one at a time.
  hold_arm(plain_wait());  // (timer_handler holds the re-arms)
}

void zv_virt_timer_c::realtime_handler(void) {
  Bit64u pc_now = zv_pc_system.time_usec();
  Bit64u usec_delta = pc_now > last_pc_usec ? pc_now - last_pc_usec : 0;
  if (usec_delta) {
    // The host clock may step back (it is a wall clock): such a sample counts as no time at all,
    // and the reference moves to the new reading.
    Bit64u host_now = host_clock();
    Bit64u host_delta = 0;
    if (host_now >= last_host_usec)
      host_delta = host_now - last_host_usec;
    else
      last_host_usec = host_now;
    Bit64u virt_delta = usec_delta + carried_usec;
    Bit64u host_total = host_usec_total + host_delta;
    // Several samples can fall within one host microsecond. The last non-zero host interval and
    // the virtual total at its start are kept, so that the test below can judge how far virtual
    // time has run since.
    if (host_delta) {
      last_host_delta = host_delta;
      virtual_usec_at_sample = virtual_usec_total;
    }
    Bit64u lead = host_total > virtual_usec_total ? host_total - virtual_usec_total : 0;
    rate_divisor = 1000000;
    // Once virtual time would run more than a quarter past the last host interval, the larger
    // divisor makes scaled return shorter waits, and the next sample comes sooner.
    if (virtual_usec_total + lead - virtual_usec_at_sample > Bit64u(double(last_host_delta) * 1.25))
      rate_divisor = 1250000;
    if (ips != lead_ips) {
      lead_ips = ips;
      lead_denominator = 200000000000ull / (ips ? ips : 1) + 1;
    }
    // Limits how far virtual time may jump for the emulated time that passed. At 500000 ips the
    // denominator is 400001, so 1000 emulated microseconds allow a lead of at most 2499.
    const Bit64u max_lead = wide_ratio(virt_delta, 1000000, lead_denominator);
    if (lead > max_lead) lead = max_lead;
    // Stopping at the next event keeps the condition of advance_virtual_time; host time beyond it
    // stays in the totals' difference for a later sample.
    lead = std::min(lead, virtual_next_event_time);
    // With no lead the host reference and totals stay put, so the same host time is measured again
    // next time, and the emulated time is carried over to count towards that sample's limit.
    if (lead == 0) {
      carried_usec = virt_delta;
    } else {
      last_host_usec += host_delta;
      host_usec_total += host_delta;
      emulated_usec_total += virt_delta;
      virtual_usec_total += lead;
      carried_usec = 0;
    }
    Bit64u new_rate = emulated_rate;
    if (host_delta) {
      Bit64u t = emulated_usec_total + carried_usec;
      const Bit64u rate = wide_ratio(t - emulated_usec_at_rate, 1000000, host_delta);
      new_rate = rate > 0xFFFFFFFFFFFFull ? 0xFFFFFFFFFFFFull : rate;
      emulated_usec_at_rate = t;
    }
    // A rise is taken in by a fifth and a fall by half: from 1000000, a sample of 2000000 gives
    // about 1200000, and one of 500000 gives 750000. Without a host interval both rates are equal
    // and nothing changes.
    if (new_rate > emulated_rate)
      emulated_rate = Bit64u(double(emulated_rate) * 0.8 + double(new_rate) * 0.19999999999999996);
    else
      emulated_rate = Bit64u(double(emulated_rate) * 0.5 + double(new_rate) * 0.5);
    // Runs the callbacks after the totals and the rate are settled, and before the re-arm below,
    // which needs the new next event.
    if (lead) advance_virtual_time(lead);
  }
  last_pc_usec += usec_delta;
  ZV_VT_CHECK(virtual_next_event_time, "virtual_next_event_time");
  arm_pc_timer(scaled(virtual_next_event_time));
}

void zv_virt_timer_c::init(void) {
  realtime_sync = zv_clock_option::realtime_sync();
  ips = zv_clock_option::ips();
  if (realtime_sync) info("using 'realtime pit' synchronization method");
  // A continuous timer that does nothing keeps at least one active entry in the list.
  register_timer(this, nullTimer, 0x7FFFFFFF, true, true, "Null Timer");
  pc_timer_id = zv_pc_system.register_timer(this, pc_system_timer_handler, Bit32u(virtual_next_event_time), 0, 1,
                                            "Virtual Timer");
  last_host_usec = host_clock();
  last_pc_usec = zv_pc_system.time_usec();
  host_usec_total = last_host_delta = carried_usec = 0;
  emulated_usec_total = emulated_usec_at_rate = 0;
  virtual_usec_total = virtual_usec_at_sample = 0;
  emulated_rate = rate_divisor = 1000000;
  // Until here next_event_time_update only records the next event, since there is no PC-system
  // timer to arm; timers registered earlier are covered by the initial wait passed above.
  ready = true;
  if (realtime_sync) {
    // Both hooks act on the global zv_virt_timer, whichever object init was called on.
    zv_pc_system.stamp_source = [] { return zv_virt_timer.time_stamp(); };
    zv_pc_system.halt_pacer = [] { zv_virt_timer.pace_halt(); };
  }
}
