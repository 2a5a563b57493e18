// Test hooks of the Windows CE layer (see wince_test.h).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/wince/wince_internal.h"
#include "platform/wince/wince_test.h"

// Test hooks that look at windows from outside the message loop and feed input into it. The
// readers copy pixels out of the top-level window's surface while holding the layer's lock, and
// the dump functions write such copies, or part of a bitmap, to an image file. Injection runs a
// script on its own thread and reaches the windows through PostMessageW, so its keys pass through
// the same queue as other posted messages.
LPARAM zv_wince_key_lparam(unsigned scan, bool extended, bool release, bool repeat) {
  DWORD l = 1;
  l |= DWORD(scan & 0xFF) << 16;
  if (extended) l |= 1u << 24;
  // A release counts as "was down before" too, so bit 30 is set along with bit 31: releasing
  // extended scan 0x38 gives 0xC1380001.
  if (release || repeat) l |= 1u << 30;
  if (release) l |= 1u << 31;
  return LPARAM(l);
}

// The result has the window's logical size; pixels outside the visible clip stay 0. On false the
// outputs are untouched.
bool zv_wince_read_window(HWND hwnd, std::vector<uint32_t> *pixels, int *width, int *height) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd)) return false;
  HWND top = zv_wince_top_level_locked(hwnd);
  POINT o = zv_wince_origin_locked(hwnd);
  RECT clip = zv_wince_clip_locked(hwnd);
  *width = hwnd->w;
  *height = hwnd->h;
  pixels->assign(size_t(hwnd->w) * hwnd->h, 0);
  for (int y = clip.top; y < clip.bottom; y++) {
    // x and y are in the top-level window's logical coordinates, while the surface is in device
    // pixels, so both are mapped before the lookup. Subtracting the origin gives the window's own
    // position: with origin (10,20) and width 100, point (12,21) lands at index 102.
    size_t row = size_t(zv_wince_device_y_locked(top, y)) * top->surface_w;
    for (int x = clip.left; x < clip.right; x++) {
      (*pixels)[size_t(y - o.y) * hwnd->w + (x - o.x)] = top->surface[row + zv_wince_device_x_locked(top, x)];
    }
  }
  return true;
}

bool zv_wince_read_window_device(HWND hwnd, std::vector<uint32_t> *pixels, int *width, int *height) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd)) return false;
  HWND top = zv_wince_top_level_locked(hwnd);
  POINT o = zv_wince_origin_locked(hwnd);
  // The size comes from the converted edges, and the clip goes through the same conversion, so
  // both share one device grid and no per-pixel mapping is needed.
  RECT area = zv_wince_device_rect_locked(top, {o.x, o.y, o.x + hwnd->w, o.y + hwnd->h});
  RECT clip = zv_wince_device_rect_locked(top, zv_wince_clip_locked(hwnd));
  *width = area.right - area.left;
  *height = area.bottom - area.top;
  pixels->assign(size_t(*width) * *height, 0);
  for (int y = clip.top; y < clip.bottom; y++) {
    for (int x = clip.left; x < clip.right; x++) {
      (*pixels)[size_t(y - area.top) * *width + (x - area.left)] = top->surface[size_t(y) * top->surface_w + x];
    }
  }
  return true;
}

bool zv_wince_resize_real_window(HWND top, int width, int height) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  // Only a top-level window is accepted; a child gives false.
  if (!zv_wince_window_alive_locked(top) || top->parent != nullptr) return false;
  zv_wince_host_resized_locked(top, width, height);
  return true;
}

namespace {

bool write_ppm(const char *path, const std::vector<uint32_t> &pixels, int w, int h) {
  FILE *fp = fopen(path, "wb");
  if (fp == nullptr) return false;
  bool ok = fprintf(fp, "P6\n%d %d\n255\n", w, h) > 0;
  std::vector<unsigned char> row(size_t(w) * 3);
  for (int y = 0; ok && y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint32_t p = pixels[size_t(y) * w + x];
      // Pixels hold red in bits 16 to 23 and blue lowest; the top byte is dropped, so 0x00112233
      // is written as 11 22 33.
      row[size_t(x) * 3] = (p >> 16) & 0xFF;
      row[size_t(x) * 3 + 1] = (p >> 8) & 0xFF;
      row[size_t(x) * 3 + 2] = p & 0xFF;
    }
    ok = fwrite(row.data(), 1, row.size(), fp) == row.size();
  }
  // Buffered data may reach the disk only here, so a failed close counts as a failed write.
  if (fclose(fp) != 0) ok = false;
  return ok;
}

}  // namespace

