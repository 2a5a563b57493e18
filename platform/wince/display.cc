// The real display of the Windows CE layer: a top-level window shows through SDL2 when a display is
// there, and the host's keys, pointer and window close come back as window messages. Without SDL2,
// without a display, with SDL's offscreen or dummy driver, or with ZV_WINCE_HEADLESS set, windows
// live in memory only. Every call here runs
// on the thread that owns the windows (the one that opened the display).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/wince/display_x11.h"
#include "platform/wince/wince_internal.h"

#if defined(ZV_HAVE_SDL2)
#include <SDL.h>
#endif

bool zv_wince_window_alive_locked(HWND hwnd);
LPARAM zv_wince_key_lparam(unsigned scan, bool extended, bool release, bool repeat);
HWND zv_wince_focus_or_locked(HWND fallback);

namespace {
int display_state = -1;  // -1 undecided, 0 memory only, 1 through SDL2
}

void zv_wince_force_headless(void) { display_state = 0; }

bool zv_wince_display_wanted(void) {
  if (display_state < 0) {
#if defined(ZV_HAVE_SDL2)
    // SDL's own windowless drivers add nothing to the in-memory surfaces: they count as no display.
    const char *headless = getenv("ZV_WINCE_HEADLESS");
    const char *driver = getenv("SDL_VIDEODRIVER");
    bool windowless = driver != nullptr && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy"));
    bool has_display = getenv("DISPLAY") != nullptr || getenv("WAYLAND_DISPLAY") != nullptr || driver != nullptr;
    display_state = (headless == nullptr || headless[0] == 0) && has_display && !windowless ? 1 : 0;
#else
    display_state = 0;
#endif
  }
  return display_state == 1;
}

bool zv_wince_display_active(void) { return display_state == 1; }

// The real display shows a window pixel as 2 x 2 of its own, as a display of twice the density does;
// pictures are drawn at that resolution.
int zv_wince_display_scale(void) { return zv_wince_display_wanted() ? 2 : 1; }

#if defined(ZV_HAVE_SDL2)

