// The display and input front end as the rest of the emulator sees it. The VGA adapter draws through
// it, the device hub's timer lets it feed host input to the guest, option change handlers and drive
// devices let it show media status. The base class holds what does not depend on a window system
// (header-bar buttons and their actions, the copy of the text font, the text snapshot with the copy,
// paste and snapshot actions, and the text-snapshot regression check); a platform front end derives
// from it and supplies the drawing and input operations.
#pragma once

#include "framework/logio.h"
#include "framework/siminterface.h"

// Text-mode details handed over with every text update (12 bytes, in this order).
struct zv_vga_tminfo_t {
  Bit8u cursor_start;   // first scan line of the cursor
  Bit8u cursor_end;     // last scan line of the cursor
  Bit16u line_offset;   // bytes of display memory per text row
  Bit16u line_compare;  // scan line where the split screen starts
  Bit8u h_panning;      // horizontal pixel panning, adjusted for 9-dot characters
  Bit8u v_panning;      // preset row scan
  Bit32u line_graphics; // 0 or 1: the ninth column repeats the eighth for characters 0xC0-0xDF
};
static_assert(sizeof(zv_vga_tminfo_t) == 12, "the text-mode record is 12 bytes");

// Header-bar alignment: left or right button group.
#define ZV_GRAVITY_LEFT 10
#define ZV_GRAVITY_RIGHT 11

// Size of the built-in header-bar bitmaps (1 bit per pixel, rows of 4 bytes).
#define ZV_BUTTON_BITMAP_SIZE 32
#define ZV_TEXT_CHARMAP_SIZE 8192

typedef void (*zv_button_handler_t)(void);

class zv_gui_c : public logfunctions {
 public:
  zv_gui_c(void);
  virtual ~zv_gui_c();

  // Front-end operations. The platform front end supplies them; the do-nothing bodies here keep small
  // test front ends short.
  virtual void specific_init(int argc, char **argv, unsigned x_tilesize, unsigned y_tilesize,
                             unsigned header_bar_y) {
    (void)argc, (void)argv, (void)x_tilesize, (void)y_tilesize, (void)header_bar_y;
  }
  virtual void text_update(Bit8u *old_text, Bit8u *new_text, unsigned long cursor_x,
                           unsigned long cursor_y, zv_vga_tminfo_t tm_info, unsigned rows) {
    (void)old_text, (void)new_text, (void)cursor_x, (void)cursor_y, (void)tm_info, (void)rows;
  }
  virtual void graphics_tile_update(Bit8u *tile, unsigned x, unsigned y) { (void)tile, (void)x, (void)y; }
  virtual void handle_events(void) = 0;
  virtual void flush(void) {}
  virtual void clear_screen(void) {}
  // Returns non-zero when the whole screen must be redrawn.
  virtual bool palette_change(unsigned index, unsigned red, unsigned green, unsigned blue) {
    (void)index, (void)red, (void)green, (void)blue;
    return false;
  }
  virtual void dimension_update(unsigned x, unsigned y, unsigned fheight = 0, unsigned fwidth = 0,
                                unsigned bpp = 8) {
    (void)x, (void)y, (void)fheight, (void)fwidth, (void)bpp;
  }
  virtual unsigned create_bitmap(const unsigned char *bmap, unsigned xdim, unsigned ydim) {
    (void)bmap, (void)xdim, (void)ydim;
    return 0;
  }
  virtual unsigned headerbar_bitmap(unsigned bmap_id, unsigned alignment, zv_button_handler_t f) {
    (void)bmap_id, (void)alignment, (void)f;
    return 0;
  }
  virtual void replace_bitmap(unsigned hbar_id, unsigned bmap_id) { (void)hbar_id, (void)bmap_id; }
  virtual void show_headerbar(void) {}
  // Returns non-zero on success; the caller owns the new buffer (delete[]).
  virtual int get_clipboard_text(Bit8u **bytes, Bit32s *nbytes) {
    (void)bytes, (void)nbytes;
    return 0;
  }
  // Returns non-zero when the text reached the clipboard.
  virtual int set_clipboard_text(char *text, Bit32u len) {
    (void)text, (void)len;
    return 0;
  }
  virtual void mouse_enabled_changed_specific(bool val) { (void)val; }
  virtual void exit(void) = 0;
  virtual void set_display_mode(disp_mode_t) {}
  virtual Bit32u get_sighandler_mask(void) { return 0; }
  virtual void sighandler(int sig) { (void)sig; }

