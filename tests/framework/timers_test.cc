// The PC system's time base: timer slots, countdown arithmetic and the current tick.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "framework/pc_system.h"
#include "tests/support/log_capture.h"

namespace {

// Runs the clock the way the processor loop does: one tick per step, countdownEvent at zero.
void advance(zv_pc_system_c &pcs, Bit64u ticks) {
  for (Bit64u i = 0; i < ticks; i++) {
    if (--pcs.countdown == 0) pcs.countdownEvent();
  }
}

struct Recorder {
  explicit Recorder(zv_pc_system_c *system) : pcs(system) {}
  zv_pc_system_c *pcs;
  std::vector<Bit64u> fired;
  std::vector<int> *order = nullptr;
  int id = 0;
  static void callback(void *self) {
    Recorder *r = static_cast<Recorder *>(self);
    r->fired.push_back(r->pcs->time_ticks());
    if (r->order) r->order->push_back(r->id);
  }
};

class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    pcs = std::make_unique<zv_pc_system_c>();
    pcs->init_ips(1000000);  // one tick per microsecond
  }
  std::unique_ptr<zv_pc_system_c> pcs;
};

TEST_F(TimerTest, FirstHandleIsOneAndContinuousAndOneShotTimersFire) {
  Recorder every(pcs.get()), once(pcs.get());
  EXPECT_EQ(pcs->register_timer(&every, Recorder::callback, 100, 1, 1, "every"), 1);
  EXPECT_EQ(pcs->register_timer(&once, Recorder::callback, 244, 0, 1, "once"), 2);
  advance(*pcs, 350);
  EXPECT_EQ(every.fired, (std::vector<Bit64u>{100, 200, 300}));
  EXPECT_EQ(once.fired, (std::vector<Bit64u>{244}));
  EXPECT_FALSE(pcs->timer_active(2));
  EXPECT_TRUE(pcs->timer_active(1));
}

TEST_F(TimerTest, ZeroPeriodBecomesOneTick) {
  Recorder r(pcs.get());
  int h = pcs->register_timer(&r, Recorder::callback, 0, 1, 1, "fast");
  EXPECT_EQ(pcs->slot(h).period, 1u);
  advance(*pcs, 3);
  EXPECT_EQ(r.fired, (std::vector<Bit64u>{1, 2, 3}));
}

TEST_F(TimerTest, ActiveRegistrationShortensTheCountdownAndInactiveDoesNot) {
  Recorder r(pcs.get());
  pcs->register_timer(&r, Recorder::callback, 50, 1, 0, "idle");
  EXPECT_EQ(pcs->countdown, 0xFFFFFFFFu);
  advance(*pcs, 10);
  pcs->register_timer(&r, Recorder::callback, 30, 1, 1, "busy");
  EXPECT_EQ(pcs->countdown, 30u);
  EXPECT_EQ(pcs->time_ticks(), 10u);  // the elapsed part is unchanged
}

TEST_F(TimerTest, TimersDueAtTheSameTickRunInSlotOrderAfterTheNextCountdownIsSet) {
  std::vector<int> order;
  Recorder a(pcs.get()), b(pcs.get());
  a.order = b.order = &order;
  a.id = 1;
  b.id = 2;
  pcs->register_timer(&b, Recorder::callback, 40, 0, 1, "b");
  pcs->register_timer(&a, Recorder::callback, 40, 1, 1, "a");
  advance(*pcs, 40);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(pcs->countdown, 40u);  // the continuous one is next due 40 ticks later
}

TEST_F(TimerTest, ActivateWithZeroRestartsWithTheStoredPeriod) {
  Recorder r(pcs.get());
  int h = pcs->register_timer(&r, Recorder::callback, 100, 0, 1, "restart");
  advance(*pcs, 60);
  pcs->activate_timer(h, 0, 0);
  advance(*pcs, 150);
  EXPECT_EQ(r.fired, (std::vector<Bit64u>{160}));
}

TEST_F(TimerTest, UnregisterRefusesActiveTimersAndFreesInactiveSlotsForReuse) {
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture capture;
  Recorder r(pcs.get());
  int h = pcs->register_timer(&r, Recorder::callback, 100, 1, 1, "busy timer");
  EXPECT_FALSE(pcs->unregisterTimer(h));
  EXPECT_TRUE(capture.contains("unregisterTimer: timer 'busy timer' is still active!"));
  pcs->deactivate_timer(h);
  EXPECT_TRUE(pcs->unregisterTimer(h));
  EXPECT_EQ(pcs->register_timer(&r, Recorder::callback, 5, 1, 1, "again"), h);
  EXPECT_FALSE(pcs->unregisterTimer(0));
  EXPECT_TRUE(capture.contains("unregisterTimer: timer 0 is the nullTimer!"));
}

