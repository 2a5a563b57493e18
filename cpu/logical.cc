// OR, AND, XOR, TEST and NOT. OR, AND, XOR and TEST record for the lazy flags; NOT changes no flag.
#include "cpu/alu_ops.h"

using namespace zvi;

ZV_ALU_HANDLERS(OR, OP_OR)
ZV_ALU_HANDLERS(AND, OP_AND)
ZV_ALU_HANDLERS(XOR, OP_XOR)
ZV_ALU_REG_HANDLERS(OR, OP_OR)
ZV_ALU_REG_HANDLERS(AND, OP_AND)
ZV_ALU_REG_HANDLERS(XOR, OP_XOR)

// TEST reads its E operand with the plain read and writes nothing but the lazy-flags state.
void zv_cpu_c::TEST_EbGb(zvInstruction_c *i) { alu_EG<8, OP_TEST>(i); }
void zv_cpu_c::TEST_EwGw(zvInstruction_c *i) { alu_EG<16, OP_TEST>(i); }
void zv_cpu_c::TEST_EdGd(zvInstruction_c *i) { alu_EG<32, OP_TEST>(i); }
void zv_cpu_c::TEST_ALIb(zvInstruction_c *i) { alu_AI<8, OP_TEST>(i); }
void zv_cpu_c::TEST_AXIw(zvInstruction_c *i) { alu_AI<16, OP_TEST>(i); }
void zv_cpu_c::TEST_EAXId(zvInstruction_c *i) { alu_AI<32, OP_TEST>(i); }
void zv_cpu_c::TEST_EbIb(zvInstruction_c *i) { alu_EI<8, OP_TEST>(i); }
void zv_cpu_c::TEST_EwIw(zvInstruction_c *i) { alu_EI<16, OP_TEST>(i); }
void zv_cpu_c::TEST_EdId(zvInstruction_c *i) { alu_EI<32, OP_TEST>(i); }
ZV_ALU_REG_EG_EI(TEST, OP_TEST)

namespace {
template <unsigned W, bool REG = false> void not_E(zvInstruction_c *i) {
  typedef wt<W> X;
  if (REG || regform(i)) {
    X::set(rm(i), typename X::T(~X::reg(rm(i))));
  } else {
    typename X::T v = X::rmw(seg(i), ea());
    X::wb(typename X::T(~v));
  }
}
}  // namespace

void zv_cpu_c::NOT_Eb(zvInstruction_c *i) { not_E<8>(i); }
void zv_cpu_c::NOT_Ew(zvInstruction_c *i) { not_E<16>(i); }
void zv_cpu_c::NOT_Ed(zvInstruction_c *i) { not_E<32>(i); }
// The register forms, chosen at decoding (cpu/plain_insns.cc).
void zv_cpu_c::NOT_EGb(zvInstruction_c *i) { not_E<8, true>(i); }
void zv_cpu_c::NOT_EGw(zvInstruction_c *i) { not_E<16, true>(i); }
void zv_cpu_c::NOT_EGd(zvInstruction_c *i) { not_E<32, true>(i); }
