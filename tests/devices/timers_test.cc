// The interval timer on the virtual timer, and the virtual and slowdown timers' pacing against the
// host clock: IRQ 0 rates, port 0x61, the virtual timer list, real-time pacing and slowdown sleeps.
#include <gtest/gtest.h>

#include <vector>

#include "devices/devices.h"
#include "devices/pit.h"
#include "devices/slowdown_timer.h"
#include "devices/virt_timer.h"
#include "framework/pc_system.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

// Records the level changes of IRQ 0 as the interval timer drives it.
class LinePic : public zv_pic_stub_c {
 public:
  void raise_irq(unsigned irq) override {
    if (irq == 0 && !high) high = true, rises++;
  }
  void lower_irq(unsigned irq) override {
    if (irq == 0 && high) high = false, falls++;
  }
  Bit8u IAC(void) override { return 0; }
  bool high = false;
  unsigned rises = 0, falls = 0;
};

// Runs the PC system the way the processor loop does, one tick (one microsecond here) at a time.
void run_usec(Bit64u usec) {
  for (Bit64u i = 0; i < usec; i++) {
    if (--zv_pc_system.countdown == 0) zv_pc_system.countdownEvent();
  }
}

LinePic line_pic;

class IntervalTimerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    zv_pc_system.init_ips(1000000);
    zv_devices_test_access::clear_tables(zv_devices);
    zv_devices.pic = &line_pic;
    zv_timers_init();
  }
  static void TearDownTestSuite() { zv_devices.pic = &zv_devices.fallback_pic; }
  void SetUp() override { zv_devices.pic = &line_pic; }
  void out(Bit16u port, Bit8u value) { zv_devices.outp(port, value, 1); }
  Bit8u in(Bit16u port) { return Bit8u(zv_devices.inp(port, 1)); }
  unsigned rises_over(Bit64u usec) {
    unsigned before = line_pic.rises;
    run_usec(usec);
    return line_pic.rises - before;
  }
  ScopedLogAction quiet_info{ZV_LOG_INFO, ZV_ACT_IGNORE};
};

TEST_F(IntervalTimerTest, IdleChipLeavesItsTimerInactive) {
  EXPECT_EQ(zv_devices.interval_timer, &zv_pit);
  ASSERT_NE(zv_pit.s.timer_id, ZV_NULL_TIMER_HANDLE);
  EXPECT_FALSE(zv_virt_timer.timer[zv_pit.s.timer_id].active);
  EXPECT_STREQ(zv_virt_timer.timer[zv_pit.s.timer_id].name, "pit_wrap");
  EXPECT_EQ(zv_devices.irq_owner_of(0), std::string("8254 PIT"));
}

TEST_F(IntervalTimerTest, TimerTickRunsAtEighteenPointTwoHertz) {
  for (Bit8u mode_word : {Bit8u(0x36), Bit8u(0x34)}) {  // mode 3, then mode 2, count 0
    SCOPED_TRACE(testing::Message() << "control word " << int(mode_word));
    out(0x43, mode_word);
    out(0x40, 0x00);
    out(0x40, 0x00);
    run_usec(1000);
    unsigned falls_before = line_pic.falls;
    unsigned rises = rises_over(10000000);  // ten emulated seconds
    EXPECT_GE(rises, 181u);
    EXPECT_LE(rises, 183u);
    EXPECT_NEAR(double(line_pic.falls - falls_before), double(rises), 1.0);
  }
}

TEST_F(IntervalTimerTest, ModeZeroLowersIrqZeroInTheSameWrite) {
  out(0x43, 0x36);
  out(0x40, 0x00);
  out(0x40, 0x00);
  while (!line_pic.high) run_usec(100);
  out(0x43, 0x30);
  EXPECT_FALSE(line_pic.high);
  out(0x40, 0xE8);
  out(0x40, 0x03);  // 1000 clocks, about 838 microseconds
  run_usec(800);
  EXPECT_FALSE(line_pic.high);
  run_usec(100);
  EXPECT_TRUE(line_pic.high);
  unsigned rises = line_pic.rises;
  run_usec(100000);
  EXPECT_EQ(line_pic.rises, rises);  // terminal count is one edge
}

