// Conversion of the memory formats into register values: single, double and extended reals, 16-, 32-
// and 64-bit integers and packed BCD. Each load makes its one segment check over the whole operand
// before the first access and reads everything before the caller changes the stack.
#include "fpu/x87_ops.h"

// exp is the unbiased exponent that bit 63 of the incoming significand stands for, and each place
// shifted left takes one off it. The integer 5 with exp 63 is shifted by 61, giving
// 0xA000000000000000 and exponent 2, that is 1.25 * 2^2.
int normalize_no_excep(FPU_register *r, int exp, int sign) {
  Bit64u m = significand(r);
  // __builtin_clzll is undefined for 0, hence the separate shift of 0.
  int shift = m ? __builtin_clzll(m) : 0;
  set_significand(r, m << shift);
  r->sign_exp = Bit16u(((exp - shift + EXTENDED_Ebias) & 0x7FFF) | (sign ? 0x8000 : 0));
  return TAG_Valid;
}

int FPU_load_single(Bit32u address, FPU_register *dest) {
  fpu_verify_area(FPU_READ, address, 4);
  Bit32u m = fpu_get_user(address, 4);
  Bit16u sign = Bit16u((m >> 16) & 0x8000);
  if (!(m & 0x7FFFFFFF)) {
    *dest = CONST_Z;
    dest->sign_exp |= sign;
    return TAG_Zero;
  }
  int e = (m >> 23) & 0xFF;
  Bit32u f = (m & 0x7FFFFF) << 8;
  // Denormals have no implied integer bit and a fixed exponent of -126. The smallest, with
  // fraction 1, becomes f = 0x100, is shifted by 23 and ends at exponent -149.
  if (e == 0) {
    dest->sig_hi = f;
    dest->sig_lo = 0;
    int tag = normalize_no_excep(dest, -126, sign);
    if (denormal_operand() < 0) return tag | FPU_Exception;
    return tag;
  }
  if (e == 0xFF) {
    // The top fraction bit stays as read, so a signalling NaN can still be told from a quiet one
    // after loading.
    dest->sig_hi = f ? (f | 0x80000000) : 0x80000000;
    dest->sig_lo = 0;
    dest->sign_exp = Bit16u(sign | 0x7FFF);
    return TAG_Special;
  }
  dest->sig_hi = f | 0x80000000;
  dest->sig_lo = 0;
  // 0x3F80 is 16383 - 127, the difference of the two biases: 1.0 has e = 127 and gets 0x3FFF.
  dest->sign_exp = Bit16u(sign | (e + 0x3F80));
  return TAG_Valid;
}

int FPU_load_double(Bit32u address, FPU_register *dest) {
  fpu_verify_area(FPU_READ, address, 8);
  Bit32u h = fpu_get_user(address + 4, 4);
  Bit32u l = fpu_get_user(address, 4);
  Bit16u sign = Bit16u((h >> 16) & 0x8000);
  int e = (h >> 20) & 0x7FF;
  Bit32u m = h & 0xFFFFF;
  if (e == 0x7FF) {
    if (m == 0 && l == 0) {
      dest->sig_hi = 0x80000000;
      dest->sig_lo = 0;
    } else {
      // The 52 fraction bits go directly below bit 63: 20 from m, then the top 11 of l; the other
      // 21 bits of l start sig_lo.
      dest->sig_hi = (m << 11) | 0x80000000 | (l >> 21);
      dest->sig_lo = l << 11;
    }
    dest->sign_exp = Bit16u(sign | 0x7FFF);
    return TAG_Special;
  }
  if (e == 0) {
    if (m == 0 && l == 0) {
      *dest = CONST_Z;
      dest->sign_exp |= sign;
      return TAG_Zero;
    }
    dest->sig_hi = (m << 11) | (l >> 21);
    dest->sig_lo = l << 11;
    int tag = normalize_no_excep(dest, -1022, sign);
    if (denormal_operand() < 0) return tag | FPU_Exception;
    return tag;
  }
  dest->sig_hi = (m << 11) | 0x80000000 | (l >> 21);
  dest->sig_lo = l << 11;
  dest->sign_exp = Bit16u(sign | (e + 0x3C00));
  return TAG_Valid;
}

int FPU_load_extended(Bit32u address, FPU_register *dest) {
  fpu_verify_area(FPU_READ, address, 10);
  dest->sig_lo = fpu_get_user(address, 4);
  dest->sig_hi = fpu_get_user(address + 4, 4);
  dest->sign_exp = Bit16u(fpu_get_user(address + 8, 2));
  // The bits are kept as they stand, without normalising or a denormal report; only the tag
  // classifies them.
  return FPU_tagof(dest);
}

// An integer magnitude as a register value: the significand is the magnitude, then normalised.
static int load_integer(FPU_register *dest, Bit64u magnitude, int top_bit_exp, bool negative) {
  // Two's complement has no negative zero, so the sign is not consulted here.
  if (magnitude == 0) {
    *dest = CONST_Z;
    return TAG_Zero;
  }
  set_significand(dest, magnitude);
  return normalize_no_excep(dest, top_bit_exp, negative);
}

int FPU_load_int16(Bit32u address, FPU_register *dest) {
  fpu_verify_area(FPU_READ, address, 2);
  Bit16s s = Bit16s(fpu_get_user(address, 2));
  Bit32u mag = s < 0 ? Bit32u(-Bit32s(s)) : Bit32u(s);
  return load_integer(dest, Bit64u(mag), 63, s < 0);
}

int FPU_load_int32(Bit32u address, FPU_register *dest) {
  fpu_verify_area(FPU_READ, address, 4);
  Bit32s s = Bit32s(fpu_get_user(address, 4));
  // Negating as unsigned avoids signed overflow for -2^31, whose magnitude 0x80000000 comes out
  // unchanged.
  Bit32u mag = s < 0 ? 0u - Bit32u(s) : Bit32u(s);
  return load_integer(dest, Bit64u(mag), 63, s < 0);
}

int FPU_load_int64(Bit32u address, FPU_register *dest) {
  fpu_verify_area(FPU_READ, address, 8);
  Bit32u lo = fpu_get_user(address, 4);
  Bit32u hi = fpu_get_user(address + 4, 4);
  Bit64u s = (Bit64u(hi) << 32) | lo;
  bool negative = hi & 0x80000000;
  return load_integer(dest, negative ? 0 - s : s, 63, negative);
}

int FPU_load_bcd(Bit32u address, FPU_register *dest) {
  fpu_verify_area(FPU_READ, address, 10);
  Bit64u n = 0;
  // Byte 8 holds the two most significant digits, high nibble first. Nibbles above 9 are not
  // rejected but count with their value; even eighteen of 15 stay below 2^64.
  for (int p = 8; p >= 0; p--) {
    Bit32u b = fpu_get_user(address + Bit32u(p), 1);
    n = n * 10 + (b >> 4);
    n = n * 10 + (b & 0x0F);
  }
  bool negative = fpu_get_user(address + 9, 1) & 0x80;
  if (n == 0) {
    *dest = CONST_Z;
    // The BCD sign is a separate bit, so -0 is kept, unlike in load_integer.
    if (negative) dest->sign_exp |= 0x8000;
    return TAG_Zero;
  }
  set_significand(dest, n);
  return normalize_no_excep(dest, 63, negative);
}
