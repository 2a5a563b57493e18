// MMX compares (all-ones lanes where the condition holds) and the 64-bit logical operations.
#include "fpu/mmx.h"

using namespace zv_mmx;

namespace {

// Operand order matters: x comes from the destination register, y from the source. L has to be
// signed, so that byte 0x80 (-128) does not count as greater than 0x7F.
template <typename L>
void compare_gt(zvInstruction_c *i) {
  binary(i, [](Bit64u a, Bit64u b) { return lanewise<L>(a, b, [](L x, L y) { return x > y ? L(-1) : L(0); }); });
}

template <typename L>
void compare_eq(zvInstruction_c *i) {
  // L(-1) is all ones for an unsigned L too, and equality depends only on the bits, so the callers
  // can use unsigned lanes.
  binary(i, [](Bit64u a, Bit64u b) { return lanewise<L>(a, b, [](L x, L y) { return x == y ? L(-1) : L(0); }); });
}

}  // namespace

void zv_cpu_c::PCMPGTB_PqQq(zvInstruction_c *i) { compare_gt<Bit8s>(i); }
void zv_cpu_c::PCMPGTW_PqQq(zvInstruction_c *i) { compare_gt<Bit16s>(i); }
void zv_cpu_c::PCMPGTD_PqQq(zvInstruction_c *i) { compare_gt<Bit32s>(i); }
void zv_cpu_c::PCMPEQB_PqQq(zvInstruction_c *i) { compare_eq<Bit8u>(i); }
void zv_cpu_c::PCMPEQW_PqQq(zvInstruction_c *i) { compare_eq<Bit16u>(i); }
void zv_cpu_c::PCMPEQD_PqQq(zvInstruction_c *i) { compare_eq<Bit32u>(i); }

void zv_cpu_c::PAND_PqQq(zvInstruction_c *i) { binary(i, [](Bit64u a, Bit64u b) { return a & b; }); }
// The complement is of the first operand (the destination).
void zv_cpu_c::PANDN_PqQq(zvInstruction_c *i) { binary(i, [](Bit64u a, Bit64u b) { return ~a & b; }); }
void zv_cpu_c::POR_PqQq(zvInstruction_c *i) { binary(i, [](Bit64u a, Bit64u b) { return a | b; }); }
// Both operands are fetched before the write, so a register XORed with itself ends up 0.
void zv_cpu_c::PXOR_PqQq(zvInstruction_c *i) { binary(i, [](Bit64u a, Bit64u b) { return a ^ b; }); }
