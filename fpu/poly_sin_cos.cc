// The sine and cosine kernels for 0 <= x <= pi/2, each with two ranges: the series in x below the
// split point and the series in pi/2 - x above it, corrected for the bits of pi/2 beyond 64.
#include "fpu/poly_util.h"

namespace {

// Computes the sine and cosine of a reduced argument in 96-bit fixed point and leaves the result
// in ST(0). Both kernels pick a range by exponent and top significand word, form the square and
// fourth power of the working argument and run one of two shared series, so the sine near pi/2
// uses the cosine series of pi/2 - x, and the reverse. Values are fractions of one: an argument of
// exponent e is m/2^64 times 2^(e+1), and the shifts by multiples of e undo that scale.
const Bit64u pos_terms_l[4] = {0xAAAAAAAAAAAAAAABull, 0x00D00D00D00CF906ull, 0x000006B99159A8BBull,
                               0x000000000D7392E6ull};
const Bit64u neg_terms_l[4] = {0x2222222222222167ull, 0x0002E3BC74AAB624ull, 0x0000000B09229062ull,
                               0x00000000000C7973ull};
const Bit64u pos_terms_h[4] = {0x0000000000000000ull, 0x05B05B05B05B0406ull, 0x000049F93EDD91A9ull,
                               0x00000000C9C9ED62ull};
const Bit64u neg_terms_h[4] = {0xAAAAAAAAAAAAAA98ull, 0x001A01A01A019064ull, 0x0000008F76C68A77ull,
                               0x0000000000D58F5Eull};

// The fraction part of pi/2 (1.921FB54442D18469...) as a 64-bit fixed-point value.
constexpr Bit64u kPi2Fraction = 0x921FB54442D18469ull;

// y = pi/2 - x in 64-bit fixed point for x of exponent 0 or -1.
Bit64u pi2_minus(Bit64u m, int e) {
  // At exponent 0 the shift drops the integer bit. At exponent -1 the subtraction wraps, which
  // supplies the leading 1 of pi/2: for x = 0.75, 0.5708 - 0.75 becomes 0.8208. That needs x above
  // 0.5708, which both split points ensure.
  if (e == 0) m <<= 1;
  Bit64u y = kPi2Fraction - m;
  // The significand C90FDAA22168C235, pi/2 rounded up, lands one unit below zero and counts as
  // zero.
  return y == 0xFFFFFFFFFFFFFFFFull ? 0 : y;
}

// The x^2 and x^4 series of the sine: P(x^4) - x^2 N(x^4).
Xsig sine_series(const Xsig &S, const Xsig &S4) {
  Bit64u s4 = XSIG_LL(&S4);
  Xsig T = {0, 0, 0};
  polynomial_Xsig(&T, &s4, neg_terms_l, 3);
  mul_Xsig_Xsig(&T, &S);
  // The next call adds to T, so the product must be negated (modulo one) before the positive terms
  // go in.
  negate_Xsig(&T);
  polynomial_Xsig(&T, &s4, pos_terms_l, 3);
  return T;
}

// The cosine series before the final shifts: 1 - (Ph(y^4) - y^2 Nh(y^4)), negated once more.
Xsig cosine_series(const Xsig &S, const Xsig &S4) {
  Bit64u s4 = XSIG_LL(&S4);
  Xsig C = {0, 0, 0};
  polynomial_Xsig(&C, &s4, neg_terms_h, 3);
  mul_Xsig_Xsig(&C, &S);
  negate_Xsig(&C);
  polynomial_Xsig(&C, &s4, pos_terms_h, 3);
  negate_Xsig(&C);
  return C;
}

Xsig square(const Xsig &x) {
  Xsig s = x;
  mul_Xsig_Xsig(&s, &s);
  return s;
}

}  // namespace

