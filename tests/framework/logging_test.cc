// Log line format, per-level actions, the ask and fatal paths, and the sink's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/logio.h"
#include "framework/pc_system.h"
#include "framework/quit.h"
#include "framework/siminterface.h"
#include "tests/support/log_capture.h"

namespace {

// Puts the PC system's clock at a given tick for the lifetime of the object.
class ScopedTick {
 public:
  explicit ScopedTick(Bit64u tick)
      : total_(zv_pc_system.ticksTotal), period_(zv_pc_system.countdown_period), count_(zv_pc_system.countdown) {
    zv_pc_system.ticksTotal = tick;
    // Equal period and countdown mean that nothing of the current period has elapsed, so the time
    // in a log line is the tick passed in, with no remainder added.
    zv_pc_system.countdown_period = zv_pc_system.countdown = 1000;
  }
  ~ScopedTick() {
    zv_pc_system.ticksTotal = total_;
    zv_pc_system.countdown_period = period_;
    zv_pc_system.countdown = count_;
  }

 private:
  Bit64u total_;
  Bit32u period_, count_;
};

// A simulator interface that answers the log question with a fixed answer and counts questions.
class AnsweringSim : public zv_simulator_interface_c {
 public:
  explicit AnsweringSim(int answer) : answer_(answer) {}
  int log_msg(const char *, int, const char *msg) override {
    asked++;
    last = msg;
    return answer_;
  }
  // Throws instead of ending the process, so a quit unwinds to the test's catch block with the
  // exit code inside the exception.
  void quit_sim(int code) override { throw zv_quit_exception{code}; }
  int asked = 0;
  std::string last;

 private:
  int answer_;
};

// Swaps the global SIM for the object's lifetime without taking ownership. Declare it after the
// simulator it points to: locals are destroyed in reverse order, so SIM is restored before that
// simulator goes away.
class ScopedSim {
 public:
  explicit ScopedSim(zv_simulator_interface_c *sim) : previous_(SIM) { SIM = sim; }
  ~ScopedSim() { SIM = previous_; }

