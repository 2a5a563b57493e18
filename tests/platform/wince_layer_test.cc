// The Windows CE layer: queues per thread, SendMessage across threads, recursive critical sections,
// mono-to-colour blits, stretching, painting into the dumped window surface, timers and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/wince/wince.h"
#include "platform/wince/wince_internal.h"
#include "platform/wince/wince_test.h"

namespace {

// Runs windows on a thread of their own, as the front end's user-interface thread does.
class UiThread {
 public:
  explicit UiThread(std::function<HWND()> create) {
    if (getenv("ZV_TEST_REAL_DISPLAY") == nullptr) zv_wince_force_headless();
    std::promise<HWND> created;
    auto ready = created.get_future();
    thread_ = std::thread([&created, create, this] {
      thread_id_ = GetCurrentThreadId();
      created.set_value(create());
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      exit_code_ = int(msg.wParam);
    });
    hwnd_ = ready.get();
  }
  ~UiThread() {
    if (thread_.joinable()) {
      if (IsWindow(hwnd_)) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      thread_.join();
    }
  }
  void join() { thread_.join(); }
  HWND hwnd() const { return hwnd_; }
  DWORD id() const { return thread_id_; }
  int exit_code() const { return exit_code_; }

 private:
  std::thread thread_;
  HWND hwnd_ = nullptr;
  std::atomic<DWORD> thread_id_{0};
  int exit_code_ = -1;
};

struct Recorded {
  UINT msg;
  WPARAM wparam;
  DWORD thread;
};
std::mutex recorded_lock;
std::vector<Recorded> recorded;
HWND peer_window = nullptr;

LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_USER + 1:
    case WM_USER + 2:
    case WM_TIMER: {
      std::lock_guard<std::mutex> guard(recorded_lock);
      recorded.push_back({msg, wparam, GetCurrentThreadId()});
      return LRESULT(wparam * 2);
    }
    case WM_USER + 3:
      // Sends back to a window of the waiting sender's thread: must not deadlock.
      return SendMessageW(peer_window, WM_USER + 4, wparam, 0) + 1;
    case WM_USER + 4:
      return LRESULT(wparam + 100);
    case WM_DESTROY:
      PostQuitMessage(7);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT closing_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND make_window(LPCWSTR cls, WNDPROC proc, int w, int h) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = cls;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassW(&wc);
  return CreateWindowExW(0, cls, L"test", WS_BORDER, CW_USEDEFAULT, CW_USEDEFAULT, w, h, nullptr, nullptr,
                         nullptr, nullptr);
}

// A small top-level window, shown (through the real display when there is one).
HWND shown_window(LPCWSTR cls, WNDPROC proc) {
  HWND top = make_window(cls, proc, 16, 8);
  ShowWindow(top, SW_SHOW);
  return top;
}

}  // namespace

TEST(WinceMessages, PostedMessagesRunInOrderOnTheOwnerThreadAndCloseEndsTheLoop) {
  recorded.clear();
  UiThread ui([] { return make_window(L"RecQueue", recording_proc, 64, 32); });
  for (WPARAM i = 0; i < 5; i++) ASSERT_TRUE(PostMessageW(ui.hwnd(), WM_USER + 1, i, 0));
  ASSERT_TRUE(zv_wince_sync_window(ui.hwnd()));
  {
    std::lock_guard<std::mutex> guard(recorded_lock);
    ASSERT_EQ(recorded.size(), 5u);
    for (WPARAM i = 0; i < 5; i++) {
      EXPECT_EQ(recorded[i].wparam, i);
      EXPECT_EQ(recorded[i].thread, ui.id());
    }
  }
  PostMessageW(ui.hwnd(), WM_CLOSE, 0, 0);
  ui.join();
  EXPECT_EQ(ui.exit_code(), 7);
  EXPECT_FALSE(IsWindow(ui.hwnd()));
  EXPECT_FALSE(PostMessageW(ui.hwnd(), WM_USER + 1, 0, 0));
}

