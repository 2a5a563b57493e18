// The logarithm kernels (y x log2 x and y x log2(1 + x) over a shared series) and the arctangent of
// a quotient with its quadrant.
#include "fpu/poly_util.h"

namespace {

const Bit64u logterms[10] = {0x2A8ECA5705FC2EF0ull, 0xF6384EE1D01FEBCEull, 0x093BB62877CDF642ull,
                             0x006985D8A9EC439Bull, 0x0005212C4F55A9C8ull, 0x00004326A16927F0ull,
                             0x0000038D1D80A0E7ull, 0x0000003141CC80C6ull, 0x00000002B1668C9Full,
                             0x000000002C7A46AAull};
const Bit32u leadterm = 0xB8000000;

const Bit64u oddplterms[6] = {0x0DB55A71875C9AC2ull, 0x0029FCE2D67880B0ull, 0x0000DFD3908B4596ull,
                              0x00000550FD61DAB4ull, 0x0000001C9422B3F9ull, 0x000000003E3301E1ull};
const Bit64u oddnegterms[6] = {0x0000000000000000ull, 0x015328437F756467ull, 0x0005DDA27B73DEC6ull,
                               0x0000226BF2BFB91Aull, 0x000000CCC439C5F7ull, 0x0000000355438407ull};
const Bit64u denomterm = 0xEBD9B842C5C53A0Eull;
const Xsig fixedpterm = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
const Xsig pi_signif = {0xC4C6628B, 0x2168C234, 0xC90FDAA2};

}  // namespace

// Computes |log2(1 + x)| for x of sign argsign through s = |x| / (2 + x), as a series in s^2. The
// fraction goes to accum_result and the exponent of its top bit to expon. x must not be zero.
void log2_kernel(const FPU_register *arg, Bit8u argsign, Xsig *accum_result, int *expon) {
  int e = exponent16(arg);
  Xsig N = make_Xsig(significand(arg), 0), D = N, u;
  if (argsign == SIGN_POS) {
    // D becomes x/4, and the top bit adds 1/2, so D = (2 + x)/4.
    shr_Xsig(&D, 2 - (1 + e));
    D.msw |= 0x80000000;
    div_Xsig(&N, &D, &u);
  } else {
    shr_Xsig(&D, 1 - (1 + e));
    negate_Xsig(&D);
    // D is 1 - |x|/2, whose top bit is set for |x| < 1. If |x|/2 is shifted out entirely, D wraps
    // to 0; N then stands for |x|/2 itself, so e is not raised.
    if (D.msw & 0x80000000) {
      div_Xsig(&N, &D, &u);
      e++;
    } else {
      u = N;
    }
  }

  Xsig U0 = u;
  int adj = norm_Xsig(&u);
  Xsig W = u;
  mul_Xsig_Xsig(&W, &W);
  // This scales w to (4s)^2, which fits a fraction only while s < 1/4. The reduction in poly_l2
  // keeps s near 0.172 at most.
  shr_Xsig(&W, 2 * (-1 - (1 + e + adj)));
  Bit64u w = XSIG_LL(&W);
  if (W.lsw & 0x80000000) w++;

  Xsig L = {0, 0, 0};
  polynomial_Xsig(&L, &w, logterms, 9);
  mul_Xsig_Xsig(&L, &u);
  // Undoes the normalisation of u (adj is zero or negative) and places the series 6 bits below the
  // leadterm product, which uses the unnormalised U0.
  shr_Xsig(&L, 6 - adj);
  mul32_Xsig(&U0, leadterm);
  add_two_Xsig(&L, &U0, &e);
  *expon = e + 1;
  *accum_result = L;
}

