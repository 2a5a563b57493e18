// Window classes, windows, geometry, focus and the pointer of the Windows CE layer. Frames and
// captions take no pixels here, so a window's size is its client size.
#include <algorithm>
#include <map>

#include "platform/wince/wince_internal.h"

// Keeps the class table and the window tree, and turns calls on windows into procedure calls,
// update rectangles and requests to the real display. A window takes its procedure and background
// from its class, joins its parent's children or gets a surface of its own, and then receives
// WM_CREATE. Child windows hold no pixels: fills go through a clip and a device rectangle into the
// top-level surface. Changes widen a window's update rectangle and wake its owner thread. Helpers
// ending in _locked need zv_wince_lock held; it is not recursive, so window procedures and
// SendMessageW are called after the guard's scope has closed.
std::mutex zv_wince_lock;
void zv_wince_start_injection(HWND top);

namespace {

// New windows copy the procedure and background from here, so registering a name again leaves
// existing windows as they are.
struct window_class {
  WNDPROC proc;
  UINT style;
  COLORREF background;
};

std::map<std::wstring, window_class> &classes() {
  static std::map<std::wstring, window_class> table;
  return table;
}

// Every window ever created stays listed (destroyed ones are marked), so a stale handle is never a
// dangling pointer. The list is never destroyed: threads may still look a handle up while the
// process exits.
std::vector<HWND> &all_windows() {
  static std::vector<HWND> *list = new std::vector<HWND>;
  return *list;
}

// One focus for the windows of all threads, guarded by zv_wince_lock. Both ways a window ends
// reset it, so it does not stay on a destroyed window.
HWND focus_window = nullptr;
int cursor_count = 0;
POINT cursor_pos = {0, 0};

// The status bar takes no room: its text shows in the real window's title, so the client area is
// the picture of the windows above it and nothing else.
const int kStatusBarHeight = 0;

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case TB_AUTOSIZE:
    case TB_CHANGEBITMAP:
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT status_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case SB_SETPARTS:
      return TRUE;
    case SB_SETTEXTW: {
      // The low byte is the part number. Text for part 0 is kept; text for other parts is accepted
      // with TRUE and dropped.
      if ((wparam & 0xFF) == 0) {
        std::lock_guard<std::mutex> guard(zv_wince_lock);
        hwnd->status_text = lparam != 0 ? reinterpret_cast<const wchar_t *>(lparam) : L"";
        // A bar made by CreateStatusWindowW has height 0. While it keeps that height this call
        // finds an empty rectangle and returns, and the title flag below carries the change.
        zv_wince_invalidate_locked(hwnd, nullptr);
        // The real window shows the status text in its title (the bar itself draws no text).
        zv_wince_top_level_locked(hwnd)->title_dirty = true;
      }
      return TRUE;
    }
    case SB_GETTEXTW: {
      std::lock_guard<std::mutex> guard(zv_wince_lock);
      if (lparam != 0) wcscpy(reinterpret_cast<wchar_t *>(lparam), hwnd->status_text.c_str());
      // The length leaves out the terminator and is returned for a null lparam too, so a caller
      // can ask for it first.
      return LRESULT(hwnd->status_text.size());
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      PatBlt(dc, 0, 0, hwnd->w, hwnd->h, WHITENESS);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void register_builtin_classes_locked(void) {
  // The two classes are added together, so BUTTON stands for both. RegisterClassW calls this
  // before it stores its own entry, so a caller's class under either name is not overwritten
  // later.
  if (classes().count(L"BUTTON") == 0) {
    classes()[L"BUTTON"] = {button_proc, 0, RGB(192, 192, 192)};
    classes()[STATUSCLASSNAMEW] = {status_proc, 0, RGB(192, 192, 192)};
  }
}

void fill_window_locked(HWND hwnd, COLORREF colour) {
  HWND top = zv_wince_top_level_locked(hwnd);
  // The clip ends at top->w and top->h at most, which map to surface_w and surface_h, so the loops
  // stay inside the surface. A window clipped away entirely gives equal edges and no pixels.
  RECT d = zv_wince_device_rect_locked(top, zv_wince_clip_locked(hwnd));
  // A COLORREF has red in its low byte, a surface pixel has blue there: RGB(255, 128, 0) is
  // 0x0080FF and is stored as 0xFF8000.
  uint32_t pixel = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  for (int y = d.top; y < d.bottom; y++) {
    for (int x = d.left; x < d.right; x++) top->surface[size_t(y) * top->surface_w + x] = pixel;
  }
}

// Fills the window and its children with their backgrounds and asks each to paint itself.
void repaint_tree_locked(HWND hwnd) {
  // The parent goes first: it shares the surface with its children and its rectangle covers
  // theirs, so filling it later would wipe them out.
  fill_window_locked(hwnd, hwnd->background);
  zv_wince_invalidate_locked(hwnd, nullptr);
  for (HWND child : hwnd->children) {
    if (!child->destroyed) repaint_tree_locked(child);
  }
}

// Gives the top-level window's surface the device size of its window size at its scale. At an
// unchanged scale what was there stays; the real window is asked to take the new size.
void resize_surface_locked(HWND top) {
  // Rounds to the nearest device pixel: width 101 at scale 1.5 gives 151.5 and becomes 152. A
  // negative size counts as 0.
  int w = int(std::max(top->w, 0) * top->scale_x + 0.5), h = int(std::max(top->h, 0) * top->scale_y + 0.5);
  std::vector<uint32_t> fresh(size_t(w) * h, 0);
  for (int y = 0; y < std::min(h, top->surface_h); y++) {
    for (int x = 0; x < std::min(w, top->surface_w); x++) {
      fresh[size_t(y) * w + x] = top->surface[size_t(y) * top->surface_w + x];
    }
  }
  top->surface.swap(fresh);
  top->surface_w = w;
  top->surface_h = h;
  top->display_resize = true;
}

// Runs the window procedure on the owner thread (directly when that is the calling thread).
LRESULT send_create(HWND hwnd) { return hwnd->proc(hwnd, WM_CREATE, 0, 0); }

void destroy_tree(HWND hwnd) {
  // WM_DESTROY goes to the window first, then to its children, as the window system does.
  hwnd->proc(hwnd, WM_DESTROY, 0, 0);
  // Works on a copy, because each child removes itself from hwnd->children while it is destroyed.
  // The lock is released again since IsWindow and the recursive call take it themselves.
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    children = hwnd->children;
  }
  for (HWND child : children) {
    // A WM_DESTROY handler may already have destroyed this child, which must not get the message
    // twice.
    if (IsWindow(child)) destroy_tree(child);
  }
  bool close_display = false;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    // Marked after the procedure and the children have run, so the handle still passes the alive
    // checks while they handle WM_DESTROY.
    hwnd->destroyed = true;
    hwnd->visible = false;
    // A destroyed window is never painted again: only its handle stays.
    std::vector<uint32_t>().swap(hwnd->surface);
    hwnd->surface_w = hwnd->surface_h = 0;
    if (focus_window == hwnd) focus_window = nullptr;
    zv_wince_thread *owner = zv_wince_find_thread_locked(hwnd->owner);
    if (owner != nullptr) {
      auto &timers = owner->timers;
      // Removes the window's timers from its owner's record, so none of them outlives the window.
      // The record may be absent when the owner thread is gone.
      timers.erase(std::remove_if(timers.begin(), timers.end(),
                                  [hwnd](const zv_wince_timer &t) { return t.hwnd == hwnd; }),
                   timers.end());
    }
    if (hwnd->parent != nullptr) {
      auto &siblings = hwnd->parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    close_display = hwnd->parent == nullptr && hwnd->display != nullptr;
  }
  if (close_display) zv_wince_display_close(hwnd);
}

}  // namespace

