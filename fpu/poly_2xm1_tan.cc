// The 2^x - 1 and tangent kernels.
#include "fpu/poly_util.h"

namespace {

const Bit64u lterms[11] = {0x0000000000000000ull, 0xF5FDEFFC162C7543ull, 0x1C6B08D704A0BFA6ull,
                           0x0276556DF749CC21ull, 0x002BB0FFCF14F6B8ull, 0x0002861225EF751Cull,
                           0x00001FFCBFCD5422ull, 0x00000162C005D5F1ull, 0x0000000DA96CCB1Bull,
                           0x0000000078D1B897ull, 0x000000000422B029ull};
// Xsig initialisers list the least significant word first.
const Xsig hiterm = {0xC8A39194, 0xD1CF79AB, 0xB17217F7};
const Xsig shiftterm0 = {0, 0, 0};
const Xsig shiftterm1 = {0x46AD2318, 0x8DB8A96F, 0x9837F051};
const Xsig shiftterm2 = {0x597D89B3, 0xF9DE6484, 0xB504F333};
const Xsig shiftterm3 = {0x39A68BB9, 0xD69D6AF4, 0xD744FCCA};
// Indexed by k, the number of quarters taken out of the argument. Entry 0 only fills the slot: the
// table is read only when k > 0.
const Xsig *const shiftterm[4] = {&shiftterm0, &shiftterm1, &shiftterm2, &shiftterm3};

const Bit64u oddplterm[3] = {0x0000000000000000ull, 0x0051A1CF08FCA228ull, 0x0000000071284FF7ull};
const Bit64u oddnegterm[2] = {0x1291A9A184244E80ull, 0x0000583245819C21ull};
const Bit64u evenplterm[2] = {0x0E848884B539E888ull, 0x00003C7F18B887DAull};
const Bit64u evennegterm[2] = {0xF1F0200FD51569CCull, 0x003AFB46105C4432ull};
const Bit64u twothirds = 0xAAAAAAAAAAAAAAABull;

// v >> s, rounded up when the first 32 bits shifted out reach one half.
Bit64u shr_round_half(Bit64u v, int s) {
  if (s <= 0) return v;
  Bit32u out;
  Bit64u r;
  if (s < 64) {
    r = v >> s;
    out = Bit32u((v << (64 - s)) >> 32);
  } else {
    // Shifting a 64-bit value by 64 or more is undefined, so these counts are handled apart. From
    // 96 up, the first 32 bits shifted out are all zero and nothing rounds up.
    r = 0;
    out = s >= 96 ? 0 : Bit32u((v >> (s - 64)) >> 32);
    if (s == 64) out = Bit32u(v >> 32);
  }
  return out >= 0x80000000u ? r + 1 : r;
}

}  // namespace

// Computes f = 2^|x| - 1 and turns it into the negative case at the end. |x| must be below 1;
// otherwise it returns 1 and leaves result untouched. The tag is written to ST(0), so result has
// to be that register.
int poly_2xm1(Bit8u sign, FPU_register *arg, FPU_register *result) {
  int e = exponent16(arg);
  if (e >= 0) {
    FPU_internal(0x127);
    return 1;
  }
  Bit64u a = significand(arg);
  int k = 0;
  // Takes out the quarters so that the series sees r < 1/4. For 0.625 the top bits are 10, so k =
  // 2, and the shift by 2 leaves r = 0.125 with e = -3.
  if (e == -1) {
    k = (a & 0x4000000000000000ull) ? 3 : 2;
    a <<= 2;
    e -= 2;
  } else if (e == -2) {
    k = 1;
    a <<= 1;
    e -= 1;
  }
  Xsig A = make_Xsig(a, 0);
  // As a 64-bit fraction v is 2r; the series is evaluated in that variable.
  Bit64u v = e < -2 ? shr_round_half(a, -2 - e) : a;

  Xsig P = {0, 0, 0};
  polynomial_Xsig(&P, &v, lterms, 10);
  mul_Xsig_Xsig(&P, &A);
  shr_Xsig(&P, 3);
  mul_Xsig_Xsig(&A, &hiterm);
  add_two_Xsig(&P, &A, &e);

  if (k > 0) {
    // 2^(r + k/4) - 1 = 2^r x 2^(k/4) - 1
    shr_Xsig(&P, -e);
    // With P aligned to exponent 0 the top bit weighs 1, so setting it forms 1 + f = 2^r.
    P.msw |= 0x80000000;
    mul_Xsig_Xsig(&P, shiftterm[k]);
    // The product has its top bit weighing 2. As 2^|x| lies between 1 and 2, bit 30 of msw is the
    // integer 1, and clearing it subtracts 1.
    P.msw &= 0x3FFFFFFF;
    e = 1;
  }

  if (sign != SIGN_POS) {
    // 2^-x - 1 = -f / (1 + f) with f = 2^x - 1
    Xsig D = P;
    // Aligns f to exponent 0 so that the top bit can take the 1 of 1 + f. e is 1 after the k > 0
    // step, hence the left shift, which carries in the top bit of lsw.
    if (e < 0) {
      shr_Xsig(&D, -e);
    } else if (e > 0) {
      Bit64u top = XSIG_LL(&D) << 1;
      if (D.lsw & 0x80000000) top |= 1;
      set_XSIG_LL(&D, top);
      D.lsw <<= 1;
    }
    D.msw |= 0x80000000;
    div_Xsig(&P, &D, &P);
  }

  e += round_Xsig(&P);
  set_significand(result, XSIG_LL(&P));
  setexponent16(result, e);
  int tag = FPU_round(result, 1, FULL_PRECISION, sign);
  setsign(result, sign);
  FPU_settag0(tag);
  return 0;
}

