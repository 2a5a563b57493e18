// Emulated time base and timer list.
#include "framework/pc_system.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "gui/gui.h"

// Keeps emulated time in ticks and calls timer handlers when their tick comes. The running
// countdown lasts until the earliest fire time; when it reaches 0, countdownEvent adds the period
// to ticksTotal, sets the next countdown and then calls the due handlers. Registering, starting
// and stopping a timer change its slot, then its fire_at entry, and shorten the countdown if the
// slot fires sooner. init_ips must come before times in microseconds are used, since it sets the
// tick rate. The remaining methods forward interrupts, port accesses, resets and shutdown to the
// processor, devices and GUI, and hold the A20 mask.
zv_pc_system_c::zv_pc_system_c() {
  put("SYS");
  memset(timer, 0, sizeof timer);
  ticksTotal = 0;
  // Slot 0 is occupied from the start, so registration never hands it out. While it runs, some
  // fire time is always at most 0xFFFFFFFF ticks away, which lets the distance to the next event
  // fit the 32-bit countdown.
  timer[0].period = 0xFFFFFFFF;
  timer[0].timeToFire = 0xFFFFFFFF;
  timer[0].active = 1;
  timer[0].continuous = 1;
  timer[0].funct = nullTimer;
  timer[0].this_ptr = this;
  timer[0].in_use = 1;
  snprintf(timer[0].name, sizeof timer[0].name, "%s", "null timer");
  hot_count = 0;
  memset(in_hot, 0, sizeof in_hot);
  memset(hot_idle, 0, sizeof hot_idle);
  later_fire = 0;
  // Set before the loop so that update_fire_at only records fire times and leaves later_fire to
  // the first event's scan.
  scan_needed = true;
  for (unsigned i = 0; i < ZV_MAX_TIMERS; i++) update_fire_at(i);
  last_time_usec = usec_since_last = 0;
  // Equal values mean no time has elapsed, so time_ticks() starts at 0.
  countdown = countdown_period = 0xFFFFFFFF;
  timer_count = 1;
  instr_per_usec = 0;
  HRQ = 0;
  enable_a20 = 0;
  a20_addr_mask = 0;
  stamp_source = nullptr;
  halt_pacer = nullptr;
}

void zv_pc_system_c::init_ips(Bit32u ips) {
  HRQ = 0;
  enable_a20 = 1;
  a20_addr_mask = 0xFFFFFFFF;
  // Ticks per emulated microsecond: 50000000 gives 50, so a 100 microsecond timer gets 5000 ticks.
  // Timers registered earlier keep the tick counts they were given.
  instr_per_usec = double(ips) / 1000000.0;
  ldebug("ips = %u", ips);
}

int zv_pc_system_c::register_timer(void *this_ptr, zv_timer_handler_t funct, Bit32u useconds,
                                   unsigned continuous, unsigned active, const char *name) {
  return register_timer_ticks(this_ptr, funct, usec_to_ticks(useconds), continuous, active, name);
}

int zv_pc_system_c::register_timer_ticks(void *this_ptr, zv_timer_handler_t funct, Bit64u ticks,
                                         unsigned continuous, unsigned active, const char *name) {
  if (timer_count == ZV_MAX_TIMERS) panic("register_timer: too many registered timers.");
  if (this_ptr == nullptr) panic("register_timer_ticks: this_ptr is NULL");
  if (funct == nullptr) panic("register_timer_ticks: funct is NULL");
  // When a panic above returned, refuse what cannot be served safely.
  if (this_ptr == nullptr || funct == nullptr) return ZV_NULL_TIMER_HANDLE;
  // A period of 0 would make a continuous timer due again at the same tick without end. Short
  // times can round down to 0 in usec_to_ticks.
  if (ticks == 0) ticks = 1;
  unsigned i;
  // The first released slot is reused; otherwise i ends at timer_count and the list grows by one.
  // timer_count never shrinks, so existing handles stay in range.
  for (i = 0; i < timer_count; i++) {
    if (!timer[i].in_use) break;
  }
  if (i == ZV_MAX_TIMERS) return ZV_NULL_TIMER_HANDLE;
  zv_timer_slot_t &t = timer[i];
  t.period = ticks;
  t.in_use = 1;
  t.timeToFire = time_ticks() + ticks;
  t.continuous = continuous;
  t.funct = funct;
  t.this_ptr = this_ptr;
  t.active = active;
  snprintf(t.name, sizeof t.name, "%s", name ? name : "");
  // Must follow the writes to active and timeToFire, from which it derives fire_at. An inactive
  // timer gets a fire time of never.
  update_fire_at(i);
  if (active) shorten_countdown(ticks);
  if (i == timer_count) timer_count++;
  return int(i);
}