bool zv_wince_window_alive_locked(HWND hwnd) {
  if (hwnd == nullptr) return false;
  const auto &list = all_windows();
  // The search comes before the read of destroyed, so a pointer that was never a window is
  // compared but not followed.
  return std::find(list.begin(), list.end(), hwnd) != list.end() && !hwnd->destroyed;
}

// Needs a non-null window. Destroyed windows keep their parent pointer and are not freed, so the
// walk works for them too.
HWND zv_wince_top_level_locked(HWND hwnd) {
  while (hwnd->parent != nullptr) hwnd = hwnd->parent;
  return hwnd;
}

POINT zv_wince_origin_locked(HWND hwnd) {
  POINT p = {0, 0};
  // Stops at the top-level window, whose own x and y are a screen position and not part of the
  // result. A window at (5, 5) inside a child at (10, 20) gives (15, 25).
  while (hwnd->parent != nullptr) {
    p.x += hwnd->x;
    p.y += hwnd->y;
    hwnd = hwnd->parent;
  }
  return p;
}

RECT zv_wince_clip_locked(HWND hwnd) {
  POINT o = zv_wince_origin_locked(hwnd);
  RECT r = {o.x, o.y, o.x + hwnd->w, o.y + hwnd->h};
  // Each ancestor can cut the rectangle further. A child at x 90 with width 30 in a parent 100
  // wide keeps 90 to 100.
  for (HWND p = hwnd->parent; p != nullptr; p = p->parent) {
    POINT po = zv_wince_origin_locked(p);
    r.left = std::max<LONG>(r.left, po.x);
    r.top = std::max<LONG>(r.top, po.y);
    r.right = std::min<LONG>(r.right, po.x + p->w);
    r.bottom = std::min<LONG>(r.bottom, po.y + p->h);
  }
  HWND top = zv_wince_top_level_locked(hwnd);
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, top->w);
  r.bottom = std::min<LONG>(r.bottom, top->h);
  // A window wholly outside its parent ends up with crossed edges, such as left 120 and right 100.
  // They are collapsed to an empty rectangle so that callers need no extra test.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

