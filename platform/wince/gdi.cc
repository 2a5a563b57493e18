// Drawing contexts, bitmaps and blits of the Windows CE layer. Colour pixels are 0x00RRGGBB. A
// monochrome source drawn into a colour destination takes the context's text colour for its clear
// bits and its background colour for its set bits, as the window system does.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/wince/wince_internal.h"

namespace {

zv_wince_gdiobj stock_brush(COLORREF colour) {
  zv_wince_gdiobj b;
  b.kind = zv_wince_gdiobj::kBrush;
  b.brush_colour = colour;
  b.stock = true;
  return b;
}
zv_wince_gdiobj black_brush = stock_brush(RGB(0, 0, 0));
zv_wince_gdiobj white_brush = stock_brush(RGB(255, 255, 255));

// At most this many source pixels along one axis make one device pixel.
const int kMaxFootprint = 64;

inline uint32_t to_pixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// A drawing target or source resolved to pixels: a bitmap, or the window's part of its top-level
// window (with the layer lock held by the caller). Coordinates are the bitmap's pixels or the
// top-level window's pixels; a window's pixels lie on the device pixels of its top-level surface.
struct surface_view {
  zv_wince_gdiobj *bitmap = nullptr;
  HWND top = nullptr;
  POINT origin = {0, 0};
  RECT clip = {0, 0, 0, 0};
  bool valid = false;
};

surface_view view_of(HDC dc) {
  surface_view v;
  if (dc == nullptr) return v;
  if (dc->window != nullptr) {
    if (!zv_wince_window_alive_locked(dc->window)) return v;
    v.top = zv_wince_top_level_locked(dc->window);
    v.origin = zv_wince_origin_locked(dc->window);
    v.clip = zv_wince_clip_locked(dc->window);
    v.valid = true;
  } else if (dc->bitmap != nullptr) {
    v.bitmap = dc->bitmap;
    v.clip = {0, 0, dc->bitmap->width, dc->bitmap->height};
    v.valid = true;
  }
  return v;
}

inline void write_bitmap_pixel(zv_wince_gdiobj *b, int x, int y, uint32_t pixel, HDC dst) {
  switch (b->bpp) {
    case 1:
      b->bits[size_t(y) * b->width + x] = pixel == to_pixel(dst->bk) ? 1 : 0;
      break;
    case 8:
      break;  // drawing into a colour-table section is not used
    default:
      b->colour[size_t(y) * b->width + x] = pixel;
  }
}

// The source pixels under one device pixel along one axis, with the share of each (out of 4096).
struct footprint {
  int first = 0, count = 0;
  uint16_t weight[kMaxFootprint];
};

// Device pixels [d0, d1) of a destination that starts at window pixel x0 (top-level coordinates)
// with width w, on a surface of dev device pixels for win window pixels, show source pixels
// [sx, sx + sw); the source is clipped to [lo, hi). Device pixel e covers window pixels
// [e * win / dev, (e + 1) * win / dev), which are source pixels sx + (p - x0) * sw / w: in units of
// 1 / (dev * w) of a source pixel these are the integers computed below. A footprint of more pixels
// than it can hold keeps its middle ones (a picture shrunk that far shows nothing legible anyway).
std::vector<footprint> footprints(int d0, int d1, int x0, int w, int dev, int win, int sx, int sw, int lo, int hi) {
  std::vector<footprint> out(size_t(std::max(d1 - d0, 0)));
  const int64_t q = int64_t(dev) * w;
  auto edge = [&](int e) { return int64_t(sx) * q + (int64_t(e) * win - int64_t(x0) * dev) * sw; };
  auto floor_div = [](int64_t a, int64_t b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); };
  for (int e = d0; e < d1; e++) {
    footprint &f = out[size_t(e - d0)];
    int64_t a = edge(e), b = edge(e + 1);
    int64_t k0 = std::max<int64_t>(floor_div(a, q), lo), k1 = std::min<int64_t>(floor_div(b - 1, q), hi - 1);
    if (k1 - k0 + 1 > kMaxFootprint) {
      int64_t middle = (k0 + k1) / 2;
      k0 = middle - kMaxFootprint / 2;
      k1 = k0 + kMaxFootprint - 1;
    }
    if (k1 < k0) continue;
    f.first = int(k0);
    f.count = int(k1 - k0 + 1);
    int64_t total = b - a;
    for (int64_t k = k0; k <= k1; k++) {
      int64_t overlap = std::min(b, (k + 1) * q) - std::max(a, k * q);
      f.weight[k - k0] = uint16_t(std::max<int64_t>((overlap * 4096 + total / 2) / total, 1));
    }
  }
  return out;
}

