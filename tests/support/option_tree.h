// A fresh simulator interface with a freshly built option tree, for the lifetime of the object; the
// previous interface and options come back afterwards. Parameters do not own their names or the
// lists they clone, so a tree cannot be taken apart safely; a finished tree is kept whole instead
// (interface and option pointers) in a list that lives for the whole process, and nothing is lost.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "framework/options.h"
#include "framework/siminterface.h"
#include "tests/support/sim_loggers.h"

class ScopedOptionTree {
 public:
  ScopedOptionTree() {
    zv_test_make_loggers();
    saved_sim_ = SIM;
    memcpy(&saved_options_, &zv_options, sizeof zv_options);
    sim_ = new zv_real_sim_c();
    SIM = sim_;
    zv_init_options();
  }
  ~ScopedOptionTree() {
    static auto *finished = new std::vector<std::pair<zv_real_sim_c *, zv_options_t>>;
    finished->emplace_back(sim_, zv_options);
    memcpy(&zv_options, &saved_options_, sizeof zv_options);
    SIM = saved_sim_;
  }
  ScopedOptionTree(const ScopedOptionTree &) = delete;
  ScopedOptionTree &operator=(const ScopedOptionTree &) = delete;

  zv_real_sim_c *sim() const { return sim_; }

 private:
  zv_real_sim_c *sim_ = nullptr;
  zv_simulator_interface_c *saved_sim_ = nullptr;
  zv_options_t saved_options_;
};
