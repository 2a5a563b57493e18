// The emulated processor. This header starts with what the framework and the devices call; the
// processor core grows it (registers, decoder, execution loop).
#pragma once

#include "framework/logio.h"

class zv_cpu_c : public logfunctions {
 public:
  zv_cpu_c();

  void reset(unsigned kind);
  void set_INTR(bool value);
  void pagingA20Changed(void);
  Bit32u get_instruction_pointer(void) const { return eip; }

  Bit32u eip;
  Bit32u async_event;
  Bit32u stop_request;
  bool INTR;
};

extern zv_cpu_c zv_cpu;