TEST(WinceMessages, SendMessageAcrossThreadsRunsOnTheOwnerAndServesMessagesSentBack) {
  recorded.clear();
  UiThread ui([] { return make_window(L"RecSend", recording_proc, 64, 32); });
  EXPECT_EQ(SendMessageW(ui.hwnd(), WM_USER + 2, 21, 0), 42);
  {
    std::lock_guard<std::mutex> guard(recorded_lock);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].thread, ui.id());
    EXPECT_NE(recorded[0].thread, GetCurrentThreadId());
  }
  // This thread owns the peer window; while it waits in SendMessageW it still serves the message
  // that the owner thread sends back to it.
  peer_window = make_window(L"RecPeer", recording_proc, 8, 8);
  ASSERT_NE(peer_window, nullptr);
  EXPECT_EQ(SendMessageW(ui.hwnd(), WM_USER + 3, 5, 0), 106);
  DestroyWindow(peer_window);
  PostQuitMessage(0);  // the peer's WM_DESTROY asked this thread to quit; clear it again
  MSG msg;
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
}

TEST(WinceMessages, SendMessageToAWindowWhoseThreadEndedReturnsZero) {
  HWND gone;
  {
    UiThread ui([] { return make_window(L"RecGone", recording_proc, 8, 8); });
    gone = ui.hwnd();
  }
  EXPECT_EQ(SendMessageW(gone, WM_USER + 2, 3, 0), 0);
}

TEST(WinceMessages, WindowTimersArriveOnTheOwnerThreadUntilKilled) {
  recorded.clear();
  UiThread ui([] {
    HWND hwnd = make_window(L"RecTimer", recording_proc, 8, 8);
    SetTimer(hwnd, 1, 10, nullptr);
    return hwnd;
  });
  for (int i = 0; i < 200; i++) {
    {
      std::lock_guard<std::mutex> guard(recorded_lock);
      if (recorded.size() >= 2) break;
    }
    Sleep(5);
  }
  KillTimer(ui.hwnd(), 1);
  std::lock_guard<std::mutex> guard(recorded_lock);
  ASSERT_GE(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].msg, UINT(WM_TIMER));
  EXPECT_EQ(recorded[0].wparam, 1u);
}

TEST(WinceThreads, CriticalSectionsAreRecursiveAndExcludeOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the owner enters again without blocking
  std::atomic<bool> entered{false};
  DWORD other_id = 0;
  struct Args {
    CRITICAL_SECTION *cs;
    std::atomic<bool> *entered;
  } args{&cs, &entered};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        Args *a = static_cast<Args *>(p);
        EnterCriticalSection(a->cs);
        *a->entered = true;
        LeaveCriticalSection(a->cs);
        ExitThread(0);
      },
      &args, 0, &other_id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(other_id, GetCurrentThreadId());
  Sleep(30);
  EXPECT_FALSE(entered.load());
  LeaveCriticalSection(&cs);
  Sleep(30);
  EXPECT_FALSE(entered.load());  // still held once
  LeaveCriticalSection(&cs);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);  // it left the section before it ended
  EXPECT_TRUE(entered.load());
  DeleteCriticalSection(&cs);
}

// A thread's handle is signalled only once the layer released what the thread had, also when the
// thread takes its time between the end of its routine and that release: a window it left behind is
// gone by then. Until then a wait times out; a thread cannot wait for itself, nor anyone for what is
// not a thread.
TEST(WinceThreads, AThreadHandleIsSignalledOnlyOnceTheThreadHasEnded) {
  if (getenv("ZV_TEST_REAL_DISPLAY") == nullptr) zv_wince_force_headless();
  struct Args {
    std::atomic<bool> go{false};
    std::atomic<HWND> window{nullptr};
    std::atomic<HANDLE> self{nullptr};
    std::atomic<DWORD> self_wait{0};
  } args;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        Args *a = static_cast<Args *>(p);
        a->window = shown_window(L"LeftBehind", closing_proc);
        while (!a->go) Sleep(1);
        a->self_wait = WaitForSingleObject(a->self, 0);
        return 0;
      },
      &args, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  args.self = thread;
  while (args.window == nullptr) Sleep(1);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);  // still in its routine
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_FAILED);
  zv_wince_set_thread_end_delay(200);
  args.go = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  zv_wince_set_thread_end_delay(0);
  EXPECT_FALSE(IsWindow(args.window));
  EXPECT_EQ(args.self_wait, WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // and stays signalled
}

