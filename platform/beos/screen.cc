/*
 * Keeps the main screen's frame under a mutex, so a reader never sees a half-changed rectangle.
 */
#include "platform/beos/screen.h"

#include <mutex>

namespace {
std::mutex frame_mutex;
BRect main_frame(0, 0, 639, 479);
}  // namespace

void zv_beos::set_main_screen_frame(BRect frame) {
  std::lock_guard<std::mutex> hold(frame_mutex);
  main_frame = frame;
}

BScreen::BScreen(screen_id id) : valid_(id.id == B_MAIN_SCREEN_ID.id) {}

BRect BScreen::Frame() {
  // With inclusive edges, the default right edge of -1 makes the width -1 - 0 + 1 = 0.
  if (!valid_) return BRect();
  std::lock_guard<std::mutex> hold(frame_mutex);
  return main_frame;
}
