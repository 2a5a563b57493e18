// Conversion of ST(0) into the memory formats, with the rounding, overflow, underflow and invalid
// responses of each format. A store returns 1 when the operand was written and 0 when an unmasked
// exception stopped it (nothing written; the popping forms then do not pop).
#include "fpu/x87_ops.h"

// Turns ST(0) into the bytes of a floating, integer or packed decimal operand. FPU_round_to_int is
// the common core: it leaves the rounded magnitude in the significand and returns 0 for exact,
// 0x20 for rounded down, 0x220 for rounded up and 1 when the magnitude does not fit 64 bits.
// Integer and BCD stores round a copy and then check the range; the floating stores use it for
// denormal results. Each store settles its exceptions before touching memory, so a stopped store
// writes nothing.
int FPU_round_to_int(FPU_register *r, Bit8u tag) {
  if (tag == TAG_Zero) {
    set_significand(r, 0);
    return 0;
  }
  int e = exponent(r);
  if (e > 63) {
    set_significand(r, ~Bit64u(0));
    return 1;
  }
  Bit64u m = significand(r);
  Bit64u integer;
  Bit32u w;
  // n counts the significand bits below the binary point. For 2.5, e is 1 and n is 62, which gives
  // integer 2 and w 0x80000000, exactly one half.
  unsigned n = unsigned(63 - e);
  if (n == 0) {
    integer = m;
    w = 0;
  } else if (n <= 64) {
    integer = n == 64 ? 0 : m >> n;
    // A shift by 64 is undefined in C++, so a value from 0.5 up to 1, where n is 64, is handled
    // apart.
    Bit64u frac = n == 64 ? m : m << (64 - n);
    // The lowest bit of w is sticky: it records nonzero bits further down, so a value just above
    // one half is not mistaken for a tie.
    w = Bit32u(frac >> 32) | ((frac & 0xFFFFFFFF) ? 1 : 0);
  } else {
    integer = 0;
    Bit64u frac = n - 64 >= 64 ? 0 : m >> (n - 64);
    // Below one half, the bits shifted out of the fraction must also reach the sticky bit, or a
    // tiny value would look exact.
    bool lost = n - 64 >= 64 ? m != 0 : (m & ((Bit64u(1) << (n - 64)) - 1)) != 0;
    w = Bit32u(frac >> 32) | (((frac & 0xFFFFFFFF) || lost) ? 1 : 0);
  }
  bool negative = r->sign_exp & 0x8000;
  bool up = false;
  switch (I387.cwd & CW_RC) {
    case RC_RND:
      // Ties go to the even integer: 2.5 gives 2 and 3.5 gives 4.
      up = w > 0x80000000 || (w == 0x80000000 && (integer & 1));
      break;
    case RC_DOWN:
      up = w && negative;
      break;
    case RC_UP:
      up = w && !negative;
      break;
    default:
      break;
  }
  if (up) {
    // Adding one would wrap to zero, so the value saturates and reports overflow.
    if (integer == ~Bit64u(0)) {
      set_significand(r, integer);
      return 1;
    }
    set_significand(r, integer + 1);
    return 0x220;
  }
  set_significand(r, integer);
  return w ? 0x20 : 0;
}

// Divides in place and returns the remainder, which lets the BCD store peel off digits from the
// low end.
Bit32u FPU_div_small(Bit64u *x, Bit32u y) {
  Bit32u rem = Bit32u(*x % y);
  *x /= y;
  return rem;
}

int FPU_store_extended(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address) {
  const FPU_register *v = st0_ptr;
  if (st0_tag == TAG_Empty) {
    FPU_exception(EX_StackUnder);
    if (!(I387.cwd & CW_Invalid)) return 0;
    v = &CONST_QNaN;
  }
  // The extended format matches the register, so nothing is rounded and a signalling NaN is stored
  // as it is.
  fpu_verify_area(FPU_WRITE, address, 10);
  fpu_put_user(v->sig_lo, address, 4);
  fpu_put_user(v->sig_hi, address + 4, 4);
  fpu_put_user(v->sign_exp, address + 8, 2);
  return 1;
}

