// The Windows CE front end: start-up, the user-interface thread with its windows and window
// procedures, the input ring to the simulation thread, mouse capture, the placeholder header bar,
// the clipboard and shutdown.
#include "gui/win32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/host_stop.h"
#include "gui/gui_options.h"
#include "gui/keymap.h"
#include "platform/wince/wince_test.h"

zv_win32_shared_t stInfo;
zv_win32_gui_c *theGui = nullptr;

unsigned MouseX = 320, MouseY = 240, MouseMinX = 0, MouseMinY = 0, MouseMaxX = 640, MouseMaxY = 480;
unsigned MouseButtons = 0, PrevMouseButtons = 0;
std::atomic<int> mouseCaptureMode{0};
std::atomic<DWORD> workerThreadID{0};

int x_edge = 0, y_edge = 0, y_caption = 0;
int zv_headerbar_y = 0, zv_statusbar_y = 0;
HWND hwndTB = nullptr, hwndSB = nullptr;
unsigned x_tilesize = 0, y_tilesize = 0;

namespace {

const Bit32u kNoKey = 0xFFFFFFFFu;
const UINT kStatusBarId = 0x7712;
const UINT kPlaceholderId = 100;

// At most ZV_WIN32_RING_SIZE - 1 events wait (ring_lock).
std::deque<QueueEvent> keyevents;

// Accumulated mouse state (mouse_lock).
unsigned mouse_button_state = 0;
int ms_xdelta = 0, ms_ydelta = 0, ms_lastx = 0, ms_lasty = 0, ms_savedx = 0, ms_savedy = 0;

// The mouse-enabled state that the user-interface thread wants (-1: nothing asked yet); the
// simulation thread applies it to the option in handle_events when it differs.
std::atomic<int> mouse_wanted{-1};
// The window became ready: the simulation thread asks the VGA adapter to hand everything over again.
std::atomic<bool> redraw_wanted{false};
// Set after the user-interface thread queues an event or moves the mouse; handle_events takes the
// locks only when it is set.
std::atomic<bool> input_pending{false};

struct headerbar_entry {
  unsigned bmap_id;
  zv_button_handler_t f;
};
headerbar_entry zv_headerbar_entry[11];
unsigned zv_headerbar_entries = 0;
struct bitmap_entry {
  HBITMAP bmap;
  unsigned xdim, ydim;
};
bitmap_entry zv_bitmaps[16];
unsigned zv_bitmap_entries = 0;

bool initialized = false;          // the critical sections exist
bool resources_released = false;   // terminateEmul's releases ran
HANDLE ui_thread = nullptr;        // the user-interface thread, once started

const wchar_t kMainClass[] = L"Zelva for Windows";
const wchar_t kSimClass[] = L"SIMWINDOW";

void SetStatusText(int part, const wchar_t *text) {
  if (hwndSB == nullptr) return;
  wchar_t buffer[128];
  swprintf(buffer, 128, part == 0 ? L" %ls" : L"\t%ls", text);
  SendMessageW(hwndSB, SB_SETTEXTW, WPARAM(part), LPARAM(buffer));
}

void show_capture_status(void) {
  SetStatusText(0, mouseCaptureMode ? L"Press F12 to release mouse" : L"F12 enables mouse");
}

void center_pointer(HWND sim) {
  RECT r;
  if (!GetWindowRect(sim, &r)) return;
  SetCursorPos(r.left + int(stretched_x / 2), r.top + int(stretched_y / 2));
  cursorWarped();
}

LRESULT mainWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      // The configured "Enable the mouse" value stays as it is until the user presses F12.
      show_capture_status();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (hwndTB != nullptr) SendMessageW(hwndTB, TB_AUTOSIZE, 0, 0);
      break;
    case WM_SETFOCUS:
      if (stInfo.sim_window != nullptr) SetFocus(stInfo.sim_window);
      return 0;
    case WM_CLOSE:
      if (stInfo.sim_window != nullptr) SendMessageW(stInfo.sim_window, WM_CLOSE, 0, 0);
      break;
    case WM_COMMAND:
      if (LOWORD(wparam) > kPlaceholderId) {
        EnterCriticalSection(&stInfo.ring_lock);
        enq_key_event(LOWORD(wparam) - 101, EVENT_HEADERBAR_CLICK);
        LeaveCriticalSection(&stInfo.ring_lock);
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT simWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      SetTimer(hwnd, 1, 330, nullptr);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, 1);
      stInfo.ui_ready = 0;
      return 0;
    case WM_PAINT:
      zv_win32_paint(hwnd);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (wparam == VK_F12) {
        // An auto-repeat of a held F12 (previous state down) does not toggle again.
        if (lparam & (1L << 30)) return 0;
        mouseCaptureMode = !mouseCaptureMode;
        mouse_wanted = mouseCaptureMode.load();
        ShowCursor(!mouseCaptureMode);
        ShowCursor(!mouseCaptureMode);
        center_pointer(hwnd);
        show_capture_status();
        return 0;
      }
      EnterCriticalSection(&stInfo.ring_lock);
      enq_key_event(Bit32u(lparam >> 16) & 0x1FF, 0);
      LeaveCriticalSection(&stInfo.ring_lock);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // The release of F12 belongs to the capture toggle and never reaches the guest.
      if (wparam == VK_F12) return 0;
      EnterCriticalSection(&stInfo.ring_lock);
      enq_key_event(Bit32u(lparam >> 16) & 0x1FF, ZV_KEY_RELEASED);
      LeaveCriticalSection(&stInfo.ring_lock);
      return 0;
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
      return 0;
    case WM_TIMER:
      if (mouseCaptureMode) center_pointer(hwnd);
      if (mouse_wanted >= 0) mouse_wanted = mouseCaptureMode.load();
      return 0;
    case WM_MOUSEMOVE:
      processMouseXY(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), unsigned(wparam), 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      processMouseXY(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), unsigned(wparam), 1);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      processMouseXY(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), unsigned(wparam), 2);
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

