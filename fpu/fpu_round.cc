// FPU_round: the exact intermediate result of an arithmetic operation becomes the stored register
// value. In this order: denormalisation of a tiny result (underflow masked), rounding to the precision
// control by the rounding control, the underflow and precision flags, the overflow check, re-biasing
// and the sign.
#include "fpu/fpu_emu.h"

namespace {

enum { LOST_NONE = 0, LOST_DOWN = 1, LOST_UP = 2 };
enum { DENORM_NONE = 0, DENORM_MASKED = 1, DENORM_UNMASKED = 2 };

// The working value being rounded: significand and unbiased exponent.
struct Working {
  Bit64u sig;
  int exp;
};

// A carry out of bit 63 renormalises; an exponent word that would read 0x8000 stays 0x7FFF, so the
// value still overflows instead of wrapping.
void carry_out(Working &w) {
  w.sig = 0x8000000000000000ULL;
  w.exp++;
  if (w.exp == 0x8000) w.exp = 0x7FFF;
}

int truncate_24(Working &w) {
  w.sig &= ~0xFFFFFFFFFFULL;
  return LOST_DOWN;
}
int round_up_24(Working &w) {
  const Bit64u kept = w.sig & ~0xFFFFFFFFFFULL;
  w.sig = kept + 0x10000000000ULL;
  if (w.sig < kept) carry_out(w);
  return LOST_UP;
}
int truncate_53(Working &w) {
  w.sig &= ~0x7FFULL;
  return LOST_DOWN;
}
int round_up_53(Working &w) {
  const Bit64u kept = w.sig & ~0x7FFULL;
  w.sig = kept + 0x800;
  if (w.sig < kept) carry_out(w);
  return LOST_UP;
}
int truncate_64(Working &) { return LOST_DOWN; }
int round_up_64(Working &w) {
  w.sig++;
  if (w.sig == 0) carry_out(w);
  return LOST_UP;
}

// Shifts a tiny value right so that its exponent reads -16382, keeping the lost bits in the extension
// word (bit 0 standing for anything shifted further out).
void denormalise(Working &w, Bit32u &extent) {
  const int shift = EXTENDED_Emin - w.exp;
  const Bit32u lo = (Bit32u)w.sig, hi = (Bit32u)(w.sig >> 32);
  const Bit32u sticky_ext = extent ? 1 : 0;
  w.exp = EXTENDED_Emin;
  if (shift < 32) {
    extent = (Bit32u)((((Bit64u)lo << 32) | extent) >> shift) | sticky_ext;
    w.sig >>= shift;
  } else if (shift == 32) {
    extent = lo | sticky_ext;
    w.sig = hi;
  } else if (shift < 64) {
    extent = (Bit32u)(w.sig >> (shift - 32)) | ((extent || lo) ? 1 : 0);
    w.sig = hi >> (shift - 32);
  } else if (shift == 64) {
    extent = hi | ((extent || lo) ? 1 : 0);
    w.sig = 0;
  } else {
    extent = 1;
    w.sig = 0;
  }
}

}  // namespace

int FPU_round(FPU_register *x, Bit32u extent, int control_w, Bit8u sign) {
  Working w{significand(x), exponent16(x)};
  int denormal = DENORM_NONE;
  int lost = LOST_NONE;
  int tag = TAG_Valid;

  if (w.exp <= EXP_UNDER) {
    if (control_w & CW_Underflow) {
      denormalise(w, extent);
      denormal = DENORM_MASKED;
    } else {
      denormal = DENORM_UNMASKED;
    }
  }

  const Bit32u lo = (Bit32u)w.sig, hi = (Bit32u)(w.sig >> 32);
  const bool negative = sign != 0;
  bool round_up;
  switch (control_w & CW_PC) {
    case PR_24_BITS: {
      const Bit32u part = hi & 0xFF;
      if (part == 0 && lo == 0 && extent == 0) break;
      switch (control_w & CW_RC) {
        case RC_RND:
          if (part > 0x80)
            round_up = true;
          else if (part == 0x80)
            round_up = (lo == 0 && extent == 0) ? (hi & 0x100) != 0 : true;
          else
            round_up = false;
          break;
        case RC_DOWN: round_up = negative; break;
        case RC_UP: round_up = !negative; break;
        default: round_up = false; break;
      }
      lost = round_up ? round_up_24(w) : truncate_24(w);
      break;
    }
    case PR_53_BITS: {
      const Bit32u part = lo & 0x7FF;
      if (part == 0 && extent == 0) break;
      switch (control_w & CW_RC) {
        case RC_RND:
          if (part > 0x400)
            round_up = true;
          else if (part == 0x400)
            round_up = extent ? true : (lo & 0x800) != 0;
          else
            round_up = false;
          break;
        case RC_DOWN: round_up = negative; break;
        case RC_UP: round_up = !negative; break;
        default: round_up = false; break;
      }
      lost = round_up ? round_up_53(w) : truncate_53(w);
      break;
    }
    default: {  // 64 bits, and the reserved setting
      if (extent == 0) break;
      switch (control_w & CW_RC) {
        case RC_RND:
          if (extent > 0x80000000u)
            round_up = true;
          else if (extent == 0x80000000u)
            round_up = (lo & 1) != 0;
          else
            round_up = false;
          break;
        case RC_DOWN: round_up = negative; break;
        case RC_UP: round_up = !negative; break;
        default: round_up = false; break;
      }
      lost = round_up ? round_up_64(w) : truncate_64(w);
      break;
    }
  }

  if (denormal == DENORM_MASKED) {
    if (w.exp != EXTENDED_Emin) FPU_internal(0x234);
    if (w.sig == 0) {
      // Everything was rounded away.
      set_precision_flag_down();
      FPU_exception(EX_Underflow);
      w.exp = EXP_UNDER;
      tag = TAG_Zero;
    } else {
      if (!(w.sig & 0x8000000000000000ULL)) {
        w.exp = EXP_UNDER;  // stored biased as 0
        if (lost != LOST_NONE) FPU_exception(EX_Underflow);
        tag = TAG_Special;
      } else {
        tag = TAG_Valid;  // carried up to 2^-16382
      }
    }
  } else if (denormal == DENORM_UNMASKED) {
    if (w.exp <= EXP_UNDER) {
      w.exp += 0x6000;
      FPU_exception(EX_Underflow);
    }
    tag = TAG_Valid;
  }

  if (lost == LOST_UP)
    set_precision_flag_up();
  else if (lost == LOST_DOWN)
    set_precision_flag_down();

  set_significand(x, w.sig);
  if (w.exp >= EXP_OVER) {
    x->sign_exp = (Bit16u)(w.exp + EXTENDED_Ebias);
    tag = arith_round_overflow(x, sign);
  } else {
    x->sign_exp = (Bit16u)((w.exp + EXTENDED_Ebias) & 0x7FFF);
  }
  if (sign) x->sign_exp |= 0x8000;
  return tag;
}
