// Test hook that types into the guest once its text screen shows a text (ZV_SCREEN_TYPE); see
// screen_typing.cc.
#ifndef ZV_GUI_SCREEN_TYPING_H
#define ZV_GUI_SCREEN_TYPING_H

#include <string_view>

// True when ZV_SCREEN_TYPE asks for typing.
bool zv_screen_typing_wanted(void);
// One step of the typing, called every 100 ms of emulated time with the current text screen.
void zv_screen_typing_step(std::string_view screen);

#endif
