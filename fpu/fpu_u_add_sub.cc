// Unsigned addition and subtraction of two working-form significands (bit 63 set), with the smaller
// operand aligned to the larger and the bits shifted out kept in the extension word for rounding.
#include "fpu/fpu_emu.h"

namespace {

// Aligns (hi, lo) right by diff into a 64-bit significand and an extension word. exact_sticky: bit 0
// of the extension stands only for bits really shifted past it (the subtraction needs that);
// otherwise any nonzero low word sets it where the word is partly lost.
Bit64u align(Bit32u hi, Bit32u lo, int diff, Bit32u &ext, bool exact_sticky) {
  const Bit64u v = ((Bit64u)hi << 32) | lo;
  if (diff == 0) {
    ext = 0;
    return v;
  }
  if (diff < 32) {
    ext = lo << (32 - diff);
    return v >> diff;
  }
  if (diff == 32) {
    ext = lo;
    return hi;
  }
  if (diff < 64) {
    ext = (hi << (64 - diff)) | (lo >> (diff - 32));
    if (exact_sticky ? (Bit32u)(lo << (64 - diff)) != 0 : lo != 0) ext |= 1;
    return hi >> (diff - 32);
  }
  if (diff == 64) {
    ext = hi | (lo ? 1 : 0);
    return 0;
  }
  if (diff < 96) {
    ext = hi >> (diff - 64);
    if (exact_sticky) {
      if (lo || (Bit32u)(hi << (96 - diff))) ext |= 1;
    } else {
      ext |= 1;
    }
    return 0;
  }
  ext = 1;
  return 0;
}

}  // namespace

int FPU_u_add(const FPU_register *arg1, const FPU_register *arg2, FPU_register *answ, int control_w,
              Bit8u sign, int expa, int expb) {
  const FPU_register *big = arg1, *small = arg2;
  int exp_big = expa, exp_small = expb;
  if (expa < expb) {
    big = arg2;
    small = arg1;
    exp_big = expb;
    exp_small = expa;
  }
  const int diff = exp_big - exp_small;
  if (!(big->sig_hi & 0x80000000) || !(small->sig_hi & 0x80000000)) {
    FPU_internal(0x201);
    return -1;
  }
  Bit32u ext;
  const Bit64u shifted = align(small->sig_hi, small->sig_lo, diff, ext, false);
  const Bit64u a = significand(big);
  Bit64u sum = a + shifted;
  int e = exp_big;
  if (sum < a) {  // carry out of bit 63
    ext = (ext >> 1) | (ext & 1) | ((Bit32u)(sum & 1) << 31);
    sum = (sum >> 1) | 0x8000000000000000ULL;
    e++;
  }
  set_significand(answ, sum);
  setexponent16(answ, e);
  return FPU_round(answ, ext, control_w, sign);
}

int FPU_u_sub(const FPU_register *arg1, const FPU_register *arg2, FPU_register *answ, int control_w,
              Bit8u sign, int expa, int expb) {
  const int diff = expa - expb;
  if (diff < 0) {
    FPU_internal(0x206);
    return -1;
  }
  if (!(arg1->sig_hi & 0x80000000) || !(arg2->sig_hi & 0x80000000)) {
    FPU_internal(0x209);
    return -1;
  }
  int e = expa;
  Bit32u ext;
  const Bit64u shifted = align(arg2->sig_hi, arg2->sig_lo, diff, ext, true);
  const Bit64u u = significand(arg1);
  ext = (Bit32u)(0u - ext);
  // 96-bit subtraction (u : 0) - (shifted : ext).
  Bit64u borrow_in = ext ? 1 : 0;
  Bit64u res = u - shifted - borrow_in;
  const bool borrow_out = (u < shifted) || (u - shifted < borrow_in);
  if (borrow_out) {
    FPU_internal(0x212);
    return -1;
  }

  if (!(res & 0x8000000000000000ULL)) {
    if ((res >> 32) == 0 && res != 0) {
      res = (res << 32) | ext;
      ext = 0;
      e -= 32;
    } else if (res == 0) {
      if (ext == 0) {
        set_significand(answ, 0);
        answ->sign_exp = 0;
        return TAG_Zero;
      }
      if (ext == 0x80000000u) {
        // 1.000...0 minus 0.111...1|1: exactly 2^(e-64).
        set_significand(answ, 0x8000000000000000ULL);
        setexponent16(answ, e - 64);
        return FPU_round(answ, 0, control_w, sign);
      }
      FPU_internal(0x210);
      return -1;
    }
    while (!(res & 0x8000000000000000ULL)) {
      res = (res << 1) | (ext >> 31);
      ext <<= 1;
      e--;
    }
  }
  set_significand(answ, res);
  setexponent16(answ, e);
  return FPU_round(answ, ext, control_w, sign);
}
