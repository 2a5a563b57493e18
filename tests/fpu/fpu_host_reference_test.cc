// Addition, subtraction, multiplication, division and square root compared bit for bit with the
// host's own x87 unit (x86-64 long double is the 80-bit extended format), over every rounding mode
// and precision control, with all exceptions masked on both sides. The host runs each operation
// with the same control word loaded by FLDCW, so the reference is exact: its result and status word
// are what the architecture defines for those operands.
#include <cstdint>
#include <vector>

#include "tests/fpu/fpu_state_fixture.h"

using namespace zv_fpu_test;

namespace {

#if defined(__x86_64__) || defined(__i386__)

enum Op { kAdd, kSub, kSubr, kMul, kDiv, kDivr, kSqrt,
          // The same results written to ST(1), as the register forms with ST(i) as destination do.
          kAddToSt1, kSubToSt1, kSubrToSt1, kMulToSt1, kDivToSt1, kDivrToSt1 };

struct HostResult {
  FPU_register value;
  Bit16u sw;
};

// st0 = a, st1 = b on the host; the operation leaves its result in st0.
HostResult host_op(Op op, const FPU_register &a, const FPU_register &b, Bit16u cw) {
  unsigned char ma[10], mb[10], mr[10];
  memcpy(ma, &a, 10);
  memcpy(mb, &b, 10);
  Bit16u sw = 0, cw_in = cw, cw_default = 0x037F;
  switch (op) {
#define HOST_BINARY(insn)                                                                      \
  asm volatile("fninit\n\t"                                                                    \
               "fldcw %[cw]\n\t"                                                               \
               "fldt %[b]\n\t"                                                                 \
               "fldt %[a]\n\t" insn "\n\t"                                                     \
               "fnstsw %[sw]\n\t"                                                              \
               "fstpt %[r]\n\t"                                                                \
               "fstp %%st(0)\n\t"                                                              \
               "fninit\n\t"                                                                    \
               "fldcw %[cwd]\n\t"                                                              \
               : [r] "=m"(mr), [sw] "=m"(sw)                                                   \
               : [a] "m"(ma), [b] "m"(mb), [cw] "m"(cw_in), [cwd] "m"(cw_default)            \
               : "st", "st(1)", "memory");                                                     \
  break;
    case kAdd: HOST_BINARY("fadd %%st(1), %%st")
    case kSub: HOST_BINARY("fsub %%st(1), %%st")
    case kSubr: HOST_BINARY("fsubr %%st(1), %%st")
    case kMul: HOST_BINARY("fmul %%st(1), %%st")
    case kDiv: HOST_BINARY("fdiv %%st(1), %%st")
    case kDivr: HOST_BINARY("fdivr %%st(1), %%st")
    case kSqrt: HOST_BINARY("fsqrt")
    default: return host_op((Op)(op - kAddToSt1), a, b, cw);
#undef HOST_BINARY
  }
  HostResult r;
  memset(&r.value, 0, sizeof r.value);
  memcpy(&r.value, mr, 10);
  r.sw = sw;
  return r;
}

// A small deterministic generator, so failures reproduce.
struct Rng {
  Bit64u s;
  Bit64u next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Interesting finite operands: exponents near the ends of the range and near each other, and
// significands with long runs of ones and zeros (carries, ties and borrows).
FPU_register random_finite(Rng &rng, bool allow_denormal) {
  static const Bit64u sigs[] = {0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000001ULL,
                                0xFFFFFF8000000000ULL, 0xFFFFFFFFFFFFFC00ULL, 0x8000008000000000ULL,
                                0x8000000000000400ULL, 0xC000000000000000ULL, 0xFFFFFFFF00000000ULL,
                                0x80000000FFFFFFFFULL};
  const Bit64u pick = rng.next();
  Bit64u sig;
  switch (pick % 4) {
    case 0: sig = sigs[(pick >> 8) % 10]; break;
    case 1: sig = sigs[(pick >> 8) % 10] ^ (rng.next() & 0xFFF); break;
    default: sig = rng.next() | 0x8000000000000000ULL; break;
  }
  int e;
  switch ((pick >> 16) % 6) {
    case 0: e = 0x3FFF + (int)(rng.next() % 130) - 65; break;
    case 1: e = 1 + (int)(rng.next() % 80); break;              // near the bottom
    case 2: e = 0x7FFE - (int)(rng.next() % 80); break;         // near the top
    case 3: e = 0x3FFF - 8200 + (int)(rng.next() % 16); break;  // products and quotients underflow
    case 4: e = 0x3FFF + 8190 + (int)(rng.next() % 16); break;  // and overflow
    default: e = 1 + (int)(rng.next() % 0x7FFE); break;
  }
  if (allow_denormal && (pick >> 24) % 8 == 0) {
    e = 0;
    sig = rng.next() >> (rng.next() % 64);
    sig &= 0x7FFFFFFFFFFFFFFFULL;
    if (sig == 0) sig = 1;
  }
  const Bit16u sign = (pick >> 32) & 1 ? 0x8000 : 0;
  return ext((Bit16u)(sign | e), sig);
}

const Bit16u kControlWords[] = {
    0x037F, 0x077F, 0x0B7F, 0x0F7F,  // 64 bits, each rounding mode
    0x027F, 0x067F, 0x0A7F, 0x0E7F,  // 53 bits
    0x007F, 0x047F, 0x087F, 0x0C7F,  // 24 bits
    0x017F,                          // the reserved setting behaves as 64 bits
};

// The flags both sides define for these operations: IE DE ZE OE UE PE and C1.
constexpr Bit16u kFlags = 0x023F;

// The emulator's side: ST(0) = a, ST(1) = b, the register-form operation into ST(0).
class HostReference : public FpuState {
 protected:
  HostResult emulate(Op op, const FPU_register &a, const FPU_register &b, Bit16u cw) {
    state_.cwd = cw;
    state_.swd = 0;
    state_.top = 0;
    state_.twd = 0xFFFF;
    put(1, b);
    put(0, a);
    int tag = 0;
    switch (op) {
      case kAdd: tag = FPU_add(&st(1), FPU_gettagi(1), 0, cw); break;
      case kSub: tag = FPU_sub(0, 1, cw); break;
      case kSubr: tag = FPU_sub(REV, 1, cw); break;
      case kMul: tag = FPU_mul(&st(1), FPU_gettagi(1), 0, cw); break;
      case kDiv: tag = FPU_div(0, 1, cw); break;
      case kDivr: tag = FPU_div(REV, 1, cw); break;
      case kAddToSt1: tag = FPU_add(&st(1), FPU_gettagi(1), 1, cw); break;
      case kSubToSt1: tag = FPU_sub(DEST_RM, 1, cw); break;
      case kSubrToSt1: tag = FPU_sub(DEST_RM | REV, 1, cw); break;
      case kMulToSt1: tag = FPU_mul(&st(0), FPU_gettag0(), 1, cw); break;
      case kDivToSt1: tag = FPU_div(DEST_RM, 1, cw); break;
      case kDivrToSt1: tag = FPU_div(DEST_RM | REV, 1, cw); break;
      case kSqrt: {
        // The instruction's part: split the exponent so the operand lies in [1, 4).
        FPU_register &r = st(0);
        const int e = exponent(&r);
        setexponent16(&r, e & 1);
        tag = FPU_u_sqrt(&r, cw, SIGN_POS);
        r.sign_exp = (Bit16u)(r.sign_exp + (e >> 1));
        FPU_settag0(tag);
        break;
      }
    }
    EXPECT_GE(tag, 0);
    const int d = op >= kAddToSt1 ? 1 : 0;
    EXPECT_EQ(FPU_gettagi(d), FPU_tagof(&st(d))) << show(st(d));
    return HostResult{st(d), (Bit16u)state_.swd};
  }

