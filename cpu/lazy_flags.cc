// Lazy arithmetic flags: the six getters that compute a flag from the recorded operation, and the
// whole-EFLAGS readers and writers that keep the mode flags and the async-event flag in step.
#include "cpu/cpu.h"

// Entry b is 1 when byte b has an even number of set bits, which is the x86 meaning of PF. Each
// macro level adds two index bits and flips its seed for an odd count: P2(1) gives 1, 0, 0, 1 for
// the bytes 0 to 3, so byte 0 has parity 1 and byte 1 has parity 0.
const Bit32u zv_parity_lookup[256] = {
#define P2(n) n, n ^ 1, n ^ 1, n
#define P4(n) P2(n), P2(n ^ 1), P2(n ^ 1), P2(n)
#define P6(n) P4(n), P4(n ^ 1), P4(n ^ 1), P4(n)
    P6(1), P6(0), P6(0), P6(1)
#undef P2
#undef P4
#undef P6
};

namespace {

// The order must match the order of the codes within a row of three, since the table builder
// stores (k - 1) % 3 as the width.
enum { W8, W16, W32 };

// Width and family of each instruction code, by table (the getters run on every flag read).
struct zv_code_tables {
  // Indexed by instruction code; codes start at 1, so entry 0 belongs to no operation.
  Bit8u width[ZV_INSTR_SHL32 + 1];
  Bit8u family[ZV_INSTR_SHL32 + 1];
  // Both arrays start zeroed, so code 0 keeps family 0, which matches no case label. The codes
  // must come in rows of 8-, 16- and 32-bit forms starting at 1: code 5 gets width 4 % 3 = 1 (W16)
  // and family (4 / 3) * 3 + 1 = 4, the 8-bit code of its row.
  constexpr zv_code_tables() : width(), family() {
    for (unsigned k = 1; k <= ZV_INSTR_SHL32; k++) {
      width[k] = Bit8u((k - 1) % 3);
      family[k] = Bit8u(((k - 1) / 3) * 3 + 1);
    }
  }
};
constexpr zv_code_tables zv_codes;
constexpr const Bit8u *zv_width_of = zv_codes.width;
constexpr const Bit8u *zv_family_of = zv_codes.family;

// The fields of one entry at the width of its instruction code.
struct zv_lf_view {
  // The operands and result are zero-extended; sign is the mask of the top bit at that width and
  // ones is the mask of the whole width.
  Bit32u op1, op2, result, sign, ones;
};

// The bound check keeps an out-of-range code from indexing past the table; such a code is viewed
// as 32-bit, and the getters reject it later by its family.
inline unsigned width_of(Bit32u instr) { return instr > ZV_INSTR_SHL32 ? unsigned(W32) : unsigned(zv_width_of[instr]); }

// Masking is what makes unsigned comparisons valid at the narrow widths: an 8-bit result recorded
// as 0xFFFFFF80 becomes 0x80, with no extension bits left to disturb a compare with zero or with
// an operand.
inline zv_lf_view view(const lazy_flags_entry &e) {
  switch (width_of(e.instr)) {
    case W8: return {e.op1_32 & 0xFFu, e.op2_32 & 0xFFu, e.result_32 & 0xFFu, 0x80u, 0xFFu};
    case W16: return {e.op1_32 & 0xFFFFu, e.op2_32 & 0xFFFFu, e.result_32 & 0xFFFFu, 0x8000u, 0xFFFFu};
    default: return {e.op1_32, e.op2_32, e.result_32, 0x80000000u, 0xFFFFFFFFu};
  }
}

// The operation family (ADD, SUB, ...) of a code, as the first code of its row.
inline Bit32u family(Bit32u instr) { return instr > ZV_INSTR_SHL32 ? 0 : zv_family_of[instr]; }

inline bool is_inc_dec(Bit32u f) { return f == ZV_INSTR_INC8 || f == ZV_INSTR_DEC8; }
inline bool known(Bit32u instr) { return instr >= 1 && instr <= ZV_INSTR_SHL32; }

// Writes a resolved flag into EFLAGS and marks it current there.
inline Bit32u settle(Bit32u eflags_bit, Bit32u lf_mask, bool value) {
  // Once its field is cleared, the flag no longer depends on the recorded operation, so the EFLAGS
  // bit written below becomes the valid copy. The top byte of the status is cleared along with it.
  zv_cpu_c::lazy_flags_status &= ~(lf_mask | 0xFF000000u);
  if (value)
    zv_cpu_c::eflags |= eflags_bit;
  else
    zv_cpu_c::eflags &= ~eflags_bit;
  // The result is the flag's mask in its EFLAGS position, or 0, so callers should test it for
  // nonzero and not compare it with 1.
  return value ? eflags_bit : 0;
}

}  // namespace

