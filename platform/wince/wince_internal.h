// Inside the Windows CE layer: the objects behind the handles and the state shared by its files.
// One mutex (`zv_wince_lock`) guards windows, queues and timers; window procedures always run with it
// released. GDI objects are guarded by their users (the front end's own locks).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wince/wince.h"

struct zv_wince_gdiobj {
  enum kind_t { kBitmap, kBrush } kind = kBitmap;
  int width = 0, height = 0;
  int bpp = 32;                  // 1: monochrome, 8: colour-table DIB section, 32: 0x00RRGGBB
  std::vector<uint32_t> colour;  // 32 bits per pixel, row after row
  std::vector<uint8_t> bits;     // 1 bit per pixel (one byte 0 or 1 each) or the DIB section's bytes
  int dib_stride = 0;            // bytes per DIB row (a multiple of 4)
  bool dib_top_down = true;
  RGBQUAD table[256] = {};
  COLORREF brush_colour = 0;
  bool stock = false;
  int selected = 0;  // number of drawing contexts it is selected into
};

struct zv_wince_dc {
  HWND window = nullptr;         // a window's drawing context when set
  HGDIOBJ bitmap = nullptr;      // a memory context's selected bitmap
  HGDIOBJ default_bitmap = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
};

struct zv_wince_timer {
  HWND hwnd;
  UINT_PTR id;
  std::chrono::milliseconds period;
  std::chrono::steady_clock::time_point due;
};

struct zv_wince_sent {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
  bool done = false;
  DWORD sender = 0;
  bool sync = false;  // a test's request to wait until everything before it (paints included) ran
};

struct zv_wince_thread {
  DWORD id = 0;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<zv_wince_sent>> sent;
  std::condition_variable cv;
  bool quit = false;
  int quit_code = 0;
  std::vector<zv_wince_timer> timers;
  bool uses_display = false;  // it created a window shown through the real display
  std::chrono::steady_clock::time_point display_due{};  // when the real display is looked at next
};

struct zv_wince_window {
  std::wstring class_name;
  std::wstring title;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  HWND parent = nullptr;
  std::vector<HWND> children;
  int x = 0, y = 0, w = 0, h = 0;  // relative to the parent's client area (top level: the screen)
  UINT id = 0;
  DWORD owner = 0;
  bool visible = false;
  bool destroyed = false;
  bool update_valid = false;
  RECT update = {0, 0, 0, 0};
  COLORREF background = RGB(0, 0, 0);
  // Top-level windows hold the pixels of the whole window, children included, at the host's own
  // resolution: scale_x and scale_y device pixels per window pixel (1 in memory; the real display's
  // factor, and then whatever the user resized the real window to). Drawing is done in window pixels
  // and lands on the device pixels they cover, stretched pictures sampled from their source there.
  std::vector<uint32_t> surface;
  int surface_w = 0, surface_h = 0;
  double scale_x = 1.0, scale_y = 1.0;
  void *display = nullptr;  // the real window, when shown through the display
  bool display_dirty = false;
  bool display_resize = false;
  bool title_dirty = false;
  // Status bar.
  std::wstring status_text;
};

extern std::mutex zv_wince_lock;

// The calling thread's record (created on first use). Caller holds zv_wince_lock.
zv_wince_thread *zv_wince_current_thread_locked(void);
zv_wince_thread *zv_wince_find_thread_locked(DWORD id);
bool zv_wince_window_alive_locked(HWND hwnd);
HWND zv_wince_top_level_locked(HWND hwnd);
// The window's origin inside its top-level surface.
POINT zv_wince_origin_locked(HWND hwnd);
// The window's visible rectangle inside its top-level window, in window pixels (clipped by its parents).
RECT zv_wince_clip_locked(HWND hwnd);
// The first device pixel of a top-level window's pixel column x and row y (x = w gives surface_w).
int zv_wince_device_x_locked(HWND top, int x);
int zv_wince_device_y_locked(HWND top, int y);
// The device pixels that a rectangle of the top-level window's pixels covers.
RECT zv_wince_device_rect_locked(HWND top, const RECT &r);
// The host resized the real window to dw x dh device pixels: the window keeps its size in window
// pixels, its scale follows, and every window in it is painted afresh from what it draws.
void zv_wince_host_resized_locked(HWND top, int dw, int dh);
// Device pixels per window pixel of a new top-level window: the real display's factor when windows
// show through it, else 1.
int zv_wince_display_scale(void);

// The sizes the layer asked a real window to take and that it has not reported yet, so that the
// host's reports of them (which come late, and one for each) are told from a size the user or the
// window manager gave the window. Until the last one asked is reported, the size the window had
// before the first of them is not the user's either.
struct zv_wince_asked_sizes {
  static const int kMax = 8;
  int count = 0;
  int w[kMax] = {}, h[kMax] = {};
  int before_w = 0, before_h = 0;

  void ask(int width, int height, int real_w, int real_h) {
    if (count == 0) before_w = real_w, before_h = real_h;
    if (count == kMax) drop(1);
    w[count] = width, h[count] = height;
    count++;
  }
  // The host reports the real window's size: true when the user (or the window manager) gave it.
  bool users(int width, int height) {
    for (int i = 0; i < count; i++) {
      if (w[i] == width && h[i] == height) {
        drop(i + 1);  // what was asked before it is past as well
        return false;
      }
    }
    if (count > 0 && width == before_w && height == before_h) return false;
    count = 0;
    return true;
  }

 private:
  void drop(int n) {
    count -= n;
    for (int i = 0; i < count; i++) w[i] = w[i + n], h[i] = h[i + n];
  }
};
void zv_wince_post_locked(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void zv_wince_invalidate_locked(HWND hwnd, const RECT *rect);
void zv_wince_mark_display_dirty_locked(HWND hwnd);
// Releases the thread's windows, timers and waiting senders when the thread ends.
void zv_wince_thread_ended(void);

// The real display (SDL2); all of it runs on the thread that owns the window.
bool zv_wince_display_wanted(void);
bool zv_wince_display_open(HWND top);
void zv_wince_display_close(HWND top);
void zv_wince_display_present(HWND top);
void zv_wince_display_resize(HWND top);
// Turns host events into messages; returns true when it posted any.
bool zv_wince_display_pump(void);
void zv_wince_display_cursor(bool shown);
void zv_wince_display_warp(HWND top, int x, int y);

// Text conversion for titles and class names.
std::string zv_wince_narrow(const std::wstring &text);