// Computes y x log2 x as y x (e + log2(1 + t)), with t kept small by choosing the nearer power of
// two. For x = 3, t = 3/4 - 1 = -0.25 and e = 2; for x = 5, t = 0.25 and e = 2.
void poly_l2(FPU_register *st0_ptr, FPU_register *st1_ptr, Bit8u st1_sign) {
  int e = exponent16(st0_ptr);
  FPU_register x;
  Bit8u argsign;
  if (st0_ptr->sig_hi > 0xB504F334) {
    // sqrt(2)/2 < x/2^e' < 1: t = m/2 - 1, negative.
    set_significand(&x, 0 - significand(st0_ptr));
    setexponent16(&x, -1);
    e++;
    argsign = SIGN_NEG;
  } else {
    x.sig_hi = st0_ptr->sig_hi - 0x80000000;
    x.sig_lo = st0_ptr->sig_lo;
    setexponent16(&x, 0);
    argsign = SIGN_POS;
  }
  Xsig A = {0, 0, 0};
  int ea = 0;
  // t is 0 when x is a power of two; the kernel is then skipped and A stays 0.
  if (!FPU_normalize_nuo(&x, 0)) log2_kernel(&x, argsign, &A, &ea);

  Bit8u sign;
  int result_exp;
  if (e != 0) {
    sign = e < 0 ? SIGN_NEG : SIGN_POS;
    Xsig B = {0, 0, Bit32u(e < 0 ? -e : e)};
    // |e| sits in the top word as an integer, so its exponent is 31 less the normalising shift:
    // for 5 the shift is 29 and eb is 2.
    int eb = 31 + norm_Xsig(&B);
    shr_Xsig(&A, eb - ea);
    // The fraction is well below 1 in size, so |e| decides the sign, and a fraction of opposite
    // sign is subtracted by negating it.
    if (sign ^ argsign) negate_Xsig(&A);
    add_Xsig_Xsig(&A, &B);
    result_exp = eb;
  } else {
    result_exp = ea;
    sign = argsign;
  }

  Xsig Y = make_Xsig(significand(st1_ptr), 0);
  mul_Xsig_Xsig(&A, &Y);
  result_exp += round_Xsig(&A);
  // Only x = 1 gives a zero product; that result is exact, so the precision flag is not raised.
  if (A.msw == 0) {
    FPU_copy_to_reg1(&CONST_Z, TAG_Zero);
    return;
  }
  set_significand(st1_ptr, XSIG_LL(&A));
  // Multiplying two fractions whose top bits weigh 2^a and 2^b gives a top bit of 2^(a+b+1), hence
  // the + 1.
  setexponent16(st1_ptr, result_exp + exponent16(st1_ptr) + 1);
  FPU_settagi(1, FPU_round(st1_ptr, 1, FULL_PRECISION, sign ^ st1_sign));
  set_precision_flag_up();
}

int poly_l2p1(Bit8u sign0, Bit8u sign1, FPU_register *a, FPU_register *b, FPU_register *dest) {
  if (exponent16(a) < 0) {
    Xsig A;
    int ea;
    log2_kernel(a, sign0, &A, &ea);
    Xsig Y = make_Xsig(significand(b), 0);
    mul_Xsig_Xsig(&A, &Y);
    ea += round_Xsig(&A);
    ea += exponent16(b) + 1;
    // Clamps the exponent before it is stored, so that a tiny x times a tiny y still reaches
    // FPU_round as an underflow.
    if (ea < EXP_WAY_UNDER) ea = EXP_WAY_UNDER;
    set_significand(dest, XSIG_LL(&A));
    setexponent16(dest, ea);
    int tag = FPU_round(dest, 1, FULL_PRECISION, sign0 ^ sign1);
    FPU_settagi(1, tag);
    if (tag == TAG_Valid) set_precision_flag_up();
  } else {
    // |x| >= 1: the instruction is only defined below 1; the result stays y, negated for a negative x.
    if (sign0 != SIGN_POS) changesign(dest);
    if (sign0 == SIGN_NEG)
      set_precision_flag_down();
    else
      set_precision_flag_up();
  }
  if (exponent(dest) <= EXP_UNDER) FPU_exception(EX_Underflow);
  return 0;
}

