// The guest's clocks under real-time pacing, on a host clock the test moves: a halted processor waits
// for the host clock, the time-stamp counter keeps the rate a guest measures against the interval
// timer whatever speed the machine runs at, and the CMOS clock counts the host's seconds.
#include <gtest/gtest.h>

#include <memory>

#include "devices/clock_options.h"
#include "devices/cmos.h"
#include "devices/devices.h"
#include "devices/virt_timer.h"
#include "framework/param.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

Bit64u host_usec = 0;
Bit64u slept_usec = 0;
Bit64u host_clock(void) { return host_usec; }
void host_sleep(Bit64u usec) {
  host_usec += usec;
  slept_usec += usec;
}

void tick(void) {
  if (--zv_pc_system.countdown == 0) zv_pc_system.countdownEvent();
}

struct Counter {
  unsigned fired = 0;
  static void callback(void *self) { static_cast<Counter *>(self)->fired++; }
};

// Answers "clock:sync" for the devices that read it.
class SyncSim : public zv_simulator_interface_c {
 public:
  explicit SyncSim(int sync) : previous_(SIM), param_(zv_clock_option::kSync, "clock:sync", "", 0, 3, sync) {
    SIM = this;
  }
  ~SyncSim() { SIM = previous_; }
  zv_param_c *get_param(zv_id id) override { return id == zv_clock_option::kSync ? &param_ : nullptr; }

 private:
  zv_simulator_interface_c *previous_;
  zv_param_num_c param_;
};

// A private virtual timer under real-time pacing (one tick per emulated microsecond), beside a
// 100-microsecond PC-system timer like the device hub's.
class HostPacedClocks : public testing::Test {
 protected:
  void SetUp() override {
    zv_pc_system.init_ips(1000000);
    host_usec = 7000000000ull;
    slept_usec = 0;
    vt.host_clock = host_clock;
    vt.sleep_usec = host_sleep;
    vt.init();
    vt.realtime_sync = true;
    // The rate the configuration asks for bounds how far virtual time may run ahead of emulated
    // time (250 times at this rate); the PC system itself counts a tick a microsecond here.
    vt.ips = 50000000;
    hub_timer = zv_pc_system.register_timer(&hub, Counter::callback, 100, 1, 1, "hub");
    vt.time_usec();
  }
  void TearDown() override {
    zv_pc_system.deactivate_timer(vt.pc_timer_id);
    zv_pc_system.deactivate_timer(unsigned(hub_timer));
    zv_pc_system.unregisterTimer(hub_timer);
  }
  // The machine runs `emulated` microseconds of instructions while the host clock moves by `host`,
  // the guest reading the time now and then as it does through the interval timer's ports.
  void busy(Bit64u emulated, Bit64u host) {
    for (Bit64u done = 0; done < emulated; done += 100) {
      for (int i = 0; i < 100; i++) tick();
      host_usec += host * 100 / emulated;
      vt.time_usec();
    }
  }
  // The processor loop's halt: until `woken` says an interrupt came, pace and skip to the next event.
  void halt_until(const Counter &woken) {
    for (int guard = 0; guard < 1000000 && !woken.fired; guard++) {
      vt.pace_halt();
      if (woken.fired) break;
      zv_pc_system.countdown = 1;
      tick();
    }
  }

  ScopedLogAction quiet_info{ZV_LOG_INFO, ZV_ACT_IGNORE};
  zv_virt_timer_c vt;
  Counter hub;
  int hub_timer = 0;
};

