// FPU_triga (D9 F0-F7) and FPU_trigb (D9 F8-FF): dispatch by the r/m field with ST(0) and its tag.
#include "fpu/x87_special.h"

static FUNC_ST0 const trig_table_a[8] = {f2xm1, fyl2x, fptan, fpatan, fxtract, fprem1, fdecstp, fincstp};
static FUNC_ST0 const trig_table_b[8] = {fprem, fyl2xp1, fsqrt_, fsincos, frndint_, fscale, fsin_, fcos};

void FPU_triga(void) { trig_table_a[I387.rm & 7](&st(0), Bit8u(FPU_gettag0())); }
void FPU_trigb(void) { trig_table_b[I387.rm & 7](&st(0), Bit8u(FPU_gettag0())); }
