// Handlers of instruction forms that are decoded but not offered by this processor: each logs why
// at info level and raises invalid opcode, before any check of CR0 or the x87 state.
#pragma once

#include "cpu/cpu.h"

#define ZV_NOT_BUILT_AS(handler, text)             \
  void zv_cpu_c::handler(zvInstruction_c *i) {     \
    zv_cpu.info("%s", text);                       \
    UndefinedOpcode(i);                            \
  }
#define ZV_NOT_BUILT(handler, suffix) ZV_NOT_BUILT_AS(handler, #handler ": " suffix)