// Whatever rate the pacing measured while the machine was busy (the virtual timer's PC-system timer
// is armed by it), a halt takes the host time to the next interval-timer event, and emulated time
// runs no further ahead of the host than a millisecond; an event every 15 microseconds, like the
// interval timer's refresh counter, does not hold virtual time back.
TEST_F(HostPacedClocks, HaltedMachineWaitsForTheHostClockUntilTheNextEvent) {
  Counter refresh;
  int refresh_id = vt.register_timer(&refresh, Counter::callback, 15, true, true, "refresh");
  struct Case {
    const char *name;
    Bit64u emulated, host;  // the busy phase before the halt
  };
  const Case cases[] = {{"as fast as the host", 20000, 20000},
                        {"three times the host", 60000, 20000},
                        {"a tenth of the host", 2000, 20000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    busy(c.emulated, c.host);
    vt.emulated_rate = 3000000;  // as the bursts of a paced halt can leave the estimate
    Counter pit;
    int id = vt.register_timer(&pit, Counter::callback, 55000, false, true, "pit");
    Bit64u host0 = host_usec, emulated0 = zv_pc_system.time_usec(), slept0 = slept_usec;
    halt_until(pit);
    ASSERT_EQ(pit.fired, 1u);
    EXPECT_NEAR(double(host_usec - host0), 55000.0, 1200.0);
    EXPECT_NEAR(double(zv_pc_system.time_usec() - emulated0), double(host_usec - host0), 1200.0);
    EXPECT_GT(slept_usec - slept0, 50000u);
    vt.unregisterTimer(id);
  }
  vt.deactivate_timer(refresh_id);
}

// A guest calibrates the counter against 55 ms of interval-timer time while the machine runs at half
// the host's speed, then counts a host second while it runs at three times that speed.
TEST_F(HostPacedClocks, TimeStampCounterKeepsTheCalibratedRateAtAnySpeed) {
  Bit64u t0 = vt.time_stamp();
  Bit64u v0 = vt.time_usec();
  busy(27500, 55000);
  Bit64u per_usec_x1000 = (vt.time_stamp() - t0) * 1000 / (vt.time_usec() - v0);
  EXPECT_NEAR(double(per_usec_x1000), 50000.0, 500.0);  // ips ticks a second of virtual time
  Bit64u t1 = vt.time_stamp();
  busy(3000000, 1000000);
  double counted_usec = double(vt.time_stamp() - t1) * 1000 / double(per_usec_x1000);
  EXPECT_NEAR(counted_usec, 1000000.0, 10000.0);
  // Two reads with no time between them still differ.
  Bit64u a = vt.time_stamp();
  EXPECT_GT(vt.time_stamp(), a);
}

// Under real-time pacing the clock's one-second timer runs on the virtual timer: a machine at ten times
// the host's speed counts one second in a host second. Without pacing it counts the machine's own
// ten. (Emulated time stays ahead of virtual time here, as the tests after this one expect of the
// shared virtual timer.)
TEST(HostPacedCmos, ClockCountsHostSecondsUnderRealtimePacing) {
  ScopedLogAction quiet_info{ZV_LOG_INFO, ZV_ACT_IGNORE};
  struct Case {
    int sync;
    bool host_paced;
    Bit32s seconds;  // after a host second at ten times the host's speed
  };
  const Case cases[] = {{zv_clock_option::kSyncNone, false, 10},
                        {zv_clock_option::kSyncRealtime, true, 1},
                        {zv_clock_option::kSyncBoth, true, 1}};
  zv_pc_system.init_ips(1000000);
  // The shared virtual timer, with a PC-system timer of its own when no test has set it up yet.
  bool was_ready = zv_virt_timer.ready;
  Bit32u saved_pc_timer = zv_virt_timer.pc_timer_id;
  int own_pc_timer = -1;
  if (!was_ready) {
    own_pc_timer = zv_pc_system.register_timer(&zv_virt_timer, zv_virt_timer_c::pc_system_timer_handler, 1000, 0,
                                               0, "test virtual timer");
    zv_virt_timer.pc_timer_id = Bit32u(own_pc_timer);
    zv_virt_timer.ready = true;
  }
  Bit64u (*saved_clock)(void) = zv_virt_timer.host_clock;
  bool saved_sync = zv_virt_timer.realtime_sync;
  zv_virt_timer.host_clock = host_clock;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sync);
    SyncSim sim(c.sync);
    zv_devices_test_access::clear_tables(zv_devices);
    auto cmos = std::make_unique<zv_cmos_c>();
    cmos->init();
    cmos->set_time0(1000000000);
    cmos->reset(ZV_RESET_HARD);
    EXPECT_EQ(cmos->time_base.host_paced, c.host_paced);
    zv_virt_timer.realtime_sync = c.host_paced;
    // The pacing's bookkeeping starts afresh, as its init leaves it.
    zv_virt_timer.last_host_usec = host_clock();
    zv_virt_timer.last_pc_usec = zv_pc_system.time_usec();
    zv_virt_timer.host_usec_total = zv_virt_timer.last_host_delta = zv_virt_timer.carried_usec = 0;
    zv_virt_timer.emulated_usec_total = zv_virt_timer.emulated_usec_at_rate = 0;
    zv_virt_timer.virtual_usec_total = zv_virt_timer.virtual_usec_at_sample = 0;
    zv_virt_timer.emulated_rate = zv_virt_timer.rate_divisor = 1000000;
    zv_virt_timer.time_usec();
    for (int ms = 0; ms < 1000; ms++) {
      for (int i = 0; i < 10000; i++) tick();
      host_usec += 1000;
      zv_virt_timer.time_usec();
    }
    EXPECT_NEAR(double(cmos->s.timeval - 1000000000), double(c.seconds), 1.0);
    for (int id : {cmos->s.second_timer_id, cmos->s.uip_timer_id, cmos->s.periodic_timer_id}) {
      cmos->time_base.deactivate_timer(id);
      if (c.host_paced) zv_virt_timer.unregisterTimer(id);
    }
  }
  zv_virt_timer.host_clock = saved_clock;
  zv_virt_timer.realtime_sync = saved_sync;
  if (!was_ready) {
    zv_pc_system.deactivate_timer(unsigned(own_pc_timer));
    zv_pc_system.unregisterTimer(own_pc_timer);
    zv_virt_timer.ready = false;
    zv_virt_timer.pc_timer_id = saved_pc_timer;
  }
}

}  // namespace