namespace {

struct sdl_window {
  SDL_Window *window;
  SDL_Renderer *renderer;
  SDL_Texture *texture;
  int tex_w, tex_h;
  Uint32 id;
  bool lost;  // destroyed from outside: nothing is drawn to it any more
  zv_wince_asked_sizes asked;
  int real_w, real_h;  // the size last reported (or given at creation)
};
bool sdl_started = false;
bool sdl_failed = false;
std::vector<HWND> shown;  // top-level windows shown through SDL (owner thread only)
bool key_down[SDL_NUM_SCANCODES];

// PC scan code (set 1) and extended flag of a host key; 0 for keys the layer does not know.
struct pc_key {
  SDL_Scancode sdl;
  unsigned scan;
  bool extended;
  unsigned vk;
};

const pc_key kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false, 0x1B}, {SDL_SCANCODE_1, 0x02, false, '1'},
    {SDL_SCANCODE_2, 0x03, false, '2'}, {SDL_SCANCODE_3, 0x04, false, '3'},
    {SDL_SCANCODE_4, 0x05, false, '4'}, {SDL_SCANCODE_5, 0x06, false, '5'},
    {SDL_SCANCODE_6, 0x07, false, '6'}, {SDL_SCANCODE_7, 0x08, false, '7'},
    {SDL_SCANCODE_8, 0x09, false, '8'}, {SDL_SCANCODE_9, 0x0A, false, '9'},
    {SDL_SCANCODE_0, 0x0B, false, '0'}, {SDL_SCANCODE_MINUS, 0x0C, false, 0xBD},
    {SDL_SCANCODE_EQUALS, 0x0D, false, 0xBB}, {SDL_SCANCODE_BACKSPACE, 0x0E, false, 0x08},
    {SDL_SCANCODE_TAB, 0x0F, false, 0x09}, {SDL_SCANCODE_Q, 0x10, false, 'Q'},
    {SDL_SCANCODE_W, 0x11, false, 'W'}, {SDL_SCANCODE_E, 0x12, false, 'E'},
    {SDL_SCANCODE_R, 0x13, false, 'R'}, {SDL_SCANCODE_T, 0x14, false, 'T'},
    {SDL_SCANCODE_Y, 0x15, false, 'Y'}, {SDL_SCANCODE_U, 0x16, false, 'U'},
    {SDL_SCANCODE_I, 0x17, false, 'I'}, {SDL_SCANCODE_O, 0x18, false, 'O'},
    {SDL_SCANCODE_P, 0x19, false, 'P'}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, false, 0xDB},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false, 0xDD}, {SDL_SCANCODE_RETURN, 0x1C, false, 0x0D},
    {SDL_SCANCODE_LCTRL, 0x1D, false, 0x11}, {SDL_SCANCODE_A, 0x1E, false, 'A'},
    {SDL_SCANCODE_S, 0x1F, false, 'S'}, {SDL_SCANCODE_D, 0x20, false, 'D'},
    {SDL_SCANCODE_F, 0x21, false, 'F'}, {SDL_SCANCODE_G, 0x22, false, 'G'},
    {SDL_SCANCODE_H, 0x23, false, 'H'}, {SDL_SCANCODE_J, 0x24, false, 'J'},
    {SDL_SCANCODE_K, 0x25, false, 'K'}, {SDL_SCANCODE_L, 0x26, false, 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, false, 0xBA}, {SDL_SCANCODE_APOSTROPHE, 0x28, false, 0xDE},
    {SDL_SCANCODE_GRAVE, 0x29, false, 0xC0}, {SDL_SCANCODE_LSHIFT, 0x2A, false, 0x10},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false, 0xDC}, {SDL_SCANCODE_Z, 0x2C, false, 'Z'},
    {SDL_SCANCODE_X, 0x2D, false, 'X'}, {SDL_SCANCODE_C, 0x2E, false, 'C'},
    {SDL_SCANCODE_V, 0x2F, false, 'V'}, {SDL_SCANCODE_B, 0x30, false, 'B'},
    {SDL_SCANCODE_N, 0x31, false, 'N'}, {SDL_SCANCODE_M, 0x32, false, 'M'},
    {SDL_SCANCODE_COMMA, 0x33, false, 0xBC}, {SDL_SCANCODE_PERIOD, 0x34, false, 0xBE},
    {SDL_SCANCODE_SLASH, 0x35, false, 0xBF}, {SDL_SCANCODE_RSHIFT, 0x36, false, 0x10},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false, 0x6A}, {SDL_SCANCODE_LALT, 0x38, false, 0x12},
    {SDL_SCANCODE_SPACE, 0x39, false, 0x20}, {SDL_SCANCODE_CAPSLOCK, 0x3A, false, 0x14},
    {SDL_SCANCODE_F1, 0x3B, false, 0x70}, {SDL_SCANCODE_F2, 0x3C, false, 0x71},
    {SDL_SCANCODE_F3, 0x3D, false, 0x72}, {SDL_SCANCODE_F4, 0x3E, false, 0x73},
    {SDL_SCANCODE_F5, 0x3F, false, 0x74}, {SDL_SCANCODE_F6, 0x40, false, 0x75},
    {SDL_SCANCODE_F7, 0x41, false, 0x76}, {SDL_SCANCODE_F8, 0x42, false, 0x77},
    {SDL_SCANCODE_F9, 0x43, false, 0x78}, {SDL_SCANCODE_F10, 0x44, false, 0x79},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true, 0x90}, {SDL_SCANCODE_SCROLLLOCK, 0x46, false, 0x91},
    {SDL_SCANCODE_KP_7, 0x47, false, 0x67}, {SDL_SCANCODE_KP_8, 0x48, false, 0x68},
    {SDL_SCANCODE_KP_9, 0x49, false, 0x69}, {SDL_SCANCODE_KP_MINUS, 0x4A, false, 0x6D},
    {SDL_SCANCODE_KP_4, 0x4B, false, 0x64}, {SDL_SCANCODE_KP_5, 0x4C, false, 0x65},
    {SDL_SCANCODE_KP_6, 0x4D, false, 0x66}, {SDL_SCANCODE_KP_PLUS, 0x4E, false, 0x6B},
    {SDL_SCANCODE_KP_1, 0x4F, false, 0x61}, {SDL_SCANCODE_KP_2, 0x50, false, 0x62},
    {SDL_SCANCODE_KP_3, 0x51, false, 0x63}, {SDL_SCANCODE_KP_0, 0x52, false, 0x60},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false, 0x6E}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false, 0xE2},
    {SDL_SCANCODE_F11, 0x57, false, 0x7A}, {SDL_SCANCODE_F12, 0x58, false, VK_F12},
    {SDL_SCANCODE_PAUSE, 0x45, false, 0x13}, {SDL_SCANCODE_KP_ENTER, 0x1C, true, 0x0D},
    {SDL_SCANCODE_RCTRL, 0x1D, true, 0x11}, {SDL_SCANCODE_KP_DIVIDE, 0x35, true, 0x6F},
    {SDL_SCANCODE_RALT, 0x38, true, 0x12}, {SDL_SCANCODE_HOME, 0x47, true, 0x24},
    {SDL_SCANCODE_UP, 0x48, true, 0x26}, {SDL_SCANCODE_PAGEUP, 0x49, true, 0x21},
    {SDL_SCANCODE_LEFT, 0x4B, true, 0x25}, {SDL_SCANCODE_RIGHT, 0x4D, true, 0x27},
    {SDL_SCANCODE_END, 0x4F, true, 0x23}, {SDL_SCANCODE_DOWN, 0x50, true, 0x28},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true, 0x22}, {SDL_SCANCODE_INSERT, 0x52, true, 0x2D},
    {SDL_SCANCODE_DELETE, 0x53, true, 0x2E}, {SDL_SCANCODE_LGUI, 0x5B, true, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C, true, 0x5C}, {SDL_SCANCODE_APPLICATION, 0x5D, true, 0x5D},
};