  void compare(Op op, const FPU_register &a, const FPU_register &b, Bit16u cw) {
    const HostResult want = host_op(op, a, b, cw);
    const HostResult got = emulate(op, a, b, cw);
    Bit16u want_sw = want.sw & kFlags;
    // One deliberate difference: a tiny result that rounds up to the smallest normal magnitude
    // raises no underflow here (the host judges tininess before rounding and raises it).
    if ((got.value.sign_exp & 0x7FFF) == 1 && significand(&got.value) == 0x8000000000000000ULL)
      want_sw &= ~SW_Underflow;
    if (!same_bits(want.value, got.value) || want_sw != (got.sw & kFlags)) {
      if (++failures_ <= 12)
        ADD_FAILURE() << "op " << op << " cw " << std::hex << cw << " a " << show(a) << " b " << show(b)
                      << ": host " << show(want.value) << " sw " << want_sw << ", emulator "
                      << show(got.value) << " sw " << (got.sw & kFlags);
    }
  }

  int failures_ = 0;
};

TEST_F(HostReference, RandomFiniteOperandsInEveryRoundingModeAndPrecision) {
  Rng rng{0x9E3779B97F4A7C15ULL};
  for (int n = 0; n < 4000; n++) {
    const FPU_register a = random_finite(rng, false);
    FPU_register b = random_finite(rng, false);
    // Half of the pairs get exponents close together, where cancellation and ties happen.
    if (n & 1) b.sign_exp = (Bit16u)((b.sign_exp & 0x8000) | ((a.sign_exp & 0x7FFF) + (int)(rng.next() % 5) - 2));
    if ((b.sign_exp & 0x7FFF) == 0 || (b.sign_exp & 0x7FFF) == 0x7FFF) continue;
    for (Bit16u cw : kControlWords)
      for (Op op : {kAdd, kSub, kSubr, kMul, kDiv, kDivr}) compare(op, a, b, cw);
    for (Op op : {kAddToSt1, kSubToSt1, kSubrToSt1, kMulToSt1, kDivToSt1, kDivrToSt1}) compare(op, a, b, 0x037F);
  }
  EXPECT_EQ(failures_, 0);
}

TEST_F(HostReference, DenormalOperandsAndResults) {
  Rng rng{0x0123456789ABCDEFULL};
  for (int n = 0; n < 3000; n++) {
    const FPU_register a = random_finite(rng, true);
    const FPU_register b = random_finite(rng, true);
    for (Bit16u cw : kControlWords)
      for (Op op : {kAdd, kSub, kMul, kDiv, kDivr}) compare(op, a, b, cw);
  }
  EXPECT_EQ(failures_, 0);
}

TEST_F(HostReference, ZerosInfinitiesAndCancellationWithEverySign) {
  const FPU_register values[] = {ext(0x0000, 0), ext(0x8000, 0), ext(0x7FFF, 0x8000000000000000ULL),
                                 ext(0xFFFF, 0x8000000000000000ULL), ext(0x3FFF, 0xC000000000000000ULL),
                                 ext(0xBFFF, 0x8000000000000000ULL), ext(0x0000, 0x0000000000000123ULL),
                                 ext(0x8001, 0xFFFFFFFFFFFFFFFFULL), ext(0x3FFF, 0x8000000000000000ULL),
                                 ext(0x3FFE, 0xFFFFFFFFFFFFFFFFULL)};  // 1 and 1 - 2^-64
  for (const auto &a : values)
    for (const auto &b : values)
      for (Bit16u cw : kControlWords)
        for (Op op : {kAdd, kSub, kSubr, kMul, kDiv, kDivr, kAddToSt1, kSubToSt1, kSubrToSt1, kMulToSt1,
                      kDivToSt1, kDivrToSt1})
          compare(op, a, b, cw);
  EXPECT_EQ(failures_, 0);
}

// NaN operands with distinct significands (the choice between two NaNs of equal significand is the
// caller's default, which the host does not define the same way).
TEST_F(HostReference, NaNOperandsPropagateAndSignallingOnesBecomeQuiet) {
  const FPU_register values[] = {ext(0x7FFF, 0xC000000000000001ULL), ext(0xFFFF, 0xE000000000000000ULL),
                                 ext(0x7FFF, 0x8000000000000010ULL), ext(0xFFFF, 0xA000000000000000ULL),
                                 ext(0x3FFF, 0x8000000000000000ULL), ext(0x8000, 0),
                                 ext(0x7FFF, 0x8000000000000000ULL), ext(0x0000, 0x0000000000000001ULL)};
  for (const auto &a : values)
    for (const auto &b : values) {
      if (!isNaN(&a) && !isNaN(&b)) continue;
      for (Op op : {kAdd, kSub, kSubr, kMul, kDiv, kDivr, kAddToSt1, kSubToSt1, kSubrToSt1, kMulToSt1,
                    kDivToSt1, kDivrToSt1})
        compare(op, a, b, 0x037F);
    }
  EXPECT_EQ(failures_, 0);
}

TEST_F(HostReference, SquareRootOfRandomAndSpecialSignificands) {
  Rng rng{0xDEADBEEFCAFEF00DULL};
  std::vector<FPU_register> values = {
      ext(0x3FFF, 0x8000000000000000ULL),  // 1
      ext(0x4001, 0x8000000000000000ULL),  // 4
      ext(0x4000, 0x8000000000000000ULL),  // 2
      ext(0x4000, 0xFFFFFFFFFFFFFFFFULL),  // just below 4
      ext(0x3FFF, 0xFFFFFFFFFFFFFFFFULL),  // just below 2
      ext(0x3FFF, 0x8000000000000001ULL),  // just above 1
      ext(0x4000, 0x8000000000000001ULL),
      ext(0x4000, 0xC800000000000000ULL),  // 6.25, root 2.5
      ext(0x7FFE, 0xFFFFFFFFFFFFFFFFULL),  // the largest value
      ext(0x0001, 0x8000000000000000ULL),  // the smallest normal
  };
  for (int n = 0; n < 3000; n++) {
    FPU_register v = ext((Bit16u)(1 + rng.next() % 0x7FFE), rng.next() | 0x8000000000000000ULL);
    values.push_back(v);
    // Squares of values with at most 32 significant bits have exact roots.
    const Bit64u root = (rng.next() | 0x80000000ULL) & 0xFFFFFFFFULL;
    const Bit64u sq = root * root;
    const int shift = __builtin_clzll(sq);
    values.push_back(ext((Bit16u)(0x3FFF + 63 - shift - 62 + (n % 40) * 2), sq << shift));
  }
  for (const auto &v : values)
    for (Bit16u cw : kControlWords) compare(kSqrt, v, ext(0, 0), cw);
  EXPECT_EQ(failures_, 0);
}

#endif

}  // namespace