void zv_pc_system_c::activate_timer(unsigned handle, Bit32u useconds, unsigned continuous) {
  if (handle >= timer_count) {
    panic("activate_timer: timer %u OOB", handle);
    return;
  }
  if (useconds != 0) {
    // A period of at least one tick: start_slot directly, as activate_timer_ticks would.
    Bit64u ticks = usec_to_ticks(useconds);
    start_slot(handle, ticks ? ticks : 1, continuous);
    return;
  }
  // Zero microseconds means "run again with the stored period", unlike zero ticks below, which
  // means one tick.
  activate_timer_ticks(handle, timer[handle].period, continuous);
}

void zv_pc_system_c::activate_timer_ticks(unsigned handle, Bit64u ticks, unsigned continuous) {
  if (handle >= timer_count) {
    panic("activate_timer_ticks: timer %u OOB", handle);
    return;
  }
  if (timer[handle].period == 0) {
    panic("activate_timer_ticks: timer[%u].period of %llu < min of %u", handle,
          static_cast<unsigned long long>(timer[handle].period), 1u);
  }
  start_slot(handle, ticks ? ticks : 1, continuous);
}

void zv_pc_system_c::deactivate_timer(unsigned handle) {
  if (handle >= timer_count) {
    panic("deactivate_timer: timer %u OOB", handle);
    return;
  }
  // The slot and its period stay, so activate_timer can restart it. The countdown is not
  // lengthened: an event may then arrive with nothing due, and fire_due_timers just sets the next
  // one.
  timer[handle].active = 0;
  update_fire_at(handle);
}

bool zv_pc_system_c::unregisterTimer(int handle) {
  unsigned h = unsigned(handle);
  if (handle < 0 || h >= timer_count) {
    panic("unregisterTimer: timer %u OOB", h);
    return false;
  }
  if (h == 0) {
    panic("unregisterTimer: timer 0 is the nullTimer!");
    return false;
  }
  zv_timer_slot_t &t = timer[h];
  if (!t.in_use) panic("unregisterTimer: timer %u is not in-use!", h);
  // A timer must be deactivated before it is released, so a released slot has no pending fire
  // time.
  if (t.active) {
    panic("unregisterTimer: timer '%s' is still active!", t.name);
    return false;
  }
  t.in_use = 0;
  t.period = 0x7FFFFFFFFFFFFFFFull;
  t.timeToFire = 0x7FFFFFFFFFFFFFFFull;
  t.continuous = 0;
  t.funct = nullptr;
  t.this_ptr = nullptr;
  memset(t.name, 0, sizeof t.name);
  update_fire_at(h);
  return true;
}