// Largest finite result when rounding goes toward zero for this sign, else infinity.
// The exceptions of a denormal result rounded for a store (`precision` is the rounding's precision
// code): underflow unless the rounding reached the smallest normal number, then precision. False when
// an unmasked one stops the store.
static bool denormal_store_exceptions(int precision, bool to_smallest_normal) {
  if (!to_smallest_normal) {
    FPU_exception(EX_Underflow);
    if (!(I387.cwd & CW_Underflow)) return false;
  }
  // Reached when underflow is masked or does not apply; an unmasked precision exception also stops
  // the store.
  FPU_exception(precision);
  return (I387.cwd & CW_Precision) != 0;
}

// Rounding that moves away from infinity on the result's side stops at the largest finite number:
// down for positive, up for negative, and chop for both.
static bool overflow_to_largest(bool negative) {
  Bit32u rc = I387.cwd & CW_RC;
  return rc == RC_CHOP || (rc == RC_DOWN && !negative) || (rc == RC_UP && negative);
}

static bool true_nan(const FPU_register *p) {
  return (p->sign_exp & 0x7FFF) == 0x7FFF && (p->sig_hi & 0x80000000);
}

// Rounds to 53 bits by hand for normal results and through FPU_round_to_int for denormal ones. The
// sign is kept out of H until the end; the operand in ST(0) is not modified.
int FPU_store_double(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address) {
  Bit32u H = 0, L = 0;
  bool negative = st0_ptr->sign_exp & 0x8000;
  FPU_register tmp;
  bool denormal_path = false, overflow = false;
  // The 11 bits that do not fit in a 53-bit significand.
  Bit32u low_bits = st0_ptr->sig_lo & 0x7FF;

  if (st0_tag == TAG_Valid) {
    tmp = *st0_ptr;
    int e = exponent(&tmp);
    if (e < -1022) {
      // Adding 1074 makes one unit equal to 2^-1074, the smallest double denormal, so rounding to
      // an integer yields the stored fraction directly: 2^-1030 becomes 2^44.
      tmp.sign_exp = Bit16u((tmp.sign_exp & 0x8000) | ((tmp.sign_exp + 1074) & 0x7FFF));
      denormal_path = true;
    } else {
      Bit32u increment = 0;
      bool lost = low_bits != 0;
      if (lost) {
        switch (I387.cwd & CW_RC) {
          case RC_RND:
            // Rounds up above one half, or at one half or more when the last kept bit is odd. With
            // low_bits at 0x400 and bit 0x800 clear, the tie stays down.
            increment = (low_bits > 0x400 || (tmp.sig_lo & 0xC00) == 0xC00) ? 1 : 0;
            break;
          case RC_DOWN:
            increment = negative ? low_bits : 0;
            break;
          case RC_UP:
            increment = negative ? 0 : low_bits;
            break;
          default:
            break;
        }
        tmp.sig_lo &= ~0x7FFu;
        if (increment) {
          if (tmp.sig_lo < 0xFFFFF800) {
            tmp.sig_lo += 0x800;
          } else if (tmp.sig_hi == 0xFFFFFFFF) {
            tmp.sig_hi = 0x80000000;
            tmp.sig_lo = 0;
            e++;
          } else {
            tmp.sig_hi++;
            tmp.sig_lo = 0;
          }
        }
      }
      L = (tmp.sig_hi << 21) | (tmp.sig_lo >> 11);
      // The mask drops the integer bit, which the double format leaves implicit.
      H = (tmp.sig_hi >> 11) & 0xFFFFF;
      // Tested after rounding, because the carry above can push exponent 1023 to 1024.
      if (e > 1023) {
        overflow = true;
      } else {
        if (lost) {
          if (increment)
            set_precision_flag_up();
          else
            set_precision_flag_down();
        }
        H |= Bit32u((e + 1023) & 0x7FF) << 20;
      }
    }
  } else if (st0_tag == TAG_Zero) {
    H = L = 0;
  } else if (st0_tag == TAG_Special) {
    int cls = FPU_Special(st0_ptr);
    if (cls == TW_Denormal) {
      tmp = *st0_ptr;
      denormal_path = true;
    } else if (cls == TW_Infinity) {
      H = 0x7FF00000;
      L = 0;
    } else if (true_nan(st0_ptr)) {
      // A NaN keeps the top of its payload; a signalling one also gets the quiet bit, 0x80000,
      // once invalid proves to be masked.
      L = (st0_ptr->sig_hi << 21) | (st0_ptr->sig_lo >> 11);
      H = (st0_ptr->sig_hi >> 11) & 0xFFFFF;
      if (!(st0_ptr->sig_hi & 0x40000000)) {
        FPU_exception(EX_Invalid);
        if (!(I387.cwd & CW_Invalid)) return 0;
        H |= 0x80000;
      }
      H |= 0x7FF00000;
    } else {
      FPU_exception(EX_Invalid);
      if (!(I387.cwd & CW_Invalid)) return 0;
      H = 0xFFF80000;
      L = 0;
    }
  } else {
    FPU_exception(EX_StackUnder);
    if (!(I387.cwd & CW_Invalid)) return 0;
    fpu_verify_area(FPU_WRITE, address, 8);
    fpu_put_user(0, address, 4);
    fpu_put_user(0xFFF80000, address + 4, 4);
    return 1;
  }

  if (denormal_path) {
    int p = FPU_round_to_int(&tmp, TAG_Valid);
    // Rounding can reach 2^-1022, whose encoding is the integer 0x00100000 in H, so the carry into
    // the exponent field needs no extra step. Underflow is skipped in that case if the operand
    // also had bits below double precision.
    if (p && !denormal_store_exceptions(p, tmp.sig_hi == 0x00100000 && tmp.sig_lo == 0 && low_bits)) return 0;
    L = tmp.sig_lo;
    H = tmp.sig_hi;
  }

  if (overflow) {
    FPU_exception(EX_Overflow);
    if (!(I387.cwd & CW_Overflow)) return 0;
    if (overflow_to_largest(negative)) {
      H = 0x7FEFFFFF;
      L = 0xFFFFFFFF;
      set_precision_flag_down();
    } else {
      H = 0x7FF00000;
      L = 0;
      set_precision_flag_up();
    }
    // Overflow is always inexact, so an unmasked precision exception stops the store even with
    // overflow masked.
    if (!(I387.cwd & CW_Precision)) return 0;
  }

  if (negative) H |= 0x80000000;
  fpu_verify_area(FPU_WRITE, address, 8);
  fpu_put_user(L, address, 4);
  fpu_put_user(H, address + 4, 4);
  return 1;
}