const pc_key *find_key(SDL_Scancode code) {
  for (const pc_key &k : kKeys) {
    if (k.sdl == code) return &k;
  }
  return nullptr;
}

sdl_window *of(HWND top) { return static_cast<sdl_window *>(top->display); }

HWND top_by_id(Uint32 id) {
  for (HWND top : shown) {
    if (of(top)->id == id) return top;
  }
  return nullptr;
}

// The deepest visible child under a point of the top-level window, and the point in its client area.
HWND window_at_locked(HWND top, int x, int y, int *cx, int *cy) {
  HWND hit = top;
  int ox = 0, oy = 0;
  for (bool descended = true; descended;) {
    descended = false;
    for (HWND child : hit->children) {
      if (child->destroyed || !child->visible) continue;
      int lx = x - ox - child->x, ly = y - oy - child->y;
      if (lx >= 0 && ly >= 0 && lx < child->w && ly < child->h) {
        ox += child->x;
        oy += child->y;
        hit = child;
        descended = true;
        break;
      }
    }
  }
  *cx = x - ox;
  *cy = y - oy;
  return hit;
}

WPARAM button_flags(Uint32 state) {
  WPARAM flags = 0;
  if (state & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
  if (state & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
  return flags;
}

// A window asked for on a display that cannot show it lives in memory: the user is told why, since
// the run goes on without anything on the screen.
void report_no_window(const char *what) {
  fprintf(stderr, "zelva: %s (%s); the window lives in memory only\n", what, SDL_GetError());
}

// Starts SDL's video subsystem. A display server that is busy (or still starting) can refuse a
// connection for a moment: the first refusal would leave the whole run without a window, so the
// start is tried again for up to kVideoStartTries x kVideoRetryMs before the window goes to memory.
constexpr int kVideoStartTries = 50;
constexpr Uint32 kVideoRetryMs = 100;
bool start_video(void) {
  for (int i = 0; i < kVideoStartTries; i++) {
    if (i > 0) SDL_Delay(kVideoRetryMs);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  return false;
}

}  // namespace

bool zv_wince_display_open(HWND top) {
  if (sdl_failed) return false;
  if (zv_wince_x11_connection_lost()) {
    sdl_failed = true;
    display_state = 0;
    return false;
  }
  if (!sdl_started) {
    // The software renderer's picture goes to the window through X itself rather than through an
    // OpenGL texture: no GL library (and none of its threads) sits between the layer and a
    // connection that may be lost.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!start_video()) {
      report_no_window("the display could not be opened");
      sdl_failed = true;
      display_state = 0;
      return false;
    }
    sdl_started = true;
    zv_wince_x11_note_errors();
  }
  int w, h;
  std::string title;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    w = top->surface_w > 0 ? top->surface_w : 1;
    h = top->surface_h > 0 ? top->surface_h : 1;
    title = zv_wince_narrow(top->title);
  }
  // Shown at the size of its surface (its device pixels) and freely resizable: then the window is
  // drawn again at the new size. It is shown once the loss of its connection is watched: from then on
  // a tool that kills it cannot end the run.
  SDL_Window *window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    report_no_window("the window could not be made");
    return false;
  }
  zv_wince_x11_watch_connection(window);
  SDL_Renderer *renderer = nullptr;
  bool connected = zv_wince_x11_guarded([&] {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer != nullptr) SDL_ShowWindow(window);
  });
  // A window whose connection was lost while it was set up is kept: the next pump closes it.
  if (connected && renderer == nullptr) {
    report_no_window("the window could not be drawn");
    zv_wince_x11_guarded([&] { SDL_DestroyWindow(window); });
    return false;
  }
  sdl_window *d = new sdl_window{window, renderer, nullptr, 0, 0, SDL_GetWindowID(window), false, {}, w, h};
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    top->display = d;
    top->display_dirty = true;
    top->display_resize = true;
    top->title_dirty = true;
    zv_wince_current_thread_locked()->uses_display = true;
  }
  shown.push_back(top);
  return true;
}

