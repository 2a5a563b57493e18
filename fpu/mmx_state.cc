// MMX entry checks, EMMS and the register dump. MMX has no state of its own: it borrows the x87 tag
// word, stack top and register significands.
#include <cstdio>

#include "fpu/mmx.h"

namespace {
constexpr Bit32u kStatusErrorSummary = 0x0080;  // ES: an unmasked x87 exception is pending
constexpr Bit32u kTagsAllValid = 0x0000, kTagsAllEmpty = 0xFFFF;
}  // namespace

// CR0.EM first (no MMX without a coprocessor), then CR0.TS (the task's x87 state is not loaded).
void zv_cpu_c::prepareMMX(void) {
  if (cr0.em) exception(ZV_UD_EXCEPTION, 0, 0);
  if (cr0.ts) exception(ZV_NM_EXCEPTION, 0, 0);
  prepareFPU2MMX();
}

// A pending x87 error is delivered as exception 16 whatever CR0.NE says; otherwise the stack top
// goes to 0 and every register is tagged valid, before any operand is read.
void zv_cpu_c::prepareFPU2MMX(void) {
  if (the_i387.swd & kStatusErrorSummary) exception(ZV_MF_EXCEPTION, 0, 0);
  the_i387.top = 0;
  the_i387.twd = kTagsAllValid;
}

void zv_cpu_c::EMMS(zvInstruction_c *) {
  prepareMMX();
  the_i387.twd = kTagsAllEmpty;
}

void zv_cpu_c::print_state_MMX(void) {
  for (unsigned n = 0; n < 8; n++) {
    Bit64u v = zv_mmx::reg(n);
    fprintf(stderr, "MM%d: %08x%08x\n", n, unsigned(v >> 32), unsigned(v));
  }
}