TEST(WinceGdi, MonochromeSourceTakesBackgroundColourForSetBitsAndTextColourForClearBits) {
  // 9 x 2 glyph: row 0 = 1 0 1 0 0 0 0 0 | 1, row 1 = all clear.
  const BYTE bits[] = {0xA0, 0x80, 0x00, 0x00};
  HBITMAP glyph = CreateBitmap(9, 2, 1, 1, bits);
  HBITMAP target = CreateCompatibleBitmap(nullptr, 9, 2);
  HDC src = CreateCompatibleDC(nullptr);
  HDC dst = CreateCompatibleDC(nullptr);
  SelectObject(src, glyph);
  SelectObject(dst, target);
  SetTextColor(dst, RGB(0, 0, 255));
  SetBkColor(dst, RGB(255, 255, 0));
  ASSERT_TRUE(BitBlt(dst, 0, 0, 9, 2, src, 0, 0, SRCCOPY));
  BITMAP bm;
  ASSERT_EQ(GetObjectW(target, sizeof(bm), &bm), int(sizeof(bm)));
  EXPECT_EQ(bm.bmWidth, 9);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  // A selected bitmap cannot be deleted; after deselecting it can.
  EXPECT_FALSE(DeleteObject(glyph));
  DeleteDC(src);
  EXPECT_TRUE(DeleteObject(glyph));

  UiThread ui([] { return make_window(L"GdiMono", closing_proc, 9, 2); });
  HDC wdc = GetDC(ui.hwnd());
  ASSERT_TRUE(BitBlt(wdc, 0, 0, 9, 2, dst, 0, 0, SRCCOPY));
  ReleaseDC(ui.hwnd(), wdc);
  std::vector<uint32_t> px;
  int w, h;
  ASSERT_TRUE(zv_wince_read_window(ui.hwnd(), &px, &w, &h));
  const uint32_t fg = 0xFFFF00, bg = 0x0000FF;
  const uint32_t expected[18] = {fg, bg, fg, bg, bg, bg, bg, bg, fg, bg, bg, bg, bg, bg, bg, bg, bg, bg};
  for (int i = 0; i < 18; i++) EXPECT_EQ(px[i], expected[i]) << "pixel " << i;
  DeleteDC(dst);
  DeleteObject(target);
}

TEST(WinceGdi, StretchBltScalesByNearestPixelAndDibSectionsUseTheirColourTable) {
  // A 720 x 4 colour-table image whose column c has colour index c / 90 (eight bands).
  BITMAPINFO *info = static_cast<BITMAPINFO *>(calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
  info->bmiHeader = {40, 720, -4, 1, 8, BI_RGB, 720 * 4, 0, 0, 256, 0};
  for (int i = 0; i < 8; i++) info->bmiColors[i] = {BYTE(i * 30), BYTE(255 - i * 30), BYTE(i), 0};
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 720; x++) static_cast<BYTE *>(bits)[y * 720 + x] = BYTE(x / 90);
  }
  HDC src = CreateCompatibleDC(nullptr);
  SelectObject(src, dib);
  UiThread ui([] { return make_window(L"GdiStretch", closing_proc, 320, 2); });
  HDC wdc = GetDC(ui.hwnd());
  ASSERT_TRUE(StretchBlt(wdc, 0, 0, 320, 2, src, 0, 0, 720, 4, SRCCOPY));
  ReleaseDC(ui.hwnd(), wdc);
  std::vector<uint32_t> px;
  int w, h;
  ASSERT_TRUE(zv_wince_read_window(ui.hwnd(), &px, &w, &h));
  auto colour = [&](int band) {
    const RGBQUAD &q = info->bmiColors[band];
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
  };
  for (int x : {0, 39, 40, 41, 159, 160, 319}) {
    EXPECT_EQ(px[x], colour((x * 720 / 320) / 90)) << "column " << x;
    EXPECT_EQ(px[320 + x], px[x]);
  }
  DeleteDC(src);
  DeleteObject(dib);
  free(info);
}