void zv_wince_display_close(HWND top) {
  sdl_window *d;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    d = of(top);
    top->display = nullptr;
  }
  if (d == nullptr) return;
  for (size_t i = 0; i < shown.size(); i++) {
    if (shown[i] == top) {
      shown.erase(shown.begin() + long(i));
      break;
    }
  }
  // On a lost connection SDL's objects stay as they are: freeing them would call into it.
  bool lost = !zv_wince_x11_guarded([&] {
    if (d->texture != nullptr) SDL_DestroyTexture(d->texture);
    SDL_DestroyRenderer(d->renderer);
    zv_wince_x11_destroy_window(d->window);
  });
  delete d;
  if (lost) {
    // Later windows live in memory.
    if (shown.empty()) {
      sdl_started = false;
      sdl_failed = true;
      display_state = 0;
    }
    return;
  }
  // The next window may belong to another thread: it starts the video subsystem afresh there.
  if (shown.empty()) {
    zv_wince_x11_guarded([] { SDL_QuitSubSystem(SDL_INIT_VIDEO); });
    sdl_started = false;
  }
}

namespace {

// Brings the real window up to date with its in-memory one: size, title (when given) and picture.
// It calls only SDL and keeps nothing that needs a destructor, so that a lost connection can leave
// it anywhere.
void update_real_window_locked(HWND top, sdl_window *d, const char *title) {
  if (top->display_resize) {
    top->display_resize = false;
    int w = top->surface_w > 0 ? top->surface_w : 1, h = top->surface_h > 0 ? top->surface_h : 1;
    if (w != d->real_w || h != d->real_h) {
      d->asked.ask(w, h, d->real_w, d->real_h);
      SDL_SetWindowSize(d->window, w, h);
    }
    top->display_dirty = true;
  }
  if (title != nullptr) SDL_SetWindowTitle(d->window, title);
  if (!top->display_dirty || top->surface_w == 0 || top->surface_h == 0) return;
  top->display_dirty = false;
  if (d->texture == nullptr || d->tex_w != top->surface_w || d->tex_h != top->surface_h) {
    if (d->texture != nullptr) SDL_DestroyTexture(d->texture);
    d->texture = SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   top->surface_w, top->surface_h);
    d->tex_w = top->surface_w;
    d->tex_h = top->surface_h;
    if (d->texture == nullptr) return;
  }
  // The surface has the real window's pixels: it is copied one to one (stretched only while the
  // real window has not yet taken a size the layer asked for).
  SDL_UpdateTexture(d->texture, nullptr, top->surface.data(), top->surface_w * 4);
  SDL_RenderClear(d->renderer);
  SDL_RenderCopy(d->renderer, d->texture, nullptr, nullptr);
  SDL_RenderPresent(d->renderer);
}