// A blit's source resolved once: the colours of each source row it reads and, for each source
// column, that pixel's index in such a row. A window source is read where it lies on its top-level
// surface; a monochrome or colour-table bitmap is turned into colours first.
struct source_rows {
  int x0 = 0, y0 = 0;  // the first source column and row held
  std::vector<const uint32_t *> rows;
  std::vector<int> columns;
  std::vector<uint32_t> colours;
  const uint32_t *row(int y) const { return rows[size_t(y - y0)]; }
  int column(int x) const { return columns[size_t(x - x0)]; }
};

// Resolves source columns [x0, x1) and rows [y0, y1) (the view's pixels less its origin) as colours:
// a monochrome pixel through the destination context's colours, a window's pixel as the first device
// pixel it covers.
source_rows resolve_source(const surface_view &v, int x0, int x1, int y0, int y1, HDC dst) {
  source_rows s;
  s.x0 = x0;
  s.y0 = y0;
  const int w = x1 - x0, h = y1 - y0;
  s.rows.resize(size_t(h));
  s.columns.resize(size_t(w));
  if (v.top != nullptr) {
    HWND t = v.top;
    for (int k = 0; k < w; k++) s.columns[size_t(k)] = zv_wince_device_x_locked(t, v.origin.x + x0 + k);
    for (int j = 0; j < h; j++) {
      s.rows[size_t(j)] = t->surface.data() + size_t(zv_wince_device_y_locked(t, v.origin.y + y0 + j)) * t->surface_w;
    }
    return s;
  }
  const zv_wince_gdiobj *b = v.bitmap;
  if (b->bpp == 32) {
    for (int k = 0; k < w; k++) s.columns[size_t(k)] = x0 + k;
    for (int j = 0; j < h; j++) s.rows[size_t(j)] = b->colour.data() + size_t(y0 + j) * b->width;
    return s;
  }
  uint32_t table[256];
  const uint32_t clear = to_pixel(dst->text), set = to_pixel(dst->bk);
  if (b->bpp == 8) {
    for (int i = 0; i < 256; i++) {
      const RGBQUAD &q = b->table[i];
      table[i] = (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    }
  }
  s.colours.resize(size_t(w) * size_t(h));
  for (int k = 0; k < w; k++) s.columns[size_t(k)] = k;
  for (int j = 0; j < h; j++) {
    int y = y0 + j;
    const uint8_t *in = b->bpp == 1 ? &b->bits[size_t(y) * b->width + x0]
                                    : &b->bits[size_t(b->dib_top_down ? y : b->height - 1 - y) * b->dib_stride + x0];
    uint32_t *out = &s.colours[size_t(j) * w];
    if (b->bpp == 1) {
      for (int k = 0; k < w; k++) out[k] = in[k] != 0 ? set : clear;
    } else {
      for (int k = 0; k < w; k++) out[k] = table[in[k]];
    }
    s.rows[size_t(j)] = out;
  }
  return s;
}

// The source pixels [*lo, *hi) that the footprints cover; false when they cover none.
bool covered(const std::vector<footprint> &fs, int *lo, int *hi) {
  *lo = INT32_MAX;
  *hi = INT32_MIN;
  for (const footprint &f : fs) {
    if (f.count == 0) continue;
    *lo = std::min(*lo, f.first);
    *hi = std::max(*hi, f.first + f.count);
  }
  return *lo < *hi;
}

// The nearest source pixel of each destination pixel along one axis: destination pixels [d, d + n)
// show source pixels [s, s + sn), pixel d + k the source pixel s + k * sn / n. Keeps the destination
// pixels inside [dlo, dhi) whose source pixel lies inside [slo, shi); these are one run, as the
// source pixel never decreases along it. Returns the source pixel of each, the first at *first.
std::vector<int> nearest(int d, int n, int dlo, int dhi, int s, int sn, int slo, int shi, int *first) {
  std::vector<int> out;
  const int64_t end = std::min<int64_t>(int64_t(d) + n, dhi);
  *first = std::max(d, dlo);
  out.reserve(size_t(std::max<int64_t>(end - *first, 0)));
  for (int64_t p = *first; p < end; p++) {
    int64_t k = s + (p - d) * sn / n;
    if (k >= shi) break;
    if (k < slo) {
      *first = int(p + 1);
      continue;
    }
    out.push_back(int(k));
  }
  return out;
}

// Draws the source rectangle onto a window's destination rectangle at the device resolution: each
// device pixel takes the mean colour of the source area under it, so that a picture shrunk or grown
// onto the host's pixels keeps every line of its source, and an area of one colour keeps that colour.
void blit_to_window(const surface_view &d, int x, int y, int w, int h, const surface_view &s, int sx, int sy, int sw,
                    int sh, HDC dst) {
  HWND top = d.top;
  int x0 = d.origin.x + x, y0 = d.origin.y + y;
  RECT area = zv_wince_device_rect_locked(top, {x0, y0, x0 + w, y0 + h});
  RECT clip = zv_wince_device_rect_locked(top, d.clip);
  area.left = std::max(area.left, clip.left);
  area.top = std::max(area.top, clip.top);
  area.right = std::min(area.right, clip.right);
  area.bottom = std::min(area.bottom, clip.bottom);
  if (area.right <= area.left || area.bottom <= area.top) return;
  int slo_x = s.clip.left - s.origin.x, shi_x = s.clip.right - s.origin.x;
  int slo_y = s.clip.top - s.origin.y, shi_y = s.clip.bottom - s.origin.y;
  std::vector<footprint> cols =
      footprints(area.left, area.right, x0, w, top->surface_w, top->w, sx, sw, slo_x, shi_x);
  std::vector<footprint> rows =
      footprints(area.top, area.bottom, y0, h, top->surface_h, top->h, sy, sh, slo_y, shi_y);
  int cx0, cx1, cy0, cy1;
  if (covered(cols, &cx0, &cx1) && covered(rows, &cy0, &cy1)) {
    const source_rows src = resolve_source(s, cx0, cx1, cy0, cy1, dst);
    // Per device column, the index in a source row of its first source pixel; the common grown or
    // one-to-one picture has exactly one source pixel under every device pixel, copied row by row.
    std::vector<int> at(cols.size());
    bool one_each = true;
    for (size_t i = 0; i < cols.size(); i++) {
      one_each = one_each && cols[i].count == 1;
      if (cols[i].count != 0) at[i] = src.column(cols[i].first);
    }
    const int n = area.right - area.left;
    for (int dy = area.top; dy < area.bottom; dy++) {
      const footprint &fy = rows[size_t(dy - area.top)];
      if (fy.count == 0) continue;
      uint32_t *out = &top->surface[size_t(dy) * top->surface_w + area.left];
      if (fy.count == 1 && one_each) {
        const uint32_t *in = src.row(fy.first);
        for (int i = 0; i < n; i++) out[i] = in[at[size_t(i)]];
        continue;
      }
      for (int i = 0; i < n; i++) {
        const footprint &fx = cols[size_t(i)];
        if (fx.count == 0) continue;
        if (fx.count == 1 && fy.count == 1) {
          out[i] = src.row(fy.first)[at[size_t(i)]];
          continue;
        }
        uint64_t r = 0, g = 0, b = 0, total = 0;
        for (int j = 0; j < fy.count; j++) {
          const uint32_t *in = src.row(fy.first + j);
          for (int k = 0; k < fx.count; k++) {
            uint64_t weight = uint64_t(fy.weight[j]) * fx.weight[k];
            uint32_t p = in[src.column(fx.first + k)];
            r += ((p >> 16) & 0xFF) * weight;
            g += ((p >> 8) & 0xFF) * weight;
            b += (p & 0xFF) * weight;
            total += weight;
          }
        }
        out[i] = uint32_t((r + total / 2) / total) << 16 | uint32_t((g + total / 2) / total) << 8 |
                 uint32_t((b + total / 2) / total);
      }
    }
  }
  zv_wince_mark_display_dirty_locked(top);
}

// Copies (or stretches) the source rectangle onto the destination rectangle, clipped to both. Into a
// bitmap it takes the nearest source pixel, as the window system's plain stretch mode does.
BOOL blit(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return w == 0 || h == 0 ? TRUE : FALSE;
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  surface_view d = view_of(dst), s = view_of(src);
  if (!d.valid || !s.valid) return FALSE;
  if (d.top != nullptr) {
    blit_to_window(d, x, y, w, h, s, sx, sy, sw, sh, dst);
    return TRUE;
  }
  int dx0, dy0;
  std::vector<int> cols = nearest(x, w, d.clip.left, d.clip.right, sx, sw, s.clip.left - s.origin.x,
                                  s.clip.right - s.origin.x, &dx0);
  std::vector<int> rows = nearest(y, h, d.clip.top, d.clip.bottom, sy, sh, s.clip.top - s.origin.y,
                                  s.clip.bottom - s.origin.y, &dy0);
  if (cols.empty() || rows.empty()) return TRUE;
  const source_rows from = resolve_source(s, cols.front(), cols.back() + 1, rows.front(), rows.back() + 1, dst);
  for (int &c : cols) c = from.column(c);
  zv_wince_gdiobj *b = d.bitmap;
  const int n = int(cols.size());
  // Drawn one to one (from a bitmap, or a window on as many device pixels), the source columns are a
  // run: its rows are copied whole.
  bool run = true;
  for (int i = 0; i < n && run; i++) run = cols[size_t(i)] == cols[0] + i;
  for (size_t j = 0; j < rows.size(); j++) {
    const uint32_t *in = from.row(rows[j]);
    const int dy = dy0 + int(j);
    if (b->bpp == 32) {
      uint32_t *out = &b->colour[size_t(dy) * b->width + dx0];
      if (run) {
        memmove(out, in + cols[0], size_t(n) * sizeof(uint32_t));
      } else {
        for (int i = 0; i < n; i++) out[i] = in[cols[size_t(i)]];
      }
    } else {
      for (int i = 0; i < n; i++) write_bitmap_pixel(b, dx0 + i, dy, in[cols[size_t(i)]], dst);
    }
  }
  return TRUE;
}

}  // namespace

