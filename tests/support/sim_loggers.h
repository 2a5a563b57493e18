// Makes the general logger and the simulator interface's logger exist before a test builds its own
// interface, leaving the current SIM as it was.
#pragma once

#include "framework/logio.h"
#include "framework/siminterface.h"

inline void zv_test_make_loggers() {
  if (!genlog) genlog = new logfunctions(io);
  if (!siminterface_log) {
    zv_simulator_interface_c *keep = SIM;
    SIM = nullptr;
    zv_init_siminterface();  // creates the interface's logger (and an interface not used here)
    delete static_cast<zv_real_sim_c *>(SIM);
    SIM = keep;
  }
}