namespace {
// floor(a * b / c) for c > 0, also for negative a.
int scale_floor(int a, int b, int c) {
  // The product of two ints may not fit an int, so it is formed in 64 bits.
  int64_t n = int64_t(a) * b;
  int64_t q = n / c;
  // Division truncates towards zero, so negative results need a step down: -1 * 3 / 2 gives -1 and
  // is corrected to -2.
  if (n % c != 0 && n < 0) q--;
  return int(q);
}
}  // namespace

// Uses the real surface width instead of scale_x, so x = w gives surface_w exactly despite
// rounding. With w 100 and surface_w 150, columns 1 and 2 start at 1 and 3; the end of one column
// is the start of the next, leaving no gaps or overlaps. Width 0 gives 0 instead of a division by
// zero.
int zv_wince_device_x_locked(HWND top, int x) { return top->w > 0 ? scale_floor(x, top->surface_w, top->w) : 0; }
int zv_wince_device_y_locked(HWND top, int y) { return top->h > 0 ? scale_floor(y, top->surface_h, top->h) : 0; }

RECT zv_wince_device_rect_locked(HWND top, const RECT &r) {
  return {zv_wince_device_x_locked(top, r.left), zv_wince_device_y_locked(top, r.top),
          zv_wince_device_x_locked(top, r.right), zv_wince_device_y_locked(top, r.bottom)};
}

void zv_wince_host_resized_locked(HWND top, int dw, int dh) {
  dw = std::max(dw, 1);
  dh = std::max(dh, 1);
  // A report of the size the surface already has changes nothing, so it does not cause a repaint.
  if (dw == top->surface_w && dh == top->surface_h) return;
  // A window 1024 wide on 1536 device pixels gets scale 1.5. Its width stays 1024, so no WM_SIZE
  // is needed; an empty window keeps its old scale.
  if (top->w > 0) top->scale_x = double(dw) / top->w;
  if (top->h > 0) top->scale_y = double(dh) / top->h;
  // What was drawn at the old resolution is not stretched: every window draws itself again.
  top->surface.assign(size_t(dw) * dh, 0);
  top->surface_w = dw;
  top->surface_h = dh;
  repaint_tree_locked(top);
  top->display_dirty = true;
}