// Follows the same plan as the double store with 24 significant bits; the discarded part is the
// low byte of sig_hi and all of sig_lo.
int FPU_store_single(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address) {
  Bit32u W = 0;
  bool negative = st0_ptr->sign_exp & 0x8000;
  FPU_register tmp;
  bool denormal_path = false, overflow = false;
  bool low_nonzero = (st0_ptr->sig_hi & 0xFF) || st0_ptr->sig_lo;

  if (st0_tag == TAG_Valid) {
    tmp = *st0_ptr;
    int e = exponent(&tmp);
    if (e < -126) {
      // One unit becomes 2^-149, the smallest single denormal.
      tmp.sign_exp = Bit16u((tmp.sign_exp & 0x8000) | ((tmp.sign_exp + 149) & 0x7FFF));
      denormal_path = true;
    } else {
      bool lost = low_nonzero, increment = false;
      if (lost) {
        switch (I387.cwd & CW_RC) {
          case RC_RND:
            increment = (tmp.sig_hi & 0xFF) > 0x80 || ((tmp.sig_hi & 0xFF) == 0x80 && tmp.sig_lo) ||
                        (tmp.sig_hi & 0x180) == 0x180;
            break;
          case RC_DOWN:
            increment = negative;
            break;
          case RC_UP:
            increment = !negative;
            break;
          default:
            break;
        }
        tmp.sig_lo = 0;
        if (increment) {
          if (tmp.sig_hi < 0xFFFFFF00) {
            tmp.sig_hi = (tmp.sig_hi & ~0xFFu) + 0x100;
          } else {
            tmp.sig_hi = 0x80000000;
            e++;
          }
        } else {
          tmp.sig_hi &= ~0xFFu;
        }
      }
      W = (tmp.sig_hi >> 8) & 0x7FFFFF;
      if (e > 127) {
        overflow = true;
      } else {
        if (lost) {
          if (increment)
            set_precision_flag_up();
          else
            set_precision_flag_down();
        }
        W |= Bit32u((e + 127) & 0xFF) << 23;
      }
    }
  } else if (st0_tag == TAG_Zero) {
    W = 0;
  } else if (st0_tag == TAG_Special) {
    int cls = FPU_Special(st0_ptr);
    if (cls == TW_Denormal) {
      tmp = *st0_ptr;
      denormal_path = true;
    } else if (cls == TW_Infinity) {
      W = 0x7F800000;
    } else if (cls == TW_NaN) {
      if (true_nan(st0_ptr)) {
        W = st0_ptr->sig_hi >> 8;
        if (!(st0_ptr->sig_hi & 0x40000000)) {
          FPU_exception(EX_Invalid);
          if (!(I387.cwd & CW_Invalid)) return 0;
          W |= 0x400000;
        }
        W |= 0x7F800000;
      } else {
        FPU_exception(EX_Invalid);
        if (!(I387.cwd & CW_Invalid)) return 0;
        W = 0xFFC00000;
      }
    } else {
      FPU_internal(0x164);
      return 0;
    }
  } else if (st0_tag == TAG_Empty) {
    FPU_exception(EX_StackUnder);
    if (!(I387.cwd & CW_Invalid)) return 0;
    fpu_verify_area(FPU_WRITE, address, 4);
    fpu_put_user(0xFFC00000, address, 4);
    return 1;
  } else {
    FPU_internal(0x163);
    return 0;
  }

  if (denormal_path) {
    int p = FPU_round_to_int(&tmp, TAG_Valid);
    // 0x800000 is the encoding of 2^-126, the smallest normal single.
    if (p && !denormal_store_exceptions(p, tmp.sig_hi == 0 && tmp.sig_lo == 0x800000 && low_nonzero)) return 0;
    W = tmp.sig_lo;
  }

  if (overflow) {
    FPU_exception(EX_Overflow);
    if (!(I387.cwd & CW_Overflow)) return 0;
    if (overflow_to_largest(negative)) {
      W = 0x7F7FFFFF;
      set_precision_flag_down();
    } else {
      W = 0x7F800000;
      set_precision_flag_up();
    }
    if (!(I387.cwd & CW_Precision)) return 0;
  }

  if (negative) W |= 0x80000000;
  fpu_verify_area(FPU_WRITE, address, 4);
  fpu_put_user(W, address, 4);
  return 1;
}

