// A fresh simulator interface with a freshly built option tree for each test; the previous SIM comes
// back afterwards. Panics are reported instead of ending the run, and the log is captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/logio.h"
#include "framework/options.h"
#include "framework/siminterface.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_loggers.h"

class OptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_test_make_loggers();
    saved_sim_ = SIM;
    sim_ = new zv_real_sim_c();
    SIM = sim_;
    for (int level = 0; level < N_LOGLEV; level++) saved_defaults_[level] = logfunctions::default_onoff[level];
    zv_init_options();
    capture_.clear();
  }
  void TearDown() override {
    for (int level = 0; level < N_LOGLEV; level++) {
      logfunctions::default_onoff[level] = saved_defaults_[level];
      io->set_log_action(level, saved_defaults_[level]);
    }
    SIM = saved_sim_;
    // The option objects keep pointers into the interface's table; it stays allocated.
  }

  std::string log() { return capture_.text(); }
  bool logged(const std::string &text) { return capture_.contains(text); }

  zv_real_sim_c *sim_ = nullptr;
  LogCapture capture_;
  ScopedLogAction panics_reported_{ZV_LOG_PANIC, ZV_ACT_REPORT};

 private:
  zv_simulator_interface_c *saved_sim_ = nullptr;
  int saved_defaults_[N_LOGLEV];
};