void zv_wince_invalidate_locked(HWND hwnd, const RECT *rect) {
  RECT r = rect != nullptr ? *rect : RECT{0, 0, hwnd->w, hwnd->h};
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, hwnd->w);
  r.bottom = std::min<LONG>(r.bottom, hwnd->h);
  // Nothing inside the window is affected, so the pending area stays as it was and the owner is
  // not woken.
  if (r.right <= r.left || r.bottom <= r.top) return;
  // One rectangle is kept per window, so areas merge into their bounding box: (0, 0, 10, 10) and
  // (50, 50, 60, 60) become (0, 0, 60, 60).
  if (hwnd->update_valid) {
    hwnd->update.left = std::min(hwnd->update.left, r.left);
    hwnd->update.top = std::min(hwnd->update.top, r.top);
    hwnd->update.right = std::max(hwnd->update.right, r.right);
    hwnd->update.bottom = std::max(hwnd->update.bottom, r.bottom);
  } else {
    hwnd->update = r;
    hwnd->update_valid = true;
  }
  zv_wince_thread *owner = zv_wince_find_thread_locked(hwnd->owner);
  if (owner != nullptr) owner->cv.notify_all();
}

void zv_wince_mark_display_dirty_locked(HWND hwnd) {
  HWND top = zv_wince_top_level_locked(hwnd);
  top->display_dirty = true;
}

ATOM RegisterClassW(const WNDCLASSW *wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) return 0;
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  register_builtin_classes_locked();
  COLORREF background = RGB(0, 0, 0);
  // Without a brush the background stays black. The kind is checked because bitmaps and brushes
  // share one handle type.
  if (wc->hbrBackground != nullptr && wc->hbrBackground->kind == zv_wince_gdiobj::kBrush) {
    background = wc->hbrBackground->brush_colour;
  }
  classes()[wc->lpszClassName] = {wc->lpfnWndProc, wc->style, background};
  return ATOM(classes().size());
}