// Rounds a copy of ST(0) to an integer for the integer and BCD stores. Returns the exception code
// that stops the store (0x41 empty, IE for infinities and NaNs), or 0 with the rounded magnitude in
// `copy` and the precision result in `precision`.
static int round_for_integer_store(const FPU_register *st0_ptr, Bit8u tag, FPU_register *copy, int *precision) {
  // The code is returned and not raised here, because each caller has its own masked response to
  // write.
  if (tag == TAG_Empty) return EX_StackUnder;
  int cls = tag == TAG_Special ? FPU_Special(st0_ptr) : tag;
  if (cls == TW_Infinity || cls == TW_NaN) return EX_Invalid;
  *copy = *st0_ptr;
  *precision = FPU_round_to_int(copy, tag == TAG_Special ? TAG_Valid : tag);
  return 0;
}

// The masked invalid response of the integer stores: nothing or the integer indefinite.
static int integer_store_invalid(int code, Bit32u address, unsigned bytes) {
  FPU_exception(code);
  if (!(I387.cwd & CW_Invalid)) return 0;
  fpu_verify_area(FPU_WRITE, address, bytes);
  if (bytes == 8) {
    fpu_put_user(0, address, 4);
    fpu_put_user(0x80000000, address + 4, 4);
  } else {
    fpu_put_user(bytes == 2 ? 0x8000 : 0x80000000, address, bytes);
  }
  return 1;
}

