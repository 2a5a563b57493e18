// ADD, ADC, SUB, SBB and CMP. The flags are left to the lazy-flags getters.
#include "cpu/alu_ops.h"

using namespace zvi;

ZV_ALU_HANDLERS(ADC, OP_ADC)
ZV_ALU_HANDLERS(SUB, OP_SUB)
ZV_ALU_HANDLERS(SBB, OP_SBB)
ZV_ALU_HANDLERS(CMP, OP_CMP)
ZV_ALU_REG_HANDLERS(ADC, OP_ADC)
ZV_ALU_REG_HANDLERS(SUB, OP_SUB)
ZV_ALU_REG_HANDLERS(SBB, OP_SBB)
ZV_ALU_REG_HANDLERS(CMP, OP_CMP)

// ADD has split handlers for 03 and 81/83 /0, chosen by the decoder from the ModR/M mod field.
void zv_cpu_c::ADD_EbGb(zvInstruction_c *i) { alu_EG<8, OP_ADD>(i); }
void zv_cpu_c::ADD_GbEb(zvInstruction_c *i) { alu_GE<8, OP_ADD>(i); }
void zv_cpu_c::ADD_ALIb(zvInstruction_c *i) { alu_AI<8, OP_ADD>(i); }
void zv_cpu_c::ADD_EbIb(zvInstruction_c *i) { alu_EI<8, OP_ADD>(i); }
void zv_cpu_c::ADD_EwGw(zvInstruction_c *i) { alu_EG<16, OP_ADD>(i); }
void zv_cpu_c::ADD_AXIw(zvInstruction_c *i) { alu_AI<16, OP_ADD>(i); }
void zv_cpu_c::ADD_EdGd(zvInstruction_c *i) { alu_EG<32, OP_ADD>(i); }
void zv_cpu_c::ADD_EAXId(zvInstruction_c *i) { alu_AI<32, OP_ADD>(i); }
void zv_cpu_c::ADD_GwEEw(zvInstruction_c *i) { alu_GE<16, OP_ADD, FORM_MEM>(i); }
void zv_cpu_c::ADD_GdEEd(zvInstruction_c *i) { alu_GE<32, OP_ADD, FORM_MEM>(i); }
void zv_cpu_c::ADD_GwEGw(zvInstruction_c *i) { alu_GE<16, OP_ADD, FORM_REG>(i); }
void zv_cpu_c::ADD_GdEGd(zvInstruction_c *i) { alu_GE<32, OP_ADD, FORM_REG>(i); }
void zv_cpu_c::ADD_EEwIw(zvInstruction_c *i) { alu_EI<16, OP_ADD, FORM_MEM>(i); }
void zv_cpu_c::ADD_EEdId(zvInstruction_c *i) { alu_EI<32, OP_ADD, FORM_MEM>(i); }
void zv_cpu_c::ADD_EGwIw(zvInstruction_c *i) { alu_EI<16, OP_ADD, FORM_REG>(i); }
void zv_cpu_c::ADD_EGdId(zvInstruction_c *i) { alu_EI<32, OP_ADD, FORM_REG>(i); }
// The other register forms of ADD, chosen at decoding (cpu/plain_insns.cc).
void zv_cpu_c::ADD_EGbGb(zvInstruction_c *i) { alu_EG<8, OP_ADD, FORM_REG>(i); }
void zv_cpu_c::ADD_EGwGw(zvInstruction_c *i) { alu_EG<16, OP_ADD, FORM_REG>(i); }
void zv_cpu_c::ADD_EGdGd(zvInstruction_c *i) { alu_EG<32, OP_ADD, FORM_REG>(i); }
void zv_cpu_c::ADD_GbEGb(zvInstruction_c *i) { alu_GE<8, OP_ADD, FORM_REG>(i); }
void zv_cpu_c::ADD_EGbIb(zvInstruction_c *i) { alu_EI<8, OP_ADD, FORM_REG>(i); }