DWORD UIThread(LPVOID) {
  workerThreadID = GetCurrentThreadId();
  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = mainWndProc;
  wc.hInstance = stInfo.instance;
  wc.hIcon = LoadIconW(stInfo.instance, MAKEINTRESOURCEW(1000));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kMainClass;
  RegisterClassW(&wc);
  wc.lpfnWndProc = simWndProc;
  wc.hIcon = nullptr;
  wc.lpszClassName = kSimClass;
  RegisterClassW(&wc);

  HWND main_window = CreateWindowExW(0, kMainClass, L"Zelva for Windows - Display", WS_OVERLAPPED | WS_BORDER,
                                     CW_USEDEFAULT, CW_USEDEFAULT, int(dimension_x) + 2 * x_edge,
                                     int(dimension_y) + 2 * y_edge + y_caption, nullptr, nullptr,
                                     stInfo.instance, nullptr);
  stInfo.main_window = main_window;
  if (main_window != nullptr) {
    ShowWindow(main_window, SW_SHOW);
    InitCommonControls();
    hwndTB = CreateWindowExW(0, L"BUTTON", L"here would be toolbar", WS_CHILD, 0, 0, 160, 0, main_window,
                             reinterpret_cast<HMENU>(uintptr_t(kPlaceholderId)), stInfo.instance, nullptr);
    if (hwndTB != nullptr) ShowWindow(hwndTB, SW_SHOW);
    hwndSB = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, L"F12 enables mouse", main_window, kStatusBarId);
    if (hwndSB != nullptr) {
      int parts[1] = {-1};
      SendMessageW(hwndSB, SB_SETPARTS, 1, LPARAM(parts));
    }
    show_capture_status();
    RECT r;
    zv_headerbar_y = hwndTB != nullptr && GetClientRect(hwndTB, &r) ? r.bottom - r.top : 0;
    zv_statusbar_y = hwndSB != nullptr && GetClientRect(hwndSB, &r) ? r.bottom - r.top : 0;
    zv_win32_resize_windows();
    UpdateWindow(main_window);

    RECT client;
    GetClientRect(main_window, &client);
    HWND sim = CreateWindowExW(0, kSimClass, nullptr, WS_CHILD, 0, zv_headerbar_y, client.right,
                               client.bottom - zv_headerbar_y - zv_statusbar_y, main_window, nullptr,
                               stInfo.instance, nullptr);
    stInfo.sim_window = sim;
    if (sim != nullptr) {
      typedef BOOL (*ime_enable_t)(HWND, BOOL);
      HMODULE user32 = GetModuleHandleW(L"USER32");
      FARPROC proc = user32 != nullptr ? GetProcAddressW(user32, L"WINNLSEnableIME") : nullptr;
      if (proc != nullptr) {
        reinterpret_cast<ime_enable_t>(proc)(sim, FALSE);
        theGui->info("IME disabled");
      }
      ShowWindow(sim, SW_SHOW);
      UpdateWindow(sim);
      SetFocus(sim);
      if (!mouseCaptureMode) ShowCursor(TRUE);
      center_pointer(sim);

      HDC dc = GetDC(sim);
      MemoryBitmap = CreateCompatibleBitmap(dc, 800, 600);
      MemoryDC = CreateCompatibleDC(dc);
      ReleaseDC(sim, dc);
      if (MemoryBitmap != nullptr && MemoryDC != nullptr) {
        memory_dc_default = SelectObject(MemoryDC, MemoryBitmap);
        stInfo.ui_ready = 1;
        // Whatever the VGA adapter handed over before now was not drawn: ask for all of it again.
        redraw_wanted = true;
        theGui->clear_screen();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
    }
  }
  stInfo.ui_ready = 0;
  stInfo.kill = 1;
  zv_request_host_stop();
  ExitThread(0);
}