// Checks the range after rounding, since rounding decides it: for 16 bits under round to nearest,
// 32767.5 becomes 32768 and is invalid, while -32768.3 becomes -32768 and fits.
static int store_integer(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address, unsigned bytes) {
  FPU_register t;
  int p = 0;
  int code = round_for_integer_store(st0_ptr, st0_tag, &t, &p);
  if (code) return integer_store_invalid(code, address, bytes);
  bool negative = st0_ptr->sign_exp & 0x8000;
  Bit64u mag = significand(&t);
  bool fits;
  if (bytes == 8)
    fits = p != 1 && (!(mag >> 63) || (mag == (Bit64u(1) << 63) && negative));
  else if (bytes == 4)
    fits = mag < 0x80000000u || (mag == 0x80000000u && negative);
  else
    fits = mag < 0x8000 || (mag == 0x8000 && negative);
  if (!fits) return integer_store_invalid(EX_Invalid, address, bytes);
  // Raised after the range check, so an operand out of range reports invalid and no precision
  // exception.
  if (p) set_precision_flag(p);
  Bit64u v = negative ? 0 - mag : mag;
  fpu_verify_area(FPU_WRITE, address, bytes);
  if (bytes == 8) {
    fpu_put_user(Bit32u(v), address, 4);
    fpu_put_user(Bit32u(v >> 32), address + 4, 4);
  } else {
    fpu_put_user(Bit32u(v), address, bytes);
  }
  return 1;
}

int FPU_store_int64(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address) {
  return store_integer(st0_ptr, st0_tag, address, 8);
}
int FPU_store_int32(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address) {
  return store_integer(st0_ptr, st0_tag, address, 4);
}
int FPU_store_int16(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address) {
  return store_integer(st0_ptr, st0_tag, address, 2);
}

// Writes 18 decimal digits in nine bytes, lowest pair first, and the sign in the tenth.
int FPU_store_bcd(FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address) {
  Bit32u sign = (st0_ptr->sign_exp & 0x8000) ? 0x80 : 0;
  FPU_register t;
  int p = 0;
  int code = round_for_integer_store(st0_ptr, st0_tag, &t, &p);
  Bit64u n = code ? 0 : significand(&t);
  // The limit is 10^18 - 1, the largest 18-digit number; a saturated significand from rounding
  // also exceeds it.
  if (!code && n > 0x0DE0B6B3A763FFFFull) code = EX_Invalid;
  if (code) {
    FPU_exception(code);
    if (!(I387.cwd & CW_Invalid)) return 0;
    fpu_verify_area(FPU_WRITE, address, 10);
    // Writes the packed decimal indefinite: seven zero bytes, then C0, FF, FF.
    for (Bit32u i = 0; i < 7; i++) fpu_put_user(0, address + i, 1);
    fpu_put_user(0xC0, address + 7, 1);
    fpu_put_user(0xFF, address + 8, 1);
    fpu_put_user(0xFF, address + 9, 1);
    return 1;
  }
  if (p) set_precision_flag(p);
  fpu_verify_area(FPU_WRITE, address, 10);
  for (Bit32u i = 0; i < 9; i++) {
    // The low digit goes in the low half of the byte, so 1234 is stored as 0x34, 0x12 and then
    // zeros.
    Bit32u d0 = FPU_div_small(&n, 10);
    Bit32u d1 = FPU_div_small(&n, 10);
    fpu_put_user(d0 | (d1 << 4), address + i, 1);
  }
  // The sign comes from the operand before rounding, so -0.4 rounded to zero still stores 0x80.
  fpu_put_user(sign, address + 9, 1);
  return 1;
}