void zv_pc_system_c::countdownEvent(void) {
  if (countdown != 0) panic("countdownEvent: ticks!=0");
  ticksTotal += countdown_period;
  // Both are cleared together so that time_ticks() equals ticksTotal until the next countdown is
  // set.
  countdown_period = countdown = 0;
  // The usual event with a single hot slot: it fires again, continuously, before any other. The same
  // outcome as fire_due_timers, without its loop.
  if (hot_count == 1 && !scan_needed && later_fire > ticksTotal) {
    const unsigned i = hot[0];
    zv_timer_slot_t &t = timer[i];
    if (fire_at[i] == ticksTotal && t.continuous) {
      t.timeToFire += t.period;
      fire_at[i] = t.timeToFire;
      // Example: at tick 1000 with period 500 and later_fire 1200, the slot moves to 1500 and the
      // countdown becomes 200.
      const Bit64u next = later_fire < t.timeToFire ? later_fire : t.timeToFire;
      countdown = countdown_period = Bit32u(next - ticksTotal);
      // Called last, because a handler may start a timer and shorten the countdown; set
      // afterwards, the countdown would overwrite that.
      if (t.funct) t.funct(t.this_ptr);
      return;
    }
  }
  fire_due_timers();
}

// Insertion from the back keeps hot sorted by slot number, the order in which handlers are called:
// adding 5 to {2, 7} moves 7 up and gives {2, 5, 7}. The slot must not be in the set already.
void zv_pc_system_c::join_hot(unsigned i) {
  unsigned k = hot_count++;
  for (; k > 0 && hot[k - 1] > i; k--) hot[k] = hot[k - 1];
  hot[k] = Bit8u(i);
  in_hot[i] = true;
  hot_idle[i] = 0;
}

void zv_pc_system_c::refresh_hot(void) {
  unsigned joining = 0;
  for (unsigned i = 0; i < timer_count; i++) joining += !in_hot[i] && fire_at[i] <= ticksTotal;
  if (hot_count + joining > kHotSlots) {
    // Six hot slots and three joining exceed 8, so the set is emptied. With in_hot cleared, the
    // loop below treats the old members like any others: due ones join, the rest count towards
    // later_fire.
    for (unsigned k = 0; k < hot_count; k++) in_hot[hot[k]] = false;
    hot_count = 0;
  }
  Bit64u later = ~Bit64u(0);
  for (unsigned i = 0; i < timer_count; i++) {
    if (in_hot[i]) continue;
    if (fire_at[i] <= ticksTotal) {
      join_hot(i);
      hot_idle[i] = kHotEvents;  // fired, not moved: leaves after one event without firing
    } else if (fire_at[i] < later) {
      later = fire_at[i];
    }
  }
  later_fire = later;
  scan_needed = false;
}

void zv_pc_system_c::fire_due_timers(void) {
  if (scan_needed || later_fire <= ticksTotal) refresh_hot();
  // The due timers in slot order, called after the new countdown is set.
  // A hot slot left alone for kHotEvents events leaves the set: its fire time goes into later_fire.
  Bit8u due[ZV_MAX_TIMERS];
  unsigned due_count = 0, kept = 0;
  Bit64u later = later_fire, next = ~Bit64u(0);
  for (unsigned k = 0; k < hot_count; k++) {
    const unsigned i = hot[k];
    const Bit64u when = fire_at[i];
    if (__builtin_expect(when > ticksTotal, 1)) {
      // Not due (or not active): the common case, only the minimum to keep.
      if (++hot_idle[i] > kHotEvents) {
        in_hot[i] = false;
        later = when < later ? when : later;
        continue;
      }
      next = when < next ? when : next;
      // Survivors are packed in place; kept never passes k, so no unread entry is overwritten.
      hot[kept++] = Bit8u(i);
      continue;
    }
    hot[kept++] = Bit8u(i);
    zv_timer_slot_t &t = timer[i];
    if (ticksTotal > when) {
      panic("countdownEvent: ticksTotal > timeToFire[%u], D %llu", i,
            static_cast<unsigned long long>(when - ticksTotal));
      if (t.timeToFire < next) next = t.timeToFire;
      continue;
    }
    // Due slots are collected separately because handlers can change the hot set through
    // update_fire_at.
    due[due_count++] = Bit8u(i);
    if (t.continuous) {
      t.timeToFire += t.period;
      // Written directly, not through update_fire_at, which would reset hot_idle and count firing
      // as a move.
      fire_at[i] = t.timeToFire;
      if (t.timeToFire < next) next = t.timeToFire;
    } else {
      // A one-shot timer is inactive before its handler runs, so the handler can start it again.
      t.active = 0;
      fire_at[i] = ~Bit64u(0);
    }
  }
  hot_count = Bit8u(kept);
  later_fire = later;
  if (later < next) next = later;
  countdown = countdown_period = Bit32u(next - ticksTotal);
  for (unsigned k = 0; k < due_count; k++) {
    zv_timer_slot_t &t = timer[due[k]];
    // funct is null if an earlier handler of this event unregistered the slot. Merely deactivating
    // a slot that is already due does not stop its call.
    if (t.funct) t.funct(t.this_ptr);
  }
}