bool zv_wince_dump_window(HWND hwnd, const char *path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  // The lock is released once the copy is made, so writing the file doesn't hold up the message
  // threads.
  if (!zv_wince_read_window(hwnd, &pixels, &w, &h)) return false;
  return write_ppm(path, pixels, w, h);
}

bool zv_wince_dump_bitmap(HBITMAP bitmap, int width, int height, const char *path) {
  if (bitmap == nullptr || bitmap->kind != zv_wince_gdiobj::kBitmap || bitmap->bpp != 32 || width <= 0 ||
      height <= 0 || width > bitmap->width || height > bitmap->height) {
    return false;
  }
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; y++) {
    // Rows are bitmap->width apart in the source but width apart in the copy, which crops to the
    // top left corner.
    std::copy_n(&bitmap->colour[size_t(y) * bitmap->width], width, &pixels[size_t(y) * width]);
  }
  return write_ppm(path, pixels, width, height);
}

// ZV_WINCE_INJECT: input for a whole program run, posted to the first top-level window once it is
// shown. Comma-separated steps: "wait:MS", "down:SC", "up:SC", "key:SC" (down, then up), where SC is
// a hexadecimal scan code with "e0" in front for extended keys (e038 is right Alt); "close" closes the window.
HWND zv_wince_focus_or_locked(HWND fallback);

namespace {

bool parse_scan(const std::string &text, unsigned *scan, bool *extended) {
  std::string digits = text;
  *extended = !digits.empty() && (digits[0] == 'e' || digits[0] == 'E');
  // A leading "e" is taken as the extended prefix: "e038" loses two characters and "e38" one, both
  // leaving "38".
  if (*extended) digits.erase(0, digits.size() > 1 && digits[1] == '0' && digits.size() == 4 ? 2 : 1);
  if (digits.empty() || digits.size() > 2) return false;
  char *end = nullptr;
  unsigned long value = strtoul(digits.c_str(), &end, 16);
  if (*end != 0) return false;
  *scan = unsigned(value);
  return true;
}

void post_key(HWND top, unsigned scan, bool extended, bool release) {
  HWND target;
  {
    // The lock must be dropped before PostMessageW, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (!zv_wince_window_alive_locked(top)) return;
    target = zv_wince_focus_or_locked(top);
  }
  // Only F12 gets a virtual key; for other keys the receiver has just the scan code in lParam.
  WPARAM vk = (!extended && scan == 0x58) ? VK_F12 : 0;
  PostMessageW(target, release ? WM_KEYUP : WM_KEYDOWN, vk, zv_wince_key_lparam(scan, extended, release));
}

void run_injection(HWND top, std::string script) {
  size_t pos = 0;
  while (pos <= script.size()) {
    size_t comma = script.find(',', pos);
    std::string step = script.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // After the last step pos moves past the end, which stops the loop. An empty step, as after a
    // trailing comma, is ignored.
    pos = comma == std::string::npos ? script.size() + 1 : comma + 1;
    size_t colon = step.find(':');
    std::string verb = step.substr(0, colon), arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    unsigned scan = 0;
    bool extended = false;
    if (verb == "wait") {
      Sleep(DWORD(strtoul(arg.c_str(), nullptr, 10)));
    } else if (verb == "close") {
      PostMessageW(top, WM_CLOSE, 0, 0);
    } else if ((verb == "down" || verb == "up" || verb == "key") && parse_scan(arg, &scan, &extended)) {
      // "key" passes both tests, so it posts the press and then the release.
      if (verb != "up") post_key(top, scan, extended, false);
      if (verb != "down") post_key(top, scan, extended, true);
    } else if (!step.empty()) {
      fprintf(stderr, "ZV_WINCE_INJECT: step '%s' not understood\n", step.c_str());
    }
  }
}

}  // namespace

void zv_wince_start_injection(HWND top) {
  static std::atomic<bool> started{false};
  const char *script = getenv("ZV_WINCE_INJECT");
  // The flag is set only once a script was found, and the exchange lets a single caller start it.
  if (script == nullptr || script[0] == 0 || started.exchange(true)) return;
  std::thread(run_injection, top, std::string(script)).detach();
}
