// Test hooks of the Windows CE layer: inject host input as window messages, wait until a window's
// thread served everything sent so far, and read or dump what the window painted.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wince/wince.h"

// lParam of a key message: repeat count 1, scan code, extended flag, previous state and transition.
LPARAM zv_wince_key_lparam(unsigned scan, bool extended, bool release, bool repeat = false);
// Waits until the window's owner thread handled every message posted before this call and painted
// what was invalid. False when the window or its thread is gone.
bool zv_wince_sync_window(HWND hwnd);
// The window's pixels (0x00RRGGBB, row after row) as painted, with its size: one per window pixel,
// the first device pixel it covers.
bool zv_wince_read_window(HWND hwnd, std::vector<uint32_t> *pixels, int *width, int *height);
// The device pixels of the window, as the host shows them, with their number across and down.
bool zv_wince_read_window_device(HWND hwnd, std::vector<uint32_t> *pixels, int *width, int *height);
// Writes the window's painted pixels (one per window pixel) as a binary PPM image; false when it cannot.
bool zv_wince_dump_window(HWND hwnd, const char *path);
// Writes the top-left width x height pixels of a colour bitmap as a binary PPM image; false when it
// cannot.
bool zv_wince_dump_bitmap(HBITMAP bitmap, int width, int height, const char *path);
// Does what the host does when the user resizes the real window of a top-level window to width x
// height device pixels (also for a window kept in memory).
bool zv_wince_resize_real_window(HWND top, int width, int height);
// Text that GetClipboardData(CF_TEXT) hands out; nullptr empties the clipboard.
void zv_wince_set_clipboard_text(const char *text);
// ShowCursor's display counter (shown while >= 0) and the last SetCursorPos position.
int zv_wince_cursor_count(void);
POINT zv_wince_cursor_position(void);
// Keeps windows in memory even when a display is there (call before the first window).
void zv_wince_force_headless(void);
// Starts posting the input that the environment variable ZV_WINCE_INJECT describes to a top-level
// window (once per process; the layer calls it when the first top-level window is shown).
void zv_wince_start_injection(HWND top);
// True when top-level windows show through the real display.
bool zv_wince_display_active(void);
// The X window behind a top-level window shown through the real display; 0 when there is none.
unsigned long zv_wince_display_x11_window(HWND top);
// Makes a round trip to the X server for the window, guarded as every call into the display is, and
// then calls after (as a library goes on with the reply it got); false when the connection is or gets
// lost, in which case the call was left where the loss was found and after did not run.
bool zv_wince_display_round_trip(HWND top, void (*after)(void));
// Destroys an X window through a connection of its own, as another client would; false without X.
bool zv_wince_x11_destroy_from_outside(unsigned long window);
// Kills the X client that owns a window through a connection of its own, as xkill does; false
// without X.
bool zv_wince_x11_kill_from_outside(unsigned long window);
// Resizes an X window, or moves the pointer to (x, y) in it, through a connection of its own, as the
// user's tools do; false without X.
bool zv_wince_x11_resize_from_outside(unsigned long window, unsigned width, unsigned height);
bool zv_wince_x11_move_pointer_from_outside(unsigned long window, int x, int y);
// Makes every thread started by CreateThread wait this long after its start routine ended, before the
// layer releases its windows, queue and display (0: no wait). Widens the time in which a thread has
// left its routine but not yet ended, so tests can show who waits for that end.
void zv_wince_set_thread_end_delay(DWORD ms);
