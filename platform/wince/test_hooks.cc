// Test hooks of the Windows CE layer (see wince_test.h).
#include <cstdio>

#include "platform/wince/wince_internal.h"
#include "platform/wince/wince_test.h"

LPARAM zv_wince_key_lparam(unsigned scan, bool extended, bool release, bool repeat) {
  DWORD l = 1;
  l |= DWORD(scan & 0xFF) << 16;
  if (extended) l |= 1u << 24;
  if (release || repeat) l |= 1u << 30;
  if (release) l |= 1u << 31;
  return LPARAM(l);
}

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
    for (int x = clip.left; x < clip.right; x++) {
      (*pixels)[size_t(y - o.y) * hwnd->w + (x - o.x)] = top->surface[size_t(y) * top->surface_w + x];
    }
  }
  return true;
}

bool zv_wince_dump_window(HWND hwnd, const char *path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!zv_wince_read_window(hwnd, &pixels, &w, &h)) return false;
  FILE *fp = fopen(path, "wb");
  if (fp == nullptr) return false;
  bool ok = fprintf(fp, "P6\n%d %d\n255\n", w, h) > 0;
  std::vector<unsigned char> row(size_t(w) * 3);
  for (int y = 0; ok && y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint32_t p = pixels[size_t(y) * w + x];
      row[size_t(x) * 3] = (p >> 16) & 0xFF;
      row[size_t(x) * 3 + 1] = (p >> 8) & 0xFF;
      row[size_t(x) * 3 + 2] = p & 0xFF;
    }
    ok = fwrite(row.data(), 1, row.size(), fp) == row.size();
  }
  if (fclose(fp) != 0) ok = false;
  return ok;
}
