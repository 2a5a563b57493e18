// The plain instructions: forms that only read and write general registers and flags. They cannot
// fault, jump, read EIP, touch memory or ports, ask for an event or write ESP, so a replayed trace runs
// them without the boundary bookkeeping of the others (cpu/cpu_loop.cc). Decided once at decoding,
// together with the register forms that have handlers of their own (the ALU instructions, the 32-bit
// shifts), which skip the test of the form. Only instructions without a memory operand come here:
// those with one are classed in cpu/in_place_insns.cc (LEA among them).
#include "cpu/handler_index.h"

namespace {

typedef zv_cpu_c C;

// How a handler's form is plain: the register form writing the rm register, the reg (nnn) register,
// both or none; a form without ModR/M writing the register in the
// opcode's low bits (rm); or always (fixed registers other than ESP, or flags only). SHIFT32: as
// REG_RM, and the register forms by 1 and by an immediate take handlers of their own.
enum Kind : Bit8u { REG_RM, REG_NNN, REG_BOTH, REG_NONE, OP_REG, ALWAYS, SHIFT32 };

struct Entry {
  ZvExecutePtr_t handler;
  Kind kind;
  Bit8u width;  // operand width in bits: 8-bit registers never name ESP
  // The handler of the register form, which does not test the form again; none when the handler
  // serves one form only or has no ModR/M.
  ZvExecutePtr_t register_form = nullptr;
};

#define ZV_ALU_PLAIN(N, WR)                                                                            \
  {&C::N##_EbGb, WR, 8, &C::N##_EGbGb}, {&C::N##_EwGw, WR, 16, &C::N##_EGwGw},                       \
      {&C::N##_EdGd, WR, 32, &C::N##_EGdGd}, {&C::N##_EbIb, WR, 8, &C::N##_EGbIb},                    \
      {&C::N##_EwIw, WR, 16, &C::N##_EGwIw}, {&C::N##_EdId, WR, 32, &C::N##_EGdId},                   \
      {&C::N##_ALIb, ALWAYS, 8}, {&C::N##_AXIw, ALWAYS, 16}, {&C::N##_EAXId, ALWAYS, 32}
#define ZV_ALU_PLAIN_G(N, WR)                                                                          \
  {&C::N##_GbEb, WR, 8, &C::N##_GbEGb}, {&C::N##_GwEw, WR, 16, &C::N##_GwEGw},                       \
      {&C::N##_GdEd, WR, 32, &C::N##_GdEGd}
#define ZV_BY_WIDTH(N, KIND)                                                                           \
  {&C::N##_Eb, KIND, 8, &C::N##_EGb}, {&C::N##_Ew, KIND, 16, &C::N##_EGw}, {&C::N##_Ed, KIND, 32, &C::N##_EGd}

const Entry kPlain[] = {
    // ADD's 03 and 81/83 forms are split at decoding already (the opcode tables).
    {&C::ADD_EbGb, REG_RM, 8, &C::ADD_EGbGb}, {&C::ADD_EwGw, REG_RM, 16, &C::ADD_EGwGw},
    {&C::ADD_EdGd, REG_RM, 32, &C::ADD_EGdGd}, {&C::ADD_EbIb, REG_RM, 8, &C::ADD_EGbIb},
    {&C::ADD_EGwIw, REG_RM, 16}, {&C::ADD_EGdId, REG_RM, 32},
    {&C::ADD_ALIb, ALWAYS, 8}, {&C::ADD_AXIw, ALWAYS, 16}, {&C::ADD_EAXId, ALWAYS, 32},
    {&C::ADD_GbEb, REG_NNN, 8, &C::ADD_GbEGb}, {&C::ADD_GwEGw, REG_NNN, 16}, {&C::ADD_GdEGd, REG_NNN, 32},
    ZV_ALU_PLAIN(OR, REG_RM), ZV_ALU_PLAIN_G(OR, REG_NNN),
    ZV_ALU_PLAIN(ADC, REG_RM), ZV_ALU_PLAIN_G(ADC, REG_NNN),
    ZV_ALU_PLAIN(SBB, REG_RM), ZV_ALU_PLAIN_G(SBB, REG_NNN),
    ZV_ALU_PLAIN(AND, REG_RM), ZV_ALU_PLAIN_G(AND, REG_NNN),
    ZV_ALU_PLAIN(SUB, REG_RM), ZV_ALU_PLAIN_G(SUB, REG_NNN),
    ZV_ALU_PLAIN(XOR, REG_RM), ZV_ALU_PLAIN_G(XOR, REG_NNN),
    ZV_ALU_PLAIN(CMP, REG_NONE), ZV_ALU_PLAIN_G(CMP, REG_NONE),
    ZV_ALU_PLAIN(TEST, REG_NONE),
    ZV_BY_WIDTH(INC, REG_RM), ZV_BY_WIDTH(DEC, REG_RM), ZV_BY_WIDTH(NOT, REG_RM), ZV_BY_WIDTH(NEG, REG_RM),
    {&C::SHL_Eb, REG_RM, 8, &C::SHL_EGb}, {&C::SHL_Ew, REG_RM, 16, &C::SHL_EGw}, {&C::SHL_Ed, SHIFT32, 32},
    {&C::SHR_Eb, REG_RM, 8, &C::SHR_EGb}, {&C::SHR_Ew, REG_RM, 16, &C::SHR_EGw}, {&C::SHR_Ed, SHIFT32, 32},
    {&C::SAR_Eb, REG_RM, 8, &C::SAR_EGb}, {&C::SAR_Ew, REG_RM, 16, &C::SAR_EGw}, {&C::SAR_Ed, SHIFT32, 32},
    ZV_BY_WIDTH(ROL, REG_RM), ZV_BY_WIDTH(ROR, REG_RM),
    {&C::SHLD_EwGw, REG_RM, 16}, {&C::SHLD_EdGd, REG_RM, 32},
    {&C::SHRD_EwGw, REG_RM, 16}, {&C::SHRD_EdGd, REG_RM, 32},
    {&C::INC_RX, OP_REG, 16}, {&C::INC_ERX, OP_REG, 32}, {&C::DEC_RX, OP_REG, 16}, {&C::DEC_ERX, OP_REG, 32},
    {&C::MOV_EGbGb, REG_RM, 8}, {&C::MOV_EGwGw, REG_RM, 16}, {&C::MOV_EGdGd, REG_RM, 32},
    {&C::MOV_GbEGb, REG_NNN, 8}, {&C::MOV_GwEGw, REG_NNN, 16}, {&C::MOV_GdEGd, REG_NNN, 32},
    {&C::MOV_EbIb, REG_RM, 8}, {&C::MOV_EwIw, REG_RM, 16}, {&C::MOV_EdId, REG_RM, 32},
    {&C::MOV_RLIb, ALWAYS, 8}, {&C::MOV_RHIb, ALWAYS, 8}, {&C::MOV_RXIw, OP_REG, 16}, {&C::MOV_ERXId, OP_REG, 32},
    {&C::MOVZX_GwEb, REG_NNN, 16}, {&C::MOVZX_GdEb, REG_NNN, 32}, {&C::MOVZX_GwEw, REG_NNN, 16},
    {&C::MOVZX_GdEw, REG_NNN, 32}, {&C::MOVSX_GwEb, REG_NNN, 16}, {&C::MOVSX_GdEb, REG_NNN, 32},
    {&C::MOVSX_GwEw, REG_NNN, 16}, {&C::MOVSX_GdEw, REG_NNN, 32},
    {&C::XCHG_EbGb, REG_BOTH, 8}, {&C::XCHG_EwGw, REG_BOTH, 16}, {&C::XCHG_EdGd, REG_BOTH, 32},
    {&C::XCHG_RXAX, OP_REG, 16}, {&C::XCHG_ERXEAX, OP_REG, 32},
    {&C::IMUL_GwEw, REG_NNN, 16}, {&C::IMUL_GdEd, REG_NNN, 32},
    {&C::IMUL_GwEwIw, REG_NNN, 16}, {&C::IMUL_GdEdId, REG_NNN, 32},
    {&C::BT_EvGv, REG_NONE, 16}, {&C::BT_EvIb, REG_NONE, 16},
    {&C::SETO_Eb, REG_RM, 8}, {&C::SETNO_Eb, REG_RM, 8}, {&C::SETB_Eb, REG_RM, 8}, {&C::SETNB_Eb, REG_RM, 8},
    {&C::SETZ_Eb, REG_RM, 8}, {&C::SETNZ_Eb, REG_RM, 8}, {&C::SETBE_Eb, REG_RM, 8}, {&C::SETNBE_Eb, REG_RM, 8},
    {&C::SETS_Eb, REG_RM, 8}, {&C::SETNS_Eb, REG_RM, 8}, {&C::SETP_Eb, REG_RM, 8}, {&C::SETNP_Eb, REG_RM, 8},
    {&C::SETL_Eb, REG_RM, 8}, {&C::SETNL_Eb, REG_RM, 8}, {&C::SETLE_Eb, REG_RM, 8}, {&C::SETNLE_Eb, REG_RM, 8},
    {&C::BSWAP_EAX, OP_REG, 32}, {&C::BSWAP_ECX, OP_REG, 32}, {&C::BSWAP_EDX, OP_REG, 32},
    {&C::BSWAP_EBX, OP_REG, 32}, {&C::BSWAP_EBP, OP_REG, 32}, {&C::BSWAP_ESI, OP_REG, 32},
    {&C::BSWAP_EDI, OP_REG, 32},
    {&C::CBW, ALWAYS, 16}, {&C::CWDE, ALWAYS, 32}, {&C::CWD, ALWAYS, 16}, {&C::CDQ, ALWAYS, 32},
    {&C::CLC, ALWAYS, 8}, {&C::STC, ALWAYS, 8}, {&C::CMC, ALWAYS, 8}, {&C::CLD, ALWAYS, 8}, {&C::STD, ALWAYS, 8},
    {&C::SAHF, ALWAYS, 8}, {&C::LAHF, ALWAYS, 8}, {&C::NOP, ALWAYS, 8},
};

#undef ZV_ALU_PLAIN
#undef ZV_ALU_PLAIN_G
#undef ZV_BY_WIDTH

// The 32-bit register form of SHL, SHR or SAR (handler h) by 1 (D1, or C1 with an immediate that
// masks to 1) or by its immediate (C1) gets the handler for that count; by CL (D3) it keeps the one
// that reads CL. The immediate handlers so never see a count of 1.
void shift_register_form(zvInstruction_c *i, ZvExecutePtr_t h) {
  const unsigned op = i->b1();
  if (op != 0xD1 && op != 0xC1) return;
  const bool one = op == 0xD1 || (i->Ib() & 0x1F) == 1;
  if (h == &C::SHL_Ed)
    i->execute = one ? &C::SHL_Gd1 : &C::SHL_GdIb;
  else if (h == &C::SHR_Ed)
    i->execute = one ? &C::SHR_Gd1 : &C::SHR_GdIb;
  else
    i->execute = one ? &C::SAR_Gd1 : &C::SAR_GdIb;
}

}  // namespace

bool zv_plain_form(zvInstruction_c *i) {
  static const zv_handler_index<Entry, 12> table(kPlain);
  const Entry *const found = table.find(i->execute);
  if (!found) return false;
  const Entry &e = *found;
  const bool reg = i->register_form(), narrow = e.width == 8;
  const unsigned rm = i->rm(), nnn = i->nnn();
  if (reg && e.register_form) i->execute = e.register_form;
  switch (e.kind) {
    case SHIFT32:
      if (reg) shift_register_form(i, e.handler);
      return reg && rm != ZV_32BIT_REG_ESP;
    case REG_RM: return reg && (narrow || rm != ZV_32BIT_REG_ESP);
    case REG_NNN: return reg && (narrow || nnn != ZV_32BIT_REG_ESP);
    case REG_BOTH: return reg && (narrow || (rm != ZV_32BIT_REG_ESP && nnn != ZV_32BIT_REG_ESP));
    case REG_NONE: return reg;
    case OP_REG: return rm != ZV_32BIT_REG_ESP;
    default: return true;
  }
}