// CF can be pending on the OSZAPC record only (field value 1), because INC and DEC leave CF alone
// and use the other record. Call it only while CF is pending: settling clears the field, so a
// second call would reach the panic.
Bit32u zv_cpu_c::get_CFLazy(void) {
  if ((lazy_flags_status & ZV_LF_MASK_CF) != 1) {
    zv_cpu.panic("get_CF: unknown case");
    return 0;
  }
  const lazy_flags_entry &e = oszapc;
  // The values at each width: the low bits of the sign-extended fields.
  const Bit8u op1_8 = Bit8u(e.op1_32), op2_8 = Bit8u(e.op2_32), result_8 = Bit8u(e.result_32);
  const Bit16u op1_16 = Bit16u(e.op1_32), op2_16 = Bit16u(e.op2_32), result_16 = Bit16u(e.result_32);
  const Bit32u op1_32 = e.op1_32, op2_32 = e.op2_32, result_32 = e.result_32;
  // The common codes by exact code, at their width without the generic view (the same formulas).
  switch (e.instr) {
#define ZV_CF_CASES(W)                                                                                      \
  case ZV_INSTR_ADD##W:                                                                                     \
  case ZV_INSTR_XADD##W: return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF, result_##W < op1_##W);            \
  case ZV_INSTR_ADC##W:                                                                                     \
    return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF,                                                              \
                  result_##W < op1_##W || (e.prev_CF && result_##W == op1_##W));                    \
  case ZV_INSTR_SUB##W:                                                                                     \
  case ZV_INSTR_CMP##W:                                                                                     \
  case ZV_INSTR_CMPS##W:                                                                                    \
  case ZV_INSTR_SCAS##W: return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF, op1_##W < op2_##W);               \
  case ZV_INSTR_SBB##W:                                                                                     \
    return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF,                                                              \
                  op1_##W < result_##W || (e.prev_CF && op2_##W == Bit##W##u(~Bit##W##u(0))));        \
  case ZV_INSTR_NEG##W: return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF, op1_##W != 0);                         \
  case ZV_INSTR_OR##W:                                                                                      \
  case ZV_INSTR_AND##W:                                                                                     \
  case ZV_INSTR_TEST##W:                                                                                    \
  case ZV_INSTR_XOR##W: return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF, false);
    // An addition carried if the result wrapped below op1: 0xF0 + 0x20 keeps 0x10. With a carry
    // in, op2 = 0xFF adds 256, so the result equals op1 although a carry occurred; the prev_CF
    // test catches that. SBB has the mirror case, where op2 of all ones plus the borrow leaves op1
    // unchanged but still borrows.
    ZV_CF_CASES(8)
    ZV_CF_CASES(16)
    ZV_CF_CASES(32)
#undef ZV_CF_CASES
    case ZV_INSTR_SHR32: {
      Bit32u n = e.op2_32;
      // CF is the last bit shifted out, bit n - 1 of the operand: 6 shifted right by 2 gives (6 >>
      // 1) & 1 = 1. The range test comes first so that a count of 0 cannot produce a huge shift
      // amount.
      return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF, n >= 1 && n <= 32 && ((Bit64u(e.op1_32) >> (n - 1)) & 1));
    }
    case ZV_INSTR_SHL32: {
      Bit32u n = e.op2_32;
      // For a left shift the last bit out is bit 32 - n: 0x40000000 shifted by 2 loses bit 30
      // last, so CF is 1.
      return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF, n >= 1 && n <= 32 && ((Bit64u(e.op1_32) >> (32 - n)) & 1));
    }
    default: break;
  }
  // The 8- and 16-bit shifts are resolved from here on, since the switch above has only their
  // 32-bit codes; INC, DEC and unknown codes end in the panic.
  zv_lf_view v = view(e);
  bool cf = false;
  switch (family(e.instr)) {
    case ZV_INSTR_ADD8:
    case ZV_INSTR_XADD8: cf = v.result < v.op1; break;
    case ZV_INSTR_ADC8: cf = v.result < v.op1 || (e.prev_CF && v.result == v.op1); break;
    case ZV_INSTR_SUB8:
    case ZV_INSTR_CMP8:
    case ZV_INSTR_CMPS8:
    case ZV_INSTR_SCAS8: cf = v.op1 < v.op2; break;
    case ZV_INSTR_SBB8: cf = v.op1 < v.result || (e.prev_CF && v.op2 == v.ones); break;
    case ZV_INSTR_NEG8: cf = v.op1 != 0; break;
    case ZV_INSTR_OR8:
    case ZV_INSTR_AND8:
    case ZV_INSTR_TEST8:
    case ZV_INSTR_XOR8: cf = false; break;
    // The operand is zero-extended, so a count beyond the width finds a zero bit: 0x80 shifted
    // right by 8 gives CF 1, by 9 gives 0.
    case ZV_INSTR_SHR8: cf = v.op2 >= 1 && v.op2 <= 32 && ((Bit64u(v.op1) >> (v.op2 - 1)) & 1); break;
    case ZV_INSTR_SHL8:
      if (e.instr == ZV_INSTR_SHL32) {
        cf = v.op2 >= 1 && v.op2 <= 32 && ((Bit64u(v.op1) >> (32 - v.op2)) & 1);
      } else {
        unsigned w = e.instr == ZV_INSTR_SHL8 ? 8 : 16;
        // Testing the count against w first keeps w - v.op2 from wrapping below zero. For 8 bits,
        // 0x01 shifted left by 8 tests bit 0 and sets CF; a count of 9 gives 0.
        cf = v.op2 <= w && v.op2 >= 1 && ((v.op1 >> (w - v.op2)) & 1);
      }
      break;
    default:
      zv_cpu.panic("get_CF: OSZAPC: unknown instr %u", e.instr);
      cf = false;
  }
  // If the panic returns, CF is still settled, as 0, and does not stay pending on a bad record.
  return settle(ZV_EFLAGS_CF, ZV_LF_MASK_CF, cf);
}