// A window shown at twice its pixels (as on the real display) gets a stretched picture sampled from
// the source at the device resolution: a 720-pixel source keeps every one-pixel line on the 640 device
// pixels of a 320-pixel window, which a 320-pixel picture would lose, and areas of one colour keep it.
TEST(WinceGdi, StretchedPictureIsSampledFromItsSourceAtTheDeviceResolution) {
  const uint32_t white = 0xFFFFFF, red = 0xFF0000, blue = 0x0000FF;
  std::vector<uint32_t> source(720 * 8);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 720; x++) {
      uint32_t solid = x < 360 ? red : blue;
      source[y * 720 + x] = y < 4 ? (x % 9 == 4 ? white : 0) : solid;  // a line in the middle of each 9-pixel cell
    }
  }
  HBITMAP picture = CreateBitmap(720, 8, 1, 32, source.data());
  HDC src = CreateCompatibleDC(nullptr);
  SelectObject(src, picture);
  UiThread ui([] { return make_window(L"GdiDevice", closing_proc, 320, 4); });
  ASSERT_TRUE(zv_wince_resize_real_window(ui.hwnd(), 640, 8));
  HDC wdc = GetDC(ui.hwnd());
  ASSERT_TRUE(StretchBlt(wdc, 0, 0, 320, 4, src, 0, 0, 720, 8, SRCCOPY));
  ReleaseDC(ui.hwnd(), wdc);
  std::vector<uint32_t> px;
  int w, h;
  ASSERT_TRUE(zv_wince_read_window_device(ui.hwnd(), &px, &w, &h));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 8);
  for (int line = 0; line < 80; line++) {
    int x = (9 * line + 4) * 640 / 720;
    uint32_t brightest = 0;
    for (int dx = std::max(x - 1, 0); dx <= std::min(x + 1, 639); dx++) brightest = std::max(brightest, px[dx] & 0xFF);
    EXPECT_GE(brightest, 0x60u) << "line " << line;
  }
  EXPECT_EQ(px[6 * 640 + 100], red);
  EXPECT_EQ(px[6 * 640 + 600], blue);
  // The window's own pixels stay 320 x 4.
  ASSERT_TRUE(zv_wince_read_window(ui.hwnd(), &px, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 4);
  DeleteDC(src);
  DeleteObject(picture);
}

