// Messages between the input-capture filter and a window that asks for the mouse and keyboard.
//
// Request (to the input server's application): what kCaptureRequest; int32 "command" kCaptureStart
// or kCaptureStop; "target" messenger of the window that wants the events; int32 "input" mask;
// bool "copy": captured events also go to the rest of the system (absent means false).
// Replies to a start request: kCaptureStarted, kCaptureBadRequest (no target, or a mask of 0) or
// kCaptureRefused (another target is capturing). A stop request gets no reply.
#pragma once

#include "platform/beos/beos_types.h"

constexpr uint32 kCaptureRequest = zv_four_char_code("CFrq");
constexpr int32 kCaptureStart = int32(zv_four_char_code("strt"));
constexpr int32 kCaptureStop = int32(zv_four_char_code("stop"));
constexpr uint32 kCaptureStarted = zv_four_char_code("CFok");
constexpr uint32 kCaptureBadRequest = zv_four_char_code("CFbm");
constexpr uint32 kCaptureRefused = zv_four_char_code("CFac");

constexpr int32 kCaptureKeyboard = 1 << 0;
constexpr int32 kCaptureMouse = 1 << 1;