Bit32u zv_cpu_c::get_AFLazy(void) {
  Bit32u field = (lazy_flags_status & ZV_LF_MASK_AF) >> 8;
  bool af = false;
  // Field value 1 selects the OSZAPC record and 2 the OSZAP record, for this flag and the ones
  // below.
  if (field == 1) {
    zv_lf_view v = view(oszapc);
    switch (family(oszapc.instr)) {
      case ZV_INSTR_ADD8:
      case ZV_INSTR_SUB8:
      case ZV_INSTR_ADC8:
      case ZV_INSTR_SBB8:
      case ZV_INSTR_CMP8:
      case ZV_INSTR_XADD8:
      case ZV_INSTR_CMPS8:
      // Bit 4 of op1 ^ op2 ^ result is the carry or borrow into bit 4, whatever the carry in was.
      // For 0x0F + 0x01 = 0x10 the XOR is 0x1E, so AF is set.
      case ZV_INSTR_SCAS8: af = ((v.op1 ^ v.op2 ^ v.result) & 0x10) != 0; break;
      // NEG computes 0 - op1, which borrows from bit 4 unless the low four bits are all zero.
      case ZV_INSTR_NEG8: af = (v.op1 & 0xF) != 0; break;
      case ZV_INSTR_OR8:
      case ZV_INSTR_AND8:
      case ZV_INSTR_TEST8:
      case ZV_INSTR_XOR8:
      case ZV_INSTR_SHR8:
      case ZV_INSTR_SHL8: af = false; break;
      default: zv_cpu.panic("get_AF: OSZAPC: unknown instr %u", oszapc.instr);
    }
  } else if (field == 2) {
    zv_lf_view v = view(oszap);
    switch (family(oszap.instr)) {
      // Adding 1 carries out of the low nibble exactly when that nibble wraps to 0, as in 0x0F to
      // 0x10; the DEC case is the reverse, 0x10 to 0x0F. The result alone is enough, so no operand
      // is needed.
      case ZV_INSTR_INC8: af = (v.result & 0xF) == 0; break;
      case ZV_INSTR_DEC8: af = (v.result & 0xF) == 0xF; break;
      case ZV_INSTR_SHR8:
      case ZV_INSTR_SHL8: af = false; break;
      default: zv_cpu.panic("get_AF: OSZAP: unknown instr %u", oszap.instr);
    }
  } else {
    zv_cpu.panic("get_AF: unknown case");
    return 0;
  }
  return settle(ZV_EFLAGS_AF, ZV_LF_MASK_AF, af);
}