HDC GetDC(HWND hwnd) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd)) return nullptr;
  HDC dc = new zv_wince_dc;
  dc->window = hwnd;
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  if (dc == nullptr || dc->window == nullptr) return 0;
  delete dc;
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd) || ps == nullptr) return nullptr;
  ps->rcPaint = hwnd->update_valid ? hwnd->update : RECT{0, 0, 0, 0};
  ps->fErase = FALSE;
  hwnd->update_valid = false;
  HDC dc = new zv_wince_dc;
  dc->window = hwnd;
  ps->hdc = dc;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps) {
  if (ps == nullptr || ps->hdc == nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (zv_wince_window_alive_locked(hwnd)) zv_wince_mark_display_dirty_locked(hwnd);
  }
  delete ps->hdc;
  return TRUE;
}

HDC CreateCompatibleDC(HDC) {
  HDC dc = new zv_wince_dc;
  // A fresh memory context holds a 1 x 1 monochrome bitmap, as on the window system.
  dc->default_bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
  dc->bitmap = dc->default_bitmap;
  dc->bitmap->selected++;
  return dc;
}

BOOL DeleteDC(HDC dc) {
  if (dc == nullptr || dc->window != nullptr) return FALSE;
  if (dc->bitmap != nullptr) dc->bitmap->selected--;
  zv_wince_gdiobj *own = dc->default_bitmap;
  delete dc;
  if (own != nullptr && own->selected == 0) delete own;
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  zv_wince_gdiobj *b = new zv_wince_gdiobj;
  b->width = width;
  b->height = height;
  b->bpp = 32;
  b->colour.assign(size_t(width) * height, 0);
  return b;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void *bits) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || planes != 1) return nullptr;
  zv_wince_gdiobj *b = new zv_wince_gdiobj;
  b->width = width;
  b->height = height;
  if (bpp == 1) {
    // Rows of the source are padded to 16 bits; the first pixel is the top bit of the first byte.
    b->bpp = 1;
    b->bits.assign(size_t(width) * height, 0);
    if (bits != nullptr) {
      const uint8_t *src = static_cast<const uint8_t *>(bits);
      size_t stride = size_t((width + 15) / 16) * 2;
      for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
          b->bits[size_t(y) * width + x] = (src[y * stride + x / 8] >> (7 - x % 8)) & 1;
        }
      }
    }
  } else if (bpp == 32) {
    b->bpp = 32;
    b->colour.assign(size_t(width) * height, 0);
    if (bits != nullptr) memcpy(b->colour.data(), bits, b->colour.size() * 4);
  } else {
    delete b;
    return nullptr;
  }
  return b;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO *info, UINT, void **bits, HANDLE, DWORD) {
  if (info == nullptr) return nullptr;
  const BITMAPINFOHEADER &h = info->bmiHeader;
  int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (h.biBitCount != 8 || h.biCompression != BI_RGB || width <= 0 || height <= 0 || width > 16384 ||
      height > 16384) {
    return nullptr;
  }
  zv_wince_gdiobj *b = new zv_wince_gdiobj;
  b->width = width;
  b->height = height;
  b->bpp = 8;
  b->dib_top_down = h.biHeight < 0;
  b->dib_stride = (width + 3) & ~3;
  b->bits.assign(size_t(b->dib_stride) * height, 0);
  unsigned colours = h.biClrUsed == 0 || h.biClrUsed > 256 ? 256 : h.biClrUsed;
  memcpy(b->table, info->bmiColors, colours * sizeof(RGBQUAD));
  if (bits != nullptr) *bits = b->bits.data();
  return b;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (dc == nullptr || object == nullptr || dc->window != nullptr) return nullptr;
  if (object->kind != zv_wince_gdiobj::kBitmap) return object;  // brushes are not used for drawing
  HGDIOBJ previous = dc->bitmap;
  if (previous != nullptr) previous->selected--;
  dc->bitmap = object;
  object->selected++;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  // Stock objects and bitmaps still selected into a context are refused, as the window system does.
  if (object == nullptr || object->stock || object->selected > 0) return FALSE;
  delete object;
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, void *out) {
  if (object == nullptr || object->kind != zv_wince_gdiobj::kBitmap) return 0;
  if (out == nullptr) return int(sizeof(BITMAP));
  if (size < int(sizeof(BITMAP))) return 0;
  BITMAP bm = {};
  bm.bmWidth = object->width;
  bm.bmHeight = object->height;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = WORD(object->bpp);
  bm.bmWidthBytes = object->bpp == 1 ? ((object->width + 15) / 16) * 2
                    : object->bpp == 8 ? object->dib_stride
                                       : object->width * 4;
  bm.bmBits = object->bpp == 8 ? object->bits.data() : nullptr;
  memcpy(out, &bm, sizeof(bm));
  return int(sizeof(BITMAP));
}

