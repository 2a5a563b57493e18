// The ALU forms with a 32-bit register destination and a [base + disp] memory source that compute
// their offset themselves (cpu/base_disp_forms.h).
#include "cpu/alu_ops.h"
#include "cpu/base_disp_forms.h"

using namespace zvi;

#define ZV_ALU_GE_BASE_DISP(NAME, OP)                                                              \
  template <unsigned A> void zv_base_disp::NAME(zvInstruction_c *i) { alu_GE_form<32, OP, FORM_MEM, A>(i); } \
  template void zv_base_disp::NAME<ZV_EA_BASE32>(zvInstruction_c *);                                \
  template void zv_base_disp::NAME<ZV_EA_BASE16>(zvInstruction_c *);

ZV_ALU_GE_BASE_DISP(ADD_GdEEd, OP_ADD)
ZV_ALU_GE_BASE_DISP(OR_GdEd, OP_OR)
ZV_ALU_GE_BASE_DISP(ADC_GdEd, OP_ADC)
ZV_ALU_GE_BASE_DISP(SBB_GdEd, OP_SBB)
ZV_ALU_GE_BASE_DISP(AND_GdEd, OP_AND)
ZV_ALU_GE_BASE_DISP(SUB_GdEd, OP_SUB)
ZV_ALU_GE_BASE_DISP(XOR_GdEd, OP_XOR)
ZV_ALU_GE_BASE_DISP(CMP_GdEd, OP_CMP)

#undef ZV_ALU_GE_BASE_DISP
