// The device that answers every port no other device claimed, with the diagnostic ports: POST-code
// latches 0x80 and 0x8E, character output 0xE9, the shutdown sequence on 0x8900 and the debugger flag.
#pragma once

#include "devices/iodev.h"

class zv_unmapped_c : public zv_devmodel_c {
 public:
  zv_unmapped_c();
  void init(void) override;
  void reset(unsigned) override {}

  static Bit32u read_handler(void *context, Bit32u port, unsigned length);
  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);

  struct {
    Bit8u port80_latch;
    Bit8u port8e_latch;
    Bit8u shutdown_state;
  } s;

 private:
  void shutdown_step(Bit32u value);
};

extern zv_unmapped_c *theUnmappedDevice;