HANDLE _beginthread(LPTHREAD_START_ROUTINE start, unsigned, void *arg) {
  DWORD id;
  return CreateThread(nullptr, 0, start, arg, 0, &id);
}

void release_bitmaps(void) {
  for (unsigned i = 0; i < zv_bitmap_entries; i++) {
    if (zv_bitmaps[i].bmap != nullptr) DeleteObject(zv_bitmaps[i].bmap);
    zv_bitmaps[i].bmap = nullptr;
  }
  zv_bitmap_entries = 0;
}

void release_locks(void) {
  if (!initialized) return;
  DeleteCriticalSection(&stInfo.draw_lock);
  DeleteCriticalSection(&stInfo.ring_lock);
  DeleteCriticalSection(&stInfo.mouse_lock);
  initialized = false;
}

// The releases of terminateEmul, once. While the user-interface thread still runs, its locks and
// bitmaps stay: the run is ending and that thread may still paint. Once it has set kill it is
// ending, and its last steps run before anything it had goes.
void release_resources(void) {
  if (resources_released) return;
  if (ui_thread != nullptr) {
    if (!stInfo.kill) return;
    WaitForSingleObject(ui_thread, INFINITE);
  }
  resources_released = true;
  if (x_tilesize != 0) release_locks();
  x_tilesize = 0;
  release_bitmaps();
  zv_win32_release_drawing();
}

}  // namespace

void terminateEmul(int reason) {
  release_resources();
  theGui->set_action(ZV_LOG_PANIC, ZV_ACT_FATAL);
  switch (reason) {
    case 1:
      theGui->panic("Window closed, exiting!");
      break;
    case 2:
      theGui->panic("GetModuleHandle failure!");
      break;
    case 3:
      theGui->panic("Font bitmap creation failure!");
      break;
    case 5:
      theGui->panic("Header bitmap creation failure!");
      break;
  }
}