HWND CreateWindowExW(DWORD, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu_or_id, HINSTANCE, LPVOID) {
  if (class_name == nullptr) return nullptr;
  HWND hwnd = new zv_wince_window;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    register_builtin_classes_locked();
    auto found = classes().find(class_name);
    // The parent must be alive even when the style lacks WS_CHILD. The new object is not listed
    // yet, so it can still be deleted here; once listed it stays allocated.
    if (found == classes().end() || (parent != nullptr && !zv_wince_window_alive_locked(parent))) {
      delete hwnd;
      return nullptr;
    }
    hwnd->class_name = class_name;
    hwnd->title = title != nullptr ? title : L"";
    hwnd->proc = found->second.proc;
    hwnd->background = found->second.background;
    hwnd->style = style;
    // Without WS_CHILD the given parent is dropped and the window becomes a top-level one with its
    // own surface.
    hwnd->parent = (style & WS_CHILD) ? parent : nullptr;
    hwnd->x = x == CW_USEDEFAULT ? 0 : x;
    hwnd->y = y == CW_USEDEFAULT ? 0 : y;
    hwnd->w = std::max(width == CW_USEDEFAULT ? 640 : width, 0);
    hwnd->h = std::max(height == CW_USEDEFAULT ? 480 : height, 0);
    hwnd->id = UINT(reinterpret_cast<uintptr_t>(menu_or_id));
    hwnd->owner = zv_wince_current_thread_locked()->id;
    hwnd->visible = (style & WS_VISIBLE) != 0;
    // Listed before WM_CREATE is sent, so the procedure can already use its handle with calls that
    // check whether the window is alive.
    all_windows().push_back(hwnd);
    if (hwnd->parent != nullptr) {
      hwnd->parent->children.push_back(hwnd);
    } else {
      // The scale has to be set before the surface is sized from it, and the surface must exist
      // before the background fill below writes to it.
      hwnd->scale_x = hwnd->scale_y = zv_wince_display_scale();
      resize_surface_locked(hwnd);
    }
    fill_window_locked(hwnd, hwnd->background);
    if (hwnd->visible) zv_wince_invalidate_locked(hwnd, nullptr);
  }
  // The creating thread is the owner, so calling the procedure directly runs it on the right
  // thread. A result of -1 refuses the window, which then goes through the normal destruction,
  // WM_DESTROY included.
  if (send_create(hwnd) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if ((style & WS_VISIBLE) && hwnd->parent == nullptr) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (!zv_wince_window_alive_locked(hwnd)) return FALSE;
  }
  destroy_tree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  return zv_wince_window_alive_locked(hwnd) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int) {
  bool open_display = false;
  bool was_visible;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (!zv_wince_window_alive_locked(hwnd)) return FALSE;
    was_visible = hwnd->visible;
    hwnd->visible = true;
    zv_wince_invalidate_locked(hwnd, nullptr);
    // The real window is opened by the first show; later ones find display set.
    open_display = hwnd->parent == nullptr && hwnd->display == nullptr && zv_wince_display_wanted();
  }
  if (open_display) zv_wince_display_open(hwnd);
  if (hwnd->parent == nullptr) zv_wince_start_injection(hwnd);
  return was_visible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool pending;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (!zv_wince_window_alive_locked(hwnd)) return FALSE;
    // A hidden window is not painted now but keeps its update rectangle for when it is shown.
    pending = hwnd->update_valid && hwnd->visible;
  }
  if (pending) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  bool resized = false;
  int w, h;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (!zv_wince_window_alive_locked(hwnd)) return FALSE;
    if (!(flags & SWP_NOMOVE)) {
      hwnd->x = x;
      hwnd->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      cx = std::max(cx, 0);
      cy = std::max(cy, 0);
      // Compared before the new size is stored. A call that keeps the size repaints but sends no
      // WM_SIZE.
      resized = cx != hwnd->w || cy != hwnd->h;
      hwnd->w = cx;
      hwnd->h = cy;
    }
    HWND top = zv_wince_top_level_locked(hwnd);
    if (hwnd == top && resized) resize_surface_locked(top);
    // Fills the new place of a child. Its old place is restored by the parent, which is
    // invalidated below for that reason, and its own children are invalidated because this fill
    // covered them.
    if (hwnd != top) fill_window_locked(hwnd, hwnd->background);
    zv_wince_invalidate_locked(hwnd, nullptr);
    if (hwnd->parent != nullptr) zv_wince_invalidate_locked(hwnd->parent, nullptr);
    for (HWND child : hwnd->children) zv_wince_invalidate_locked(child, nullptr);
    // Copied under the lock, so WM_SIZE reports the size set by this call even if another thread
    // changes it meanwhile.
    w = hwnd->w;
    h = hwnd->h;
    // The top-level window may belong to another thread than the child, and an empty window wakes
    // nobody through invalidation, so its owner is woken explicitly.
    zv_wince_thread *owner = zv_wince_find_thread_locked(top->owner);
    if (owner != nullptr) owner->cv.notify_all();
  }
  if (resized) SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(w, h));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL GetClientRect(HWND hwnd, RECT *rect) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd) || rect == nullptr) return FALSE;
  *rect = {0, 0, hwnd->w, hwnd->h};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT *rect) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd) || rect == nullptr) return FALSE;
  HWND top = zv_wince_top_level_locked(hwnd);
  // The origin leaves out the top-level window's screen position, so that is added: top at (100,
  // 50), child at (10, 20) sized 30 x 40 gives (110, 70, 140, 110).
  POINT o = zv_wince_origin_locked(hwnd);
  *rect = {top->x + o.x, top->y + o.y, top->x + o.x + hwnd->w, top->y + o.y + hwnd->h};
  return TRUE;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  // Goes in creation order, so the oldest match wins. A null class name or title matches anything.
  for (HWND hwnd : all_windows()) {
    if (hwnd->destroyed || hwnd->parent != nullptr) continue;
    if (class_name != nullptr && hwnd->class_name != class_name) continue;
    if (title != nullptr && hwnd->title != title) continue;
    return hwnd;
  }
  return nullptr;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
  }
  return 0;
}