// Computes tan x as x + (x^3 / 3) x O / E, with O and E polynomials in x^2, and its reciprocal
// when invert is set. The argument must not be negative, and the result replaces it.
void poly_tan(FPU_register *st0_ptr, int invert) {
  if (signnegative(st0_ptr)) {
    arith_invalid(0);
    return;
  }
  int e = exponent(st0_ptr);
  Bit64u m = significand(st0_ptr);
  Xsig argSignif = make_Xsig(m, 0);
  Xsig X = make_Xsig(e < -1 ? shr_round_half(m, -1 - e) : m, 0);

  Xsig S = X;
  mul_Xsig_Xsig(&S, &S);
  Xsig S4 = S;
  mul_Xsig_Xsig(&S4, &S4);
  Bit64u s4 = XSIG_LL(&S4);

  Xsig O = {0, 0, 0};
  polynomial_Xsig(&O, &s4, oddnegterm, 1);
  mul_Xsig_Xsig(&O, &S);
  // Negating in two's complement makes the next accumulation a subtraction. The even series below
  // does the same.
  negate_Xsig(&O);
  polynomial_Xsig(&O, &s4, oddplterm, 2);

  Xsig E = {0, 0, 0};
  polynomial_Xsig(&E, &s4, evenplterm, 1);
  mul_Xsig_Xsig(&E, &S);
  negate_Xsig(&E);
  polynomial_Xsig(&E, &s4, evennegterm, 1);
  mul64_Xsig(&E, &m);
  mul64_Xsig(&E, &m);
  shr_Xsig(&E, -2 * (1 + e) + 1);
  negate_Xsig(&E);

  Xsig Q;
  // For a tiny x, E is 1.0, which wraps to 0 and cannot be a divisor. O / E then tends to 1,
  // written as 0x8000000000000000 in the quotient's format.
  if (E.msw == 0)
    Q = make_Xsig(0x8000000000000000ull, 0);
  else
    div_Xsig(&O, &E, &Q);

  mul64_Xsig(&Q, &m);
  mul64_Xsig(&Q, &m);
  mul64_Xsig(&Q, &m);
  // The quotient arrives at half scale, so a factor of 2/3 yields the 1/3 of the cubic term.
  mul64_Xsig(&Q, &twothirds);
  shr_Xsig(&Q, -2 * (e + 1));
  add_two_Xsig(&Q, &argSignif, &e);

  if (invert) {
    Xsig one = make_Xsig(0x8000000000000000ull, 0);
    // Here 1.0 has exponent 0, so the reciprocal's exponent is just -e; round_Xsig normalises it
    // below.
    div_Xsig(&one, &Q, &Q);
    e = -e;
  }

  e += round_Xsig(&Q);
  FPU_settag0(TAG_Valid);
  set_significand(st0_ptr, XSIG_LL(&Q));
  setexponentpos(st0_ptr, e);
}
