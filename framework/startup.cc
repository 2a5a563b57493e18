// Start-up and shutdown.
#include <csignal>

#include "cpu/cpu.h"
#include "framework/logio.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"
#include "gui/gui.h"

zv_debug_t zv_dbg;
int zv_user_quit = 0;
zv_simulator_interface_c *SIM = nullptr;

void zv_atexit(void) {
  static bool done = false;
  if (done) return;
  done = true;
  if (SIM) SIM->set_display_mode(ZV_DISP_MODE_CONFIG);
  zv_pc_system.exit();
  signal(SIGINT, SIG_DFL);
}