TEST_F(TimerTest, BadHandlesAndFullTableAreRefusedWithoutOverrun) {
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture capture;
  pcs->deactivate_timer(ZV_NULL_TIMER_HANDLE);
  EXPECT_TRUE(capture.contains("deactivate_timer: timer 10000 OOB"));
  pcs->activate_timer(70, 10, 1);
  EXPECT_TRUE(capture.contains("activate_timer: timer 70 OOB"));
  Recorder r(pcs.get());
  for (int i = 1; i < ZV_MAX_TIMERS; i++) pcs->register_timer(&r, Recorder::callback, 1000, 1, 0, "filler");
  EXPECT_EQ(pcs->register_timer(&r, Recorder::callback, 1000, 1, 0, "one too many"), ZV_NULL_TIMER_HANDLE);
  EXPECT_TRUE(capture.contains("register_timer: too many registered timers."));
  EXPECT_EQ(pcs->timer_count, unsigned(ZV_MAX_TIMERS));
  EXPECT_EQ(pcs->register_timer(nullptr, Recorder::callback, 10, 1, 1, "no context"), ZV_NULL_TIMER_HANDLE);
  EXPECT_TRUE(capture.contains("register_timer_ticks: this_ptr is NULL"));
}

TEST_F(TimerTest, SequentialTimeStrictlyIncreases) {
  Bit64u t = pcs->time_usec();
  EXPECT_EQ(pcs->time_usec_sequential(), t + 1);
  EXPECT_EQ(pcs->time_usec_sequential(), t + 2);
  EXPECT_EQ(pcs->time_usec_sequential(), t + 3);
  advance(*pcs, 10);
  EXPECT_EQ(pcs->time_usec_sequential(), t + 11);
}

TEST_F(TimerTest, MicrosecondsFollowTheInstructionRate) {
  pcs->init_ips(500000);
  advance(*pcs, 1000);
  EXPECT_EQ(pcs->time_usec(), 2000u);
}

TEST_F(TimerTest, A20GateSetsTheAddressMask) {
  EXPECT_EQ(pcs->a20_addr_mask, 0xFFFFFFFFu);
  pcs->set_enable_a20(0);
  EXPECT_EQ(pcs->a20_addr_mask, 0xFFEFFFFFu);
  EXPECT_FALSE(pcs->get_enable_a20());
  pcs->set_enable_a20(1);
  EXPECT_EQ(pcs->a20_addr_mask, 0xFFFFFFFFu);
  EXPECT_TRUE(pcs->get_enable_a20());
}

// A frequent timer fires alone many times between the events of the others; a slower one that comes
// due with it still runs first in slot order, and one started from a handler fires on time.
TEST_F(TimerTest, FrequentTimerSharesItsTicksWithSlowerAndLateStartedOnes) {
  std::vector<int> order;
  Recorder slow(pcs.get()), fast(pcs.get()), late(pcs.get());
  slow.order = fast.order = late.order = &order;
  slow.id = 1;
  fast.id = 2;
  late.id = 3;
  pcs->register_timer(&slow, Recorder::callback, 35, 1, 1, "slow");
  pcs->register_timer(&fast, Recorder::callback, 5, 1, 1, "fast");
  int late_handle = pcs->register_timer(&late, Recorder::callback, 12, 0, 0, "late");
  advance(*pcs, 33);
  pcs->activate_timer(late_handle, 12, 0);  // due at 45, between two of the fast timer's events
  advance(*pcs, 37);
  EXPECT_EQ(slow.fired, (std::vector<Bit64u>{35, 70}));
  EXPECT_EQ(late.fired, (std::vector<Bit64u>{45}));
  EXPECT_EQ(fast.fired.size(), 14u);
  EXPECT_EQ(std::vector<int>(order.begin() + 6, order.begin() + 11), (std::vector<int>{1, 2, 2, 2, 3}));
  EXPECT_EQ(order.back(), 2);
  EXPECT_EQ(order[order.size() - 2], 1);
}

// A one-shot timer started again from its own handler (as the virtual timer's is), alone between the
// events of a slow continuous one, and then no longer started: the slow one still fires on time.
TEST_F(TimerTest, OneShotStartedAgainFromItsHandlerThenLeftAlone) {
  struct Again {
    zv_pc_system_c *pcs;
    int handle;
    std::vector<Bit64u> fired;
    static void callback(void *self) {
      Again *a = static_cast<Again *>(self);
      a->fired.push_back(a->pcs->time_ticks());
      if (a->fired.size() < 12) a->pcs->activate_timer_ticks(unsigned(a->handle), 3 + a->fired.size() % 4, 0);
    }
  } again{pcs.get(), 0, {}};
  Recorder slow(pcs.get());
  pcs->register_timer(&slow, Recorder::callback, 50, 1, 1, "slow");
  again.handle = pcs->register_timer_ticks(&again, Again::callback, 3, 0, 1, "again");
  advance(*pcs, 160);
  std::vector<Bit64u> expected;
  for (Bit64u t = 3; expected.size() < 12; t += 3 + expected.size() % 4) expected.push_back(t);
  EXPECT_EQ(again.fired, expected);
  EXPECT_EQ(slow.fired, (std::vector<Bit64u>{50, 100, 150}));
}