TEST_F(IntervalTimerTest, CounterTwoGateAndOutputOnPort61) {
  out(0x61, 0x00);
  EXPECT_EQ(in(0x61) & 0x23, 0x20);  // gate off, mode 4 idle: OUT high
  out(0x43, 0xB6);                   // counter 2, mode 3
  out(0x42, 0xA9);
  out(0x42, 0x04);  // 1193 clocks: 1 kHz
  out(0x61, 0x03);
  EXPECT_EQ(in(0x61) & 0x03, 0x03);
  unsigned toggles = 0;
  bool prev = in(0x61) & 0x20;
  bool refresh_changed = false;
  Bit8u first_refresh = in(0x61) & 0x10;
  for (int i = 0; i < 1000; i++) {  // 100 ms sampled every 100 microseconds
    run_usec(100);
    Bit8u v = in(0x61);
    bool out2 = v & 0x20;
    if (out2 != prev) toggles++;
    prev = out2;
    if ((v & 0x10) != first_refresh) refresh_changed = true;
  }
  EXPECT_GE(toggles, 198u);
  EXPECT_LE(toggles, 202u);
  EXPECT_TRUE(refresh_changed);
  out(0x61, 0x00);  // gate off: OUT2 high and still
  EXPECT_EQ(in(0x61) & 0x21, 0x20);
  run_usec(5000);
  EXPECT_EQ(in(0x61) & 0x21, 0x20);
}

TEST_F(IntervalTimerTest, PortWriteDeliversTheIdlePeriodFirst) {
  out(0x43, 0x34);
  out(0x40, 0x00);
  out(0x40, 0x00);
  run_usec(1000);
  // Park the wrapper's timer, as if nothing queried the chip for a second.
  zv_virt_timer.deactivate_timer(zv_pit.s.timer_id);
  unsigned rises = line_pic.rises;
  run_usec(1000000);
  EXPECT_EQ(line_pic.rises, rises);
  out(0x43, 0x34);  // the write first brings the chip up to date
  EXPECT_GE(line_pic.rises - rises, 18u);
}

// Counter 1 as the BIOS sets up the refresh counter (mode 2, a step every 18 clocks) has no timer
// event of its own: a latch brings the chip up to date, and the count read is the one the clocks
// since the count was loaded give, whenever the read comes.
TEST_F(IntervalTimerTest, RefreshCounterReadsFollowTheClocksWithoutItsOwnEvents) {
  constexpr Bit64u kSecond = 1193181;
  auto clocks = [] { return zv_pit.s.ticks_done; };
  out(0x43, 0x54);  // counter 1, low byte only, mode 2
  out(0x41, 18);
  const Bit64u loaded = clocks();
  run_usec(3);  // the load takes the first clock
  for (Bit64u wait : {1u, 2u, 7u, 13u, 15u, 16u, 100u, 1001u, 33333u}) {
    SCOPED_TRACE(testing::Message() << "after another " << wait << " us");
    run_usec(wait);
    out(0x43, 0x40);  // latch counter 1
    const Bit64u since = (clocks() + kSecond - loaded) % kSecond;  // the wrapper folds whole seconds
    const Bit8u count = in(0x41);
    // Loaded (18) at the first clock, then down by one a clock to 1 and reloaded on the next.
    EXPECT_EQ(count, 18 - (since - 1) % 18);
  }
  out(0x43, 0x54);  // waits for a count again: idle
}

struct Counter {
  unsigned fired = 0;
  static void callback(void *self) { static_cast<Counter *>(self)->fired++; }
};

TEST_F(IntervalTimerTest, VirtualTimeFollowsTheMachineWithoutPacing) {
  Counter c;
  int id = zv_virt_timer.register_timer(&c, Counter::callback, 100, true, true, "test 100us");
  Bit64u start = zv_virt_timer.time_usec();
  run_usec(1000);
  EXPECT_EQ(zv_virt_timer.time_usec() - start, 1000u);
  EXPECT_EQ(c.fired, 10u);
  zv_virt_timer.deactivate_timer(id);
  EXPECT_TRUE(zv_virt_timer.unregisterTimer(id));
}

