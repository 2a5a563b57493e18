// Our own layer in place of the Windows CE window system, GDI and common controls: exactly the calls,
// messages and behaviour that the Windows CE front end uses. Windows have a message queue per thread;
// SendMessageW to a window of another thread runs the window procedure on the owner thread; critical
// sections are recursive; threads are real. A top-level window shows in a real window through SDL2
// when a display is there; otherwise it lives in memory only. Painting always lands in an in-memory
// surface that tests can dump to an image file (see wince_test.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uintptr_t UINT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;
typedef WORD ATOM;
typedef wchar_t WCHAR;
typedef const wchar_t *LPCWSTR;
typedef void *LPVOID;

#define TRUE 1
#define FALSE 0
#define WINAPI
#define CALLBACK

struct zv_wince_window;
struct zv_wince_dc;
struct zv_wince_gdiobj;
struct zv_wince_thread;
typedef zv_wince_window *HWND;
typedef zv_wince_dc *HDC;
typedef zv_wince_gdiobj *HGDIOBJ;
typedef zv_wince_gdiobj *HBITMAP;
typedef zv_wince_gdiobj *HBRUSH;
typedef void *HANDLE;
typedef void *HINSTANCE;
typedef void *HMODULE;
typedef void *HICON;
typedef void *HCURSOR;
typedef void *HMENU;
typedef void (*FARPROC)(void);

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;  // right and bottom exclusive
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Critical sections are recursive: the owner may enter again.
struct CRITICAL_SECTION {
  std::recursive_mutex *mutex;
};

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

#define RGB(r, g, b) (COLORREF(BYTE(r)) | (COLORREF(BYTE(g)) << 8) | (COLORREF(BYTE(b)) << 16))
#define GetRValue(c) (BYTE((c) & 0xFF))
#define GetGValue(c) (BYTE(((c) >> 8) & 0xFF))
#define GetBValue(c) (BYTE(((c) >> 16) & 0xFF))
#define LOWORD(l) (WORD(DWORD(l) & 0xFFFF))
#define HIWORD(l) (WORD((DWORD(l) >> 16) & 0xFFFF))
#define MAKELPARAM(l, h) (LPARAM(DWORD(WORD(l)) | (DWORD(WORD(h)) << 16)))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(uintptr_t(WORD(i))))
#define GET_X_LPARAM(l) (int(short(LOWORD(l))))
#define GET_Y_LPARAM(l) (int(short(HIWORD(l))))

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_USER 0x0400

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002

#define VK_F12 0x7B

// Window and class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_BORDER 0x00800000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_OVERLAPPED 0x00000000L
#define CW_USEDEFAULT (int(0x80000000))
#define SW_SHOW 5

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004

// System metrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8

// GDI.
#define SRCCOPY 0x00CC0020
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define BLACK_BRUSH 4
#define WHITE_BRUSH 0
#define CLR_INVALID 0xFFFFFFFF

// Clipboard.
#define CF_TEXT 1

// Threads.
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Cursors.
#define IDC_ARROW MAKEINTRESOURCEW(32512)

// Common controls: status bar and toolbar requests.
#define STATUSCLASSNAMEW L"msctls_statusbar32"
#define SB_SETTEXTW (WM_USER + 11)
#define SB_GETTEXTW (WM_USER + 13)
#define SB_SETPARTS (WM_USER + 4)
#define TB_CHANGEBITMAP (WM_USER + 43)
#define TB_AUTOSIZE (WM_USER + 33)
#define SBARS_SIZEGRIP 0x0100

// Window classes and windows.
ATOM RegisterClassW(const WNDCLASSW *wc);
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL UpdateWindow(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND hwnd, RECT *rect);
BOOL GetWindowRect(HWND hwnd, RECT *rect);
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL IsWindow(HWND hwnd);

// Messages.
void PostQuitMessage(int code);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL GetMessageW(MSG *msg, HWND hwnd, UINT min, UINT max);
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessageW(const MSG *msg);

// Focus and pointer.
HWND SetFocus(HWND hwnd);
HWND GetFocus(void);
int ShowCursor(BOOL show);
BOOL SetCursorPos(int x, int y);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);

// Window timers.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, void *callback);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

int GetSystemMetrics(int index);

// GDI.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void *bits);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section,
                         DWORD offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, void *out);
HGDIOBJ GetStockObject(int index);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase);

// Clipboard.
BOOL OpenClipboard(HWND owner);
HANDLE GetClipboardData(UINT format);
BOOL CloseClipboard(void);

// Threads and critical sections.
HANDLE CreateThread(void *attributes, size_t stack_size, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, DWORD *thread_id);
[[noreturn]] void ExitThread(DWORD code);
// A thread handle is signalled once the thread has ended, the layer's release of its windows, queue
// and display included. WAIT_OBJECT_0 then, WAIT_TIMEOUT before; WAIT_FAILED for anything else (a
// thread waiting for itself included).
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
HANDLE GetCurrentThread(void);
DWORD GetCurrentThreadId(void);
BOOL SetThreadPriority(HANDLE thread, int priority);
void Sleep(DWORD ms);
void InitializeCriticalSection(CRITICAL_SECTION *cs);
void EnterCriticalSection(CRITICAL_SECTION *cs);
void LeaveCriticalSection(CRITICAL_SECTION *cs);
void DeleteCriticalSection(CRITICAL_SECTION *cs);

// Modules.
HMODULE GetModuleHandleW(LPCWSTR name);
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);

// Common controls.
void InitCommonControls(void);
HWND CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id);
