// A fresh simulator interface with a freshly built option tree for each test; the previous SIM comes
// back afterwards. Panics are reported instead of ending the run, and the log is captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/logio.h"
#include "framework/options.h"
#include "framework/siminterface.h"
#include "tests/support/log_capture.h"
#include "tests/support/option_tree.h"

class OptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int level = 0; level < N_LOGLEV; level++) saved_defaults_[level] = logfunctions::default_onoff[level];
    tree_ = std::make_unique<ScopedOptionTree>();
    sim_ = tree_->sim();
    capture_.clear();
  }
  void TearDown() override {
    for (int level = 0; level < N_LOGLEV; level++) {
      logfunctions::default_onoff[level] = saved_defaults_[level];
      io->set_log_action(level, saved_defaults_[level]);
    }
    sim_ = nullptr;
    tree_.reset();
  }

  // Replaces the option tree with a newly built one.
  void fresh_options() {
    tree_.reset();
    tree_ = std::make_unique<ScopedOptionTree>();
    sim_ = tree_->sim();
  }
  std::string log() { return capture_.text(); }
  bool logged(const std::string &text) { return capture_.contains(text); }

  std::unique_ptr<ScopedOptionTree> tree_;
  zv_real_sim_c *sim_ = nullptr;
  LogCapture capture_;
  ScopedLogAction panics_reported_{ZV_LOG_PANIC, ZV_ACT_REPORT};

 private:
  int saved_defaults_[N_LOGLEV];
};
