// The plain and straight instructions, decided once at decoding, which a replayed trace runs without
// the boundary bookkeeping of the others (cpu/cpu_loop.cc). Neither kind jumps or reads EIP. A plain
// form (ZvPlainBit) reads and writes only general registers other than ESP and flags, so it cannot
// fault or stop a replay. A straight form (ZvStraightBit) may also reach memory (whose page walk may
// write a page of decoded code) and write ESP: the replay looks at ESP and the stop flag behind it,
// and a fault in it finds the rollback point of its start.
#include <algorithm>
#include <iterator>
#include <utility>

#include "cpu/cpu.h"

namespace {

typedef zv_cpu_c C;

// What a handler writes: the rm operand (register or memory), the reg (nnn) register, both, or neither
// (reading its operands only); LEA writing nnn from its memory form (no access); a form without ModR/M
// writing the register in the opcode's low bits (rm); fixed registers other than ESP or flags only
// (PLAIN); or any of them with memory read or written, or ESP (STRAIGHT: the stack, moffs, strings).
enum Kind : Bit8u { REG_RM, REG_NNN, REG_BOTH, REG_NONE, MEM_NNN, OP_REG, PLAIN, STRAIGHT };

struct Entry {
  ZvExecutePtr_t handler;
  Kind kind;
  Bit8u width;  // operand width in bits: 8-bit registers never name ESP
};

#define ZV_ALU_PLAIN(N, WR)                                                                            \
  {&C::N##_EbGb, WR, 8}, {&C::N##_EwGw, WR, 16}, {&C::N##_EdGd, WR, 32}, {&C::N##_EbIb, WR, 8},      \
      {&C::N##_EwIw, WR, 16}, {&C::N##_EdId, WR, 32}, {&C::N##_ALIb, PLAIN, 8},                       \
      {&C::N##_AXIw, PLAIN, 16}, {&C::N##_EAXId, PLAIN, 32}
#define ZV_ALU_PLAIN_G(N, WR) {&C::N##_GbEb, WR, 8}, {&C::N##_GwEw, WR, 16}, {&C::N##_GdEd, WR, 32}
#define ZV_BY_WIDTH(N, KIND) {&C::N##_Eb, KIND, 8}, {&C::N##_Ew, KIND, 16}, {&C::N##_Ed, KIND, 32}

const Entry kPlain[] = {
    // ADD's register forms of the E destination with an immediate and of the G destination have
    // handlers of their own (the memory forms are split off at decoding).
    {&C::ADD_EbGb, REG_RM, 8}, {&C::ADD_EwGw, REG_RM, 16}, {&C::ADD_EdGd, REG_RM, 32},
    {&C::ADD_EbIb, REG_RM, 8}, {&C::ADD_EGwIw, REG_RM, 16}, {&C::ADD_EGdId, REG_RM, 32},
    {&C::ADD_ALIb, PLAIN, 8}, {&C::ADD_AXIw, PLAIN, 16}, {&C::ADD_EAXId, PLAIN, 32},
    {&C::ADD_EEwIw, REG_RM, 16}, {&C::ADD_EEdId, REG_RM, 32}, {&C::ADD_GwEEw, REG_NNN, 16}, {&C::ADD_GdEEd, REG_NNN, 32},
    {&C::ADD_GbEb, REG_NNN, 8}, {&C::ADD_GwEGw, REG_NNN, 16}, {&C::ADD_GdEGd, REG_NNN, 32},
    ZV_ALU_PLAIN(OR, REG_RM), ZV_ALU_PLAIN_G(OR, REG_NNN),
    ZV_ALU_PLAIN(ADC, REG_RM), ZV_ALU_PLAIN_G(ADC, REG_NNN),
    ZV_ALU_PLAIN(SBB, REG_RM), ZV_ALU_PLAIN_G(SBB, REG_NNN),
    ZV_ALU_PLAIN(AND, REG_RM), ZV_ALU_PLAIN_G(AND, REG_NNN),
    ZV_ALU_PLAIN(SUB, REG_RM), ZV_ALU_PLAIN_G(SUB, REG_NNN),
    ZV_ALU_PLAIN(XOR, REG_RM), ZV_ALU_PLAIN_G(XOR, REG_NNN),
    ZV_ALU_PLAIN(CMP, REG_NONE), ZV_ALU_PLAIN_G(CMP, REG_NONE),
    ZV_ALU_PLAIN(TEST, REG_NONE),
    ZV_BY_WIDTH(INC, REG_RM), ZV_BY_WIDTH(DEC, REG_RM), ZV_BY_WIDTH(NOT, REG_RM), ZV_BY_WIDTH(NEG, REG_RM),
    ZV_BY_WIDTH(SHL, REG_RM), ZV_BY_WIDTH(SHR, REG_RM), ZV_BY_WIDTH(SAR, REG_RM),
    ZV_BY_WIDTH(ROL, REG_RM), ZV_BY_WIDTH(ROR, REG_RM),
    {&C::SHLD_EwGw, REG_RM, 16}, {&C::SHLD_EdGd, REG_RM, 32},
    {&C::SHRD_EwGw, REG_RM, 16}, {&C::SHRD_EdGd, REG_RM, 32},
    {&C::INC_RX, OP_REG, 16}, {&C::INC_ERX, OP_REG, 32}, {&C::DEC_RX, OP_REG, 16}, {&C::DEC_ERX, OP_REG, 32},
    {&C::MOV_EGbGb, REG_RM, 8}, {&C::MOV_EGwGw, REG_RM, 16}, {&C::MOV_EGdGd, REG_RM, 32},
    {&C::MOV_GbEGb, REG_NNN, 8}, {&C::MOV_GwEGw, REG_NNN, 16}, {&C::MOV_GdEGd, REG_NNN, 32},
    {&C::MOV_EbIb, REG_RM, 8}, {&C::MOV_EwIw, REG_RM, 16}, {&C::MOV_EdId, REG_RM, 32},
    {&C::MOV_RLIb, PLAIN, 8}, {&C::MOV_RHIb, PLAIN, 8}, {&C::MOV_RXIw, OP_REG, 16}, {&C::MOV_ERXId, OP_REG, 32},
    {&C::MOVZX_GwEb, REG_NNN, 16}, {&C::MOVZX_GdEb, REG_NNN, 32}, {&C::MOVZX_GwEw, REG_NNN, 16},
    {&C::MOVZX_GdEw, REG_NNN, 32}, {&C::MOVSX_GwEb, REG_NNN, 16}, {&C::MOVSX_GdEb, REG_NNN, 32},
    {&C::MOVSX_GwEw, REG_NNN, 16}, {&C::MOVSX_GdEw, REG_NNN, 32},
    {&C::LEA_GwM, MEM_NNN, 16}, {&C::LEA_GdM, MEM_NNN, 32},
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
    {&C::CBW, PLAIN, 16}, {&C::CWDE, PLAIN, 32}, {&C::CWD, PLAIN, 16}, {&C::CDQ, PLAIN, 32},
    {&C::CLC, PLAIN, 8}, {&C::STC, PLAIN, 8}, {&C::CMC, PLAIN, 8}, {&C::CLD, PLAIN, 8}, {&C::STD, PLAIN, 8},
    {&C::SAHF, PLAIN, 8}, {&C::LAHF, PLAIN, 8}, {&C::NOP, PLAIN, 8},
    // Memory loads and stores, the moffs forms and the string forms (in a trace: without a repeat).
    {&C::MOV_GbEEb, REG_NNN, 8}, {&C::MOV_GwEEw, REG_NNN, 16}, {&C::MOV_GdEEd, REG_NNN, 32},
    {&C::MOV_EEbGb, REG_RM, 8}, {&C::MOV_EEwGw, REG_RM, 16}, {&C::MOV_EEdGd, REG_RM, 32},
    {&C::MOV_ALOb, STRAIGHT, 8}, {&C::MOV_AXOw, STRAIGHT, 16}, {&C::MOV_EAXOd, STRAIGHT, 32},
    {&C::MOV_ObAL, STRAIGHT, 8}, {&C::MOV_OwAX, STRAIGHT, 16}, {&C::MOV_OdEAX, STRAIGHT, 32},
    {&C::LODSB_ALXb, STRAIGHT, 8}, {&C::LODSW_eAXXv, STRAIGHT, 16}, {&C::SCASB_ALXb, STRAIGHT, 8},
    {&C::SCASW_eAXXv, STRAIGHT, 16}, {&C::CMPSB_XbYb, STRAIGHT, 8}, {&C::CMPSW_XvYv, STRAIGHT, 16},
    {&C::STOSB_YbAL, STRAIGHT, 8}, {&C::STOSW_YveAX, STRAIGHT, 16}, {&C::MOVSB_XbYb, STRAIGHT, 8},
    {&C::MOVSW_XvYv, STRAIGHT, 16}, {&C::XLAT, STRAIGHT, 8},
    // The stack.
    {&C::PUSH_RX, STRAIGHT, 16}, {&C::PUSH_ERX, STRAIGHT, 32}, {&C::POP_RX, STRAIGHT, 16},
    {&C::POP_ERX, STRAIGHT, 32}, {&C::PUSH_Iw, STRAIGHT, 16}, {&C::PUSH_Id, STRAIGHT, 32},
    {&C::PUSH_Ew, STRAIGHT, 16}, {&C::PUSH_Ed, STRAIGHT, 32}, {&C::POP_Ew, STRAIGHT, 16},
    {&C::POP_Ed, STRAIGHT, 32}, {&C::PUSHAD16, STRAIGHT, 16}, {&C::PUSHAD32, STRAIGHT, 32},
    {&C::POPAD16, STRAIGHT, 16}, {&C::POPAD32, STRAIGHT, 32}, {&C::PUSHF_Fv, STRAIGHT, 16},
    {&C::LEAVE, STRAIGHT, 16},
};

#undef ZV_ALU_PLAIN
#undef ZV_ALU_PLAIN_G
#undef ZV_BY_WIDTH

// kPlain ordered by handler, for the search at decoding.
struct SortedPlain {
  std::pair<ZvExecutePtr_t, const Entry *> by_handler[sizeof(kPlain) / sizeof(kPlain[0])];
  SortedPlain() {
    for (size_t k = 0; k < sizeof(kPlain) / sizeof(kPlain[0]); k++) by_handler[k] = {kPlain[k].handler, &kPlain[k]};
    std::sort(std::begin(by_handler), std::end(by_handler),
              [](const auto &a, const auto &b) { return std::less<ZvExecutePtr_t>()(a.first, b.first); });
  }
};

}  // namespace

Bit32u zv_plain_kind(const zvInstruction_c *i) {
  static const SortedPlain sorted;
  const auto *const end = std::end(sorted.by_handler);
  const auto *const at = std::lower_bound(std::begin(sorted.by_handler), end, i->execute, [](const auto &e, ZvExecutePtr_t h) {
    return std::less<ZvExecutePtr_t>()(e.first, h);
  });
  if (at == end || at->first != i->execute) return 0;
  const Entry &e = *at->second;
  const bool reg = i->register_form(), wide = e.width != 8;
  const bool rm_esp = wide && i->rm() == ZV_32BIT_REG_ESP, nnn_esp = wide && i->nnn() == ZV_32BIT_REG_ESP;
  // An access to memory or a write to ESP makes the form straight.
  auto kind = [](bool straight) { return straight ? Bit32u(ZvStraightBit) : Bit32u(ZvPlainBit); };
  switch (e.kind) {
    case REG_RM: return kind(!reg || rm_esp);
    case REG_NNN: return kind(!reg || nnn_esp);
    case REG_BOTH: return kind(!reg || rm_esp || nnn_esp);
    case REG_NONE: return kind(!reg);
    case MEM_NNN: return reg ? 0 : kind(nnn_esp);  // the register form is an invalid opcode
    case OP_REG: return kind(i->rm() == ZV_32BIT_REG_ESP);
    case PLAIN: return kind(false);
    default: return kind(true);
  }
}