void zv_win32_gui_c::specific_init(int, char **, unsigned tilewidth, unsigned tileheight, unsigned) {
  put("WGUI");
  zv_devices.register_io_read_handler(this, zv_win32_mouse_port_read, 0xFE, "Mouse hook", 1);

  stInfo.kill = 0;
  stInfo.ui_ready = 0;
  InitializeCriticalSection(&stInfo.draw_lock);
  InitializeCriticalSection(&stInfo.ring_lock);
  InitializeCriticalSection(&stInfo.mouse_lock);
  initialized = true;
  resources_released = false;
  zv_bitmap_entries = 0;
  zv_headerbar_entries = 0;
  mouseCaptureMode = 0;
  x_tilesize = tilewidth;
  y_tilesize = tileheight;
  stInfo.instance = GetModuleHandleW(nullptr);

  zv_win32_drawing_defaults();
  if (!create_vga_font()) terminateEmul(3);

  x_edge = GetSystemMetrics(SM_CXDLGFRAME);
  y_edge = GetSystemMetrics(SM_CYDLGFRAME);
  y_caption = GetSystemMetrics(SM_CYCAPTION);

  if (stInfo.instance == nullptr) {
    terminateEmul(2);
  } else {
    ui_thread = _beginthread(UIThread, 0, nullptr);
  }
  // Gives the user-interface thread up to 500 ms to create its window, in short steps, so that the
  // start goes on as soon as the window is there.
  for (int waited = 0; waited < 500 && !stInfo.kill && FindWindowW(kMainClass, nullptr) == nullptr; waited += 5)
    Sleep(5);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);

  if (zv_gui_opt_bool(ZV_OPT_PRIVATE_COLORMAP)) info("private_colormap option ignored.");
  if (zv_gui_opt_bool(ZV_OPT_KEYBOARD_USE_MAPPING)) zv_keymap.loadKeymap(nullptr);
}

void zv_win32_resize_windows(void) {
  HWND main_window = stInfo.main_window;
  if (main_window == nullptr) return;
  SetWindowPos(main_window, nullptr, 0, 0, int(stretched_x) + 2 * x_edge,
               int(stretched_y) + zv_headerbar_y + zv_statusbar_y + 2 * y_edge + y_caption,
               SWP_NOMOVE | SWP_NOZORDER);
  RECT client;
  GetClientRect(main_window, &client);
  if (hwndSB != nullptr) MoveWindow(hwndSB, 0, client.bottom - zv_statusbar_y, int(stretched_x), zv_statusbar_y, TRUE);
  HWND sim = stInfo.sim_window;
  if (sim != nullptr) MoveWindow(sim, 0, zv_headerbar_y, int(stretched_x), int(stretched_y), TRUE);
}

void enq_key_event(Bit32u key, Bit32u flags) {
  EnterCriticalSection(&stInfo.ring_lock);
  if (keyevents.size() + 1 >= ZV_WIN32_RING_SIZE) {
    theGui->error("enq_scancode: buffer full");
  } else {
    keyevents.push_back({key | flags, 0, 0, 0});
    input_pending.store(true, std::memory_order_release);
  }
  LeaveCriticalSection(&stInfo.ring_lock);
}

void enq_mouse_event(void) {
  EnterCriticalSection(&stInfo.mouse_lock);
  EnterCriticalSection(&stInfo.ring_lock);
  if (ms_xdelta != 0 || ms_ydelta != 0) {
    if (keyevents.size() + 1 >= ZV_WIN32_RING_SIZE) {
      theGui->error("enq_scancode: buffer full");
    } else {
      keyevents.push_back({EVENT_MOUSE_MOTION, ms_xdelta, ms_ydelta, mouse_button_state});
      resetDelta();
      input_pending.store(true, std::memory_order_release);
    }
  }
  LeaveCriticalSection(&stInfo.ring_lock);
  LeaveCriticalSection(&stInfo.mouse_lock);
}

bool deq_key_event(QueueEvent *out) {
  EnterCriticalSection(&stInfo.ring_lock);
  bool found = !keyevents.empty();
  if (!found) {
    theGui->error("deq_scancode: buffer empty");
  } else {
    *out = keyevents.front();
    keyevents.pop_front();
  }
  LeaveCriticalSection(&stInfo.ring_lock);
  return found;
}

bool peek_key_event(QueueEvent *out) {
  EnterCriticalSection(&stInfo.ring_lock);
  bool found = !keyevents.empty();
  if (found) *out = keyevents.front();
  LeaveCriticalSection(&stInfo.ring_lock);
  return found;
}

