// The X11 side of the real display, kept apart so that the X headers' names stay out of the layer.
// A window destroyed from outside (by the window system or another client) makes the next request on
// it fail with an X error, whose default handler ends the process; the layer notes such errors
// instead, and its event pump closes the window that is gone with WM_CLOSE, so the run ends in order.
// When the whole connection is lost (the server went away or another client killed ours), Xlib's
// I/O error path ends the process too; the layer notes that instead, closes every window with
// WM_CLOSE and from then on calls nothing that would touch the dead connection.
#pragma once

#include <type_traits>

struct SDL_Window;

// Installs the error handlers that note X errors and the loss of the connection instead of ending
// the process (again after every start of SDL's video subsystem, which puts its own in place).
void zv_wince_x11_note_errors(void);
// Keeps the connection behind the SDL window from ending the process when it is lost.
void zv_wince_x11_watch_connection(SDL_Window *window);
// True once an X connection was lost: nothing may call into SDL's video subsystem any more.
bool zv_wince_x11_connection_lost(void);
// Runs call(context), a call into SDL's video subsystem; false when the connection is or gets lost,
// in which case the call was left where the loss was found (it must hold nothing that needs a
// destructor). On a lost connection it does not run at all.
bool zv_wince_x11_guarded(void (*call)(void *), void *context);
template <class F>
bool zv_wince_x11_guarded(F &&f) {
  using call_t = std::remove_reference_t<F>;
  return zv_wince_x11_guarded([](void *c) { (*static_cast<call_t *>(c))(); }, &f);
}
// True when an X error arrived since the last call.
bool zv_wince_x11_error_arrived(void);
// False when the X window behind the SDL window no longer exists; true when it does or when the
// window is not an X window.
bool zv_wince_x11_window_exists(SDL_Window *window);
// Destroys the SDL window and collects the X errors that its requests raise.
void zv_wince_x11_destroy_window(SDL_Window *window);
// For tests: sends a request of its own and then waits until the X server handled every request of
// the SDL window's connection.
void zv_wince_x11_round_trip(SDL_Window *window);
// The X window behind the SDL window, 0 when it is not an X window.
unsigned long zv_wince_x11_window_id(SDL_Window *window);
// For tests: destroys an X window through a connection of its own, as another client would.
bool zv_wince_x11_destroy_from_outside(unsigned long window);
// For tests: kills the client that owns an X window through a connection of its own, as xkill does.
bool zv_wince_x11_kill_from_outside(unsigned long window);
// For tests: resizes an X window, or moves the pointer into it, through a connection of its own, as
// the user's tools do.
bool zv_wince_x11_resize_from_outside(unsigned long window, unsigned width, unsigned height);
bool zv_wince_x11_move_pointer_from_outside(unsigned long window, int x, int y);