// Computes the angle of st1 / st0 over the full circle and leaves it in ST(1). The ratio is
// reduced to at most sqrt(2) - 1, the series is applied, and the reductions are undone in reverse
// order.
void poly_atan(FPU_register *st0_ptr, Bit8u st0_tag, FPU_register *st1_ptr, Bit8u st1_tag) {
  Bit8u s0 = getsign(st0_ptr), s1 = getsign(st1_ptr);
  int e;
  if (st0_tag == TAG_Valid) {
    e = exponent(st0_ptr);
  } else {
    FPU_to_exp16(st0_ptr, st0_ptr);
    e = exponent16(st0_ptr);
  }
  if (st1_tag == TAG_Valid) {
    e -= exponent(st1_ptr);
  } else {
    FPU_to_exp16(st1_ptr, st1_ptr);
    e -= exponent16(st1_ptr);
  }

  // The smaller magnitude goes on top, so the ratio never exceeds 1; e is the exponent difference
  // of that quotient.
  bool inverted = e < 0 || (e == 0 && significand(st0_ptr) < significand(st1_ptr));
  Xsig Nm, Dn, R;
  if (inverted) {
    Nm = make_Xsig(significand(st0_ptr), 0);
    Dn = make_Xsig(significand(st1_ptr), 0);
  } else {
    e = -e;
    Nm = make_Xsig(significand(st1_ptr), 0);
    Dn = make_Xsig(significand(st0_ptr), 0);
  }
  div_Xsig(&Nm, &Dn, &R);
  e += norm_Xsig(&R);

  bool transformed = false;
  if (e >= -1 || (e == -2 && R.msw > 0xD413CCD0)) {
    // r > sqrt(2) - 1: atan r = pi/4 - atan((1 - r)/(1 + r)).
    transformed = true;
    if (e >= 0) {
      // With a ratio of at most 1, e >= 0 can only mean exactly 1. Then (1 - r)/(1 + r) is 0, so
      // clearing msw is enough.
      if (!(e == 0 && R.lsw == 0 && R.midw == 0 && R.msw == 0x80000000)) {
        FPU_internal(0x104);
        return;
      }
      R.msw = 0;
    } else {
      Nm = R;
      Dn = R;
      if (e < -1) shr_Xsig(&Nm, -1 - e);
      // Nm has been aligned so that full scale is 1, and negating it gives 1 - r.
      negate_Xsig(&Nm);
      shr_Xsig(&Dn, -e);
      Dn.msw |= 0x80000000;
      div_Xsig(&Nm, &Dn, &R);
      e = -1 + norm_Xsig(&R);
    }
  }

  Xsig S = R;
  mul_Xsig_Xsig(&S, &S);
  Xsig S4 = S;
  mul_Xsig_Xsig(&S4, &S4);
  Xsig S0 = S;
  // Scales s to 4r^2 and s4 to 16r^4; with r at most sqrt(2) - 1 both stay below 1. S0 keeps the
  // unshifted square for the denominator.
  shr_Xsig(&S, 2 * (-1 - e - 1));
  shr_Xsig(&S4, 4 * (-1 - e - 1));

  Bit64u s4 = XSIG_LL(&S4), s = XSIG_LL(&S);
  Xsig A = {0, 0, 0};
  polynomial_Xsig(&A, &s4, oddplterms, 5);
  mul64_Xsig(&A, &s);
  negate_Xsig(&A);
  polynomial_Xsig(&A, &s4, oddnegterms, 5);
  negate_Xsig(&A);
  int scratch = 0;
  add_two_Xsig(&A, &fixedpterm, &scratch);

  mul64_Xsig(&S0, &denomterm);
  shr_Xsig(&S0, 1 + 2 * (-1 - e));
  // S0 holds half of denomterm x r^2, and the top bit adds 1/2, so S0 is half of 1 + denomterm x
  // r^2.
  S0.msw |= 0x80000000;
  div_Xsig(&A, &S0, &A);
  mul_Xsig_Xsig(&A, &R);
  mul_Xsig_Xsig(&A, &S);
  // s is 4r^2, so dividing by 8 leaves r^2/2; times the leading 2/3 that is the r^2/3 of atan r =
  // r - r^3/3 + ...
  shr_Xsig(&A, 3);
  negate_Xsig(&A);
  add_Xsig_Xsig(&A, &R);

  if (transformed) {
    // pi_signif serves as pi/4, pi/2 or pi at exponent -1, 0 or 1, so A is aligned to that
    // exponent before each subtraction. For st1 = 3, st0 = -1: atan(1/3) = 0.3217, pi/2 - 0.3217 =
    // 1.2490, pi - 1.2490 = 1.8925.
    shr_Xsig(&A, -1 - e);
    negate_Xsig(&A);
    add_Xsig_Xsig(&A, &pi_signif);
    e = -1;
  }
  if (inverted) {
    shr_Xsig(&A, -e);
    negate_Xsig(&A);
    add_Xsig_Xsig(&A, &pi_signif);
    e = 0;
  }
  if (s0) {
    shr_Xsig(&A, 1 - e);
    negate_Xsig(&A);
    add_Xsig_Xsig(&A, &pi_signif);
    e = 1;
  }

  e += round_Xsig(&A);
  set_significand(st1_ptr, XSIG_LL(&A));
  setexponent16(st1_ptr, e);
  // The magnitude is complete by now, and the sign of st1 selects the half plane.
  FPU_settagi(1, FPU_round(st1_ptr, 1, FULL_PRECISION, s1));
  set_precision_flag_up();
}