 private:
  zv_simulator_interface_c *previous_;
};

// "VTIMER" loses its sixth character and "HD" gains three blanks, so the text after the prefix
// lines up in the log. A logger that was never given a name shows the same blank prefix as one
// named with an empty string.
TEST(Logger, PrefixIsFiveCharactersInBrackets) {
  struct Case {
    const char *name, *prefix;
  } cases[] = {{"VTIMER", "[VTIME]"}, {"HD", "[HD   ]"}, {" ", "[     ]"}, {"", "[     ]"}, {"CPU", "[CPU  ]"}};
  for (const Case &c : cases) {
    logfunctions log;
    log.put(c.name);
    EXPECT_STREQ(log.get_prefix(), c.prefix) << c.name;
  }
  logfunctions unnamed;
  EXPECT_STREQ(unnamed.get_prefix(), "[     ]");
}

TEST(Logger, DefaultLineHasTickLetterPrefixAndText) {
  LogCapture capture;
  ScopedTick tick(42);
  logfunctions log;
  log.put("CPU");
  log.info("hello %d", 7);
  EXPECT_EQ(capture.text(), "00000000042i[CPU  ] hello 7\n");
}

TEST(Logger, PrefixTemplateEscapes) {
  LogCapture capture;
  logfunctions log;
  log.put("AB");
  // Read from the left, %x is no known escape and is copied as it stands, %% gives one percent
  // sign, and the single % left at the end gives nothing, which leaves "%x%" before the text.
  io->set_log_prefix("%x%%%");
  log.error("text");
  io->set_log_prefix("<%e|%d>");
  log.error("second");
  // io outlives this test, so the template goes back to the one that the other tests' expected
  // lines are built on.
  io->set_log_prefix("%t%e%d");
  EXPECT_EQ(capture.text(), "%x% text\n<e|[AB   ]> second\n");
}

TEST(Logger, TemplateLongerThanBufferIsCut) {
  std::string longer(200, 'x');
  io->set_log_prefix(longer.c_str());
  EXPECT_EQ(strlen(io->get_prefix_template()), size_t(ZV_LOG_PREFIX_TEMPLATE_SIZE - 1));
  io->set_log_prefix("%t%e%d");
}

TEST(Logger, IgnoredLevelsWriteNothingUntilEnabled) {
  LogCapture capture;
  logfunctions log;
  log.ldebug("quiet");
  EXPECT_EQ(capture.text(), "");
  log.set_action(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  log.ldebug("loud");
  EXPECT_NE(capture.text().find("d[     ] loud\n"), std::string::npos);
}

TEST(Logger, PanicAndPassAreWrittenEvenWhenIgnored) {
  LogCapture capture;
  logfunctions log;
  // The panic is set to be ignored, yet its line still appears. Both levels add their own marker,
  // >>PANIC<< or >>PASS<<, between the prefix and the text.
  log.set_action(ZV_LOG_PANIC, ZV_ACT_IGNORE);
  log.set_action(ZV_LOG_PASS, ZV_ACT_REPORT);
  log.panic("broken %s", "thing");
  log.pass("done");
  std::string text = capture.text();
  SCOPED_TRACE(text);
  EXPECT_NE(text.find("p[     ] >>PANIC<< broken thing\n"), std::string::npos);
  EXPECT_NE(text.find("s[     ] >>PASS<< done\n"), std::string::npos);
}

TEST(Logger, FatalPrintsBannerAndQuitsWithExitCode) {
  struct Case {
    int level;
    int exit_code;
  } cases[] = {{ZV_LOG_PANIC, 1}, {ZV_LOG_ERROR, 1}, {ZV_LOG_PASS, 101}};
  for (const Case &c : cases) {
    LogCapture capture;
    logfunctions log;
    log.put("TEST");
    log.set_action(c.level, ZV_ACT_FATAL);
    testing::internal::CaptureStderr();
    // -1 is no expected exit code, so a call that returns without quitting fails the comparison
    // below.
    int code = -1;
    try {
      if (c.level == ZV_LOG_PANIC) log.panic("the end %d", 5);
      if (c.level == ZV_LOG_ERROR) log.error("the end %d", 5);
      if (c.level == ZV_LOG_PASS) log.pass("the end %d", 5);
    } catch (const zv_quit_exception &quit) {
      code = quit.exit_code;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.exit_code);
    std::string divider(72, '=');
    EXPECT_NE(err.find(divider + "\nZelva is exiting with the following message:\n[TEST ] the end 5\n" + divider + "\n"),
              std::string::npos)
        << err;
  }
}

TEST(Logger, AskAnswersChangeTheOutcome) {
  LogCapture capture;
  logfunctions log, other;
  log.set_action(ZV_LOG_ERROR, ZV_ACT_ASK);
  other.set_action(ZV_LOG_ERROR, ZV_ACT_ASK);
  {
    AnsweringSim sim(ZV_ASK_ALWAYS_CONTINUE);
    ScopedSim scoped(&sim);
    log.error("disk %d missing", 3);
    EXPECT_EQ(sim.asked, 1);
    EXPECT_EQ(sim.last, "disk 3 missing");
    // The answer has turned this logger's error action from ask into report, so the second error
    // is written without a question and the count stays at 1.
    EXPECT_EQ(log.get_action(ZV_LOG_ERROR), ZV_ACT_REPORT);
    log.error("again");
    EXPECT_EQ(sim.asked, 1);
    // The answer was stored per logger: this one still has its ask action, so its first error
    // raises the count to 2.
    other.error("other logger");
    EXPECT_EQ(sim.asked, 2);
  }
  // The answer above also switched this logger to report, so ask has to be set again or the next
  // error would raise no question.
  other.set_action(ZV_LOG_ERROR, ZV_ACT_ASK);
  {
    AnsweringSim sim(ZV_ASK_DIE);
    ScopedSim scoped(&sim);
    testing::internal::CaptureStderr();
    int code = -1;
    try {
      other.error("die now");
    } catch (const zv_quit_exception &quit) {
      code = quit.exit_code;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("die now"), std::string::npos);
  }
  EXPECT_NE(capture.text().find("e[     ] again\n"), std::string::npos);
}

// Logs a second asked message while the first question is open, then gives an answer out of range.
class ReenteringSim : public AnsweringSim {
 public:
  explicit ReenteringSim(logfunctions *inner) : AnsweringSim(7), inner_(inner) {}
  int log_msg(const char *prefix, int level, const char *msg) override {
    // If the inner error asked a question too, it would come back into this method and repeat
    // without end. The ask path prevents that by only writing a message that arrives while a
    // question is open.
    inner_->error("inner question");
    return AnsweringSim::log_msg(prefix, level, msg);
  }

 private:
  logfunctions *inner_;
};

TEST(Logger, ReenteredAskIsOnlyWrittenAndAnUnexpectedAnswerContinues) {
  LogCapture capture;
  logfunctions log, inner;
  log.set_action(ZV_LOG_ERROR, ZV_ACT_ASK);
  inner.set_action(ZV_LOG_ERROR, ZV_ACT_ASK);
  ReenteringSim sim(&inner);
  ScopedSim scoped(&sim);
  testing::internal::CaptureStderr();
  log.error("outer question");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sim.asked, 1);
  EXPECT_NE(capture.text().find("e[     ] inner question\n"), std::string::npos);
  EXPECT_NE(err.find("logfunctions::ask() should not reenter!!\n"), std::string::npos) << err;
  EXPECT_NE(err.find("WARNING: log_msg returned unexpected value 7\n"), std::string::npos) << err;
  // The unexpected 7 counts as a plain continue: the run goes on and, unlike after
  // ZV_ASK_ALWAYS_CONTINUE, the action stays ask.
  EXPECT_EQ(log.get_action(ZV_LOG_ERROR), ZV_ACT_ASK);
}

TEST(Logger, FatalOnAnotherThreadIsCarriedOutOnTheSimulationThread) {
  LogCapture capture;
  // The calling thread becomes the simulation thread, so the panic from the thread started below
  // comes from outside it and is left pending.
  zv_mark_sim_thread();
  logfunctions log;
  log.put("UI");
  // An exception that left this function would end the process through std::terminate, so the
  // panic has to return normally on this thread.
  std::thread ui([&] { log.panic("window gone"); });
  // The join orders the two threads: the fatal request is recorded before the check below looks
  // for it.
  ui.join();
  EXPECT_NE(capture.text().find(">>PANIC<< window gone"), std::string::npos);
  testing::internal::CaptureStderr();
  int code = -1;
  try {
    zv_check_pending_fatal();
  } catch (const zv_quit_exception &quit) {
    code = quit.exit_code;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("[UI   ] window gone"), std::string::npos);
  zv_check_pending_fatal();  // nothing pending any more: returns
}

TEST(Logger, SetLogActionReachesEveryListedLoggerAndDestroyedLoggersLeaveTheList) {
  int before = io->get_n_loggers();
  {
    logfunctions a, b;
    EXPECT_EQ(io->get_n_loggers(), before + 2);
    io->set_log_action(ZV_LOG_INFO, ZV_ACT_IGNORE);
    EXPECT_EQ(a.get_action(ZV_LOG_INFO), ZV_ACT_IGNORE);
    EXPECT_EQ(b.get_action(ZV_LOG_INFO), ZV_ACT_IGNORE);
    io->set_log_action(ZV_LOG_INFO, ZV_ACT_REPORT);
  }
  EXPECT_EQ(io->get_n_loggers(), before);
  io->set_log_action(ZV_LOG_INFO, ZV_ACT_REPORT);  // must not touch the destroyed loggers
}

TEST(Logger, RegistrationBeyondCapacityIsRefused) {
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  iofunctions sink(tmpfile());
  // The count need not start at zero, so the free room is worked out from it; the loop then asks
  // for three places more than there are.
  int room = ZV_MAX_LOGGERS - sink.get_n_loggers();
  std::vector<logfunctions *> loggers;
  for (int i = 0; i < room + 3; i++) loggers.push_back(new logfunctions(&sink));
  EXPECT_EQ(sink.get_n_loggers(), ZV_MAX_LOGGERS);
  sink.set_log_action(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  // This includes the three loggers that found no place, so the destructor must cope with a logger
  // that is not in the list. They go before the sink, which is destroyed at the end of the scope.
  for (logfunctions *l : loggers) delete l;
}

// Counts the lines of text that contain needle.
int lines_with(const std::string &text, const std::string &needle) {
  int n = 0;
  // Moves on by one character after a hit and so counts occurrences; this equals the number of
  // lines as long as needle stands at most once in a line.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST(Logger, MessageSiteThatRepeatsIsWrittenInFullOnlyAtFirst) {
  LogCapture capture;
  logfunctions log, other;
  log.put("VGA");
  other.put("FDD");
  log.set_action(ZV_LOG_DEBUG, ZV_ACT_REPORT);
  for (int k = 1; k <= 1000; k++) {
    log.error("state %d kept", k);   // one site, whatever its arguments
    other.error("state %d kept", k); // the same format through another logger: a site of its own
    log.ldebug("trace %d", k);       // debug output, asked for, is never cut
    // A different message in the middle does not restart the count of the repeated one: its next
    // line still comes at the 800th time.
    if (k == 500) log.info("once");
  }
  std::string text = capture.text();
  // 100 lines, then those of the 200th, 400th and 800th time, with their counts.
  EXPECT_EQ(lines_with(text, "[VGA  ] state "), 103);
  EXPECT_EQ(lines_with(text, "[FDD  ] state "), 103);
  EXPECT_NE(text.find("[VGA  ] state 99 kept\n"), std::string::npos);
  EXPECT_NE(text.find("[VGA  ] state 100 kept (100 times; from now on it is written at 200, 400, 800 times and so on)\n"),
            std::string::npos);
  EXPECT_EQ(text.find("[VGA  ] state 101 kept"), std::string::npos);
  EXPECT_NE(text.find("[VGA  ] state 200 kept (200 times)\n"), std::string::npos);
  EXPECT_NE(text.find("[VGA  ] state 800 kept (800 times)\n"), std::string::npos);
  EXPECT_EQ(lines_with(text, "[VGA  ] trace "), 1000);
  EXPECT_EQ(lines_with(text, "[VGA  ] once"), 1);

  // A new log stream starts the counts again.
  LogCapture fresh;
  // Were the old counts kept, these would be repeats 1001 to 1150, and none would be written
  // before 1600. With fresh counts the first 100 appear and the other 50 fall short of the 200th.
  for (int k = 1; k <= 150; k++) log.error("state %d kept", k);
  EXPECT_EQ(lines_with(fresh.text(), "[VGA  ] state "), 100);
}

TEST(Logger, MessageThatEndsTheRunIsWrittenHoweverOftenItCame) {
  AnsweringSim sim(ZV_ASK_CONTINUE);
  ScopedSim scoped(&sim);
  LogCapture capture;
  logfunctions log;
  log.put("FDD");
  // 100 of the 150 are written, as the next line is due at 200. The fatal one is number 151 and is
  // written all the same, which makes 101.
  for (int k = 0; k < 150; k++) log.error("bad drive");
  log.set_action(ZV_LOG_ERROR, ZV_ACT_FATAL);
  testing::internal::CaptureStderr();
  EXPECT_THROW(log.error("bad drive"), zv_quit_exception);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines_with(capture.text(), "[FDD  ] bad drive"), 101);
}

TEST(Logger, LevelAndActionNames) {
  EXPECT_STREQ(iofunctions::getlevel(0), "DEBUG");
  EXPECT_STREQ(iofunctions::getlevel(4), "PASS");
  EXPECT_STREQ(iofunctions::getlevel(5), "?");
  EXPECT_STREQ(iofunctions::getaction(3), "fatal");
}

TEST(Logger, LogFileThatCannotBeCreatedStaysOnStandardError) {
  iofunctions sink(stderr);
  testing::internal::CaptureStderr();
  sink.init_log("/nonexistent-dir/zelva.log");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(sink.get_stream_name(), "/dev/stderr");
  EXPECT_EQ(sink.get_stream(), stderr);
  EXPECT_NE(err.find("Couldn't open log file: /nonexistent-dir/zelva.log, using stderr instead"), std::string::npos);
}

TEST(CenterPrint, PadsWithHalfTheSpareWidth) {
  // Half the spare width is rounded down: (72 - 25) / 2 = 23 and (72 - 18) / 2 = 27. Nothing is
  // added on the right, so the file position after printing is the length plus the blanks.
  struct Case {
    size_t length;
    size_t blanks;
  } cases[] = {{25, 23}, {18, 27}, {72, 0}};
  for (const Case &c : cases) {
    std::string line(c.length, 'x');
    FILE *f = tmpfile();
    zv_center_print(f, line.c_str(), 72);
    long n = ftell(f);
    fclose(f);
    EXPECT_EQ(size_t(n), c.length + c.blanks);
  }
}

}  // namespace
