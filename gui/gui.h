// The display and input front end that the VGA adapter draws through. This header starts with what
// the framework calls; the display-library base grows it.
#pragma once

#include "framework/logio.h"
#include "framework/siminterface.h"

class zv_gui_c {
 public:
  virtual ~zv_gui_c() {}
  virtual void handle_events(void) = 0;
  virtual void exit(void) = 0;
  virtual void set_display_mode(disp_mode_t) {}
  void init_signal_handlers(void) {}
  void update_drive_status_buttons(void) {}
  static void mouse_enabled_changed(bool) {}
};

extern zv_gui_c *zv_gui;
