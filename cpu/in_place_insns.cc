// The in-place memory forms: instructions with a memory operand that change memory, flags and at most
// one general register other than ESP. They cannot jump, read or write EIP, change ESP, a segment
// register or the mode; they leave the straight line only by a fault (which goes back to prev_eip and
// prev_esp) or by asking a replayed trace to stop (a write to decoded code, an event a device raised).
// A replayed trace runs them without setting EIP first (cpu/cpu_loop.cc). Decided once at decoding.
#include "cpu/base_disp_forms.h"
#include "cpu/handler_index.h"

namespace {

typedef zv_cpu_c C;

// MEM: no register changes (a memory destination, or flags only). NNN: the reg (nnn) register is
// written too; W the operand width in bits (8-bit registers never name ESP).
enum Kind : Bit8u { MEM, NNN };

struct Entry {
  ZvExecutePtr_t handler;
  Kind kind;
  Bit8u width;
  // The variants that compute a [base + disp] offset themselves (cpu/base_disp_forms.h) with 32-bit
  // and 16-bit addressing, if the form has them.
  ZvExecutePtr_t base32 = nullptr, base16 = nullptr;
};

#define ZV_ALU_E(N) \
  {&C::N##_EbGb, MEM, 8}, {&C::N##_EwGw, MEM, 16}, {&C::N##_EdGd, MEM, 32}, {&C::N##_EbIb, MEM, 8}
#define ZV_ALU_EI(N) {&C::N##_EwIw, MEM, 16}, {&C::N##_EdId, MEM, 32}
#define ZV_ALU_G(N) {&C::N##_GbEb, NNN, 8}, {&C::N##_GwEw, NNN, 16}, ZV_BD(N##_GdEd, NNN, 32)
#define ZV_BY_WIDTH(N) {&C::N##_Eb, MEM, 8}, {&C::N##_Ew, MEM, 16}, {&C::N##_Ed, MEM, 32}

#define ZV_BD(N, K, W) {&C::N, K, W, &zv_base_disp::N<32>, &zv_base_disp::N<16>}

const Entry kInPlace[] = {
    ZV_BD(MOV_EEbGb, MEM, 8), ZV_BD(MOV_EEwGw, MEM, 16), ZV_BD(MOV_EEdGd, MEM, 32),
    {&C::MOV_EbIb, MEM, 8}, {&C::MOV_EwIw, MEM, 16}, {&C::MOV_EdId, MEM, 32}, {&C::MOV_EwSw, MEM, 16},
    ZV_BD(MOV_GbEEb, NNN, 8), ZV_BD(MOV_GwEEw, NNN, 16), ZV_BD(MOV_GdEEd, NNN, 32),
    {&C::MOVZX_GwEb, NNN, 16}, ZV_BD(MOVZX_GdEb, NNN, 32), {&C::MOVZX_GwEw, NNN, 16}, ZV_BD(MOVZX_GdEw, NNN, 32),
    {&C::MOVSX_GwEb, NNN, 16}, ZV_BD(MOVSX_GdEb, NNN, 32), {&C::MOVSX_GwEw, NNN, 16}, ZV_BD(MOVSX_GdEw, NNN, 32),
    // ADD's memory forms with an immediate and of the G destination have handlers of their own.
    ZV_ALU_E(ADD), {&C::ADD_EEwIw, MEM, 16}, {&C::ADD_EEdId, MEM, 32},
    {&C::ADD_GbEb, NNN, 8}, {&C::ADD_GwEEw, NNN, 16}, ZV_BD(ADD_GdEEd, NNN, 32),
    ZV_ALU_E(OR), ZV_ALU_EI(OR), ZV_ALU_G(OR),
    ZV_ALU_E(ADC), ZV_ALU_EI(ADC), ZV_ALU_G(ADC),
    ZV_ALU_E(SBB), ZV_ALU_EI(SBB), ZV_ALU_G(SBB),
    ZV_ALU_E(AND), ZV_ALU_EI(AND), ZV_ALU_G(AND),
    ZV_ALU_E(SUB), ZV_ALU_EI(SUB), ZV_ALU_G(SUB),
    ZV_ALU_E(XOR), ZV_ALU_EI(XOR), ZV_ALU_G(XOR),
    ZV_ALU_E(CMP), ZV_ALU_EI(CMP),
    {&C::CMP_GbEb, MEM, 8}, {&C::CMP_GwEw, MEM, 16}, ZV_BD(CMP_GdEd, MEM, 32),
    ZV_ALU_E(TEST), ZV_ALU_EI(TEST),
    ZV_BY_WIDTH(INC), ZV_BY_WIDTH(DEC), ZV_BY_WIDTH(NOT), ZV_BY_WIDTH(NEG),
    ZV_BY_WIDTH(SHL), ZV_BY_WIDTH(SHR), ZV_BY_WIDTH(SAR),
    ZV_BY_WIDTH(ROL), ZV_BY_WIDTH(ROR), ZV_BY_WIDTH(RCL), ZV_BY_WIDTH(RCR),
    {&C::SHLD_EwGw, MEM, 16}, {&C::SHLD_EdGd, MEM, 32}, {&C::SHRD_EwGw, MEM, 16}, {&C::SHRD_EdGd, MEM, 32},
    {&C::IMUL_GwEw, NNN, 16}, {&C::IMUL_GdEd, NNN, 32}, {&C::IMUL_GwEwIw, NNN, 16}, {&C::IMUL_GdEdId, NNN, 32},
    {&C::XCHG_EbGb, NNN, 8}, {&C::XCHG_EwGw, NNN, 16}, {&C::XCHG_EdGd, NNN, 32},
    {&C::BT_EvGv, MEM, 16}, {&C::BT_EvIb, MEM, 16}, {&C::BTS_EvGv, MEM, 16}, {&C::BTS_EvIb, MEM, 16},
    {&C::BTR_EvGv, MEM, 16}, {&C::BTR_EvIb, MEM, 16}, {&C::BTC_EvGv, MEM, 16}, {&C::BTC_EvIb, MEM, 16},
    {&C::SETO_Eb, MEM, 8}, {&C::SETNO_Eb, MEM, 8}, {&C::SETB_Eb, MEM, 8}, {&C::SETNB_Eb, MEM, 8},
    {&C::SETZ_Eb, MEM, 8}, {&C::SETNZ_Eb, MEM, 8}, {&C::SETBE_Eb, MEM, 8}, {&C::SETNBE_Eb, MEM, 8},
    {&C::SETS_Eb, MEM, 8}, {&C::SETNS_Eb, MEM, 8}, {&C::SETP_Eb, MEM, 8}, {&C::SETNP_Eb, MEM, 8},
    {&C::SETL_Eb, MEM, 8}, {&C::SETNL_Eb, MEM, 8}, {&C::SETLE_Eb, MEM, 8}, {&C::SETNLE_Eb, MEM, 8},
};

#undef ZV_BD
#undef ZV_ALU_E
#undef ZV_ALU_EI
#undef ZV_ALU_G
#undef ZV_BY_WIDTH

// LEA as a plain form: it computes its own offset, so the replay runs it without the effective
// address step.
void lea_plain_16(zvInstruction_c *i) { C::gen_reg[i->nnn()].word.rx = Bit16u(i->effective_offset()); }

}  // namespace

void zv_lea_plain_32(zvInstruction_c *i) { C::gen_reg[i->nnn()].erx = i->effective_offset(); }

Bit32u zv_memory_form_bits(zvInstruction_c *i) {
  static const zv_handler_index<Entry, 11> table(kInPlace);
  if (i->execute == &C::LEA_GwM || i->execute == &C::LEA_GdM) {
    if (i->nnn() == ZV_32BIT_REG_ESP) return 0;
    i->execute = i->execute == &C::LEA_GwM ? &lea_plain_16 : &zv_lea_plain_32;
    return ZvPlainBit;
  }
  const Entry *const e = table.find(i->execute);
  if (!e) return 0;
  if (e->kind == NNN && e->width != 8 && i->nnn() == ZV_32BIT_REG_ESP) return 0;
  // Without an index the variant adds the base register and the displacement (within 64 KB with
  // 16-bit addressing).
  if (e->base32 && i->ea.index == ZV_NO_REGISTER) {
    i->execute = i->ea.size_shift ? e->base16 : e->base32;
    return ZvInPlaceBit | ZvBaseDispBit;
  }
  return ZvInPlaceBit;
}
