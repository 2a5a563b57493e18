// The Windows CE front end: shared state of its modules (windows and input, drawing, the guest mouse
// port). The front end's state lives in these globals; the object adds no fields.
#pragma once

#include <atomic>

#include "gui/gui.h"
#include "platform/wince/wince.h"

class zv_win32_gui_c : public zv_gui_c {
 public:
  zv_win32_gui_c(void) {}
  void specific_init(int argc, char **argv, unsigned x_tilesize, unsigned y_tilesize,
                     unsigned header_bar_y) override;
  void text_update(Bit8u *old_text, Bit8u *new_text, unsigned long cursor_x, unsigned long cursor_y,
                   zv_vga_tminfo_t tm_info, unsigned rows) override;
  void graphics_tile_update(Bit8u *tile, unsigned x, unsigned y) override;
  void handle_events(void) override;
  void flush(void) override;
  void clear_screen(void) override;
  bool palette_change(unsigned index, unsigned red, unsigned green, unsigned blue) override;
  void dimension_update(unsigned x, unsigned y, unsigned fheight, unsigned fwidth, unsigned bpp) override;
  unsigned create_bitmap(const unsigned char *bmap, unsigned xdim, unsigned ydim) override;
  unsigned headerbar_bitmap(unsigned bmap_id, unsigned alignment, zv_button_handler_t f) override;
  void replace_bitmap(unsigned hbar_id, unsigned bmap_id) override;
  void show_headerbar(void) override;
  int get_clipboard_text(Bit8u **bytes, Bit32s *nbytes) override;
  int set_clipboard_text(char *text, Bit32u len) override;
  void mouse_enabled_changed_specific(bool val) override;
  void exit(void) override;

  // Lets the drawing module see the font copy and its change flags.
  friend void zv_win32_rebuild_glyphs(zv_win32_gui_c *gui, bool line_graphics);
};

// Record shared by the two threads.
struct zv_win32_shared_t {
  HINSTANCE instance;
  CRITICAL_SECTION draw_lock;   // the off-screen bitmap and the drawing globals
  CRITICAL_SECTION ring_lock;   // the input ring
  CRITICAL_SECTION mouse_lock;  // the accumulated mouse state
  std::atomic<int> kill;        // the user-interface thread has ended
  std::atomic<int> ui_ready;    // windows and off-screen bitmap exist
  std::atomic<HWND> main_window;
  std::atomic<HWND> sim_window;
};
extern zv_win32_shared_t stInfo;
extern zv_win32_gui_c *theGui;

// Input queue between the user-interface thread and the simulation thread. It holds what the guest
// has not taken yet, so it is large: a key waits there until the keyboard can queue it.
#define ZV_WIN32_RING_SIZE 65536
#define EVENT_MOUSE_BUTTON 0x20000000u
#define EVENT_MOUSE_MOTION 0x22000000u
#define EVENT_HEADERBAR_CLICK 0x08000000u

struct QueueEvent {
  Bit32u key_event;
  Bit32s mouse_dx;
  Bit32s mouse_dy;
  Bit32u mouse_button_state;
};

// Guest mouse service state (written by the user-interface thread under mouse_lock).
extern unsigned MouseX, MouseY, MouseMinX, MouseMinY, MouseMaxX, MouseMaxY, MouseButtons, PrevMouseButtons;
extern std::atomic<int> mouseCaptureMode;
extern std::atomic<DWORD> workerThreadID;

// Drawing globals (Part of the front end's drawing module).
extern HBITMAP MemoryBitmap;
extern HDC MemoryDC;
extern HGDIOBJ memory_dc_default;  // MemoryDC's own bitmap while the off-screen bitmap is selected
extern unsigned dimension_x, dimension_y, current_bpp, stretched_x, stretched_y;
extern double stretch_factor;
extern unsigned xChar, yChar, text_cols, text_rows;
extern unsigned x_tilesize, y_tilesize;
extern int x_edge, y_edge, y_caption;
extern int zv_headerbar_y, zv_statusbar_y;
extern HWND hwndTB, hwndSB;
extern BITMAPINFO *bitmap_info;
extern RGBQUAD *cmap_index;
extern HBITMAP vgafont[256];
extern const unsigned char zv_vgafont[256 * 16];

// Drawing module.
void zv_win32_drawing_defaults(void);
bool create_vga_font(void);
void zv_win32_release_drawing(void);
void zv_win32_paint(HWND hwnd);
unsigned char reverse_bitorder(unsigned char b);
void zv_win32_resize_windows(void);

// Windows and input module.
void terminateEmul(int reason);
Bit32u zv_win32_translate_key(Bit32u key_event);
void enq_key_event(Bit32u key, Bit32u flags);
void enq_mouse_event(void);
bool deq_key_event(QueueEvent *out);
bool peek_key_event(QueueEvent *out);
void processMouseXY(int x, int y, unsigned flags, int changed);
void cursorWarped(void);
void resetDelta(void);

// Guest mouse service on port 0xFE.
Bit32u zv_win32_mouse_port_read(void *context, Bit32u address, unsigned io_len);
// The service on a register frame: the words AX, BX, CX and DX as a 32-bit push-all left them.
void zv_win32_mouse_service(Bit16u *ax, Bit16u *bx, Bit16u *cx, Bit16u *dx);

// Test access: the ring's fill level and the state the simulation thread last applied.
int zv_win32_ring_count(void);
void zv_win32_reset_for_test(void);
// The user-interface thread's handle; null before it started.
HANDLE zv_win32_ui_thread(void);
