// Shared declarations of the x87 instruction side of the floating-point emulator: the register-form
// operations of the stack, control, sign, constant and comparison groups, the memory formats, the
// environment images and the special instructions of D9 F0-FF.
#pragma once

#include "fpu/fpu_emu.h"

#define I387 (*current_i387)

// Flag or-ed into a load's tag when an unmasked denormal-operand exception was reported.
#define FPU_Exception 0x80000000

// Arguments of fpu_verify_area.
#define FPU_READ 0
#define FPU_WRITE 1

// One operation of a table reached with ST(0) and its tag.
typedef void (*FUNC_ST0)(FPU_register *st0_ptr, Bit8u st0_tag);
static inline void FPU_illegal_st0(FPU_register *, Bit8u) { FPU_illegal(); }

// ---- constants (constants.cc) ----
extern const FPU_register CONST_1, CONST_2, CONST_HALF, CONST_L2T, CONST_L2E, CONST_PI, CONST_PI2,
    CONST_PI4, CONST_PI2extra, CONST_LG2, CONST_LN2;

// ---- control, stack, sign and test operations ----
void fnop(void);
void fclex(void);
void fstsw_ax(void);
void fchs(FPU_register *st0_ptr, Bit8u st0_tag);
void fpu_fabs(FPU_register *st0_ptr, Bit8u st0_tag);
void ftst_(FPU_register *st0_ptr, Bit8u st0_tag);
void fxam(FPU_register *st0_ptr, Bit8u st0_tag);

// ---- comparisons (compare_ops.cc) ----
int compare_st_st(int nr);
int compare_u_st_st(int nr);

// ---- memory formats (load_formats.cc, store_formats.cc) ----
int normalize_no_excep(FPU_register *r, int exp, int sign);
int FPU_load_extended(Bit32u address, FPU_register *dest);
int FPU_load_int64(Bit32u address, FPU_register *dest);
int FPU_load_bcd(Bit32u address, FPU_register *dest);
int FPU_store_single(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address);
int FPU_store_double(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address);
int FPU_store_extended(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address);
int FPU_store_int16(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address);
int FPU_store_int32(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address);
int FPU_store_int64(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address);
int FPU_store_bcd(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address);
int FPU_round_to_int(FPU_register *r, Bit8u tag);
Bit32u FPU_div_small(Bit64u *x, Bit32u y);

// ---- environment and state images (env_images.cc) ----
Bit32u fstenv(FPU_addr_mode addr_modes, Bit32u d);
Bit32u fldenv(FPU_addr_mode addr_modes, Bit32u s);
void fsave(FPU_addr_mode addr_modes, Bit32u d);
void frstor(FPU_addr_mode addr_modes, Bit32u s);
