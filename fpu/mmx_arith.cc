// MMX add, subtract (wrapping and saturating) and multiply.
#include "fpu/mmx.h"

using namespace zv_mmx;

namespace {

// L sets both the lane width and the signedness that f sees. f may return a wider int: lanewise
// casts it back to L, so excess bits are dropped and cannot reach the neighbouring lane.
template <typename L, typename F>
void lanes(zvInstruction_c *i, F f) {
  binary(i, [f](Bit64u a, Bit64u b) { return lanewise<L>(a, b, f); });
}

}  // namespace

// Bytes promote to int, so 0xFF + 0x02 gives 0x101 and the lane keeps 0x01.
void zv_cpu_c::PADDB_PqQq(zvInstruction_c *i) { lanes<Bit8u>(i, [](Bit8u a, Bit8u b) { return a + b; }); }
void zv_cpu_c::PADDW_PqQq(zvInstruction_c *i) { lanes<Bit16u>(i, [](Bit16u a, Bit16u b) { return a + b; }); }
void zv_cpu_c::PADDD_PqQq(zvInstruction_c *i) { lanes<Bit32u>(i, [](Bit32u a, Bit32u b) { return a + b; }); }
void zv_cpu_c::PSUBB_PqQq(zvInstruction_c *i) { lanes<Bit8u>(i, [](Bit8u a, Bit8u b) { return a - b; }); }
void zv_cpu_c::PSUBW_PqQq(zvInstruction_c *i) { lanes<Bit16u>(i, [](Bit16u a, Bit16u b) { return a - b; }); }
void zv_cpu_c::PSUBD_PqQq(zvInstruction_c *i) { lanes<Bit32u>(i, [](Bit32u a, Bit32u b) { return a - b; }); }

void zv_cpu_c::PADDSB_PqQq(zvInstruction_c *i) {
  // The int sum is exact before the clamp: 100 + 100 = 200 becomes 127, where a sum held in Bit8s
  // would already have wrapped.
  lanes<Bit8s>(i, [](Bit8s a, Bit8s b) { return SaturateWordSToByteS(a + b); });
}
void zv_cpu_c::PADDSW_PqQq(zvInstruction_c *i) {
  lanes<Bit16s>(i, [](Bit16s a, Bit16s b) { return SaturateDwordSToWordS(a + b); });
}
void zv_cpu_c::PSUBSB_PqQq(zvInstruction_c *i) {
  lanes<Bit8s>(i, [](Bit8s a, Bit8s b) { return SaturateWordSToByteS(a - b); });
}
void zv_cpu_c::PSUBSW_PqQq(zvInstruction_c *i) {
  lanes<Bit16s>(i, [](Bit16s a, Bit16s b) { return SaturateDwordSToWordS(a - b); });
}
void zv_cpu_c::PADDUSB_PqQq(zvInstruction_c *i) {
  lanes<Bit8u>(i, [](Bit8u a, Bit8u b) { return SaturateWordSToByteU(a + b); });
}
void zv_cpu_c::PADDUSW_PqQq(zvInstruction_c *i) {
  // Two words add up to at most 131070, which fits Bit32s, so the clamp sees the true sum.
  lanes<Bit16u>(i, [](Bit16u a, Bit16u b) { return SaturateDwordSToWordU(Bit32s(a) + Bit32s(b)); });
}
void zv_cpu_c::PSUBUSB_PqQq(zvInstruction_c *i) {
  // Comparing first avoids the borrow: 5 - 9 gives 0, not 0xFC.
  lanes<Bit8u>(i, [](Bit8u a, Bit8u b) { return a > b ? a - b : 0; });
}
void zv_cpu_c::PSUBUSW_PqQq(zvInstruction_c *i) {
  lanes<Bit16u>(i, [](Bit16u a, Bit16u b) { return a > b ? a - b : 0; });
}

void zv_cpu_c::PMULLW_PqQq(zvInstruction_c *i) {
  // Signed products stay within 32 bits (at most 0x40000000); the cast to the lane keeps the low
  // word.
  lanes<Bit16s>(i, [](Bit16s a, Bit16s b) { return Bit32s(a) * Bit32s(b); });
}
void zv_cpu_c::PMULHW_PqQq(zvInstruction_c *i) {
  // The shift keeps the sign of the product: -1 x 1 gives 0xFFFF.
  lanes<Bit16s>(i, [](Bit16s a, Bit16s b) { return (Bit32s(a) * Bit32s(b)) >> 16; });
}

// Two signed word products summed per doubleword; the sum wraps (four times 0x8000 gives
// 0x80000000), so it is taken in unsigned arithmetic.
void zv_cpu_c::PMADDWD_PqQq(zvInstruction_c *i) {
  binary(i, [](Bit64u a, Bit64u b) {
    Bit64u r = 0;
    for (unsigned k = 0; k < 2; k++) {
      Bit32u lo = Bit32u(Bit32s(lane<Bit16s>(a, 2 * k)) * lane<Bit16s>(b, 2 * k));
      Bit32u hi = Bit32u(Bit32s(lane<Bit16s>(a, 2 * k + 1)) * lane<Bit16s>(b, 2 * k + 1));
      // The sum wraps at 32 bits before it is widened; otherwise a carry out of doubleword 0 would
      // be ORed into doubleword 1.
      r |= Bit64u(lo + hi) << (32 * k);
    }
    return r;
  });
}
