// The VGA adapter's device object: entry point, construction, start-up and reset.
#include <cstring>

#include "devices/devices.h"
#include "devices/plugins.h"
#include "devices/vga.h"
#include "framework/options.h"
#include "framework/pc_system.h"

// Creates the VGA device and brings it to its starting state. The constructor clears the state;
// init then claims the ports, loads the starting register values, opens the display front end and
// registers the periodic update timer. The register state, display memory and tile map set up here
// are shared with the port, memory and drawing code of the class.
zv_vga_c *theVga = nullptr;

ZV_DEFINE_PLUGIN(vga, zv_vga_c, theVga, vga, "vga")

namespace {
const char kPortName[] = "vga video";
// Holds both the monochrome addresses at 0x3Bx and the colour ones at 0x3Dx, since the guest can
// switch between them through the miscellaneous output register.
const Bit16u kPorts[] = {0x3B4, 0x3B5, 0x3BA, 0x3C0, 0x3C1, 0x3C2, 0x3C3, 0x3C4, 0x3C5, 0x3C6, 0x3C7,
                         0x3C8, 0x3C9, 0x3CA, 0x3CB, 0x3CC, 0x3CD, 0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3DA};

// "VGA Update Interval" in microseconds; its default when the option tree is not built (unit tests).
unsigned update_interval_option(void) {
  if (zv_options.Ovga_update_interval) return unsigned(zv_options.Ovga_update_interval->get());
  return ZV_VGA_DEFAULT_UPDATE_INTERVAL;
}
}  // namespace

zv_vga_c::zv_vga_c(void) {
  put("VGA");
  memset(&s, 0, sizeof(s));
  display_memory_updated = false;
  char_height_1_reported = false;
  x_tilesize = ZV_VGA_TILE_WIDTH;
  y_tilesize = ZV_VGA_TILE_HEIGHT;
  line_offset = 0;
  line_compare = 0;
  vertical_display_end = 0;
  memset(tile_dirty, 0, sizeof(tile_dirty));
  memset(vga_memory, 0, sizeof(vga_memory));
  memset(text_snapshot, 0, sizeof(text_snapshot));
  memset(tile, 0, sizeof(tile));
  charmap_address = 0;
  dot_clock_halved = false;
  double_scan = false;
  // Marks the timer as not registered, which init tests.
  timer_id = ZV_NULL_TIMER_HANDLE;
  retrace_deferred = false;
}

zv_vga_c::~zv_vga_c() {}

void zv_vga_c::init(void) {
  for (Bit16u port : kPorts) {
    zv_devices.register_io_read_handler(this, read_handler, port, kPortName, 1);
    zv_devices.register_io_write_handler(this, write_handler, port, kPortName, 3);
  }

  memset(&s, 0, sizeof(s));
  s.misc_output.color_emulation = 1;
  s.misc_output.enable_ram = 1;
  s.misc_output.horiz_sync_pol = 1;
  s.misc_output.vert_sync_pol = 1;
  s.attribute_ctrl.video_enabled = 1;
  s.attribute_ctrl.plane_enable = 0x0F;
  s.attribute_ctrl.mode_ctrl.line_graphics = 1;
  s.dac.state = 1;
  s.dac.mask = 0xFF;
  s.graphics_ctrl.memory_mapping = 2;
  s.sequencer.reset_async = 1;
  s.sequencer.reset_sync = 1;
  s.sequencer.extended_mem = 1;
  s.sequencer.odd_even = 1;
  line_offset = 80;
  line_compare = 0x3FF;
  // Holds the number of the last visible line, so 399 stands for 400 lines.
  vertical_display_end = 399;
  memset(vga_memory, 0, sizeof(vga_memory));
  display_memory_updated = false;
  memset(tile_dirty, 0, sizeof(tile_dirty));
  retrace_deferred = false;

  static char program_name[] = "zelva";
  // Static, so that the pointers stay valid after init returns.
  static char *argv[] = {program_name, nullptr};
  if (zv_gui) zv_gui->init(1, argv, x_tilesize, y_tilesize);

  unsigned interval = update_interval_option();
  info("interval=%u", interval);
  // A repeated init keeps the timer already registered, along with the interval it was registered
  // with.
  if (timer_id == ZV_NULL_TIMER_HANDLE) {
    timer_id = zv_pc_system.register_timer(this, timer_handler, interval, 1, 1, "vga");
  }

  // Equipment byte: primary display EGA/VGA. Without a CMOS device there is no byte to set.
  if (zv_devices.cmos_present()) zv_devices.cmos->set_reg(0x14, zv_devices.cmos->get_reg(0x14) & 0xCF);

  double_scan = false;
  charmap_address = 0;
  dot_clock_halved = false;
}

// The registers keep their values across soft and hard resets.
void zv_vga_c::reset(unsigned) {}
