// Screens. Only the main screen exists; its frame is set by whoever stands for the display (tests),
// and is 640 x 480 until then.
#pragma once

#include "platform/beos/beos_types.h"
#include "platform/beos/geometry.h"

struct screen_id {
  int32 id;
};

constexpr screen_id B_MAIN_SCREEN_ID = {0};

class BScreen {
public:
  explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);
  bool IsValid() const { return valid_; }
  BRect Frame();  // an empty rectangle for a screen that does not exist

private:
  bool valid_;
};

namespace zv_beos {
void set_main_screen_frame(BRect frame);
}
