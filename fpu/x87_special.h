// The D9 F0-FF group: the operations of the two eight-entry tables behind FPU_triga and FPU_trigb,
// their common operand responses and the remainder kernel.
#pragma once

#include "fpu/x87_ops.h"

void single_arg_error(FPU_register *st0_ptr, Bit8u st0_tag);
void single_arg_2_error(FPU_register *st0_ptr, Bit8u st0_tag);
void convert_l2reg(const Bit32s *arg, int deststnr);
// The last argument is the exponent of st0 minus that of st1, which lines up the two significands.
// trig_arg gives the remainder the exponent of the divisor and normalises it afterwards.
void rem_kernel(Bit64u st0, Bit64u *y, Bit64u st1, Bit64u q, int n);

void fdecstp(FPU_register *st0_ptr, Bit8u st0_tag);
void fincstp(FPU_register *st0_ptr, Bit8u st0_tag);
void fxtract(FPU_register *st0_ptr, Bit8u st0_tag);
void fsqrt_(FPU_register *st0_ptr, Bit8u st0_tag);
void frndint_(FPU_register *st0_ptr, Bit8u st0_tag);
void fscale(FPU_register *st0_ptr, Bit8u st0_tag);
void fprem(FPU_register *st0_ptr, Bit8u st0_tag);
void fprem1(FPU_register *st0_ptr, Bit8u st0_tag);

// Trigonometric, exponential and logarithmic instructions (trig_ops.cc, log_ops.cc) and the
// polynomial kernels behind them (poly_*.cc).
#define FCOS 4
// These are bits 2 and 3, clear of the two quadrant bits, so trig_arg can return FCOS together
// with q & 3.
#define FPTAN 8
int trig_arg(FPU_register *st0_ptr, int flags);
// Returns 0 when ST(0) holds a result and 1 when it does not, as f_cos does. fsincos relies on
// this, while the void wrappers for the tables drop it.
int fsin(FPU_register *st0_ptr, Bit8u st0_tag);
int f_cos(FPU_register *st0_ptr, Bit8u st0_tag);
void fcos(FPU_register *st0_ptr, Bit8u st0_tag);
void fsin_(FPU_register *st0_ptr, Bit8u st0_tag);
void fsincos(FPU_register *st0_ptr, Bit8u st0_tag);
void fptan(FPU_register *st0_ptr, Bit8u st0_tag);
void f2xm1(FPU_register *st0_ptr, Bit8u st0_tag);
void fyl2x(FPU_register *st0_ptr, Bit8u st0_tag);
void fyl2xp1(FPU_register *st0_ptr, Bit8u st0_tag);
void fpatan(FPU_register *st0_ptr, Bit8u st0_tag);

int poly_2xm1(Bit8u sign, FPU_register *arg, FPU_register *result);
// fptan passes 1 for octants 1, 2, 5 and 6, where the tangent is the reciprocal of that of the
// reduced argument.
void poly_tan(FPU_register *st0_ptr, int invert);
void poly_sine(FPU_register *st0_ptr);
void poly_cos(FPU_register *st0_ptr);
void poly_l2(FPU_register *st0_ptr, FPU_register *st1_ptr, Bit8u st1_sign);
int poly_l2p1(Bit8u sign0, Bit8u sign1, FPU_register *a, FPU_register *b, FPU_register *d);
void log2_kernel(const FPU_register *arg, Bit8u argsign, Xsig *accum_result, int *expon);
void poly_atan(FPU_register *st0_ptr, Bit8u st0_tag, FPU_register *st1_ptr, Bit8u st1_tag);
