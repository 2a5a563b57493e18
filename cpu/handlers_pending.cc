// Instruction handlers that are not written yet: each raises invalid opcode. Delete a line here when
// the handler gets its real body in its own file.
#include "cpu/cpu.h"

#define ZV_PENDING(handler) \
  void zv_cpu_c::handler(zvInstruction_c *i) { UndefinedOpcode(i); }

// System and control-register instructions

// Descriptor-table instructions

// Flag instructions

// Port I/O instructions and I/O permission

// String instructions

// Software interrupts, far pointer loads and CPUID

// Bit instructions

// Integer arithmetic instructions

// Logical instructions

// Multiply and divide

// Decimal adjust instructions

// Shifts and rotates

// Data moves

// Stack instructions

// Near and far control transfer instructions

// x87 floating-point instructions

// MMX instructions

// SSE, SSE2 and SSE3 instructions

// Control-register writers