HGDIOBJ GetStockObject(int index) {
  switch (index) {
    case BLACK_BRUSH:
      return &black_brush;
    case WHITE_BRUSH:
      return &white_brush;
  }
  return nullptr;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  if (rop != SRCCOPY) return PatBlt(dst, x, y, width, height, rop);
  return blit(dst, x, y, width, height, src, sx, sy, width, height);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop) {
  if (rop != SRCCOPY) return FALSE;
  return blit(dst, x, y, width, height, src, sx, sy, swidth, sheight);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (rop != BLACKNESS && rop != WHITENESS) return FALSE;
  uint32_t pixel = rop == BLACKNESS ? 0 : 0xFFFFFF;
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  surface_view v = view_of(dc);
  if (!v.valid) return FALSE;
  RECT r = {v.origin.x + x, v.origin.y + y, v.origin.x + x + std::max(width, 0), v.origin.y + y + std::max(height, 0)};
  r.left = std::max(r.left, v.clip.left);
  r.top = std::max(r.top, v.clip.top);
  r.right = std::min(r.right, v.clip.right);
  r.bottom = std::min(r.bottom, v.clip.bottom);
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  if (v.top != nullptr) {
    RECT d = zv_wince_device_rect_locked(v.top, r);
    for (int dy = d.top; dy < d.bottom; dy++) {
      for (int dx = d.left; dx < d.right; dx++) v.top->surface[size_t(dy) * v.top->surface_w + dx] = pixel;
    }
    zv_wince_mark_display_dirty_locked(v.top);
    return TRUE;
  }
  for (int dy = r.top; dy < r.bottom; dy++) {
    for (int dx = r.left; dx < r.right; dx++) write_bitmap_pixel(v.bitmap, dx, dy, pixel, dc);
  }
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (dc == nullptr) return CLR_INVALID;
  COLORREF previous = dc->text;
  dc->text = colour;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (dc == nullptr) return CLR_INVALID;
  COLORREF previous = dc->bk;
  dc->bk = colour;
  return previous;
}

BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd)) return FALSE;
  zv_wince_invalidate_locked(hwnd, rect);
  return TRUE;
}