// Each kind of source drawn into a window one to one, grown to twice its size on the device pixels,
// and shrunk to half: a device pixel is the source pixel under it, or the rounded mean of the 2 x 2
// source pixels under it. A monochrome source takes the destination's background colour for its set
// bits and its text colour for its clear bits; a window source is read from its own device pixels.
// Into a colour or a monochrome bitmap, one to one, grown, shrunk and reaching past the edges of the
// destination and of the source, each destination pixel inside both is the nearest source pixel
// (a monochrome destination sets the pixels of its context's background colour); the others keep what
// they had.
TEST(WinceGdi, BlitOfEveryKindOfSourceGivesItsPixelsOrTheirMeanInAWindowAndTheNearestOneInABitmap) {
  const int n = 4;
  const uint32_t text = 0x2040F0, bk = 0xF0A011;
  auto colour = [](int x, int y) {
    return uint32_t(x * 60 + 10) << 16 | uint32_t(y * 70 + 3) << 8 | uint32_t(x * 39 + y * 65);
  };
  const BYTE mono_rows[n][2] = {{0x90, 0}, {0x30, 0}, {0x60, 0}, {0x10, 0}};  // the top four bits of each row
  auto mono_set = [&](int x, int y) { return ((mono_rows[y][0] >> (7 - x)) & 1) != 0; };

  std::vector<uint32_t> picture(n * n);
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) picture[size_t(y * n + x)] = colour(x, y);
  }
  BITMAPINFO *info = static_cast<BITMAPINFO *>(calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
  for (int i = 0; i < n * n; i++) {
    uint32_t c = colour(i % n, i / n);
    info->bmiColors[i] = {BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
  }
  auto table_source = [&](bool top_down) {
    info->bmiHeader = {40, n, top_down ? -n : n, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    for (int y = 0; y < n; y++) {  // rows of 4 bytes; a bottom-up section keeps its last row first
      for (int x = 0; x < n; x++) static_cast<BYTE *>(bits)[(top_down ? y : n - 1 - y) * 4 + x] = BYTE(y * n + x);
    }
    return dib;
  };

  UiThread source_ui([] { return make_window(L"GdiKindSource", closing_proc, n, n); });
  ASSERT_TRUE(zv_wince_resize_real_window(source_ui.hwnd(), 2 * n, 2 * n));
  HDC source_window = GetDC(source_ui.hwnd());
  HBITMAP colour_bitmap = CreateBitmap(n, n, 1, 32, picture.data());
  HDC colour_dc = CreateCompatibleDC(nullptr);
  SelectObject(colour_dc, colour_bitmap);
  ASSERT_TRUE(BitBlt(source_window, 0, 0, n, n, colour_dc, 0, 0, SRCCOPY));

  UiThread ui([] { return make_window(L"GdiKinds", closing_proc, n, n); });
  HDC wdc = GetDC(ui.hwnd());
  SetTextColor(wdc, RGB(0x20, 0x40, 0xF0));
  SetBkColor(wdc, RGB(0xF0, 0xA0, 0x11));
  struct Kind {
    const char *name;
    HBITMAP bitmap;  // nullptr: the source window
    bool mono;
  } kinds[] = {{"colour table, top-down", table_source(true), false},
               {"colour table, bottom-up", table_source(false), false},
               {"32-bit", CreateBitmap(n, n, 1, 32, picture.data()), false},
               {"monochrome", CreateBitmap(n, n, 1, 1, mono_rows), true},
               {"window", nullptr, false}};
  for (const Kind &kind : kinds) {
    auto source = [&](int x, int y) { return kind.mono ? (mono_set(x, y) ? bk : text) : colour(x, y); };
    HDC src = source_window;
    if (kind.bitmap != nullptr) {
      src = CreateCompatibleDC(nullptr);
      SelectObject(src, kind.bitmap);
    }
    struct Scale {
      const char *name;
      int device, size;  // device pixels of the window; window pixels the source is drawn onto
    } scales[] = {{"one to one", n, n}, {"grown", 2 * n, n}, {"shrunk", n, n / 2}};
    for (const Scale &scale : scales) {
      SCOPED_TRACE(std::string(kind.name) + ", " + scale.name);
      ASSERT_TRUE(zv_wince_resize_real_window(ui.hwnd(), scale.device, scale.device));
      ASSERT_TRUE(StretchBlt(wdc, 0, 0, scale.size, scale.size, src, 0, 0, n, n, SRCCOPY));
      std::vector<uint32_t> px;
      int w, h;
      ASSERT_TRUE(zv_wince_read_window_device(ui.hwnd(), &px, &w, &h));
      ASSERT_EQ(w, scale.device);
      const int shown = scale.size * scale.device / n;  // device pixels the picture covers
      for (int dy = 0; dy < shown; dy++) {
        for (int dx = 0; dx < shown; dx++) {
          uint32_t want;
          if (scale.size == n) {
            want = source(dx * n / scale.device, dy * n / scale.device);
          } else {
            want = 0;
            for (int shift : {16, 8, 0}) {
              uint32_t sum = 0;
              for (int j = 0; j < 2; j++) {
                for (int i = 0; i < 2; i++) sum += (source(2 * dx + i, 2 * dy + j) >> shift) & 0xFF;
              }
              want |= ((sum + 2) / 4) << shift;
            }
          }
          EXPECT_EQ(px[size_t(dy * w + dx)], want) << "device pixel " << dx << ", " << dy;
        }
      }
    }
    for (int bpp : {32, 1}) {
      const int size = 6;
      const uint32_t kept = 0x123456, bitmap_bk = colour(1, 2);  // one colour pixel matches the background
      auto bitmap_source = [&](int x, int y) {
        return kind.mono ? (mono_set(x, y) ? bitmap_bk : text) : colour(x, y);
      };
      struct Blit {
        const char *name;
        int x, y, w, h, sx, sy, sw, sh;
      } blits[] = {{"one to one", 1, 1, n, n, 0, 0, n, n},
                   {"grown past the destination's edges", -1, -2, 8, 9, 0, 0, n, n},
                   {"shrunk", 2, 0, 3, 2, 0, 0, n, n},
                   {"past the source's edges", 0, 1, 6, 5, 2, -1, 6, 5},
                   {"one to one past both", -1, 3, 6, 4, 1, 1, 6, 4}};
      for (const Blit &b : blits) {
        SCOPED_TRACE(std::string(kind.name) + " into a " + std::to_string(bpp) + "-bit bitmap, " + b.name);
        HBITMAP target =
            bpp == 32 ? CreateCompatibleBitmap(nullptr, size, size) : CreateBitmap(size, size, 1, 1, nullptr);
        auto was = [](int i) { return uint8_t(i % 3 == 0); };  // what a monochrome destination had
        for (int i = 0; i < size * size; i++) {
          if (bpp == 32) {
            target->colour[size_t(i)] = kept;
          } else {
            target->bits[size_t(i)] = was(i);
          }
        }
        HDC dst = CreateCompatibleDC(nullptr);
        SelectObject(dst, target);
        SetTextColor(dst, RGB(0x20, 0x40, 0xF0));
        SetBkColor(dst, RGB(bitmap_bk >> 16, (bitmap_bk >> 8) & 0xFF, bitmap_bk & 0xFF));
        ASSERT_TRUE(StretchBlt(dst, b.x, b.y, b.w, b.h, src, b.sx, b.sy, b.sw, b.sh, SRCCOPY));
        for (int dy = 0; dy < size; dy++) {
          for (int dx = 0; dx < size; dx++) {
            const int i = dy * size + dx, col = dx - b.x, row = dy - b.y;
            const int sxx = b.sx + col * b.sw / b.w, syy = b.sy + row * b.sh / b.h;
            const bool drawn = col >= 0 && col < b.w && row >= 0 && row < b.h && sxx >= 0 && sxx < n &&
                               syy >= 0 && syy < n;
            if (bpp == 32) {
              EXPECT_EQ(target->colour[size_t(i)], drawn ? bitmap_source(sxx, syy) : kept)
                  << "pixel " << dx << ", " << dy;
            } else {
              EXPECT_EQ(target->bits[size_t(i)], drawn ? uint8_t(bitmap_source(sxx, syy) == bitmap_bk) : was(i))
                  << "pixel " << dx << ", " << dy;
            }
          }
        }
        DeleteDC(dst);
        DeleteObject(target);
      }
    }
    if (kind.bitmap != nullptr) {
      DeleteDC(src);
      DeleteObject(kind.bitmap);
    }
  }
  ReleaseDC(ui.hwnd(), wdc);
  ReleaseDC(source_ui.hwnd(), source_window);
  DeleteDC(colour_dc);
  DeleteObject(colour_bitmap);
  free(info);
}

// The host reports every size the layer asked the real window to take, late and one after another
// (and may first report the size it had): none of those is the user's resize, which is.
TEST(WinceWindows, ReportsOfAskedSizesAreToldFromTheUsersResize) {
  struct Step {
    bool ask;  // an ask of the layer, else a report of the host
    int w, h;
    bool users;  // for a report: taken as the user's
  };
  const struct {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"three asks before their reports",
       {{true, 640, 480, false}, {true, 640, 354, false}, {true, 640, 400, false}, {false, 1280, 960, false},
        {false, 640, 480, false}, {false, 640, 354, false}, {false, 640, 400, false}, {false, 1440, 800, true}}},
      {"a report of the last ask passes the earlier ones",
       {{true, 640, 480, false}, {true, 640, 400, false}, {false, 640, 400, false}, {false, 640, 480, true}}},
      {"the user's resize while an ask waits",
       {{true, 640, 354, false}, {false, 1000, 700, true}, {false, 1280, 960, true}}},
      {"no ask", {{false, 800, 600, true}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    zv_wince_asked_sizes asked;
    int real_w = 1280, real_h = 960;
    for (const Step &s : c.steps) {
      if (s.ask) {
        asked.ask(s.w, s.h, real_w, real_h);
      } else {
        EXPECT_EQ(asked.users(s.w, s.h), s.users) << s.w << "x" << s.h;
        real_w = s.w, real_h = s.h;
      }
    }
  }
}

namespace {
// A 90 x 40 picture with a white line down column 45, stretched over the whole client area when the
// window paints, as the front end paints its screen.
HBITMAP line_picture = nullptr;
LRESULT stretching_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, line_picture);
    RECT r;
    GetClientRect(hwnd, &r);
    StretchBlt(dc, 0, 0, r.right, r.bottom, src, 0, 0, 90, 40, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
}  // namespace

// When the user resizes the real window, the window keeps its own size and every window in it paints
// again, from its source, at the new resolution.
TEST(WinceWindows, ResizedRealWindowIsPaintedAgainFromItsSourceAtTheNewSize) {
  std::vector<uint32_t> source(90 * 40, 0);
  for (int y = 0; y < 40; y++) source[y * 90 + 45] = 0xFFFFFF;
  line_picture = CreateBitmap(90, 40, 1, 32, source.data());
  HWND child = nullptr;
  UiThread ui([&child] {
    HWND top = make_window(L"ResizedTop", closing_proc, 30, 20);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = stretching_proc;
    wc.lpszClassName = L"ResizedChild";
    RegisterClassW(&wc);
    child = CreateWindowExW(0, L"ResizedChild", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 30, 20, top, nullptr,
                            nullptr, nullptr);
    ShowWindow(top, SW_SHOW);
    return top;
  });
  ASSERT_TRUE(zv_wince_sync_window(ui.hwnd()));
  std::vector<uint32_t> px;
  int w, h;
  ASSERT_TRUE(zv_wince_read_window_device(child, &px, &w, &h));
  // A third of a source pixel per device pixel (or two thirds on the real display): the line is grey.
  EXPECT_LT(*std::max_element(px.begin(), px.begin() + w) & 0xFF, 0xFFu);

  ASSERT_TRUE(zv_wince_resize_real_window(ui.hwnd(), 90, 40));
  ASSERT_TRUE(zv_wince_sync_window(ui.hwnd()));
  ASSERT_TRUE(zv_wince_read_window_device(child, &px, &w, &h));
  ASSERT_EQ(w, 90);
  ASSERT_EQ(h, 40);
  for (int y : {0, 20, 39}) {
    for (int x : {0, 44, 45, 46, 89}) EXPECT_EQ(px[y * 90 + x], x == 45 ? 0xFFFFFFu : 0u) << x << ", " << y;
  }
  RECT r;
  ASSERT_TRUE(GetClientRect(ui.hwnd(), &r));
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 20);
  PostMessageW(ui.hwnd(), WM_CLOSE, 0, 0);
  ui.join();
  DeleteObject(line_picture);
  line_picture = nullptr;
}

namespace {
LRESULT painting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    PatBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
           ps.rcPaint.bottom - ps.rcPaint.top, WHITENESS);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
}  // namespace

TEST(WinceWindows, InvalidatedChildAreaIsPaintedAndDumpedAsAnImage) {
  HWND child = nullptr;
  UiThread ui([&child] {
    HWND top = make_window(L"PaintTop", closing_proc, 8, 6);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = painting_proc;
    wc.lpszClassName = L"PaintChild";
    RegisterClassW(&wc);
    child = CreateWindowExW(0, L"PaintChild", nullptr, WS_CHILD | WS_VISIBLE, 2, 1, 4, 4, top, nullptr,
                            nullptr, nullptr);
    ShowWindow(top, SW_SHOW);
    return top;
  });
  ASSERT_TRUE(zv_wince_sync_window(ui.hwnd()));
  // A fresh window paints everything white; then blacken it and invalidate one 2 x 1 strip.
  HDC dc = GetDC(child);
  PatBlt(dc, 0, 0, 4, 4, BLACKNESS);
  ReleaseDC(child, dc);
  RECT strip = {1, 2, 3, 3};
  InvalidateRect(child, &strip, FALSE);
  ASSERT_TRUE(zv_wince_sync_window(ui.hwnd()));
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 1);
  std::string path = testing::TempDir() + "wince_dump.ppm";
  ASSERT_TRUE(zv_wince_dump_window(ui.hwnd(), path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w, h, maxval;
  in >> magic >> w >> h >> maxval;
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 6);
  std::vector<unsigned char> data(8 * 6 * 3);
  in.read(reinterpret_cast<char *>(data.data()), long(data.size()));
  ASSERT_TRUE(in.good());
  std::string picture;
  for (int y = 0; y < 6; y++) {
    for (int x = 0; x < 8; x++) picture += data[(y * 8 + x) * 3] ? '#' : '.';
    picture += '\n';
  }
  EXPECT_EQ(picture,
            "........\n"
            "........\n"
            "........\n"
            "...##...\n"
            "........\n"
            "........\n");
  std::remove(path.c_str());
}

// A window that repaints itself all the time: its thread's queue is never empty.
LRESULT always_repainting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    InvalidateRect(hwnd, nullptr, FALSE);
    return 0;
  }
  return closing_proc(hwnd, msg, wparam, lparam);
}

