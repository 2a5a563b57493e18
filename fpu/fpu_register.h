// One x87 register value: the 80-bit extended format with an explicit integer bit.
#pragma once

#include "framework/zelva.h"

// sig_lo comes first so that the two significand words read as one little-endian 64-bit word, which
// is also the MMX register that aliases this x87 register. Finished values keep the sign in bit 15 of
// sign_exp and the exponent biased by 0x3FFF in bits 0-14; while the arithmetic forms a result the
// same word holds the unbiased exponent as a signed 16-bit number (the working form).
struct FPU_register {
  Bit32u sig_lo;
  Bit32u sig_hi;
  Bit16u sign_exp;
  Bit16u pad[3];
};