// The real window reports its size: one the user (or the window manager) gave it becomes the size of
// the surface, which is then drawn afresh at that resolution.
void real_size_reported_locked(HWND top, sdl_window *d, int w, int h) {
  if (w <= 0 || h <= 0) return;
  d->real_w = w, d->real_h = h;
  if (d->asked.users(w, h)) zv_wince_host_resized_locked(top, w, h);
}

}  // namespace

void zv_wince_display_present(HWND) {
  DWORD self = GetCurrentThreadId();
  for (HWND top : shown) {
    if (zv_wince_x11_connection_lost()) return;
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    sdl_window *d = of(top);
    if (d == nullptr || d->lost || top->owner != self) continue;
    std::string title;
    bool retitle = top->title_dirty;
    if (retitle) {
      top->title_dirty = false;
      title = zv_wince_narrow(top->title);
      for (HWND child : top->children) {
        if (!child->destroyed && !child->status_text.empty()) title += " -" + zv_wince_narrow(child->status_text);
      }
    }
    zv_wince_x11_guarded([&] { update_real_window_locked(top, d, retitle ? title.c_str() : nullptr); });
  }
}

void zv_wince_display_resize(HWND) {}

namespace {

// After an X error, the windows that no longer exist get WM_CLOSE, once; true when one did.
bool close_lost_windows() {
  if (!zv_wince_x11_error_arrived()) return false;
  bool posted = false;
  for (HWND top : shown) {
    sdl_window *d = of(top);
    if (d == nullptr || d->lost || zv_wince_x11_window_exists(d->window)) continue;
    d->lost = true;
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (zv_wince_window_alive_locked(top)) zv_wince_post_locked(top, WM_CLOSE, 0, 0);
    posted = true;
  }
  return posted;
}

// After the loss of the X connection, every window still shown gets WM_CLOSE, once; true when one did.
bool close_all_windows() {
  bool posted = false;
  for (HWND top : shown) {
    sdl_window *d = of(top);
    if (d == nullptr || d->lost) continue;
    d->lost = true;
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (zv_wince_window_alive_locked(top)) zv_wince_post_locked(top, WM_CLOSE, 0, 0);
    posted = true;
  }
  return posted;
}

}  // namespace

unsigned long zv_wince_display_x11_window(HWND top) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  sdl_window *d = of(top);
  return d != nullptr ? zv_wince_x11_window_id(d->window) : 0;
}

bool zv_wince_display_round_trip(HWND top, void (*after)(void)) {
  sdl_window *d;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    d = of(top);
  }
  if (d == nullptr) return false;
  return zv_wince_x11_guarded([&] {
    zv_wince_x11_round_trip(d->window);
    after();
  });
}

