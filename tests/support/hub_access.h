// Test access to the device hub's tables, so that each test starts from empty port tables.
#pragma once

#include "devices/devices.h"

class zv_devices_test_access {
 public:
  static void clear_tables(zv_devices_c &hub) { hub.clear_tables(); }
  static void fire_timer(zv_devices_c &hub) { hub.timer(); }
  static void write_memory_size(zv_devices_c &hub, Bit32u k) { hub.write_memory_size_to_cmos(k); }
  static void install_port92(zv_devices_c &hub) {
    hub.register_io_read_handler(&hub, zv_devices_c::read_handler, 0x92, "Port 92h System Control", 1);
    hub.register_io_write_handler(&hub, zv_devices_c::write_handler, 0x92, "Port 92h System Control", 1);
  }
  static unsigned hub_timer(const zv_devices_c &hub) { return hub.hub_timer; }
};