// A window destroyed from outside (here by another X client) reaches its procedure as WM_CLOSE, so
// the thread ends its loop in order; the X error that follows does not end the process. So also for
// a window that never lets its thread's queue empty: the real display is looked at all the same.
TEST(WinceDisplay, WindowDestroyedFromOutsideIsClosedInOrder) {
  if (getenv("ZV_TEST_REAL_DISPLAY") == nullptr) GTEST_SKIP() << "needs a real display";
  const struct {
    LPCWSTR cls;
    WNDPROC proc;
  } windows[] = {{L"OutsideTop", closing_proc}, {L"BusyTop", always_repainting_proc}};
  for (const auto &w : windows) {
    SCOPED_TRACE(w.proc == closing_proc ? "idle window" : "window that repaints all the time");
    UiThread ui([&w] { return shown_window(w.cls, w.proc); });
    ASSERT_TRUE(zv_wince_sync_window(ui.hwnd()));
    unsigned long x_window = zv_wince_display_x11_window(ui.hwnd());
    if (x_window == 0) GTEST_SKIP() << "the display is not an X display";
    ASSERT_TRUE(zv_wince_x11_destroy_from_outside(x_window));
    // The next picture sent to the window that is gone raises the X error.
    InvalidateRect(ui.hwnd(), nullptr, TRUE);
    for (int i = 0; i < 500 && IsWindow(ui.hwnd()); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsWindow(ui.hwnd()));
  }
}

