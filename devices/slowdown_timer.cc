// The slowdown timer.
#include "devices/slowdown_timer.h"

#include <ctime>

#include "devices/clock_options.h"
#include "framework/pc_system.h"

namespace {
// Holds emulated time back to the host clock. init records both start times and arms a timer; each
// handle_timer call compares elapsed times, arms the timer again and sleeps if emulation is too
// far ahead. paced_usec carries the pacing position between calls.
Bit64s host_seconds_in_usec(void) { return Bit64s(time(nullptr)) * 1000000; }
}  // namespace

zv_slowdown_timer_c::zv_slowdown_timer_c() {
  put("STIMER");
  settype(54);
  host_start_usec = 0;
  emulated_start_usec = 0;
  paced_usec = 0;
  pc_timer_id = ZV_NULL_TIMER_HANDLE;
  max_multiplier = 1.5f;
  quantum_usec = 1000;
  host_clock = host_seconds_in_usec;
  sleep_usec = zv_host_sleep_usec;
}

void zv_slowdown_timer_c::init(void) {
  if (!zv_clock_option::slowdown_sync()) return;
  info("using 'slowdown' timer synchronization method");
  quantum_usec = 1000;
  max_multiplier = 1.5f;
  host_start_usec = host_clock();
  emulated_start_usec = zv_pc_system.time_usec();
  paced_usec = 0;
  if (pc_timer_id == ZV_NULL_TIMER_HANDLE)
    pc_timer_id = zv_pc_system.register_timer(this, timer_handler, 100, 1, 1, "slowdown_timer");
  zv_pc_system.deactivate_timer(pc_timer_id);
  zv_pc_system.activate_timer(pc_timer_id, Bit32u(quantum_usec), 0);
}

void zv_slowdown_timer_c::timer_handler(void *context) { static_cast<zv_slowdown_timer_c *>(context)->handle_timer(); }

void zv_slowdown_timer_c::handle_timer(void) {
  Bit64s emulated = Bit64s(zv_pc_system.time_usec() - emulated_start_usec);
  Bit64s wanted = Bit64s(paced_usec + quantum_usec);
  Bit64s host = host_clock() - host_start_usec;
  // The position advances by one quantum or jumps to the host time if that is later, so lost time
  // is not made up.
  Bit64s next = host > wanted ? host : wanted;
  zv_pc_system.deactivate_timer(pc_timer_id);
  // Emulation that lags the host is checked less often: every 1500 microseconds instead of 1000.
  if (host > emulated)
    zv_pc_system.activate_timer(pc_timer_id, Bit32u(float(quantum_usec) * max_multiplier), 0);
  else
    zv_pc_system.activate_timer(pc_timer_id, Bit32u(quantum_usec), 0);
  // With the host at 2000000, sleeping starts once wanted exceeds 3000000. The slack covers a
  // clock that counts whole seconds.
  if (wanted > host + 1000000) sleep_usec(quantum_usec);
  paced_usec = Bit64u(next);
}