void processMouseXY(int x, int y, unsigned flags, int changed) {
  unsigned buttons = flags & 3;
  EnterCriticalSection(&stInfo.mouse_lock);
  MouseX = stretched_x != 0 ? (MouseMaxX - MouseMinX) * unsigned(x) / stretched_x + MouseMinX : MouseMinX;
  MouseY = stretched_y != 0 ? (MouseMaxY - MouseMinY) * unsigned(y) / stretched_y + MouseMinY : MouseMinY;
  PrevMouseButtons |= buttons;
  MouseButtons = buttons;
  unsigned before = buttons ^ unsigned(changed);
  if (before != mouse_button_state) {
    theGui->info("&&&missing mouse state change");
    EnterCriticalSection(&stInfo.ring_lock);
    enq_mouse_event();
    mouse_button_state = before;
    enq_key_event(mouse_button_state, EVENT_MOUSE_BUTTON);
    LeaveCriticalSection(&stInfo.ring_lock);
  }
  ms_xdelta = x - ms_savedx;
  ms_ydelta = ms_savedy - y;
  ms_lastx = x;
  ms_lasty = y;
  input_pending.store(true, std::memory_order_release);
  if (buttons != mouse_button_state) {
    EnterCriticalSection(&stInfo.ring_lock);
    enq_mouse_event();
    mouse_button_state = buttons;
    enq_key_event(mouse_button_state, EVENT_MOUSE_BUTTON);
    LeaveCriticalSection(&stInfo.ring_lock);
  }
  LeaveCriticalSection(&stInfo.mouse_lock);
}

void cursorWarped(void) {
  EnterCriticalSection(&stInfo.mouse_lock);
  EnterCriticalSection(&stInfo.ring_lock);
  enq_mouse_event();
  LeaveCriticalSection(&stInfo.ring_lock);
  ms_lastx = ms_savedx = int(stretched_x / 2);
  ms_lasty = ms_savedy = int(stretched_y / 2);
  LeaveCriticalSection(&stInfo.mouse_lock);
}

void resetDelta(void) {
  EnterCriticalSection(&stInfo.mouse_lock);
  ms_savedx = ms_lastx;
  ms_savedy = ms_lasty;
  ms_xdelta = ms_ydelta = 0;
  LeaveCriticalSection(&stInfo.mouse_lock);
}

void zv_win32_gui_c::handle_events(void) {
  if (stInfo.kill) terminateEmul(1);
  if (!initialized) return;

  // A capture change asked for by the user-interface thread, applied here and only when it changed
  // (the option's change handler reaches the keyboard device, which belongs to this thread).
  int wanted = mouse_wanted;
  if (wanted >= 0 && (wanted != 0) != zv_gui_opt_bool(ZV_OPT_MOUSE_ENABLED)) {
    zv_gui_opt_set_bool(ZV_OPT_MOUSE_ENABLED, wanted != 0);
  }
  if (redraw_wanted.exchange(false) && zv_devices.vga_present()) {
    zv_devices.vga->redraw_area(0, 0, dimension_x, dimension_y);
  }

  // Cleared before the queue is drained: an event queued after the drain sets it again.
  if (!input_pending.load(std::memory_order_acquire)) return;
  input_pending.store(false, std::memory_order_relaxed);
  enq_mouse_event();
  bool keyboard = zv_devices.keyboard_present();
  EnterCriticalSection(&stInfo.ring_lock);
  QueueEvent e;
  while (peek_key_event(&e)) {
    bool is_key = e.key_event != EVENT_MOUSE_MOTION && !(e.key_event & (EVENT_MOUSE_BUTTON | EVENT_HEADERBAR_CLICK));
    if (is_key && keyboard && !zv_devices.keyboard->ready_for_key()) {
      // The keyboard cannot take the key yet: it and everything after it wait for the next call.
      input_pending.store(true, std::memory_order_relaxed);
      break;
    }
    deq_key_event(&e);
    if (e.key_event == EVENT_MOUSE_MOTION) {
      if (keyboard) zv_devices.keyboard->mouse_motion(e.mouse_dx, e.mouse_dy, e.mouse_button_state);
    } else if (e.key_event & EVENT_MOUSE_BUTTON) {
      if (keyboard) zv_devices.keyboard->mouse_motion(0, 0, e.key_event & 0xFFFF);
    } else if (e.key_event & EVENT_HEADERBAR_CLICK) {
      unsigned button = e.key_event & 0xFFFF;
      if (button < zv_headerbar_entries && zv_headerbar_entry[button].f != nullptr) zv_headerbar_entry[button].f();
    } else {
      Bit32u code = zv_win32_translate_key(e.key_event);
      if (!keyboard) continue;
      if ((e.key_event & 0x1FF) == 0x138) zv_devices.keyboard->gen_scancode(ZV_KEY_CTRL_L | ZV_KEY_RELEASED);
      if (code != kNoKey) zv_devices.keyboard->gen_scancode(code);
    }
  }
  LeaveCriticalSection(&stInfo.ring_lock);
}