// A client that kills the whole X connection (as xkill does) gets the window closed with WM_CLOSE
// too, and the process still ends by its own exit: Xlib neither ends it nor leaves the display
// locked for the clean-up at exit. In a process of its own, as the connection stays dead.
TEST(WinceDisplay, KilledConnectionClosesTheWindowInOrder) {
  if (getenv("ZV_TEST_REAL_DISPLAY") == nullptr) GTEST_SKIP() << "needs a real display";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(60);  // a display left locked would keep the exit waiting
        int code = 0;
        {
          UiThread ui([] { return shown_window(L"KilledTop", closing_proc); });
          if (!zv_wince_sync_window(ui.hwnd())) exit(2);
          unsigned long x_window = zv_wince_display_x11_window(ui.hwnd());
          if (x_window == 0) exit(0);  // not an X display
          if (!zv_wince_x11_kill_from_outside(x_window)) exit(3);
          InvalidateRect(ui.hwnd(), nullptr, TRUE);
          for (int i = 0; i < 500 && IsWindow(ui.hwnd()); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (IsWindow(ui.hwnd())) code = 4;
        }
        exit(code);
      },
      testing::ExitedWithCode(0), "");
}

// When the loss of the connection is found in the middle of a call into the display (a round trip
// whose reply never comes), the call is left right there: the code after it, which would go on with
// a reply that is not there (as SDL does, and crashes), does not run. Later calls do not run at all,
// and the window is still closed in order.
bool went_on_after_the_lost_reply = false;