// ZF, SF and PF depend only on the result; every code but INC and DEC lives in OSZAPC, and OSZAP holds
// INC and DEC or a shift by a count other than 1 (which leaves OF on OSZAPC). Returns false (after the
// panic) for a code that does not belong to the entry.
namespace {
// Picks the record, checks its code and fills *out for the three getters below. On false *out is
// left unwritten, so callers must test the return value before they read the view.
inline bool result_of(Bit32u field, const char *cname, const char *pname, zv_lf_view *out) {
  const lazy_flags_entry *e = field == 1 ? &zv_cpu_c::oszapc : &zv_cpu_c::oszap;
  const Bit32u instr = e->instr;
  // Both range tests rely on the INC and DEC rows being adjacent, and likewise the SHR and SHL
  // rows.
  const bool incdec = instr >= ZV_INSTR_INC8 && instr <= ZV_INSTR_DEC32;
  const bool shift = instr >= ZV_INSTR_SHR8 && instr <= ZV_INSTR_SHL32;
  if (__builtin_expect(!known(instr) || (field == 1 ? incdec : !(incdec || shift)), 0)) {
    zv_cpu.panic("%s", field == 1 ? cname : pname);
    return false;
  }
  *out = view(*e);
  return true;
}
}  // namespace

Bit32u zv_cpu_c::get_ZFLazy(void) {
  Bit32u field = (lazy_flags_status & ZV_LF_MASK_ZF) >> 12;
  if (field != 1 && field != 2) {
    zv_cpu.panic("get_ZF: unknown case");
    return 0;
  }
  zv_lf_view v;
  // The && keeps v from being read after a rejected code; the flag is then settled as 0.
  bool zf = result_of(field, "get_ZF: OSZAPC: unknown instr", "get_ZF: OSZAP: unknown instr", &v) && v.result == 0;
  return settle(ZV_EFLAGS_ZF, ZV_LF_MASK_ZF, zf);
}

Bit32u zv_cpu_c::get_SFLazy(void) {
  Bit32u field = (lazy_flags_status & ZV_LF_MASK_SF) >> 16;
  if (field != 1 && field != 2) {
    zv_cpu.panic("get_SF: unknown case");
    return 0;
  }
  zv_lf_view v;
  bool sf = result_of(field, "get_SF: OSZAPC: unknown instr", "get_SF: OSZAP: unknown instr", &v) &&
            (v.result & v.sign) != 0;
  return settle(ZV_EFLAGS_SF, ZV_LF_MASK_SF, sf);
}

Bit32u zv_cpu_c::get_PFLazy(void) {
  Bit32u field = (lazy_flags_status & ZV_LF_MASK_PF) >> 4;
  if (field != 1 && field != 2) {
    zv_cpu.panic("get_PF: unknown case");
    return 0;
  }
  zv_lf_view v;
  // PF looks at the low byte at every width: a 16-bit result of 0x0103 has low byte 0x03, two set
  // bits, so PF is 1.
  bool pf = result_of(field, "get_PF: OSZAPC: unknown instr", "get_PF: OSZAP: unknown instr", &v) &&
            zv_parity_lookup[v.result & 0xFF];
  return settle(ZV_EFLAGS_PF, ZV_LF_MASK_PF, pf);
}

