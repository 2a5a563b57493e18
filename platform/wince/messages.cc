// Message queues of the Windows CE layer: one queue per thread, posted messages in order, sent
// messages run on the window's owner thread while the sender waits (and still serves messages sent
// to it), paint and timer messages generated when nothing else waits, like the window system does.
#include <algorithm>
#include <map>

#include "platform/wince/wince_internal.h"

void zv_wince_release_thread_windows_locked(DWORD thread, std::vector<HWND> *displays);
HWND zv_wince_paint_pending_locked(zv_wince_thread *self);

namespace {

// A private message that tests post to wait until the owner thread served everything before it.
const UINT kSyncMessage = 0x7FF0;

// Never destroyed, like the window list: a helper thread that is still running while the process
// exits (a test's input injection) may look here after the static objects are gone.
std::map<DWORD, std::unique_ptr<zv_wince_thread>> &threads() {
  static auto *table = new std::map<DWORD, std::unique_ptr<zv_wince_thread>>;
  return *table;
}

void run_sent(const std::shared_ptr<zv_wince_sent> &sent) {
  LRESULT result = 0;
  if (!sent->sync && IsWindow(sent->hwnd)) {
    result = sent->hwnd->proc(sent->hwnd, sent->msg, sent->wparam, sent->lparam);
  }
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  sent->result = result;
  sent->done = true;
  zv_wince_thread *sender = zv_wince_find_thread_locked(sent->sender);
  if (sender != nullptr) sender->cv.notify_all();
}

// Serves one message sent to this thread, if any. Caller holds the lock in `guard`.
bool serve_one_sent(zv_wince_thread *self, std::unique_lock<std::mutex> &guard) {
  if (self->sent.empty()) return false;
  std::shared_ptr<zv_wince_sent> sent = self->sent.front();
  self->sent.pop_front();
  guard.unlock();
  run_sent(sent);
  guard.lock();
  return true;
}

// Paints every window of this thread that waits for it (used before a test's sync completes).
void paint_all(zv_wince_thread *self, std::unique_lock<std::mutex> &guard) {
  for (int rounds = 0; rounds < 64; rounds++) {
    HWND hwnd = zv_wince_paint_pending_locked(self);
    if (hwnd == nullptr) return;
    guard.unlock();
    hwnd->proc(hwnd, WM_PAINT, 0, 0);
    guard.lock();
  }
}

}  // namespace

zv_wince_thread *zv_wince_find_thread_locked(DWORD id) {
  auto found = threads().find(id);
  return found != threads().end() && found->second->alive ? found->second.get() : nullptr;
}

zv_wince_thread *zv_wince_current_thread_locked(void) {
  DWORD id = GetCurrentThreadId();
  auto found = threads().find(id);
  if (found != threads().end()) return found->second.get();
  auto record = std::make_unique<zv_wince_thread>();
  record->id = id;
  zv_wince_thread *self = record.get();
  threads()[id] = std::move(record);
  return self;
}

void zv_wince_post_locked(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  zv_wince_thread *owner = zv_wince_find_thread_locked(hwnd->owner);
  if (owner == nullptr) return;
  owner->posted.push_back(MSG{hwnd, msg, wparam, lparam, 0, {0, 0}});
  owner->cv.notify_all();
}

void zv_wince_thread_ended(void) {
  std::vector<HWND> displays;
  {
    std::lock_guard<std::mutex> guard(zv_wince_lock);
    zv_wince_thread *self = zv_wince_current_thread_locked();
    self->alive = false;
    self->timers.clear();
    for (const MSG &m : self->posted) {
      if (m.message != kSyncMessage) continue;
      auto *holder = reinterpret_cast<std::shared_ptr<zv_wince_sent> *>(m.lParam);
      (*holder)->done = true;
      zv_wince_thread *sender = zv_wince_find_thread_locked((*holder)->sender);
      if (sender != nullptr) sender->cv.notify_all();
      delete holder;
    }
    self->posted.clear();
    // Senders waiting on this thread get 0 instead of waiting for ever.
    for (auto &sent : self->sent) {
      sent->done = true;
      zv_wince_thread *sender = zv_wince_find_thread_locked(sent->sender);
      if (sender != nullptr) sender->cv.notify_all();
    }
    self->sent.clear();
    zv_wince_release_thread_windows_locked(self->id, &displays);
  }
  for (HWND top : displays) zv_wince_display_close(top);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd) || zv_wince_find_thread_locked(hwnd->owner) == nullptr) {
    return FALSE;
  }
  zv_wince_post_locked(hwnd, msg, wparam, lparam);
  return TRUE;
}

void PostQuitMessage(int code) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  zv_wince_thread *self = zv_wince_current_thread_locked();
  self->quit = true;
  self->quit_code = code;
  self->cv.notify_all();
}

static LRESULT send_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool sync) {
  std::unique_lock<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd)) return 0;
  zv_wince_thread *self = zv_wince_current_thread_locked();
  if (hwnd->owner == self->id) {
    if (sync) return 0;
    guard.unlock();
    return hwnd->proc(hwnd, msg, wparam, lparam);
  }
  zv_wince_thread *owner = zv_wince_find_thread_locked(hwnd->owner);
  if (owner == nullptr) return 0;
  auto sent = std::make_shared<zv_wince_sent>();
  sent->hwnd = hwnd;
  sent->msg = msg;
  sent->wparam = wparam;
  sent->lparam = lparam;
  sent->sender = self->id;
  sent->sync = sync;
  if (sync) {
    // Behind every message posted so far: it completes once they and the paints they caused ran.
    owner->posted.push_back(MSG{hwnd, kSyncMessage, 0, reinterpret_cast<LPARAM>(new auto(sent)), 0, {0, 0}});
  } else {
    owner->sent.push_back(sent);
  }
  owner->cv.notify_all();
  while (!sent->done) {
    if (serve_one_sent(self, guard)) continue;
    if (zv_wince_find_thread_locked(hwnd->owner) == nullptr) break;
    self->cv.wait_for(guard, std::chrono::milliseconds(20));
  }
  return sent->result;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return send_message(hwnd, msg, wparam, lparam, false);
}

