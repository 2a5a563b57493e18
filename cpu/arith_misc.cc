// INC, DEC, NEG, XADD, CMPXCHG, CMPXCHG8B and the sign extensions CBW, CWDE, CWD, CDQ.
#include "cpu/insn_util.h"

using namespace zvi;

namespace {

// INC and DEC leave CF as it was, so the result goes into the record that excludes CF
// (record_oszap). Codes 16 and 19 are the 8-bit INC and DEC codes; the 16- and 32-bit codes follow
// each. The cast wraps the sum to W bits: with DELTA -1 an 8-bit 0x00 becomes 0xFF.
template <unsigned W, int DELTA> void incdec_reg(unsigned n) {
  typedef wt<W> X;
  typename X::T r = typename X::T(X::reg(n) + DELTA);
  X::set(n, r);
  record_oszap<W>(DELTA > 0 ? 16 : 19, r);
}

// The memory operand through the checked read-modify-write (faults, page walks, I/O memory).
template <unsigned W, int DELTA> [[gnu::noipa]] void incdec_mem_checked(zvInstruction_c *i) {
  typedef wt<W> X;
  // A guest fault in this read throws before memory or flags change. wb stores to the place the
  // read found, so no other read-modify-write may come between them.
  typename X::T r = typename X::T(X::rmw(seg(i), ea()) + DELTA);
  X::wb(r);
  record_oszap<W>(DELTA > 0 ? 16 : 19, r);
}
template <unsigned W, int DELTA> [[gnu::noipa]] void incdec_rm(zvInstruction_c *i) { incdec_reg<W, DELTA>(rm(i)); }

// REG: the register form only, chosen at decoding (cpu/plain_insns.cc), which so gives the handler
// of both forms memory operands: there the direct path inline, the rest out of line.
template <unsigned W, int DELTA, bool REG = false> void incdec_E(zvInstruction_c *i) {
  typedef wt<W> X;
  if (REG) return incdec_reg<W, DELTA>(rm(i));
  if (__builtin_expect(regform(i), 0)) return incdec_rm<W, DELTA>(i);
  Bit8u *const p = zv_access::write_ptr<W / 8>(seg(i), ea());
  // Null means the direct path refused the access. Nothing has changed yet, so the checked variant
  // can start again from the read.
  if (!p) return incdec_mem_checked<W, DELTA>(i);
  const typename X::T r = typename X::T(zv_access::load<W / 8>(p) + DELTA);
  zv_access::store<W / 8>(p, r);
  record_oszap<W>(DELTA > 0 ? 16 : 19, r);
}

// REG drops the mod test, so a handler built with it must only be given register forms. The result
// is 0 - a, cut to W bits: an 8-bit 0x01 gives 0xFF, and 0x80 gives 0x80 again.
template <unsigned W, bool REG = false> void neg_E(zvInstruction_c *i) {
  typedef wt<W> X;
  typename X::T a, r;
  if (REG || regform(i)) {
    a = X::reg(rm(i));
    r = typename X::T(0 - a);
    X::set(rm(i), r);
  } else {
    a = X::rmw(seg(i), ea());
    r = typename X::T(0 - a);
    X::wb(r);
  }
  // Unlike INC and DEC, NEG defines CF too, hence the full record.
  record_oszapc<W>(22, a, 0, r);
}

template <unsigned W> void xadd_EG(zvInstruction_c *i) {
  typedef wt<W> X;
  typename X::T src = X::reg(nnn(i)), dst, sum;
  if (regform(i)) {
    dst = X::reg(rm(i));
    sum = typename X::T(dst + src);
    // The old destination goes to G first and the sum to E last, so when both name the same
    // register it ends up holding the sum.
    X::set(nnn(i), dst);
    X::set(rm(i), sum);
  } else {
    dst = X::rmw(seg(i), ea());
    sum = typename X::T(dst + src);
    // Memory is written before G changes, and the read above has already taken any fault, so a
    // faulting XADD leaves the source register intact.
    X::wb(sum);
    X::set(nnn(i), dst);
  }
  record_oszapc<W>(25, dst, src, sum);
}

// Compares the accumulator with the destination: if equal, G is stored in the destination,
// otherwise the destination is loaded into the accumulator. A memory operand is read for writing
// in either case, so a page that refuses writes faults even when the comparison fails.
template <unsigned W> void cmpxchg_EG(zvInstruction_c *i) {
  typedef wt<W> X;
  bool reg = regform(i);
  typename X::T dst = reg ? X::reg(rm(i)) : X::rmw(seg(i), ea());
  typename X::T acc = X::reg(0);
  typename X::T diff = typename X::T(acc - dst);
  // Flags are those of CMP accumulator, destination (code 13 is the 8-bit CMP), so the operand
  // order matters. This must precede setZF, since a new record would take over ZF again.
  record_oszapc<W>(13, acc, dst, diff);
  if (diff == 0) {
    setZF(true);
    if (reg)
      X::set(rm(i), X::reg(nnn(i)));
    else
      X::wb(X::reg(nnn(i)));
  } else {
    setZF(false);
    X::set(0, dst);
  }
}

}  // namespace