Bit32u zv_cpu_c::get_OFLazy(void) {
  Bit32u field = (lazy_flags_status & ZV_LF_MASK_OF) >> 20;
  bool of = false;
  // The common 32-bit codes by exact code, without the generic view (the same formulas as below).
  if (field == 1) {
    const lazy_flags_entry &e = oszapc;
    const Bit32u a = e.op1_32, b = e.op2_32, r = e.result_32;
    switch (e.instr) {
      // Addition overflows when both operands differ in sign from the result: 0x7FFFFFFF + 1 =
      // 0x80000000 gives a ^ r = 0xFFFFFFFF and b ^ r = 0x80000001, so bit 31 of their AND is set.
      case ZV_INSTR_ADD32: return settle(ZV_EFLAGS_OF, ZV_LF_MASK_OF, ((a ^ r) & (b ^ r)) >> 31);
      case ZV_INSTR_SUB32:
      // Subtraction overflows when the operands differ in sign and the result's sign differs from
      // op1: 0x80000000 - 1 = 0x7FFFFFFF does.
      case ZV_INSTR_CMP32: return settle(ZV_EFLAGS_OF, ZV_LF_MASK_OF, ((a ^ b) & (a ^ r)) >> 31);
      case ZV_INSTR_OR32:
      case ZV_INSTR_AND32:
      case ZV_INSTR_TEST32:
      case ZV_INSTR_XOR32: return settle(ZV_EFLAGS_OF, ZV_LF_MASK_OF, false);
      default: break;
    }
  } else if (field == 2) {
    if (oszap.instr == ZV_INSTR_INC32) return settle(ZV_EFLAGS_OF, ZV_LF_MASK_OF, oszap.result_32 == 0x80000000u);
    if (oszap.instr == ZV_INSTR_DEC32) return settle(ZV_EFLAGS_OF, ZV_LF_MASK_OF, oszap.result_32 == 0x7FFFFFFFu);
  }
  if (field == 1) {
    zv_lf_view v = view(oszapc);
    switch (family(oszapc.instr)) {
      case ZV_INSTR_ADD8:
      case ZV_INSTR_ADC8:
      case ZV_INSTR_XADD8:
        of = ((v.op1 & v.sign) == (v.op2 & v.sign)) && ((v.result & v.sign) != (v.op2 & v.sign));
        break;
      case ZV_INSTR_SUB8:
      case ZV_INSTR_SBB8:
      case ZV_INSTR_CMP8:
      case ZV_INSTR_CMPS8:
      case ZV_INSTR_SCAS8:
        of = ((v.op1 & v.sign) != (v.op2 & v.sign)) && ((v.op1 & v.sign) != (v.result & v.sign));
        break;
      // Only the most negative value has no negation at its width: for 8 bits, 0x80 negates to
      // itself.
      case ZV_INSTR_NEG8: of = v.op1 == v.sign; break;
      case ZV_INSTR_OR8:
      case ZV_INSTR_AND8:
      case ZV_INSTR_TEST8:
      case ZV_INSTR_XOR8: of = false; break;
      // Shifting right by 1 puts the operand's old top bit in OF. For other counts the OF already
      // in EFLAGS is kept and just marked current, so it must have been valid there when the shift
      // was recorded.
      case ZV_INSTR_SHR8: of = v.op2 == 1 ? (v.op1 & v.sign) != 0 : (eflags & ZV_EFLAGS_OF) != 0; break;
      case ZV_INSTR_SHL8:
        // A left shift by 1 sets OF when the top bit changes: 0x40 becomes 0x80, and their XOR
        // 0xC0 has the sign bit set.
        of = v.op2 == 1 ? ((v.op1 ^ v.result) & v.sign) != 0 : (eflags & ZV_EFLAGS_OF) != 0;
        break;
      default: zv_cpu.panic("get_OF: OSZAPC: unknown instr");
    }
  } else if (field == 2) {
    zv_lf_view v = view(oszap);
    switch (family(oszap.instr)) {
      case ZV_INSTR_INC8: of = v.result == v.sign; break;
      case ZV_INSTR_DEC8: of = v.result == v.sign - 1; break;
      // A shift recorded in OSZAP lands here too, because OF is not taken from such a record.
      default: zv_cpu.panic("get_OF: OSZAP: unknown instr");
    }
  } else {
    zv_cpu.panic("get_OF: unknown case");
    return 0;
  }
  return settle(ZV_EFLAGS_OF, ZV_LF_MASK_OF, of);
}