TEST(WinceDisplay, CallThatFindsTheConnectionLostIsLeftThere) {
  if (getenv("ZV_TEST_REAL_DISPLAY") == nullptr) GTEST_SKIP() << "needs a real display";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(60);
        // The window belongs to this thread, which touches the connection only when it says so.
        HWND top = shown_window(L"LostMidCall", closing_proc);
        unsigned long x_window = zv_wince_display_x11_window(top);
        if (x_window == 0) exit(0);  // not an X display
        auto go_on = [] { went_on_after_the_lost_reply = true; };
        if (!zv_wince_display_round_trip(top, go_on)) exit(2);  // a live connection answers
        went_on_after_the_lost_reply = false;
        if (!zv_wince_x11_kill_from_outside(x_window)) exit(3);
        // The server has closed the connection by now. A write to it that comes before the read
        // that finds the loss raises SIGPIPE, which must not end the process either.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        raise(SIGPIPE);
        if (zv_wince_display_round_trip(top, go_on)) exit(4);
        if (went_on_after_the_lost_reply) exit(5);
        if (zv_wince_display_round_trip(top, go_on) || went_on_after_the_lost_reply) exit(6);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
        exit(IsWindow(top) ? 7 : 0);
      },
      testing::ExitedWithCode(0), "");
}

namespace {
std::atomic<LPARAM> last_pointer{-1};
LRESULT pointer_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_MOUSEMOVE) last_pointer = lparam;
  return closing_proc(hwnd, msg, wparam, lparam);
}
}  // namespace

// The real window has the device pixels of the window's (twice as many, then as many as the user
// resized it to); the pointer moved in it arrives in the window's own pixels.
TEST(WinceDisplay, PointerOnTheRealWindowArrivesInWindowPixels) {
  if (getenv("ZV_TEST_REAL_DISPLAY") == nullptr) GTEST_SKIP() << "needs a real display";
  UiThread ui([] { return shown_window(L"PointerTop", pointer_proc); });  // 16 x 8
  ASSERT_TRUE(zv_wince_sync_window(ui.hwnd()));
  unsigned long x_window = zv_wince_display_x11_window(ui.hwnd());
  if (x_window == 0) GTEST_SKIP() << "the display is not an X display";
  auto pointer_at = [&](int x, int y, int wx, int wy) {
    last_pointer = -1;
    ASSERT_TRUE(zv_wince_x11_move_pointer_from_outside(x_window, x, y));
    for (int i = 0; i < 500 && last_pointer != MAKELPARAM(wx, wy); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(last_pointer, MAKELPARAM(wx, wy)) << "pointer at " << x << ", " << y;
  };
  pointer_at(20, 10, 10, 5);
  ASSERT_TRUE(zv_wince_x11_resize_from_outside(x_window, 64, 32));
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  for (int i = 0; i < 500 && w != 64; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(zv_wince_read_window_device(ui.hwnd(), &px, &w, &h));
  }
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  pointer_at(40, 20, 10, 5);
}