void poly_sine(FPU_register *st0_ptr) {
  int e = exponent(st0_ptr);
  Bit64u m = significand(st0_ptr);
  FPU_register result;
  Xsig acc;
  int result_exp;

  if (e < -1 || (e == -1 && st0_ptr->sig_hi <= 0xE21240AA)) {
    Xsig S = make_Xsig(m, 0);
    mul64_Xsig(&S, &m);
    // m times m is x^2 without its factor 2^(2(e+1)); e = -3 needs a shift of 4.
    shr_Xsig(&S, 2 * (-1 - e));
    Xsig S4 = square(S);
    acc = sine_series(S, S4);
    shr_Xsig(&acc, 2);
    // The shift cleared the top two bits, so the OR adds one half; acc is now 4(1/6 - x^2/120 +
    // ...).
    acc.msw |= 0x80000000;
    mul64_Xsig(&acc, &m);
    mul64_Xsig(&acc, &m);
    mul64_Xsig(&acc, &m);
    // This shift aligns the cube with m and divides out the factor 4. For x = 0.5 the term is
    // 0.0206, and 0.5 - 0.0206 gives 0.4794.
    shr_Xsig(&acc, -2 * e);
    negate_Xsig(&acc);
    set_XSIG_LL(&acc, XSIG_LL(&acc) + m);
    result_exp = e + round_Xsig(&acc);
  } else {
    Bit64u y = pi2_minus(m, e);
    Xsig S = make_Xsig(y, 0);
    mul64_Xsig(&S, &y);
    Xsig S4 = square(S);
    acc = cosine_series(S, S4);
    mul64_Xsig(&acc, &y);
    mul64_Xsig(&acc, &y);
    shr_Xsig(&acc, 3);
    negate_Xsig(&acc);
    add_Xsig_Xsig(&acc, &S);
    shr_Xsig(&acc, 1);
    // Keeps the value nonzero: at y = 0 the negation would otherwise turn 1 into 0.
    acc.lsw |= 1;
    negate_Xsig(&acc);

    // The error of the 64-bit pi/2, worth 2^-65 per unit at this scale.
    Bit32u fix = 0x898CC517;
    // With d the missing bits of pi/2, cos(y + d) is about cos y - d sin y, so d is scaled by y(1
    // - y^2/6). The square is ignored when y^2 is below 2^-10.
    if (S.msw & 0xFFC00000) fix -= mul_32_32(0x898CC517, S.msw) / 6;
    fix = mul_32_32(fix, Bit32u(y >> 32));
    Bit32u before = acc.lsw;
    acc.lsw -= fix;
    // A low word that grew means a borrow from the upper 64 bits.
    if (acc.lsw > before) set_XSIG_LL(&acc, XSIG_LL(&acc) - 1);
    result_exp = round_Xsig(&acc) - 1;
  }

  set_significand(&result, XSIG_LL(&acc));
  setexponentpos(&result, result_exp);
  setsign(&result, getsign(st0_ptr));
  FPU_copy_to_reg0(&result, TAG_Valid);
  if (exponent(&result) >= 0 && significand(&result) > 0x8000000000000000ull) FPU_internal(0x150);
}

void poly_cos(FPU_register *st0_ptr) {
  int e = exponent(st0_ptr);
  Bit64u m = significand(st0_ptr);
  if (e > 0 || (e == 0 && m > 0xC90FDAA22168C234ull)) {
    FPU_exception(EX_Invalid);
    FPU_copy_to_reg0(&CONST_QNaN, TAG_Special);
    return;
  }
  FPU_register result;
  result.pad[0] = result.pad[1] = result.pad[2] = 0;

  if (e < -1 || (e == -1 && st0_ptr->sig_hi <= 0xB00D6F54)) {
    Xsig S = make_Xsig(m, 0);
    mul64_Xsig(&S, &m);
    if (e < -1) shr_Xsig(&S, 2 * (-1 - e));
    Xsig S4 = square(S);
    Xsig acc = cosine_series(S, S4);
    mul64_Xsig(&acc, &m);
    mul64_Xsig(&acc, &m);
    shr_Xsig(&acc, 3 - 2 * (1 + e));
    negate_Xsig(&acc);
    add_Xsig_Xsig(&acc, &S);
    shr_Xsig(&acc, 1);
    negate_Xsig(&acc);
    if (acc.lsw & 0x80000000) set_XSIG_LL(&acc, XSIG_LL(&acc) + 1);
    // A cosine within half a unit of 1 rounds up and wraps to zero, so zero here means 1.
    if (acc.msw == 0) {
      FPU_copy_to_reg0(&CONST_1, TAG_Valid);
      return;
    }
    set_significand(&result, XSIG_LL(&acc));
    // The cosine is above 0.77 in this range, so the leading bit is already set.
    setexponentpos(&result, -1);
  } else {
    Bit64u y = pi2_minus(m, e);
    int ey = -1, exp2 = -1;
    // A small y gains 16 bits of precision; ey and exp2 record the shift.
    if (!((y >> 32) & 0xFFFF0000)) {
      y <<= 16;
      ey -= 16;
      exp2 -= 16;
    }
    Xsig S = make_Xsig(y, 0);
    mul64_Xsig(&S, &y);
    if (ey < -1) shr_Xsig(&S, 2 * (-1 - ey));
    Xsig S4 = square(S);
    Xsig acc = sine_series(S, S4);
    shr_Xsig(&acc, 2);
    acc.msw |= 0x80000000;
    mul64_Xsig(&acc, &y);
    mul64_Xsig(&acc, &y);
    mul64_Xsig(&acc, &y);
    shr_Xsig(&acc, exp2 - 3 * ey);
    negate_Xsig(&acc);
    set_XSIG_LL(&acc, XSIG_LL(&acc) + y);

    // Here sin(y + d) is about sin y + d cos y, with cos y taken as 1 - y^2/2 + y^4/24.
    Xsig fix = make_Xsig(0x898CC51701B839A2ull, 0);
    if (S.msw & 0xFFC00000) {
      fix.msw -= mul_32_32(0x898CC517, S.msw) / 2;
      fix.msw += mul_32_32(0x898CC517, S4.msw) / 24;
    }
    exp2 += norm_Xsig(&acc);
    // Leaves room for the carry of the addition below.
    shr_Xsig(&acc, 1);
    exp2++;
    shr_Xsig(&fix, 65 + exp2);
    add_Xsig_Xsig(&acc, &fix);
    exp2 += round_Xsig(&acc);
    set_significand(&result, XSIG_LL(&acc));
    setexponentpos(&result, exp2);
  }
  FPU_copy_to_reg0(&result, TAG_Valid);
  if (exponent(&result) >= 0 && significand(&result) > 0x8000000000000000ull) FPU_internal(0x151);
}
