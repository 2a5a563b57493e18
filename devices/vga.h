// The VGA adapter: device object and start-up (vga.cc), ports (vga_ports.cc), register side effects
// (vga_registers.cc), display memory (vga_memory.cc) and the periodic screen update that draws through
// the display front end (vga_update.cc).
#pragma once

#include "devices/iodev.h"
#include "gui/gui.h"

#define ZV_VGA_MEMORY_SIZE 262144
#define ZV_VGA_PLANE_SIZE 65536
#define ZV_VGA_TEXT_SNAPSHOT_SIZE 32768
// The tile map covers 800 x 600 pixels in tiles of 16 x 24.
#define ZV_VGA_TILES_X 50
#define ZV_VGA_TILES_Y 25
#define ZV_VGA_TILE_WIDTH 16
#define ZV_VGA_TILE_HEIGHT 24
// One frame of the emulated display, with vertical retrace during its first microseconds.
#define ZV_VGA_FRAME_USEC 13888
#define ZV_VGA_RETRACE_USEC 70
#define ZV_VGA_DEFAULT_UPDATE_INTERVAL 30000

// The guest-visible register file. Flags hold 0 or 1.
struct zv_vga_state_t {
  struct {
    Bit32u color_emulation;
    Bit32u enable_ram;
    Bit8u clock_select;
    Bit32u select_high_bank;
    Bit32u horiz_sync_pol;
    Bit32u vert_sync_pol;
  } misc_output;

  struct {
    Bit8u index;
    Bit8u reg[0x19];
  } crtc;

  struct {
    Bit32u flip_flop;
    Bit8u index;
    Bit32u video_enabled;
    Bit8u palette[16];
    Bit8u overscan;
    Bit8u plane_enable;
    Bit8u pel_panning;
    Bit8u color_select;
    struct {
      Bit32u graphics_alpha;
      Bit32u display_type;
      Bit32u line_graphics;
      Bit32u blink_enable;
      Bit32u panning_compat;
      Bit32u pixel_clock_select;
      Bit32u internal_palette_size;
    } mode_ctrl;
  } attribute_ctrl;

  struct {
    Bit8u write_index;
    Bit8u write_cycle;
    Bit8u read_index;
    Bit8u read_cycle;
    Bit8u state;
    struct {
      Bit8u red, green, blue;
    } entry[256];
    Bit8u mask;
  } dac;

  struct {
    Bit8u index;
    Bit8u set_reset;
    Bit8u enable_set_reset;
    Bit8u color_compare;
    Bit8u data_rotate;
    Bit8u raster_op;
    Bit8u read_map_select;
    Bit8u write_mode;
    Bit32u read_mode;
    Bit32u odd_even;
    Bit8u shift_reg;
    Bit32u graphics_alpha;
    Bit32u chain_odd_even;
    Bit8u memory_mapping;
    Bit8u color_dont_care;
    Bit8u bitmask;
    Bit8u latch[4];
  } graphics_ctrl;

  struct {
    Bit8u index;
    Bit8u map_mask;
    Bit32u map_mask_bit[4];
    Bit32u reset_async;
    Bit32u reset_sync;
    Bit8u clocking_mode;
    Bit8u char_map_select;
    Bit32u extended_mem;
    Bit32u odd_even;
    Bit32u chain_four;
  } sequencer;
};

class zv_vga_c : public zv_vga_stub_c {
 public:
  zv_vga_c(void);
  ~zv_vga_c() override;

  void init(void) override;
  void reset(unsigned type) override;
  void redraw_area(unsigned x0, unsigned y0, unsigned width, unsigned height) override;
  Bit8u mem_read(Bit32u addr) override;
  void mem_write(Bit32u addr, Bit8u value) override;
  void get_text_snapshot(Bit8u **text, unsigned *rows, unsigned *columns) override;
  void trigger_timer(void *context) override;
  void set_update_interval(unsigned interval) override;
  Bit8u get_actl_palette_idx(Bit8u index) override;

  static Bit32u read_handler(void *self, Bit32u port, unsigned width);
  static void write_handler(void *self, Bit32u port, Bit32u value, unsigned width);
  static void write_handler_no_log(void *self, Bit32u port, Bit32u value, unsigned width);
  static void timer_handler(void *context);

  void determine_screen_dimensions(unsigned *height, unsigned *width);

  zv_vga_state_t s;
  bool display_memory_updated;
  // The text screen is skipped for its one-line characters, and that has been logged: the state is
  // logged once each time the screen enters it, not at every update.
  bool char_height_1_reported;
  unsigned x_tilesize, y_tilesize;
  Bit32u line_offset;
  Bit32u line_compare;
  Bit32u vertical_display_end;
  Bit32u tile_dirty[ZV_VGA_TILES_X][ZV_VGA_TILES_Y];
  Bit8u vga_memory[ZV_VGA_MEMORY_SIZE];
  Bit8u text_snapshot[ZV_VGA_TEXT_SNAPSHOT_SIZE];
  Bit8u tile[ZV_VGA_TILE_WIDTH * ZV_VGA_TILE_HEIGHT];
  Bit16u charmap_address;
  bool dot_clock_halved;
  bool double_scan;
  int timer_id;
  // An update put off by the vertical retrace runs at the next firing whatever the time, so that an
  // update interval in step with the frame cannot put the screen off for ever.
  bool retrace_deferred;

 private:
  Bit32u read(Bit32u port, unsigned width);
  void write(Bit32u port, Bit32u value, unsigned width, bool no_log);
  bool port_inactive(Bit32u port) const;
  Bit8u input_status_1(void);
  void write_attribute_ctrl(Bit8u value, bool *redraw);
  void write_sequencer(Bit8u value);
  void write_graphics_ctrl(Bit8u value, bool *redraw);
  void write_crtc(Bit8u value);
  void request_full_redraw(void);
  void hand_over_font(void);

  void planar_write(Bit32u offset, Bit8u value);
  void mark_tile(Bit32u column, Bit32u row);
  void mark_planar_tiles(Bit32u offset);
  void mark_cga_tiles(Bit32u offset);

  void update(void);
  void update_text(void);
  void update_graphics(void);
  void copy_text_snapshot(Bit32u start, unsigned rows, unsigned columns);
  Bit8u pixel(unsigned X, unsigned Y, Bit32u start);
  Bit16u start_address(void) const { return Bit16u(s.crtc.reg[0x0C] << 8 | s.crtc.reg[0x0D]); }
  Bit8u plane_byte(unsigned plane, Bit32u offset) const {
    return vga_memory[plane * ZV_VGA_PLANE_SIZE + (offset & (ZV_VGA_PLANE_SIZE - 1))];
  }
};

extern zv_vga_c *theVga;
// Last screen geometry sent to the front end; old_iHeight 0 forces the next size report.
extern unsigned old_iWidth, old_iHeight, old_MSL, old_BPP;
