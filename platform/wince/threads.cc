// Threads, critical sections and module lookup of the Windows CE layer.
#include <atomic>
#include <cwctype>
#include <list>
#include <mutex>
#include <thread>

#include "platform/wince/wince_internal.h"

namespace {

// Thrown by ExitThread and caught where the thread started; no other code catches it.
struct zv_wince_thread_exit {
  DWORD code;
};

struct thread_handle {
  DWORD id;
};

thread_handle current_thread_pseudo = {0};

// Every thread handle lives for the rest of the run (the layer offers no CloseHandle); the list owns
// them, so none is lost. Its elements never move.
std::mutex handles_lock;
std::list<thread_handle> &thread_handles() {
  static std::list<thread_handle> handles;
  return handles;
}
int module_self = 0;
int module_user32 = 0;

}  // namespace

HANDLE CreateThread(void *, size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD, DWORD *thread_id) {
  if (start == nullptr) return nullptr;
  thread_handle *handle;
  {
    std::lock_guard<std::mutex> guard(handles_lock);
    handle = &thread_handles().emplace_back(thread_handle{0});
  }
  std::mutex started_lock;
  std::condition_variable started_cv;
  bool started = false;
  std::thread worker([&, start, param, handle] {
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
    zv_wince_thread_ended();
  });
  {
    std::unique_lock<std::mutex> guard(started_lock);
    started_cv.wait(guard, [&] { return started; });
  }
  worker.detach();
  if (thread_id != nullptr) *thread_id = handle->id;
  return handle;
}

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