// Handlers and the code between events start, stop and restart timers in a fixed pseudo-random
// pattern (one-shot timers restarted from their own handler, others moved sooner, later or stopped).
// The events and the fires must be those of a list that looks at every slot on every event: an event
// at the earliest fire time (or earlier, where a start shortened the countdown), due slots in slot
// order with the next countdown set before their handlers run.
namespace churn {
constexpr unsigned kSlots = 10;  // more than the list looks at on every event
Bit32u mix(Bit64u tick, unsigned id) {
  Bit64u h = (tick + 1) * 0x9E3779B97F4A7C15ull ^ (Bit64u(id) + 7) * 0xC2B2AE3D27D4EB4Full;
  return Bit32u(h >> 29);
}
struct Op {
  enum { none, start, stop } kind;
  unsigned slot;
  Bit64u ticks;
  bool continuous;
};
// What a handler of slot `id` (0 between events) does at `tick`.
Op plan(Bit64u tick, unsigned id) {
  Bit32u h = mix(tick, id);
  unsigned other = 1 + (h >> 8) % kSlots;
  switch (h % 8) {
    case 0:
    case 1:
    case 2:
      return id ? Op{Op::start, id, 1 + (h >> 12) % 9, false} : Op{Op::none, 0, 0, false};
    case 3:
    case 4:
      return Op{Op::start, other, 1 + (h >> 12) % 23, ((h >> 20) & 1) != 0};
    case 5:
      return Op{Op::stop, other, 0, false};
    default:
      return Op{Op::none, 0, 0, false};
  }
}
struct Slot {
  bool active = false, continuous = false;
  Bit64u period = 0, when = 0;
};
// The list as a scan of every slot would run it.
struct Reference {
  Slot slot[kSlots + 1];
  Bit64u now = 0, event_at = 0xFFFFFFFF;
  std::vector<std::pair<Bit64u, unsigned>> log;  // (tick, slot fired) and (tick, 0) for each event
  void apply(const Op &op) {
    Slot &s = slot[op.slot];
    if (op.kind == Op::start) {
      s.active = true;
      s.continuous = op.continuous;
      s.period = op.ticks;
      s.when = now + op.ticks;
      if (s.when < event_at) event_at = s.when;
    } else if (op.kind == Op::stop) {
      s.active = false;
    }
  }
  void tick() {
    now++;
    if (now != event_at) return;
    log.push_back({now, 0});
    std::vector<unsigned> due;
    for (unsigned i = 1; i <= kSlots; i++) {
      Slot &s = slot[i];
      if (!s.active || s.when != now) continue;
      due.push_back(i);
      if (s.continuous)
        s.when += s.period;
      else
        s.active = false;
    }
    event_at = 0xFFFFFFFF;
    for (unsigned i = 1; i <= kSlots; i++) {
      if (slot[i].active && slot[i].when < event_at) event_at = slot[i].when;
    }
    for (unsigned i : due) {
      log.push_back({now, i});
      apply(plan(now, i));
    }
  }
};
struct Real {
  zv_pc_system_c *pcs;
  int handle[kSlots + 1];
  std::vector<std::pair<Bit64u, unsigned>> log;
  struct Caller {
    Real *real;
    unsigned id;
  } caller[kSlots + 1];
  static void fired(void *self) {
    Caller *c = static_cast<Caller *>(self);
    Bit64u now = c->real->pcs->time_ticks();
    c->real->log.push_back({now, c->id});
    c->real->apply(plan(now, c->id));
  }
  void apply(const Op &op) {
    if (op.kind == Op::start)
      pcs->activate_timer_ticks(unsigned(handle[op.slot]), op.ticks, op.continuous);
    else if (op.kind == Op::stop)
      pcs->deactivate_timer(unsigned(handle[op.slot]));
  }
  void tick() {
    if (--pcs->countdown == 0) {
      log.push_back({pcs->time_ticks(), 0});
      pcs->countdownEvent();
    }
  }
};
}  // namespace churn

TEST_F(TimerTest, StartsAndStopsFromHandlersGiveTheEventsOfAFullScan) {
  using namespace churn;
  Reference ref;
  Real real{pcs.get(), {}, {}, {}};
  for (unsigned i = 1; i <= kSlots; i++) {
    real.caller[i] = {&real, i};
    Bit64u ticks = 2 + 3 * i;
    bool continuous = i % 2 == 0;
    real.handle[i] = pcs->register_timer_ticks(&real.caller[i], Real::fired, ticks, continuous, 1, "churn");
    ASSERT_EQ(real.handle[i], int(i));
    ref.apply(Op{Op::start, i, ticks, continuous});
  }
  for (Bit64u t = 0; t < 20000; t++) {
    // Between events: what a port access or a device would do at this tick.
    if (t % 5 == 0) {
      Op op = plan(t, 0);
      ref.apply(op);
      real.apply(op);
    }
    ref.tick();
    real.tick();
  }
  ASSERT_GT(ref.log.size(), 5000u);
  ASSERT_EQ(real.log.size(), ref.log.size());
  for (size_t k = 0; k < ref.log.size(); k++) {
    ASSERT_EQ(real.log[k], ref.log[k]) << "at entry " << k;
  }
}

}  // namespace