bool zv_wince_sync_window(HWND hwnd) {
  send_message(hwnd, WM_NULL, 0, 0, true);
  return IsWindow(hwnd) != FALSE;
}

namespace {

// How often a thread with windows on the real display looks at it: the picture goes out and the
// host's input comes in.
const auto kDisplayPeriod = std::chrono::milliseconds(5);

// Shows what was painted and takes the real display's events; true when they posted messages.
bool serve_display(zv_wince_thread *self, std::unique_lock<std::mutex> &guard) {
  guard.unlock();
  zv_wince_display_present(nullptr);
  bool posted = zv_wince_display_pump();
  guard.lock();
  self->display_due = std::chrono::steady_clock::now() + kDisplayPeriod;
  return posted;
}

}  // namespace

BOOL GetMessageW(MSG *msg, HWND, UINT, UINT) {
  std::unique_lock<std::mutex> guard(zv_wince_lock);
  zv_wince_thread *self = zv_wince_current_thread_locked();
  for (;;) {
    if (serve_one_sent(self, guard)) continue;
    // Also while messages keep coming (a guest that redraws all the time, a slow host): neither the
    // picture nor the host's input waits for the queue to empty.
    if (self->uses_display && std::chrono::steady_clock::now() >= self->display_due && serve_display(self, guard)) continue;
    if (!self->posted.empty()) {
      *msg = self->posted.front();
      self->posted.pop_front();
      if (msg->message == kSyncMessage) {
        auto *holder = reinterpret_cast<std::shared_ptr<zv_wince_sent> *>(msg->lParam);
        std::shared_ptr<zv_wince_sent> sent = *holder;
        delete holder;
        paint_all(self, guard);
        guard.unlock();
        zv_wince_display_present(nullptr);
        run_sent(sent);
        guard.lock();
        continue;
      }
      return TRUE;
    }
    if (self->quit) {
      self->quit = false;
      *msg = MSG{nullptr, WM_QUIT, WPARAM(self->quit_code), 0, 0, {0, 0}};
      return FALSE;
    }
    if (HWND hwnd = zv_wince_paint_pending_locked(self)) {
      *msg = MSG{hwnd, WM_PAINT, 0, 0, 0, {0, 0}};
      return TRUE;
    }
    auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::hours(1);
    for (zv_wince_timer &timer : self->timers) {
      if (timer.due <= now) {
        *msg = MSG{timer.hwnd, WM_TIMER, timer.id, 0, 0, {0, 0}};
        timer.due = now + timer.period;
        return TRUE;
      }
      next = std::min(next, timer.due);
    }
    if (self->uses_display) {
      // The real display delivers its events to this thread: look at it whenever the queue is empty.
      if (serve_display(self, guard)) continue;
      next = std::min(next, self->display_due);
    }
    self->cv.wait_until(guard, next);
  }
}

BOOL TranslateMessage(const MSG *) { return FALSE; }

LRESULT DispatchMessageW(const MSG *msg) {
  if (msg == nullptr || !IsWindow(msg->hwnd)) return 0;
  return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, void *) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  if (!zv_wince_window_alive_locked(hwnd)) return 0;
  zv_wince_thread *owner = zv_wince_find_thread_locked(hwnd->owner);
  if (owner == nullptr) return 0;
  auto period = std::chrono::milliseconds(std::max<UINT>(elapse_ms, 10));
  auto due = std::chrono::steady_clock::now() + period;
  for (zv_wince_timer &timer : owner->timers) {
    if (timer.hwnd == hwnd && timer.id == id) {
      timer.period = period;
      timer.due = due;
      return id;
    }
  }
  owner->timers.push_back({hwnd, id, period, due});
  owner->cv.notify_all();
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> guard(zv_wince_lock);
  zv_wince_thread *owner = hwnd != nullptr ? zv_wince_find_thread_locked(hwnd->owner) : nullptr;
  if (owner == nullptr) return FALSE;
  auto &timers = owner->timers;
  auto before = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const zv_wince_timer &t) { return t.hwnd == hwnd && t.id == id; }),
               timers.end());
  return timers.size() != before ? TRUE : FALSE;
}

// Clipboard: an in-memory text clipboard (tests fill it); GetClipboardData's text stays valid until
// CloseClipboard.
namespace {
std::mutex clipboard_lock;
bool clipboard_open = false;
std::string clipboard_text;
bool clipboard_has_text = false;
std::string clipboard_handed_out;
}  // namespace

BOOL OpenClipboard(HWND) {
  std::lock_guard<std::mutex> guard(clipboard_lock);
  if (clipboard_open) return FALSE;
  clipboard_open = true;
  return TRUE;
}

HANDLE GetClipboardData(UINT format) {
  std::lock_guard<std::mutex> guard(clipboard_lock);
  if (!clipboard_open || format != CF_TEXT || !clipboard_has_text) return nullptr;
  clipboard_handed_out = clipboard_text;
  return clipboard_handed_out.data();
}

BOOL CloseClipboard(void) {
  std::lock_guard<std::mutex> guard(clipboard_lock);
  if (!clipboard_open) return FALSE;
  clipboard_open = false;
  return TRUE;
}

void zv_wince_set_clipboard_text(const char *text) {
  std::lock_guard<std::mutex> guard(clipboard_lock);
  clipboard_has_text = text != nullptr;
  clipboard_text = text != nullptr ? text : "";
}
