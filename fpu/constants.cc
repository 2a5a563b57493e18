// The constant registers shared by the library and the constant loaders FLD1 to FLDZ.
#include "fpu/x87_ops.h"

// The significand's top bit is the units bit and the exponent is biased by 0x3FFF, so 0x4000 with
// 0x80000000 is 2.
#define MAKE_REG(name, se, hi, lo) const FPU_register name = {Bit32u(lo), Bit32u(hi), Bit16u(se), {0, 0, 0}}

MAKE_REG(CONST_1, 0x3FFF, 0x80000000, 0x00000000);
MAKE_REG(CONST_2, 0x4000, 0x80000000, 0x00000000);
MAKE_REG(CONST_HALF, 0x3FFE, 0x80000000, 0x00000000);
MAKE_REG(CONST_L2T, 0x4000, 0xD49A784B, 0xCD1B8AFE);
MAKE_REG(CONST_L2E, 0x3FFF, 0xB8AA3B29, 0x5C17F0BC);
MAKE_REG(CONST_PI, 0x4000, 0xC90FDAA2, 0x2168C235);
MAKE_REG(CONST_PI2, 0x3FFF, 0xC90FDAA2, 0x2168C235);
MAKE_REG(CONST_PI4, 0x3FFE, 0xC90FDAA2, 0x2168C235);
// What CONST_PI2 lacks of the exact pi/2: that constant is rounded up, so this is negative, about
// -1.85 times 2 to the -66.
MAKE_REG(CONST_PI2extra, 0xBFBD, 0xECE675D1, 0xFC8F8CBB);
MAKE_REG(CONST_LG2, 0x3FFD, 0x9A209A84, 0xFBCFF799);
MAKE_REG(CONST_LN2, 0x3FFE, 0xB17217F7, 0xD1CF79AC);

static void fld_const(const FPU_register *c, int adj, Bit8u tag) {
  FPU_register *st_new_ptr;
  if (FPU_stackoverflow(&st_new_ptr)) {
    FPU_stack_overflow();
    return;
  }
  I387.top--;
  FPU_register &r = st(0);
  r = *c;
  // Only the low word is adjusted; none of the constants given an adjustment carries or borrows
  // into the high word.
  r.sig_lo += Bit32u(adj);
  FPU_settag0(tag);
  clear_C1();
}

// Rounding down or toward zero takes one unit off the constants that were rounded up to nearest.
#define DOWN_OR_CHOP(rc) (((rc) & RC_DOWN) ? -1 : 0)

static void fld1(int) { fld_const(&CONST_1, 0, TAG_Valid); }
// This constant was rounded down to nearest, so only rounding up changes it, from a low word
// ending in FE to FF.
static void fldl2t(int rc) { fld_const(&CONST_L2T, rc == RC_UP ? 1 : 0, TAG_Valid); }
static void fldl2e(int rc) { fld_const(&CONST_L2E, DOWN_OR_CHOP(rc), TAG_Valid); }
static void fldpi(int rc) { fld_const(&CONST_PI, DOWN_OR_CHOP(rc), TAG_Valid); }
static void fldlg2(int rc) { fld_const(&CONST_LG2, DOWN_OR_CHOP(rc), TAG_Valid); }
static void fldln2(int rc) { fld_const(&CONST_LN2, DOWN_OR_CHOP(rc), TAG_Valid); }
static void fldz(int) { fld_const(&CONST_Z, 0, TAG_Zero); }
static void fld_illegal(int) { FPU_illegal(); }

typedef void (*FUNC_RC)(int);
// Indexed by rm, so the order of the entries is the instruction encoding.
static FUNC_RC const constants_table[8] = {fld1, fldl2t, fldl2e, fldpi, fldlg2, fldln2, fldz, fld_illegal};

void fconst(void) { constants_table[I387.rm & 7](int(I387.cwd & CW_RC)); }