// Gives a strictly rising time even when the clock stands still. Calls at 100, 100, 100 and then
// 101 return 101, 102, 103 and 104: the lead of 3 shrinks by the 1 that passed, then grows by 1.
// After a long gap the lead is back to 1.
Bit64u zv_pc_system_c::time_usec_sequential(void) {
  Bit64u t = time_usec();
  if (t != last_time_usec) {
    Bit64u d = t - last_time_usec;
    last_time_usec = t;
    usec_since_last = usec_since_last > d ? usec_since_last - d : 0;
  }
  usec_since_last += 1;
  return t + usec_since_last;
}

void zv_pc_system_c::set_HRQ(unsigned value) {
  HRQ = value;
  if (value) zv_cpu_c::signal_async_event();
}

void zv_pc_system_c::set_INTR(unsigned value) {
  if (zv_dbg.interrupts) info("pc_system: Setting INTR=%d on bootstrap processor %d", value, 0);
  zv_cpu.set_INTR(value != 0);
}

void zv_pc_system_c::set_enable_a20(Bit8u value) {
  Bit32u old = enable_a20;
  if (value) {
    enable_a20 = 1;
    a20_addr_mask = 0xFFFFFFFF;
  } else {
    enable_a20 = 0;
    // Clears address bit 20, so 0x100000 wraps to 0 as on a machine with 20 address lines.
    a20_addr_mask = 0xFFEFFFFF;
  }
  ldebug("A20: set() = %u", enable_a20);
  // The processor is told after the mask is in place, and only when the gate really changes.
  if (old != enable_a20) zv_cpu.pagingA20Changed();
}

bool zv_pc_system_c::get_enable_a20(void) {
  if (zv_dbg.a20) info("A20: get() = %u", enable_a20);
  return enable_a20 != 0;
}

int zv_pc_system_c::ResetSignal(PCS_OP) {
  error("# zv_pc_system_c::ResetSignal() called");
  // Every call is a soft reset, processor first and devices after, whatever operation is passed.
  zv_cpu.reset(ZV_RESET_SOFT);
  zv_devices.reset(ZV_RESET_SOFT);
  return 0;
}

Bit8u zv_pc_system_c::IAC(void) { return Bit8u(zv_devices.pic->IAC()); }

Bit32u zv_pc_system_c::inp(Bit16u port, unsigned length) { return zv_devices.inp(port, length); }

void zv_pc_system_c::outp(Bit16u port, Bit32u value, unsigned length) {
  zv_devices.outp(port, value, length);
}

void zv_pc_system_c::exit(void) {
  if (zv_devices.hard_drive_present()) zv_devices.hard_drive->close_harddrive();
  info("Last time is %u", unsigned(zv_devices.cmos->get_timeval()));
  if (zv_gui) zv_gui->exit();
}

Bit64u zv_get_realtime64_usec(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Widened before multiplying, so the product does not overflow where tv_sec is 32 bits. This is
  // wall-clock time and can jump when the host clock is set.
  return Bit64u(tv.tv_sec) * 1000000u + Bit64u(tv.tv_usec);
}

// A signal can end usleep early, so the sleep may be shorter than asked.
void zv_host_sleep_usec(Bit64u usec) { usleep(useconds_t(usec)); }
