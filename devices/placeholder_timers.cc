// The interval, virtual and slowdown timers are not built yet. Remove this file when they land.
#include "devices/devices.h"

void zv_timers_init(void) {}
void zv_timers_reset(unsigned) {}
