// MMX unpack (interleave) and pack with saturation.
#include "fpu/mmx.h"

using namespace zv_mmx;

namespace {

// Interleaves lanes of width L from a and b, starting at lane `first` of each.
template <typename L>
Bit64u interleave(Bit64u a, Bit64u b, unsigned first) {
  constexpr unsigned width = sizeof(L) * 8, half = 32 / width;
  Bit64u r = 0;
  for (unsigned k = 0; k < half; k++) {
    r |= Bit64u(lane<L>(a, first + k)) << (2 * k * width);
    r |= Bit64u(lane<L>(b, first + k)) << ((2 * k + 1) * width);
  }
  return r;
}

template <typename L>
void unpack_low(zvInstruction_c *i) {
  zv_cpu_c::prepareMMX();
  Bit64u a = reg(i->modrm_reg());
  Bit64u b = source_d(i);
  set_reg(i->modrm_reg(), interleave<L>(a, b, 0));
}

template <typename L>
void unpack_high(zvInstruction_c *i) {
  binary(i, [](Bit64u a, Bit64u b) { return interleave<L>(a, b, 32 / (sizeof(L) * 8)); });
}

// Narrows the four signed words (or two signed doublewords) of a, then of b, into one register.
template <typename Wide, typename Narrow, typename Sat>
void pack(zvInstruction_c *i, Sat sat) {
  binary(i, [sat](Bit64u a, Bit64u b) {
    constexpr unsigned n = 8 / sizeof(Wide), width = sizeof(Narrow) * 8;
    constexpr Bit64u mask = (Bit64u(1) << width) - 1;
    Bit64u r = 0;
    for (unsigned k = 0; k < n; k++) {
      r |= (Bit64u(Narrow(sat(lane<Wide>(a, k)))) & mask) << (k * width);
      r |= (Bit64u(Narrow(sat(lane<Wide>(b, k)))) & mask) << ((n + k) * width);
    }
    return r;
  });
}

}  // namespace

void zv_cpu_c::PUNPCKLBW_PqQd(zvInstruction_c *i) { unpack_low<Bit8u>(i); }
void zv_cpu_c::PUNPCKLWD_PqQd(zvInstruction_c *i) { unpack_low<Bit16u>(i); }
void zv_cpu_c::PUNPCKLDQ_PqQd(zvInstruction_c *i) { unpack_low<Bit32u>(i); }
void zv_cpu_c::PUNPCKHBW_PqQq(zvInstruction_c *i) { unpack_high<Bit8u>(i); }
void zv_cpu_c::PUNPCKHWD_PqQq(zvInstruction_c *i) { unpack_high<Bit16u>(i); }
void zv_cpu_c::PUNPCKHDQ_PqQq(zvInstruction_c *i) { unpack_high<Bit32u>(i); }

void zv_cpu_c::PACKSSWB_PqQq(zvInstruction_c *i) { pack<Bit16s, Bit8s>(i, SaturateWordSToByteS); }
void zv_cpu_c::PACKUSWB_PqQq(zvInstruction_c *i) { pack<Bit16s, Bit8u>(i, SaturateWordSToByteU); }
void zv_cpu_c::PACKSSDW_PqQq(zvInstruction_c *i) { pack<Bit32s, Bit16s>(i, SaturateDwordSToWordS); }