// An interval-timer port read asks for the time twice at one tick. The second ask re-arms the
// PC-system timer as the first did (a little before the next event), also after a timer was started
// in between, and still catches up once the machine ran on.
TEST_F(IntervalTimerTest, TimeAskedAgainReArmsAndCatchesUpAsTheFirstAsk) {
  Counter c;
  int id = zv_virt_timer.register_timer(&c, Counter::callback, 1000, false, true, "test again");
  Bit64u t = zv_virt_timer.time_usec();
  const zv_timer_slot_t &slot = zv_pc_system.slot(zv_virt_timer.pc_timer_id);
  zv_virt_timer.activate_timer(unsigned(id), 50, false);  // re-arms for 50 microseconds at once
  EXPECT_EQ(slot.period, 50u);
  EXPECT_EQ(zv_virt_timer.time_usec_again(), t);
  EXPECT_EQ(slot.period, 48u);
  EXPECT_EQ(slot.timeToFire, zv_pc_system.time_ticks() + 48);
  ASSERT_EQ(zv_pc_system.countdown, 48u);
  EXPECT_EQ(zv_virt_timer.time_usec(), t);
  EXPECT_EQ(slot.period, 48u);
  EXPECT_EQ(zv_pc_system.countdown, 48u);
  for (int i = 0; i < 40; i++) --zv_pc_system.countdown;  // 40 ticks before the timer's event
  EXPECT_EQ(zv_virt_timer.time_usec_again(), t + 40);
  EXPECT_EQ(slot.period, 8u);
  EXPECT_EQ(zv_pc_system.countdown, 8u);
  run_usec(10);
  EXPECT_EQ(c.fired, 1u);
  EXPECT_TRUE(zv_virt_timer.unregisterTimer(id));
}

// Polls of port 0x61 at one tick (a delay loop) have nothing to catch up, but each still re-arms the
// PC-system timer a little before the next virtual event, also after a timer was started in between;
// a poll after the machine ran on catches virtual time up first.
TEST_F(IntervalTimerTest, PollsOfPort61ReArmAndCatchUpAsTheFirstPoll) {
  Counter c;
  int id = zv_virt_timer.register_timer(&c, Counter::callback, 1000, false, true, "test poll");
  const zv_timer_slot_t &slot = zv_pc_system.slot(zv_virt_timer.pc_timer_id);
  in(0x61);
  struct Case {
    Bit64u ran;    // microseconds the machine runs before the polls
    Bit32u sooner;  // the timer started then, sooner than any other event
  };
  for (const Case &k : {Case{0, 50}, Case{1, 40}, Case{0, 30}, Case{7, 20}}) {
    SCOPED_TRACE(testing::Message() << "after " << k.ran << " us");
    run_usec(k.ran);
    zv_virt_timer.activate_timer(unsigned(id), k.sooner, false);  // re-arms for it at once
    ASSERT_EQ(slot.period, k.sooner);
    in(0x61);
    EXPECT_EQ(zv_virt_timer.current_timers_time, zv_pc_system.time_usec());
    // The timer was started from the virtual time of the last poll, which this one caught up.
    const Bit64u wait = k.sooner - k.ran - 2;
    EXPECT_EQ(slot.period, wait);
    EXPECT_EQ(slot.timeToFire, zv_pc_system.time_ticks() + wait);
    in(0x61);
    EXPECT_EQ(slot.period, wait);
  }
  zv_virt_timer.deactivate_timer(unsigned(id));
  EXPECT_TRUE(zv_virt_timer.unregisterTimer(id));
}

// A private virtual timer under real-time pacing with a host clock the test moves.
Bit64u fake_host_usec = 0;
Bit64u fake_host_clock(void) { return fake_host_usec; }

class PacedVirtualTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_pc_system.init_ips(1000000);
    fake_host_usec = 5000000000ull;
    vt.host_clock = fake_host_clock;
    vt.init();
    vt.realtime_sync = true;
    vt.register_timer(&c, Counter::callback, 100, true, true, "paced");
    vt.time_usec();
  }
  void TearDown() override { zv_pc_system.deactivate_timer(vt.pc_timer_id); }
  // One sample: the machine runs `emulated` microseconds while the host clock moves by `host`.
  Bit64u step(Bit64u emulated, Bit64s host) {
    fake_host_usec += host;
    run_usec(emulated);
    return vt.time_usec();
  }
  ScopedLogAction quiet_info{ZV_LOG_INFO, ZV_ACT_IGNORE};
  zv_virt_timer_c vt;
  Counter c;
};

TEST_F(PacedVirtualTimerTest, FastMachineFollowsTheHostClock) {
  Bit64u start = vt.time_usec();
  for (int i = 0; i < 200; i++) step(1000, 500);
  Bit64u virt = vt.time_usec() - start;
  EXPECT_NEAR(double(virt), 100000.0, 1500.0);
  EXPECT_NEAR(double(c.fired), double(virt) / 100, 2.0);
}

TEST_F(PacedVirtualTimerTest, SlowMachineAdvancesAtMostMaxLeadPerSample) {
  Bit64u start = vt.time_usec();
  for (int i = 0; i < 100; i++) step(100, 1000);
  // 500,000 instructions per second by default: at most 100 * 10^6 / 400,001 per sample.
  EXPECT_LE(vt.time_usec() - start, 100u * 249u + 100u);
  EXPECT_GE(vt.time_usec() - start, 100u * 200u);
}

