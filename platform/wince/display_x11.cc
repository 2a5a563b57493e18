#include "platform/wince/display_x11.h"

#if defined(ZV_HAVE_SDL2) && defined(ZV_HAVE_X11)

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <csetjmp>
#include <csignal>

namespace {

std::atomic<bool> error_arrived{false};
std::atomic<bool> connection_lost{false};
// Where the thread's guarded call into SDL resumes when the connection is lost inside it.
thread_local sigjmp_buf *leave_to = nullptr;

int note_error(Display *, XErrorEvent *) {
  error_arrived = true;
  return 0;
}

// Xlib calls both on a lost connection, the second where it would end the process; after they
// return, its calls on that connection fail at once.
int note_lost_connection(Display *) {
  connection_lost = true;
  return 0;
}

// Xlib takes the display's user lock for the exit it expects; it is given back here, or the next
// caller (the GL library's clean-up at the end of the process, say) would wait for it for ever.
// Inside a guarded call the thread then leaves SDL at once: SDL would go on with the failed replies
// (a null keyboard mapping after a lost FocusIn round trip, say) and crash. Xlib has released its
// own display lock before calling here, so nothing stays held.
void keep_running(Display *display, void *) {
  connection_lost = true;
  XUnlockDisplay(display);
  if (leave_to != nullptr) siglongjmp(*leave_to, 1);
}

bool x11_info(SDL_Window *window, SDL_SysWMinfo *info) {
  SDL_VERSION(&info->version);
  return window != nullptr && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
}

// The X connection behind the SDL window, or null when it is not an X window.
Display *x11_display(SDL_Window *window) {
  SDL_SysWMinfo info;
  return x11_info(window, &info) ? info.info.x11.display : nullptr;
}

}  // namespace

void zv_wince_x11_note_errors(void) {
  XSetErrorHandler(note_error);
  XSetIOErrorHandler(note_lost_connection);
  // A write to a connection that the server has just closed raises SIGPIPE, whose default action
  // would end the process before Xlib sees the loss; ignored, the write fails and the loss is noted.
  struct sigaction current;
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

void zv_wince_x11_watch_connection(SDL_Window *window) {
  if (Display *display = x11_display(window)) XSetIOErrorExitHandler(display, keep_running, nullptr);
}

bool zv_wince_x11_connection_lost(void) { return connection_lost; }

bool zv_wince_x11_guarded(void (*call)(void *), void *context) {
  if (connection_lost) return false;
  sigjmp_buf here;
  sigjmp_buf *outer = leave_to;
  if (sigsetjmp(here, 0) != 0) {
    leave_to = outer;
    return false;
  }
  leave_to = &here;
  call(context);
  leave_to = outer;
  return !connection_lost;
}

bool zv_wince_x11_error_arrived(void) { return error_arrived.exchange(false); }

bool zv_wince_x11_window_exists(SDL_Window *window) {
  SDL_SysWMinfo info;
  if (!x11_info(window, &info)) return true;
  XWindowAttributes attributes;
  // A window that is gone answers with an error (noted, not fatal) and a zero status. On a lost
  // connection the window counts as there: the loss closes every window anyway.
  Status status = 1;
  zv_wince_x11_guarded([&] { status = XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes); });
  return status != 0;
}

void zv_wince_x11_destroy_window(SDL_Window *window) {
  Display *display = x11_display(window);
  SDL_DestroyWindow(window);
  // The errors of requests on a window that is already gone arrive now, while the handler that
  // notes them is still in place.
  if (display != nullptr) XSync(display, False);
}

void zv_wince_x11_round_trip(SDL_Window *window) {
  Display *display = x11_display(window);
  if (display == nullptr) return;
  // A request sent on its own first, as drawing sends them: on a connection the server has closed
  // it is the next write that fails.
  XNoOp(display);
  XFlush(display);
  XSync(display, False);
}

unsigned long zv_wince_x11_window_id(SDL_Window *window) {
  SDL_SysWMinfo info;
  return x11_info(window, &info) ? info.info.x11.window : 0;
}

bool zv_wince_x11_destroy_from_outside(unsigned long window) {
  Display *other = XOpenDisplay(nullptr);
  if (other == nullptr) return false;
  XDestroyWindow(other, window);
  XSync(other, False);
  XCloseDisplay(other);
  return true;
}

bool zv_wince_x11_kill_from_outside(unsigned long window) {
  Display *other = XOpenDisplay(nullptr);
  if (other == nullptr) return false;
  XKillClient(other, window);
  XSync(other, False);
  XCloseDisplay(other);
  return true;
}

bool zv_wince_x11_resize_from_outside(unsigned long window, unsigned width, unsigned height) {
  Display *other = XOpenDisplay(nullptr);
  if (other == nullptr) return false;
  XResizeWindow(other, window, width, height);
  XSync(other, False);
  XCloseDisplay(other);
  return true;
}

bool zv_wince_x11_move_pointer_from_outside(unsigned long window, int x, int y) {
  Display *other = XOpenDisplay(nullptr);
  if (other == nullptr) return false;
  XWarpPointer(other, None, window, 0, 0, 0, 0, x, y);
  XSync(other, False);
  XCloseDisplay(other);
  return true;
}

#else

void zv_wince_x11_note_errors(void) {}
void zv_wince_x11_watch_connection(SDL_Window *) {}
bool zv_wince_x11_connection_lost(void) { return false; }
bool zv_wince_x11_guarded(void (*call)(void *), void *context) {
  call(context);
  return true;
}
bool zv_wince_x11_error_arrived(void) { return false; }
bool zv_wince_x11_window_exists(SDL_Window *) { return true; }
void zv_wince_x11_destroy_window(SDL_Window *window) { SDL_DestroyWindow(window); }
void zv_wince_x11_round_trip(SDL_Window *) {}
unsigned long zv_wince_x11_window_id(SDL_Window *) { return 0; }
bool zv_wince_x11_destroy_from_outside(unsigned long) { return false; }
bool zv_wince_x11_kill_from_outside(unsigned long) { return false; }
bool zv_wince_x11_resize_from_outside(unsigned long, unsigned, unsigned) { return false; }
bool zv_wince_x11_move_pointer_from_outside(unsigned long, int, int) { return false; }

#endif
