// Entry point of the display library until the window front end lands: a front end without a window,
// so that the simulation can start. Remove this file when the front end lands.
#include "devices/plugins.h"
#include "gui/gui.h"

namespace {
class zv_headless_gui_c : public zv_gui_c {
 public:
  void handle_events(void) override {}
  void exit(void) override {}
};
}  // namespace

int libwin32_LTX_plugin_init(void *, unsigned, int, char *[]) {
  genlog->info("installing %s module as the Zelva GUI", "win32");
  zv_gui = new zv_headless_gui_c();
  return 0;
}

void libwin32_LTX_plugin_fini(void) {}