  // Called once by the VGA adapter's init.
  void init(int argc, char **argv, unsigned x_tilesize, unsigned y_tilesize);
  void update_drive_status_buttons(void);
  // Change handler of "Enable the mouse": swaps the mouse button's bitmap and tells the front end.
  // Static so that option handlers can call it without an object; it works on `zv_gui`.
  static void mouse_enabled_changed(bool val);
  void init_signal_handlers(void) {}
  void set_text_charmap(const Bit8u *fbuffer);
  void set_text_charbyte(Bit16u address, Bit8u data);
  // 0 and a new text buffer (delete[]) with its length, or -1 when the screen is not in text mode.
  static int make_text_snapshot(char **snapshot, Bit32u *length);

  // Header-bar button actions (simulation thread).
  static void floppyA_handler(void);
  static void floppyB_handler(void);
  static void cdromD_handler(void);
  static void reset_handler(void);
  static void power_handler(void);
  static void copy_handler(void);
  static void paste_handler(void);
  static void snapshot_handler(void);
  static void config_handler(void);
  static void toggle_mouse_enable(void);
  static void userbutton_handler(void);
  // Timer callback of the text-snapshot regression check.
  static void snapshot_checker(void *context);
  // Test hooks that watch the text screen (ZV_SCREEN_WAIT, ZV_SCREEN_TEXT); see screen_watch.cc.
  void start_screen_watch(void);

  const Bit8u *get_text_charmap(void) const { return text_charmap; }

 protected:
  unsigned floppy_a_inserted = 0, floppy_b_inserted = 0, cdrom_inserted = 0;
  unsigned floppy_a_bitmap = 0, floppy_a_eject_bitmap = 0, floppy_a_button = 0;
  unsigned floppy_b_bitmap = 0, floppy_b_eject_bitmap = 0, floppy_b_button = 0;
  unsigned cdrom_bitmap = 0, cdrom_eject_bitmap = 0, cdrom_button = 0;
  unsigned power_bitmap = 0, power_button = 0;
  unsigned reset_bitmap = 0, reset_button = 0;
  unsigned copy_bitmap = 0, copy_button = 0;
  unsigned paste_bitmap = 0, paste_button = 0;
  unsigned snapshot_bitmap = 0, snapshot_button = 0;
  unsigned config_bitmap = 0, config_button = 0;
  unsigned mouse_bitmap = 0, nomouse_bitmap = 0, mouse_button = 0;
  unsigned user_bitmap = 0, user_button = 0;
  Bit8u text_charmap[ZV_TEXT_CHARMAP_SIZE] = {};
  bool text_charmap_changed = false;
  bool glyph_changed[256] = {};
};

extern zv_gui_c *zv_gui;

// The built-in header-bar bitmaps, 128 bytes each.
extern const unsigned char zv_floppya_bmap[], zv_floppya_eject_bmap[], zv_floppyb_bmap[],
    zv_floppyb_eject_bmap[], zv_cdromd_bmap[], zv_cdromd_eject_bmap[], zv_mouse_bmap[],
    zv_nomouse_bmap[], zv_power_bmap[], zv_reset_bmap[], zv_snapshot_bmap[], zv_copy_bmap[],
    zv_paste_bmap[], zv_config_bmap[], zv_user_bmap[];