unsigned zv_win32_gui_c::create_bitmap(const unsigned char *bmap, unsigned xdim, unsigned ydim) {
  if (zv_bitmap_entries >= 16) {
    terminateEmul(5);
    return 0;
  }
  size_t n = size_t(xdim) * ydim / 8;
  std::vector<unsigned char> data(n);
  for (size_t i = 0; i < n; i++) data[i] = static_cast<unsigned char>(~reverse_bitorder(bmap[i]));
  HBITMAP b = CreateBitmap(int(xdim), int(ydim), 1, 1, data.data());
  if (b == nullptr) {
    terminateEmul(5);
    return 0;
  }
  zv_bitmaps[zv_bitmap_entries] = {b, xdim, ydim};
  return zv_bitmap_entries++;
}

unsigned zv_win32_gui_c::headerbar_bitmap(unsigned bmap_id, unsigned, zv_button_handler_t f) {
  if (zv_headerbar_entries >= 11) {
    terminateEmul(5);
    return 0;
  }
  zv_headerbar_entry[zv_headerbar_entries] = {bmap_id, f};
  return zv_headerbar_entries++;
}

void zv_win32_gui_c::replace_bitmap(unsigned hbar_id, unsigned bmap_id) {
  if (hbar_id >= zv_headerbar_entries || zv_headerbar_entry[hbar_id].bmap_id == bmap_id) return;
  zv_headerbar_entry[hbar_id].bmap_id = bmap_id;
  if (hwndTB != nullptr) SendMessageW(hwndTB, TB_CHANGEBITMAP, WPARAM(hbar_id + 101), LPARAM(bmap_id));
}

void zv_win32_gui_c::show_headerbar(void) {
  if (hwndTB == nullptr) return;
  SendMessageW(hwndTB, TB_AUTOSIZE, 0, 0);
  RECT r;
  if (!GetWindowRect(hwndTB, &r)) return;
  int height = r.bottom - r.top + 1;
  if (height != zv_headerbar_y) {
    zv_headerbar_y = height;
    zv_win32_resize_windows();
  }
}

int zv_win32_gui_c::get_clipboard_text(Bit8u **bytes, Bit32s *nbytes) {
  if (!OpenClipboard(stInfo.sim_window)) {
    error("paste: could not open clipboard");
    return 0;
  }
  const char *text = static_cast<const char *>(GetClipboardData(CF_TEXT));
  if (text == nullptr) {
    CloseClipboard();
    return 0;
  }
  Bit32s len = Bit32s(strlen(text));
  Bit8u *buffer = new Bit8u[size_t(len) + 1];
  memcpy(buffer, text, size_t(len) + 1);
  *bytes = buffer;
  *nbytes = len;
  info("found %d bytes on the clipboard", int(len));
  info("first byte is 0x%02x", unsigned(buffer[0]));
  CloseClipboard();
  return 1;
}

// The copy action writes "copy.txt" when this reports failure; nothing reaches a clipboard here.
int zv_win32_gui_c::set_clipboard_text(char *, Bit32u) { return 0; }

void zv_win32_gui_c::mouse_enabled_changed_specific(bool) {}