namespace {

// The six flags of the usual OSZAPC records (ADD, SUB, CMP and the logic operations, their string
// and XADD forms) in one pass, with the getters' formulas; false for any other record.
inline bool settle_oszapc_all(void) {
  const lazy_flags_entry &e = zv_cpu_c::oszapc;
  const Bit32u f = family(e.instr);
  const bool add = f == ZV_INSTR_ADD8 || f == ZV_INSTR_XADD8;
  const bool sub = f == ZV_INSTR_SUB8 || f == ZV_INSTR_CMP8 || f == ZV_INSTR_CMPS8 || f == ZV_INSTR_SCAS8;
  const bool logic = f == ZV_INSTR_OR8 || f == ZV_INSTR_AND8 || f == ZV_INSTR_TEST8 || f == ZV_INSTR_XOR8;
  // ADC, SBB, NEG and the shifts leave here before anything is written, so the caller can still
  // resolve them flag by flag.
  if (!add && !sub && !logic) return false;
  const zv_lf_view v = view(e);
  Bit32u flags = 0;
  if (add) {
    if (v.result < v.op1) flags |= ZV_EFLAGS_CF;
    if ((v.op1 ^ v.result) & (v.op2 ^ v.result) & v.sign) flags |= ZV_EFLAGS_OF;
  } else if (sub) {
    if (v.op1 < v.op2) flags |= ZV_EFLAGS_CF;
    if ((v.op1 ^ v.op2) & (v.op1 ^ v.result) & v.sign) flags |= ZV_EFLAGS_OF;
  }
  // The logic operations leave CF, OF and AF at the zero that flags started with.
  if (!logic && ((v.op1 ^ v.op2 ^ v.result) & 0x10)) flags |= ZV_EFLAGS_AF;
  if (zv_parity_lookup[v.result & 0xFF]) flags |= ZV_EFLAGS_PF;
  if (v.result == 0) flags |= ZV_EFLAGS_ZF;
  if (v.result & v.sign) flags |= ZV_EFLAGS_SF;
  // 0x8D5 is the six flag bits together: 0x800, 0x80, 0x40, 0x10, 0x04 and 0x01. Clearing them
  // first lets the computed set replace stale values while the control flags stay.
  zv_cpu_c::eflags = (zv_cpu_c::eflags & ~Bit32u(0x8D5)) | flags;
  // Dropping the whole status is valid only because the caller checked that all six flags came
  // from this record.
  zv_cpu_c::lazy_flags_status = 0;
  return true;
}

// The five flags of an INC or DEC record; false for any other.
inline bool settle_oszap_all(void) {
  const lazy_flags_entry &e = zv_cpu_c::oszap;
  const Bit32u f = family(e.instr);
  if (f != ZV_INSTR_INC8 && f != ZV_INSTR_DEC8) return false;
  const zv_lf_view v = view(e);
  const bool inc = f == ZV_INSTR_INC8;
  Bit32u flags = 0;
  if ((v.result & 0xF) == (inc ? 0u : 0xFu)) flags |= ZV_EFLAGS_AF;
  if (v.result == (inc ? v.sign : v.sign - 1)) flags |= ZV_EFLAGS_OF;
  if (zv_parity_lookup[v.result & 0xFF]) flags |= ZV_EFLAGS_PF;
  if (v.result == 0) flags |= ZV_EFLAGS_ZF;
  if (v.result & v.sign) flags |= ZV_EFLAGS_SF;
  // The mask is 0x8D5 without bit 0, so CF is not touched.
  zv_cpu_c::eflags = (zv_cpu_c::eflags & ~Bit32u(0x8D4)) | flags;
  // CF may still be pending on the OSZAPC record; keeping its field lets the caller resolve it
  // afterwards.
  zv_cpu_c::lazy_flags_status &= ZV_LF_MASK_CF;
  return true;
}

}  // namespace