TEST_F(PacedVirtualTimerTest, StillHostClockCarriesTheEmulatedTime) {
  Bit64u t = vt.time_usec();
  step(1000, 0);
  step(1000, 0);
  EXPECT_EQ(vt.time_usec(), t);
  EXPECT_GE(vt.carried_usec, 2000u);
  step(1000, 5000);
  EXPECT_GT(vt.time_usec(), t);
  EXPECT_EQ(vt.carried_usec, 0u);
}

TEST_F(PacedVirtualTimerTest, HostClockSteppingBackYieldsNoHugeElapsedTime) {
  step(1000, 1000);
  Bit64u t = vt.time_usec();
  step(1000, -3600000000ll);  // the wall clock is set back an hour
  EXPECT_LE(vt.time_usec() - t, 3000u);
  step(1000, 1000);
  step(1000, 1000);
  EXPECT_LE(vt.time_usec() - t, 5000u);
  EXPECT_GT(vt.time_usec(), t);
}

// After a burst in which emulated time raced ahead of the host (the slowdown timer lets it run a
// second ahead, a halt skips), the measured rate is far too high for the emulation that follows at the
// host's pace: the PC-system timer still falls due no later than the next virtual event (100
// microseconds, 100 ticks here) would in emulated time.
TEST_F(PacedVirtualTimerTest, AfterABurstTheTimerFallsDueNoLaterThanTheNextEvent) {
  step(200000, 0);
  step(100, 500);  // the host clock moved while the burst ran
  EXPECT_GT(vt.emulated_rate, 10000000u);
  const zv_timer_slot_t &slot = zv_pc_system.slot(vt.pc_timer_id);
  EXPECT_TRUE(slot.active);
  EXPECT_LE(slot.period, 100u);
}

TEST_F(PacedVirtualTimerTest, HugeRateCannotOverflowTheScaledWait) {
  vt.emulated_rate = 0xFFFFFFFFFFFFull;
  step(1000, 1000);
  const zv_timer_slot_t &slot = zv_pc_system.slot(vt.pc_timer_id);
  EXPECT_TRUE(slot.active);
  EXPECT_GE(slot.period, 1u);
  EXPECT_LE(slot.period, 0x7FFFFFFFu);
}

// The wait in emulated time: the wait times the rate over the divisor, in 128 bits, never more than
// the wait itself and within the PC-system timer's range.
TEST(VirtualTimerList, ScaledWaitMatchesTheWideProductAtEveryRate) {
  struct Case {
    Bit64u rate, divisor, usec;
  } cases[] = {
      {1000000, 1000000, 1},           {1000000, 1000000, 12345},       {1000000, 1000000, 0x7FFFFFFE},
      {1000000, 1000000, 0x7FFFFFFF},  {1000000, 1000000, 1ull << 40},  {1000001, 1000000, 999},
      {0xFFFFFFFFFFFFull, 1250000, 5}, {999999, 1000000, 1},            {999999, 1000000, 3000000},
      {500000, 1250000, 7},            {1, 1250000, 1000},              {0, 1000000, 50},
      {900000, 1000000, 1ull << 47},   {1249999, 1250000, 1ull << 45},  {7, 0, 3},
      {0, 0, 3},
  };
  zv_virt_timer_c vt;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " / " << c.divisor << " of " << c.usec);
    vt.emulated_rate = c.rate;
    vt.rate_divisor = c.divisor;
    unsigned __int128 wide = (unsigned __int128)c.usec * c.rate / (c.divisor ? c.divisor : 1);
    if (wide > c.usec) wide = c.usec;
    Bit32u expected = wide > 0x7FFFFFFE ? 0x7FFFFFFF : wide ? Bit32u(wide) : 1;
    EXPECT_EQ(vt.scaled(c.usec), expected);
  }
}