bool zv_wince_display_pump(void) {
  if (!sdl_started) return false;
  if (zv_wince_x11_connection_lost()) return close_all_windows();
  bool posted = close_lost_windows();
  SDL_Event ev;
  int pending = 0;
  while (zv_wince_x11_guarded([&] { pending = SDL_PollEvent(&ev); }) && pending) {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    switch (ev.type) {
      case SDL_WINDOWEVENT: {
        HWND top = top_by_id(ev.window.windowID);
        if (top == nullptr || !zv_wince_window_alive_locked(top)) break;
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
          zv_wince_post_locked(top, WM_CLOSE, 0, 0);
          posted = true;
        } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
          top->display_dirty = true;
        } else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_RESIZED) {
          if (of(top) != nullptr) real_size_reported_locked(top, of(top), ev.window.data1, ev.window.data2);
        }
        break;
      }
      case SDL_QUIT:
        for (HWND top : shown) {
          if (zv_wince_window_alive_locked(top)) zv_wince_post_locked(top, WM_CLOSE, 0, 0);
        }
        posted = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const pc_key *k = find_key(ev.key.keysym.scancode);
        HWND top = top_by_id(ev.key.windowID);
        if (k == nullptr || top == nullptr) break;
        bool release = ev.type == SDL_KEYUP;
        bool repeat = !release && (ev.key.repeat != 0 || key_down[ev.key.keysym.scancode]);
        key_down[ev.key.keysym.scancode] = !release;
        HWND target = zv_wince_focus_or_locked(top);
        bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
        UINT msg = release ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
        zv_wince_post_locked(target, msg, k->vk, zv_wince_key_lparam(k->scan, k->extended, release, repeat));
        posted = true;
        break;
      }
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        Uint32 id = ev.type == SDL_MOUSEMOTION ? ev.motion.windowID : ev.button.windowID;
        HWND top = top_by_id(id);
        if (top == nullptr) break;
        // The host's pointer is in device pixels; the windows take it in their own.
        int x = ev.type == SDL_MOUSEMOTION ? ev.motion.x : ev.button.x;
        int y = ev.type == SDL_MOUSEMOTION ? ev.motion.y : ev.button.y;
        if (top->surface_w > 0) x = int(int64_t(x) * top->w / top->surface_w);
        if (top->surface_h > 0) y = int(int64_t(y) * top->h / top->surface_h);
        int cx, cy;
        HWND target = window_at_locked(top, x, y, &cx, &cy);
        Uint32 state = ev.type == SDL_MOUSEMOTION ? ev.motion.state : SDL_GetMouseState(nullptr, nullptr);
        UINT msg = WM_MOUSEMOVE;
        if (ev.type != SDL_MOUSEMOTION) {
          bool down = ev.type == SDL_MOUSEBUTTONDOWN;
          if (ev.button.button == SDL_BUTTON_LEFT) {
            msg = down ? (ev.button.clicks >= 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
          } else if (ev.button.button == SDL_BUTTON_RIGHT) {
            msg = down ? (ev.button.clicks >= 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
          } else {
            break;
          }
        }
        zv_wince_post_locked(target, msg, button_flags(state), MAKELPARAM(cx, cy));
        posted = true;
        break;
      }
    }
  }
  if (zv_wince_x11_connection_lost()) return close_all_windows() || posted;
  return posted;
}

void zv_wince_display_cursor(bool visible) {
  if (sdl_started) zv_wince_x11_guarded([&] { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); });
}

void zv_wince_display_warp(HWND top, int x, int y) {
  sdl_window *d;
  int logical_w, logical_h;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    d = of(top);
    logical_w = top->w > 0 ? top->w : 1;
    logical_h = top->h > 0 ? top->h : 1;
  }
  if (d == nullptr) return;
  // Window coordinates of the real window: its pixels are the surface's device pixels.
  zv_wince_x11_guarded([&] {
    int real_w, real_h;
    SDL_GetWindowSize(d->window, &real_w, &real_h);
    SDL_WarpMouseInWindow(d->window, x * real_w / logical_w, y * real_h / logical_h);
  });
}

#else

bool zv_wince_display_open(HWND) { return false; }
void zv_wince_display_close(HWND) {}
unsigned long zv_wince_display_x11_window(HWND) { return 0; }
bool zv_wince_display_round_trip(HWND, void (*)(void)) { return false; }
void zv_wince_display_present(HWND) {}
void zv_wince_display_resize(HWND) {}
bool zv_wince_display_pump(void) { return false; }
void zv_wince_display_cursor(bool) {}
void zv_wince_display_warp(HWND, int, int) {}

#endif