Bit32u zv_cpu_c::read_eflags(void) {
  // The usual states in one pass: every flag from one OSZAPC record, or five from an INC or DEC.
  if (lazy_flags_status == ZV_LF_OSZAPC && settle_oszapc_all()) return eflags;
  // The CF field is ignored when matching, then tested again after the five flags are settled: if
  // CF is still pending, control goes on to the getters, where only get_CFLazy has work left.
  if ((lazy_flags_status & ~Bit32u(ZV_LF_MASK_CF)) == ZV_LF_OSZAP && settle_oszap_all() &&
      !(lazy_flags_status & ZV_LF_MASK_CF))
    return eflags;
  // Each getter runs only if its field is still set, which is the precondition that keeps it from
  // panicking.
  if (lazy_flags_status & ZV_LF_MASK_CF) get_CFLazy();
  if (lazy_flags_status & ZV_LF_MASK_PF) get_PFLazy();
  if (lazy_flags_status & ZV_LF_MASK_AF) get_AFLazy();
  if (lazy_flags_status & ZV_LF_MASK_ZF) get_ZFLazy();
  if (lazy_flags_status & ZV_LF_MASK_SF) get_SFLazy();
  if (lazy_flags_status & ZV_LF_MASK_OF) get_OFLazy();
  return eflags;
}

// Settles all pending flags as a side effect, then drops the upper half.
Bit16u zv_cpu_c::read_flags(void) { return Bit16u(read_eflags()); }

void zv_cpu_c::writeEFlags(Bit32u value, Bit32u changeMask) {
  // Limits every caller to the bits that may change here: bits 1, 3, 5, 15, 19, 20 and those above
  // 21 keep their value whatever mask is passed.
  changeMask &= 0x00277FD5;
  eflags = (eflags & ~changeMask) | (value & changeMask);
  eflags_vm = eflags & ZV_EFLAGS_VM;
  // VM selects the mode only while CR0.PE is set; in real mode both mode flags stay as they are.
  if (cr0.pe) {
    v8086_mode = eflags_vm;
    protected_mode = eflags_vm ? 0 : 1;
  }
  // Pending flags are discarded, not resolved, so changeMask must cover the six arithmetic flags
  // or they must be settled beforehand. Both wrappers below include 0x8D5 in their masks.
  lazy_flags_status = 0;
  // A single step to trap, or an interrupt request that IF no longer masks.
  if ((eflags & ZV_EFLAGS_TF) || (intr && (eflags & ZV_EFLAGS_IF))) signal_async_event();
}

void zv_cpu_c::write_flags(Bit16u flags, unsigned changeIOPL, unsigned changeIF) {
  // The two masks differ by 0x3000, the IOPL field. IF is in neither and needs changeIF. No mask
  // bit lies above 15, so the upper half of EFLAGS survives.
  Bit32u mask = changeIOPL ? 0x7DD5 : 0x4DD5;
  if (changeIF) mask |= 0x0200;
  writeEFlags(flags, mask);
}

void zv_cpu_c::write_eflags(Bit32u value, unsigned changeIOPL, unsigned changeIF, unsigned changeVM,
                            unsigned changeRF) {
  // Adds bits 18 and 21 (AC and ID) to the 16-bit mask; VM and RF change only on request through
  // the tests below.
  Bit32u mask = changeIOPL ? 0x247DD5 : 0x244DD5;
  if (changeIF) mask |= 0x0200;
  if (changeVM) mask |= 0x20000;
  if (changeRF) mask |= 0x10000;
  writeEFlags(value, mask);
}