HWND SetFocus(HWND hwnd) {
  HWND previous;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    // A dead window is refused with the focus unchanged, while null is valid and clears the focus.
    if (hwnd != nullptr && !zv_wince_window_alive_locked(hwnd)) return nullptr;
    previous = focus_window;
    if (previous == hwnd) return previous;
    focus_window = hwnd;
  }
  if (hwnd != nullptr) SendMessageW(hwnd, WM_SETFOCUS, WPARAM(0), 0);
  return previous;
}

// The window that gets host keys: the focus window when it belongs to the same top-level window.
HWND zv_wince_focus_or_locked(HWND fallback) {
  // The fallback must be a top-level window, since it is compared with one.
  if (focus_window != nullptr && !focus_window->destroyed &&
      zv_wince_top_level_locked(focus_window) == fallback) {
    return focus_window;
  }
  return fallback;
}

HWND GetFocus(void) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  return focus_window;
}

int ShowCursor(BOOL show) {
  int count;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    cursor_count += show ? 1 : -1;
    count = cursor_count;
  }
  // The counter nests: two hides from 0 give -2, and one show brings it to -1, which still leaves
  // the pointer hidden.
  zv_wince_display_cursor(count >= 0);
  return count;
}

BOOL SetCursorPos(int x, int y) {
  HWND target = nullptr;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    cursor_pos = {x, y};
    for (HWND hwnd : all_windows()) {
      if (!hwnd->destroyed && hwnd->parent == nullptr && hwnd->display != nullptr) {
        target = hwnd;
        break;
      }
    }
    if (target != nullptr) {
      // The display call takes a position inside the window, so screen position (130, 80) with the
      // window at (100, 50) becomes (30, 30). cursor_pos keeps the screen position stored earlier.
      x -= target->x;
      y -= target->y;
    }
  }
  if (target != nullptr) zv_wince_display_warp(target, x, y);
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR) {
  static int arrow;
  return &arrow;
}

HICON LoadIconW(HINSTANCE, LPCWSTR) {
  static int icon;
  return &icon;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return 1024;
    case SM_CYSCREEN:
      return 768;
  }
  return 0;  // frames and captions take no pixels in this layer
}

void InitCommonControls(void) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  register_builtin_classes_locked();
}

HWND CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id) {
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    if (!zv_wince_window_alive_locked(parent)) return nullptr;
    width = parent->w;
    height = parent->h;
  }
  HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, text, DWORD(style) | WS_CHILD, 0,
                             std::max(height - kStatusBarHeight, 0), width, kStatusBarHeight, parent,
                             reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
  // Creation stores the text as the window title, which SB_GETTEXTW does not read, so it is sent
  // again as the text of part 0.
  if (bar != nullptr && text != nullptr) SendMessageW(bar, SB_SETTEXTW, 0, LPARAM(text));
  return bar;
}

// Used by the test hooks.
int zv_wince_cursor_count(void) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  return cursor_count;
}

POINT zv_wince_cursor_position(void) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  return cursor_pos;
}

// For a thread that has ended: no procedure can run on it any more, so windows are marked without
// WM_DESTROY. Those with a real window are collected for the caller instead of being closed under
// the lock.
void zv_wince_release_thread_windows_locked(DWORD thread, std::vector<HWND> *displays) {
  for (HWND hwnd : all_windows()) {
    if (hwnd->owner == thread && !hwnd->destroyed) {
      hwnd->destroyed = true;
      hwnd->visible = false;
      if (focus_window == hwnd) focus_window = nullptr;
      if (hwnd->parent == nullptr && hwnd->display != nullptr) displays->push_back(hwnd);
    }
  }
}

// A window of this thread that waits to be painted, or none.
HWND zv_wince_paint_pending_locked(zv_wince_thread *self) {
  // Creation order puts a parent before its children, so a parent of the same thread is painted
  // before they draw over it.
  for (HWND hwnd : all_windows()) {
    if (hwnd->owner == self->id && !hwnd->destroyed && hwnd->visible && hwnd->update_valid) return hwnd;
  }
  return nullptr;
}

std::string zv_wince_narrow(const std::wstring &text) {
  std::string out;
  // Gives one byte per wide character; anything outside ASCII becomes a question mark.
  for (wchar_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}
