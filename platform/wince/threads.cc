// Threads, critical sections and module lookup of the Windows CE layer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <list>
#include <mutex>
#include <thread>

#include "platform/wince/wince_internal.h"
#include "platform/wince/wince_test.h"

namespace {

// Thrown by ExitThread and caught where the thread started; no other code catches it.
struct zv_wince_thread_exit {
  DWORD code;
};

struct thread_handle {
  DWORD id = 0;
  std::thread thread;  // joined by the first wait that sees the thread ended
  std::mutex lock;     // guards ended and the join
  std::condition_variable ended_cv;
  bool ended = false;  // the thread has done the last thing the layer does for it
};

thread_handle current_thread_pseudo;

// Every thread handle lives for the rest of the run (the layer offers no CloseHandle). The list is
// never destroyed: a thread nobody waited for may still be ending while the process exits, and the
// last thing it does is mark its handle. Its elements never move.
std::mutex handles_lock;
std::list<thread_handle> &thread_handles() {
  static std::list<thread_handle> *handles = new std::list<thread_handle>;
  return *handles;
}
int module_self = 0;
int module_user32 = 0;

// Test hook: how long a thread waits between the end of its start routine and the layer's release of
// what it had.
std::atomic<DWORD> end_delay_ms{0};

thread_handle *find_handle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(handles_lock);
  for (thread_handle &h : thread_handles()) {
    if (&h == handle) return &h;
  }
  return nullptr;
}

}  // namespace

HANDLE CreateThread(void *, size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD, DWORD *thread_id) {
  if (start == nullptr) return nullptr;
  thread_handle *handle;
  {
    std::lock_guard<std::mutex> guard(handles_lock);
    handle = &thread_handles().emplace_back();
  }
  std::mutex started_lock;
  std::condition_variable started_cv;
  bool started = false;
  std::unique_lock<std::mutex> handle_guard(handle->lock);  // the thread marks its end after the store below
  handle->thread = std::thread([&, start, param, handle] {
    DWORD id = GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> guard(started_lock);
      handle->id = id;
      started = true;
      // Notified under the lock: the creator's locals end as soon as it sees the flag.
      started_cv.notify_one();
    }
    try {
      start(param);
    } catch (const zv_wince_thread_exit &) {
    }
    if (DWORD delay = end_delay_ms.load()) Sleep(delay);
    zv_wince_thread_ended();
    std::lock_guard<std::mutex> guard(handle->lock);
    handle->ended = true;
    handle->ended_cv.notify_all();
  });
  handle_guard.unlock();
  {
    std::unique_lock<std::mutex> guard(started_lock);
    started_cv.wait(guard, [&] { return started; });
  }
  if (thread_id != nullptr) *thread_id = handle->id;
  return handle;
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms) {
  thread_handle *handle = find_handle(object);
  if (handle == nullptr) return WAIT_FAILED;
  std::unique_lock<std::mutex> guard(handle->lock);
  if (handle->thread.get_id() == std::this_thread::get_id()) return WAIT_FAILED;
  if (ms == INFINITE) {
    handle->ended_cv.wait(guard, [&] { return handle->ended; });
  } else if (!handle->ended_cv.wait_for(guard, std::chrono::milliseconds(ms), [&] { return handle->ended; })) {
    return WAIT_TIMEOUT;
  }
  // What is left of the thread is its return from the routine that marked it ended.
  if (handle->thread.joinable()) handle->thread.join();
  return WAIT_OBJECT_0;
}

void zv_wince_set_thread_end_delay(DWORD ms) { end_delay_ms = ms; }

void ExitThread(DWORD code) { throw zv_wince_thread_exit{code}; }

HANDLE GetCurrentThread(void) { return &current_thread_pseudo; }

DWORD GetCurrentThreadId(void) {
  static std::atomic<DWORD> next_id{1};
  thread_local DWORD id = next_id.fetch_add(1);
  return id;
}

BOOL SetThreadPriority(HANDLE thread, int) { return thread != nullptr ? TRUE : FALSE; }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void InitializeCriticalSection(CRITICAL_SECTION *cs) { cs->mutex = new std::recursive_mutex; }

void EnterCriticalSection(CRITICAL_SECTION *cs) { cs->mutex->lock(); }

void LeaveCriticalSection(CRITICAL_SECTION *cs) { cs->mutex->unlock(); }

void DeleteCriticalSection(CRITICAL_SECTION *cs) {
  delete cs->mutex;
  cs->mutex = nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (name == nullptr) return &module_self;
  std::wstring n(name);
  for (wchar_t &c : n) c = wchar_t(towupper(c));
  if (n == L"USER32" || n == L"USER32.DLL") return &module_user32;
  return nullptr;
}

// This layer has no input method, so no module exports anything.
FARPROC GetProcAddressW(HMODULE, LPCWSTR) { return nullptr; }
