// Placeholder processor until the processor core lands.
#include "cpu/cpu.h"

zv_cpu_c::zv_cpu_c() : eip(0), async_event(0), stop_request(0), INTR(false) { put("CPU"); }
void zv_cpu_c::reset(unsigned) { eip = 0xFFF0; }
void zv_cpu_c::set_INTR(bool value) {
  INTR = value;
  async_event = 1;
}
void zv_cpu_c::pagingA20Changed(void) {}
