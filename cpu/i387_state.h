// The x87 state record kept inside the processor. The floating-point unit owns its fields; the
// processor core only holds it and resets it through zv_cpu_c::fpu_init.
#pragma once

#include "framework/zelva.h"
#include "fpu/fpu_register.h"

struct i387_t {
  Bit32u cwd, swd, twd, fip, fcs, foo, fos;
  Bit8u top;
  Bit8u skip_pointer_update;
  Bit8u rm;
  FPU_register regs[8];
};

// The name the floating-point unit uses for the record.
typedef i387_t i387_state;