// Two events due in one catch-up (at half a tick a microsecond, the PC-system timer armed for one
// microsecond falls due after two): the first moves the next event a microsecond on, the second far
// off. The timer is set for the far one, and the countdown stays as short as the first re-arm made
// it, as it was when each re-arm went to the PC system on its own.
TEST(VirtualTimerList, RearmsInOneCatchUpLeaveTheLastTimerAndTheShortestCountdown) {
  ScopedLogAction quiet_info{ZV_LOG_INFO, ZV_ACT_IGNORE};
  zv_pc_system.init_ips(500000);
  zv_virt_timer_c vt;
  vt.init();
  vt.time_usec();
  Counter first, second;
  int a = vt.register_timer(&first, Counter::callback, 1, false, true, "first");
  int b = vt.register_timer(&second, Counter::callback, 2, false, true, "second");
  run_usec(1);  // one tick
  EXPECT_EQ(first.fired, 1u);
  EXPECT_EQ(second.fired, 1u);
  EXPECT_EQ(zv_pc_system.countdown, 1u);
  const zv_timer_slot_t &slot = zv_pc_system.slot(vt.pc_timer_id);
  EXPECT_TRUE(slot.active);
  EXPECT_GT(slot.period, 1000000u);  // the null timer's event, a long way off
  EXPECT_EQ(slot.timeToFire, zv_pc_system.time_ticks() + slot.period);
  zv_pc_system.deactivate_timer(vt.pc_timer_id);
  EXPECT_TRUE(vt.unregisterTimer(a));
  EXPECT_TRUE(vt.unregisterTimer(b));
  zv_pc_system.init_ips(1000000);
}

TEST(VirtualTimerList, SixteenthRegistrationIsRefused) {
  ScopedLogAction quiet{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;
  zv_virt_timer_c vt;
  for (int i = 0; i < 15; i++) EXPECT_EQ(vt.register_timer(nullptr, zv_virt_timer_c::nullTimer, 10, false, false, "t"), i);
  EXPECT_EQ(vt.register_timer(nullptr, zv_virt_timer_c::nullTimer, 10, false, false, "t"), ZV_NULL_TIMER_HANDLE);
  EXPECT_TRUE(capture.contains("failed assertion \"numTimers<ZV_MAX_VIRTUAL_TIMERS\" at virt_timer:"));
  EXPECT_EQ(vt.numTimers, 15u);
  vt.activate_timer(0, 0, false);  // the checks name their conditions in the list's own form
  EXPECT_TRUE(capture.contains("failed assertion \"useconds>0\" at virt_timer:"));
}

// The slowdown timer with a host clock and a sleep the test controls.
Bit64s fake_host_seconds = 0;
unsigned sleeps = 0;
Bit64s fake_slow_clock(void) { return fake_host_seconds / 1000000 * 1000000; }
void fake_sleep(Bit64u) { sleeps++; }

class SlowdownTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_pc_system.init_ips(1000000);
    st.host_clock = fake_slow_clock;
    st.sleep_usec = fake_sleep;
    sleeps = 0;
    fake_host_seconds = 0;
    st.pc_timer_id = zv_pc_system.register_timer(&st, zv_slowdown_timer_c::timer_handler, 100, 1, 0, "slowdown_timer");
    st.host_start_usec = st.host_clock();
    st.emulated_start_usec = zv_pc_system.time_usec();
    zv_pc_system.activate_timer(st.pc_timer_id, 1000, 0);
  }
  void TearDown() override { zv_pc_system.deactivate_timer(st.pc_timer_id); }
  // The machine runs `usec` microseconds, `ratio` emulated microseconds per host microsecond; the
  // slowdown timer fires on its own.
  void run(Bit64u usec, double ratio) {
    for (Bit64u done = 0; done < usec; done += 100) {
      run_usec(100);
      fake_host_seconds += Bit64s(100 / ratio);
    }
  }
  ScopedLogAction quiet_info{ZV_LOG_INFO, ZV_ACT_IGNORE};
  zv_slowdown_timer_c st;
};

TEST_F(SlowdownTimerTest, FastEmulationSleepsOnceItIsASecondAhead) {
  // The host clock counts whole seconds: it reads 0 until the machine has run two seconds.
  run(900000, 2.0);
  EXPECT_EQ(sleeps, 0u);
  run(1000000, 2.0);
  EXPECT_GT(sleeps, 800u);
  EXPECT_LE(sleeps, 1000u);
  EXPECT_EQ(zv_pc_system.slot(st.pc_timer_id).period, 1000u);
}

TEST_F(SlowdownTimerTest, SlowEmulationNeverSleepsAndStretchesItsPeriod) {
  run(3000000, 0.5);
  EXPECT_EQ(sleeps, 0u);
  EXPECT_EQ(zv_pc_system.slot(st.pc_timer_id).period, 1500u);
}

TEST(SlowdownTimerOptions, NoTimerWithoutSlowdownSync) {
  zv_slowdown_timer_c st;
  st.init();  // no option tree: "clock:sync" is "none"
  EXPECT_EQ(st.pc_timer_id, Bit32u(ZV_NULL_TIMER_HANDLE));
}

}  // namespace
