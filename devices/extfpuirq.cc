// The external FPU interrupt.
#include "devices/extfpuirq.h"

#include "devices/devices.h"
#include "devices/plugins.h"

zv_extfpuirq_c *theExternalFpuIrq = nullptr;

ZV_DEFINE_PLUGIN(extfpuirq, zv_extfpuirq_c, theExternalFpuIrq, fpu_irq, "extfpuirq")

zv_extfpuirq_c::zv_extfpuirq_c() {
  put("EFIRQ");
  settype(50);
}

zv_extfpuirq_c::~zv_extfpuirq_c() { ldebug("Exit."); }

void zv_extfpuirq_c::init(void) {
  zv_devices.register_io_write_handler(this, write_handler, 0x00F0, "External FPU IRQ", 1);
  zv_devices.register_irq(13, "External FPU IRQ");
}

void zv_extfpuirq_c::reset(unsigned) { zv_devices.pic->lower_irq(13); }

void zv_extfpuirq_c::write_handler(void *, Bit32u, Bit32u, unsigned) { zv_devices.pic->lower_irq(13); }