// With ZV_SCREENSHOT naming a file, the end of the run brings the screen up to date and writes the
// guest's screen at its own resolution (the off-screen bitmap the window is drawn from, 720 x 400 for
// a text screen) there as a PPM image (headless demo runs and picture tests use it).
static void write_screenshot(void) {
  const char *path = getenv("ZV_SCREENSHOT");
  if (path == nullptr || path[0] == 0) return;
  // A run may end while the user-interface thread is still building its windows.
  for (int i = 0; i < 100 && ui_thread != nullptr && !stInfo.kill && !stInfo.ui_ready; i++) Sleep(50);
  if (!stInfo.ui_ready || MemoryBitmap == nullptr) {
    theGui->error("could not write the screenshot %s: the window is not there", path);
    return;
  }
  if (zv_devices.vga_present()) {
    // What was handed over before the window existed was dropped: draw the whole screen. The first
    // update may be put off by the vertical retrace; the second always runs.
    zv_devices.vga->redraw_area(0, 0, dimension_x, dimension_y);
    zv_devices.vga->trigger_timer(zv_devices.vga);
    zv_devices.vga->trigger_timer(zv_devices.vga);
  }
  // The bitmap holds 800 x 600 pixels: a larger screen is cut there, as in the window.
  EnterCriticalSection(&stInfo.draw_lock);
  bool written = zv_wince_dump_bitmap(MemoryBitmap, int(std::min(dimension_x, 800u)), int(std::min(dimension_y, 600u)), path);
  LeaveCriticalSection(&stInfo.draw_lock);
  if (written) {
    theGui->info("screenshot written to %s", path);
  } else {
    theGui->error("could not write the screenshot %s", path);
  }
}

void zv_win32_gui_c::exit(void) {
  printf("# In zv_win32_gui_c::exit(void)!\n");
  fflush(stdout);
  write_screenshot();
  if (ui_thread == nullptr) {
    release_resources();
    set_action(ZV_LOG_PANIC, ZV_ACT_FATAL);
    return;
  }
  // The user-interface thread may still be creating its window when a quick guest ends: ask it to
  // close as soon as the window exists, or it would wait for messages for ever. The shutdown goes on
  // only once the thread has ended entirely, windows and display released: the process exit that
  // follows must not run beside a thread that is still ending (it would meet destroyed static objects).
  bool close_posted = false;
  while (WaitForSingleObject(ui_thread, 10) == WAIT_TIMEOUT) {
    HWND main_window = stInfo.main_window;
    if (main_window != nullptr && !close_posted) {
      PostMessageW(main_window, WM_CLOSE, 0, 0);
      close_posted = true;
    }
  }
}

int zv_win32_ring_count(void) {
  EnterCriticalSection(&stInfo.ring_lock);
  int n = int(keyevents.size());
  LeaveCriticalSection(&stInfo.ring_lock);
  return n;
}

void zv_win32_reset_for_test(void) {
  // The previous front end's window is gone: its locks, bitmaps and drawing surfaces go too, before
  // a new one makes its own.
  release_locks();
  release_bitmaps();
  zv_win32_release_drawing();
  keyevents.clear();
  mouse_button_state = 0;
  ms_xdelta = ms_ydelta = ms_lastx = ms_lasty = ms_savedx = ms_savedy = 0;
  mouse_wanted = -1;
  redraw_wanted = false;
  input_pending = false;
  workerThreadID = 0;
  ui_thread = nullptr;
  stInfo.main_window = nullptr;
  stInfo.sim_window = nullptr;
  hwndTB = hwndSB = nullptr;
  MouseX = 320, MouseY = 240, MouseMinX = 0, MouseMinY = 0, MouseMaxX = 640, MouseMaxY = 480;
  MouseButtons = PrevMouseButtons = 0;
}

HANDLE zv_win32_ui_thread(void) { return ui_thread; }

int libwin32_LTX_plugin_init(void *, unsigned, int, char *[]) {
  genlog->info("installing %s module as the Zelva GUI", "win32");
  theGui = new zv_win32_gui_c;
  zv_gui = theGui;
  return 0;
}

void libwin32_LTX_plugin_fini(void) {}