// These short forms have no ModR/M byte; rm then holds the low three bits of the opcode, which
// name the register.
void zv_cpu_c::INC_RX(zvInstruction_c *i) { incdec_reg<16, 1>(rm(i)); }
void zv_cpu_c::INC_ERX(zvInstruction_c *i) { incdec_reg<32, 1>(rm(i)); }
void zv_cpu_c::DEC_RX(zvInstruction_c *i) { incdec_reg<16, -1>(rm(i)); }
void zv_cpu_c::DEC_ERX(zvInstruction_c *i) { incdec_reg<32, -1>(rm(i)); }
void zv_cpu_c::INC_Eb(zvInstruction_c *i) { incdec_E<8, 1>(i); }
void zv_cpu_c::INC_Ew(zvInstruction_c *i) { incdec_E<16, 1>(i); }
void zv_cpu_c::INC_Ed(zvInstruction_c *i) { incdec_E<32, 1>(i); }
void zv_cpu_c::DEC_Eb(zvInstruction_c *i) { incdec_E<8, -1>(i); }
void zv_cpu_c::DEC_Ew(zvInstruction_c *i) { incdec_E<16, -1>(i); }
void zv_cpu_c::DEC_Ed(zvInstruction_c *i) { incdec_E<32, -1>(i); }
void zv_cpu_c::NEG_Eb(zvInstruction_c *i) { neg_E<8>(i); }
void zv_cpu_c::NEG_Ew(zvInstruction_c *i) { neg_E<16>(i); }
void zv_cpu_c::NEG_Ed(zvInstruction_c *i) { neg_E<32>(i); }
// Register-only variants: REG = true skips the mod test and the memory path.
void zv_cpu_c::INC_EGb(zvInstruction_c *i) { incdec_E<8, 1, true>(i); }
void zv_cpu_c::INC_EGw(zvInstruction_c *i) { incdec_E<16, 1, true>(i); }
void zv_cpu_c::INC_EGd(zvInstruction_c *i) { incdec_E<32, 1, true>(i); }
void zv_cpu_c::DEC_EGb(zvInstruction_c *i) { incdec_E<8, -1, true>(i); }
void zv_cpu_c::DEC_EGw(zvInstruction_c *i) { incdec_E<16, -1, true>(i); }
void zv_cpu_c::DEC_EGd(zvInstruction_c *i) { incdec_E<32, -1, true>(i); }
void zv_cpu_c::NEG_EGb(zvInstruction_c *i) { neg_E<8, true>(i); }
void zv_cpu_c::NEG_EGw(zvInstruction_c *i) { neg_E<16, true>(i); }
void zv_cpu_c::NEG_EGd(zvInstruction_c *i) { neg_E<32, true>(i); }
void zv_cpu_c::XADD_EbGb(zvInstruction_c *i) { xadd_EG<8>(i); }
void zv_cpu_c::XADD_EwGw(zvInstruction_c *i) { xadd_EG<16>(i); }
void zv_cpu_c::XADD_EdGd(zvInstruction_c *i) { xadd_EG<32>(i); }
void zv_cpu_c::CMPXCHG_EbGb(zvInstruction_c *i) { cmpxchg_EG<8>(i); }
void zv_cpu_c::CMPXCHG_EwGw(zvInstruction_c *i) { cmpxchg_EG<16>(i); }
void zv_cpu_c::CMPXCHG_EdGd(zvInstruction_c *i) { cmpxchg_EG<32>(i); }

// Both halves of the operand are proven writable (read-modify-write reads, which test for writing and
// translate) before either is stored, so a fault on one half leaves memory as it was.
void zv_cpu_c::CMPXCHG8B(zvInstruction_c *i) {
  if (regform(i)) {
    zv_cpu.info("CMPXCHG8B: dest is reg: #UD");
    UndefinedOpcode(i);
  }
  unsigned s = seg(i);
  Bit32u lo_off = ea(), hi_off = ea() + 4;
  Bit32u lo, hi;
  // The low half is read plainly and the high half for writing, which leaves rmw_paddr describing
  // the high half.
  read_virtual_dword(s, lo_off, &lo);
  read_RMW_virtual_dword(s, hi_off, &hi);
  if (r32(EDX) == hi && r32(EAX) == lo) {
    // There is only one rmw_paddr, and the read of the low half below overwrites it. The high
    // half's place is kept here and put back before ECX is stored; without that both stores would
    // go to the low half.
    auto hi_place = zv_cpu.rmw_paddr;
    read_RMW_virtual_dword(s, lo_off, &lo);
    setZF(true);
    write_RMW_virtual_dword(r32(EBX));
    zv_cpu.rmw_paddr = hi_place;
    write_RMW_virtual_dword(r32(ECX));
  } else {
    setZF(false);
    set32(EDX, hi);
    set32(EAX, lo);
  }
}

// Sign extension through the signed casts: AL 0x80 gives AX 0xFF80, and 0x7F gives 0x007F. No
// flags change.
void zv_cpu_c::CBW(zvInstruction_c *) { set16(EAX, Bit16u(Bit16s(Bit8s(r8(0))))); }
void zv_cpu_c::CWDE(zvInstruction_c *) { set32(EAX, Bit32u(Bit32s(Bit16s(r16(EAX))))); }
// Fills DX with copies of the sign bit of AX, so that DX:AX holds the same signed value; CDQ does
// so for EDX:EAX.
void zv_cpu_c::CWD(zvInstruction_c *) { set16(EDX, (r16(EAX) & 0x8000) ? 0xFFFF : 0); }
void zv_cpu_c::CDQ(zvInstruction_c *) { set32(EDX, (r32(EAX) & 0x80000000u) ? 0xFFFFFFFFu : 0); }

void zv_cpu_c::CMPXCHG_XBTS(zvInstruction_c *i) {
  zv_cpu.info("CMPXCHG_XBTS:");
  UndefinedOpcode(i);
}
void zv_cpu_c::CMPXCHG_IBTS(zvInstruction_c *i) {
  zv_cpu.info("CMPXCHG_IBTS:");
  UndefinedOpcode(i);
}
