// The 96-bit fixed-point helpers of the transcendental kernels. Exact results come from a 128-bit
// reference product written here; the approximate ones are checked against it within the few units
// of the low word that the dropped partial products allow.
#include <gtest/gtest.h>

#include "fpu/fpu_emu.h"

namespace {

typedef unsigned __int128 u128;

Xsig xs(Bit32u msw, Bit32u midw, Bit32u lsw) { return Xsig{lsw, midw, msw}; }
u128 value(const Xsig &x) { return ((u128)x.msw << 64) | ((u128)x.midw << 32) | x.lsw; }
bool same(const Xsig &a, const Xsig &b) { return a.lsw == b.lsw && a.midw == b.midw && a.msw == b.msw; }

struct Rng {
  Bit64u s;
  Bit64u next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  Xsig xsig() {
    const Bit64u a = next(), b = next();
    return xs((Bit32u)(a >> 32), (Bit32u)a, (Bit32u)b);
  }
};

// The exact top 96 bits of a 96 x 64-bit product, as floor(x * b / 2^64), from 128-bit pieces.
u128 exact_mul64(const Xsig &x, Bit64u b) {
  const u128 v = value(x);
  const u128 lo = (v & 0xFFFFFFFFFFFFFFFFULL) * b;   // below 2^128
  const u128 hi = (v >> 64) * b;                     // below 2^96
  return hi + (lo >> 64);
}

TEST(Xsig, Mul32IsExact) {
  Xsig x = xs(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  mul32_Xsig(&x, 0xFFFFFFFF);
  EXPECT_TRUE(same(x, xs(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF)));

  Rng rng{12345};
  for (int n = 0; n < 2000; n++) {
    Xsig a = rng.xsig();
    const Bit32u b = (Bit32u)rng.next();
    const u128 want = (value(a) * b) >> 32;
    mul32_Xsig(&a, b);
    EXPECT_EQ(value(a), want);
  }
}

TEST(Xsig, Mul64AndMulXsigXsigAreCloseBelowTheExactProduct) {
  Rng rng{777};
  for (int n = 0; n < 2000; n++) {
    const Xsig x = rng.xsig();
    const Bit64u b = rng.next();
    Xsig a = x;
    mul64_Xsig(&a, &b);
    const u128 want = exact_mul64(x, b);
    EXPECT_LE(value(a), want);
    EXPECT_LE(want - value(a), (u128)2);

    // x * y / 2^96 with y's low word counted only through x's high word.
    const Xsig y = rng.xsig();
    Xsig c = x;
    mul_Xsig_Xsig(&c, &y);
    const u128 want2 = exact_mul64(x, ((Bit64u)y.msw << 32) | y.midw) + (((u128)x.msw * y.lsw) >> 32) +
                       ((((u128)x.midw * y.lsw) >> 32) >> 32);
    const u128 got = value(c);
    EXPECT_LE(got > want2 ? got - want2 : want2 - got, (u128)4);
  }
}

TEST(Xsig, ShiftsAndNormalisation) {
  Xsig x = xs(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9);
  Xsig y = x;
  shr_Xsig(&y, 0);
  EXPECT_TRUE(same(y, x));
  shr_Xsig(&y, -3);
  EXPECT_TRUE(same(y, x));
  shr_Xsig(&y, 40);
  EXPECT_TRUE(same(y, xs(0, 0x00123456, 0x789ABCDE)));
  y = x;
  shr_Xsig(&y, 96);
  EXPECT_TRUE(same(y, xs(0, 0, 0)));

  Xsig n = xs(0, 1, 0x80000000);
  EXPECT_EQ(norm_Xsig(&n), -63);
  EXPECT_TRUE(same(n, xs(0xC0000000, 0, 0)));
  Xsig m = xs(0, 0, 3);
  EXPECT_EQ(norm_Xsig(&m), -94);
  EXPECT_TRUE(same(m, xs(0xC0000000, 0, 0)));

  // A zero has nothing to normalise; the helpers return at once instead of looping.
  Xsig z = xs(0, 0, 0);
  EXPECT_EQ(norm_Xsig(&z), 0);
  Xsig z2 = xs(0, 0, 5);
  EXPECT_EQ(round_Xsig(&z2), 0);

  // Shifts one place, then the top 64 bits round up and wrap: exponent change 0.
  Xsig r = xs(0x7FFFFFFF, 0xFFFFFFFF, 0xC0000000);
  EXPECT_EQ(round_Xsig(&r), 0);
  EXPECT_EQ(r.msw, 0x80000000u);
  EXPECT_EQ(r.midw, 0u);
  Xsig r2 = xs(0, 0x80000000, 0x7FFFFFFF);
  EXPECT_EQ(round_Xsig(&r2), -32);
  EXPECT_TRUE(same(r2, xs(0x80000000, 0x7FFFFFFF, 0)));
}

TEST(Xsig, AddTwoCarriesIntoTheExponent) {
  Xsig a = xs(0x80000000, 0, 1);
  const Xsig b = xs(0xC0000000, 0, 1);
  int e = 5;
  add_two_Xsig(&a, &b, &e);
  EXPECT_EQ(e, 6);
  EXPECT_TRUE(same(a, xs(0xA0000000, 0, 1)));  // (0x1_40000000_00000000_00000002) >> 1

  Xsig c = xs(1, 0xFFFFFFFF, 0xFFFFFFFF);
  const Xsig d = xs(0, 0, 1);
  add_two_Xsig(&c, &d, &e);
  EXPECT_EQ(e, 6);
  EXPECT_TRUE(same(c, xs(2, 0, 0)));
}

TEST(Xsig, PolynomialByHornersScheme) {
  // n = 0 only adds terms[0].
  Xsig acc = xs(1, 2, 3);
  const Bit64u x = 0x8000000000000000ULL;  // one half
  const Bit64u t0[] = {0x0000000500000006ULL};
  polynomial_Xsig(&acc, &x, t0, 0);
  EXPECT_TRUE(same(acc, xs(6, 8, 3)));

  // 1/16 + x/4 + x^2/2 at x = 1/2: 0.3125.
  const Bit64u t1[] = {0x1000000000000000ULL, 0x4000000000000000ULL, 0x8000000000000000ULL};
  Xsig a1 = xs(0, 0, 0);
  polynomial_Xsig(&a1, &x, t1, 2);
  EXPECT_TRUE(same(a1, xs(0x50000000, 0, 0)));

  // 1/16 + 3x/4 + 3x^2/4 at x = 1/2: the inner sum 3/8 + 3/4 carries past one, 0.625 in all.
  const Bit64u t2[] = {0x1000000000000000ULL, 0xC000000000000000ULL, 0xC000000000000000ULL};
  Xsig a2 = xs(0, 0, 0);
  polynomial_Xsig(&a2, &x, t2, 2);
  EXPECT_TRUE(same(a2, xs(0xA0000000, 0, 0)));
}

TEST(Xsig, DivisionToAboutNinetyFourBits) {
  // a = b: one half.
  const Xsig b = xs(0xC90FDAA2, 0x2168C234, 0xC4C6628B);
  Xsig q;
  div_Xsig(&b, &b, &q);
  const u128 half = (u128)1 << 95;
  EXPECT_LE(value(q) > half ? value(q) - half : half - value(q), (u128)4);

  // (1/2) / 2 / (3/4) = 1/3.
  const Xsig a = xs(0x80000000, 0, 0), d = xs(0xC0000000, 0, 0);
  div_Xsig(&a, &d, &q);
  const u128 third = value(xs(0x55555555, 0x55555555, 0x55555555));
  EXPECT_LE(value(q) > third ? value(q) - third : third - value(q), (u128)4);

  // Random normalised divisors: q * b is a / 2 to within a few units of 2^-94.
  Rng rng{4242};
  for (int n = 0; n < 2000; n++) {
    Xsig bb = rng.xsig();
    bb.msw |= 0x80000000u;
    Xsig aa = rng.xsig();
    aa.msw &= 0x7FFFFFFF;
    aa.msw |= 0x40000000;  // a below b, so the quotient is below one half
    Xsig qq;
    div_Xsig(&aa, &bb, &qq);
    // q * b / 2^96 against a / 2, compared in units of 2^-96 of the product's top.
    const u128 prod_top = exact_mul64(qq, ((Bit64u)bb.msw << 32) | bb.midw) + (((u128)qq.msw * bb.lsw) >> 32);
    const u128 half_a = value(aa) >> 1;
    const u128 diff = prod_top > half_a ? prod_top - half_a : half_a - prod_top;
    EXPECT_LE(diff, (u128)16) << n;
  }
}

}  // namespace
