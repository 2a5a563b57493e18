// MMX shifts by a register or memory count (the whole unsigned 64-bit operand) and by an immediate.
// A count beyond the lane width clears the lane, or fills it with its sign for the arithmetic shifts.
#include "fpu/mmx.h"

using namespace zv_mmx;

namespace {

template <typename L>
Bit64u shift_right_logical(Bit64u v, Bit64u count) {
  constexpr unsigned width = sizeof(L) * 8;
  if (count >= width) return 0;
  if constexpr (width == 64)
    return v >> count;
  else
    return lanewise<L>(v, 0, [count](L x, L) { return L(x >> count); });
}

template <typename L>
Bit64u shift_left(Bit64u v, Bit64u count) {
  constexpr unsigned width = sizeof(L) * 8;
  if (count >= width) return 0;
  if constexpr (width == 64)
    return v << count;
  else
    return lanewise<L>(v, 0, [count](L x, L) { return L(x << count); });
}

// L is the signed lane type; counts of the width and above act as width - 1 (sign fill).
template <typename L>
Bit64u shift_right_arithmetic(Bit64u v, Bit64u count) {
  constexpr unsigned width = sizeof(L) * 8;
  unsigned c = count >= width ? width - 1 : unsigned(count);
  return lanewise<L>(v, 0, [c](L x, L) { return L(x >> c); });
}

template <Bit64u (*Shift)(Bit64u, Bit64u)>
void by_operand(zvInstruction_c *i) {
  binary(i, [](Bit64u a, Bit64u count) { return Shift(a, count); });
}

// The shifted register is r/m, whatever the mod field holds.
template <Bit64u (*Shift)(Bit64u, Bit64u)>
void by_immediate(zvInstruction_c *i) {
  zv_cpu_c::prepareMMX();
  unsigned n = i->modrm_rm();
  set_reg(n, Shift(reg(n), i->Ib()));
}

}  // namespace

void zv_cpu_c::PSRLW_PqQq(zvInstruction_c *i) { by_operand<shift_right_logical<Bit16u>>(i); }
void zv_cpu_c::PSRLD_PqQq(zvInstruction_c *i) { by_operand<shift_right_logical<Bit32u>>(i); }
void zv_cpu_c::PSRLQ_PqQq(zvInstruction_c *i) { by_operand<shift_right_logical<Bit64u>>(i); }
void zv_cpu_c::PSRAW_PqQq(zvInstruction_c *i) { by_operand<shift_right_arithmetic<Bit16s>>(i); }
void zv_cpu_c::PSRAD_PqQq(zvInstruction_c *i) { by_operand<shift_right_arithmetic<Bit32s>>(i); }
void zv_cpu_c::PSLLW_PqQq(zvInstruction_c *i) { by_operand<shift_left<Bit16u>>(i); }
void zv_cpu_c::PSLLD_PqQq(zvInstruction_c *i) { by_operand<shift_left<Bit32u>>(i); }
void zv_cpu_c::PSLLQ_PqQq(zvInstruction_c *i) { by_operand<shift_left<Bit64u>>(i); }

void zv_cpu_c::PSRLW_PqIb(zvInstruction_c *i) { by_immediate<shift_right_logical<Bit16u>>(i); }
void zv_cpu_c::PSRAW_PqIb(zvInstruction_c *i) { by_immediate<shift_right_arithmetic<Bit16s>>(i); }
void zv_cpu_c::PSLLW_PqIb(zvInstruction_c *i) { by_immediate<shift_left<Bit16u>>(i); }
void zv_cpu_c::PSRLD_PqIb(zvInstruction_c *i) { by_immediate<shift_right_logical<Bit32u>>(i); }
void zv_cpu_c::PSRAD_PqIb(zvInstruction_c *i) { by_immediate<shift_right_arithmetic<Bit32s>>(i); }
void zv_cpu_c::PSLLD_PqIb(zvInstruction_c *i) { by_immediate<shift_left<Bit32u>>(i); }
void zv_cpu_c::PSRLQ_PqIb(zvInstruction_c *i) { by_immediate<shift_right_logical<Bit64u>>(i); }
void zv_cpu_c::PSLLQ_PqIb(zvInstruction_c *i) { by_immediate<shift_left<Bit64u>>(i); }
