// Test hooks on the text screen, for real guests that never end a run by themselves:
//   ZV_SCREEN_WAIT=TEXT  ends the run with a pass message (exit code 101) once the screen shows TEXT;
//   ZV_SCREEN_TEXT=FILE  keeps FILE holding the latest text screen (what a failed check saw).
// The screen is read every 100 ms of emulated time.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "framework/pc_system.h"
#include "gui/gui.h"

namespace {

const char *env_text(const char *name) {
  const char *value = getenv(name);
  return value != nullptr && value[0] != 0 ? value : nullptr;
}

void write_screen(const char *path, std::string_view screen) {
  static std::string last;
  if (screen == last) return;
  last.assign(screen);
  FILE *fp = fopen(path, "wb");
  if (fp == nullptr) return;
  fwrite(screen.data(), 1, screen.size(), fp);
  fclose(fp);
}

void watch_screen(void *context) {
  char *raw = nullptr;
  Bit32u len = 0;
  if (zv_gui_c::make_text_snapshot(&raw, &len) < 0) return;
  std::unique_ptr<char[]> text(raw);
  std::string_view screen(text.get(), len);
  if (const char *path = env_text("ZV_SCREEN_TEXT")) write_screen(path, screen);
  const char *wanted = env_text("ZV_SCREEN_WAIT");
  if (wanted != nullptr && screen.find(wanted) != std::string_view::npos) {
    static_cast<zv_gui_c *>(context)->pass("Screen shows \"%s\"", wanted);
  }
}

}  // namespace

void zv_gui_c::start_screen_watch(void) {
  if (env_text("ZV_SCREEN_WAIT") == nullptr && env_text("ZV_SCREEN_TEXT") == nullptr) return;
  zv_pc_system.register_timer(this, watch_screen, 100000, 1, 1, "screen_watch");
}
