// The external FPU interrupt: owns interrupt line 13, which the floating-point unit raises for an
// error while CR0.NE is clear, and port 0xF0, whose write acknowledges (lowers) it.
#pragma once

#include "devices/iodev.h"

class zv_extfpuirq_c : public zv_devmodel_c {
 public:
  zv_extfpuirq_c();
  ~zv_extfpuirq_c() override;
  void init(void) override;
  void reset(unsigned type) override;

  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);
};

extern zv_extfpuirq_c *theExternalFpuIrq;
