// Test access to the device hub's tables, so that each test starts from empty port tables.
#pragma once

#include "devices/devices.h"

class zv_devices_test_access {
 public:
  static void clear_tables(zv_devices_c &hub) { hub.clear_tables(); }
  static void fire_timer(zv_devices_c &hub) { hub.timer(); }
  static void write_memory_size(zv_devices_c &hub, Bit32u k) { hub.write_memory_size_to_cmos(k); }
  static unsigned hub_timer(const zv_devices_c &hub) { return hub.hub_timer; }
};
