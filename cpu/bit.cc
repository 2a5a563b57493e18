// Bit instructions: SETcc, BSF, BSR, BSWAP and the bit tests BT, BTS, BTR, BTC.
#include "cpu/insn_util.h"

using namespace zvi;

namespace {

// Stores 1 or 0 as a byte whatever the operand size; the flags are read, not changed.
inline void setcc(zvInstruction_c *i, unsigned cc) {
  Bit8u v = condition(cc) ? 1 : 0;
  if (regform(i))
    set8(rm(i), v);
  else
    zv_cpu_c::write_virtual_byte(seg(i), ea(), &v);
}

// Finds the lowest set bit (BSF) or, with REVERSE, the highest (BSR). A zero source sets ZF and
// leaves the destination alone; the early return also matters because the clz and ctz builtins are
// undefined for zero.
template <bool REVERSE> void bit_scan(zvInstruction_c *i) {
  if (os32(i)) {
    Bit32u v = read_E<32>(i);
    if (v == 0) {
      setZF(true);
      return;
    }
    setZF(false);
    set32(nnn(i), REVERSE ? 31 - __builtin_clz(v) : __builtin_ctz(v));
  } else {
    Bit16u v = read_E<16>(i);
    if (v == 0) {
      setZF(true);
      return;
    }
    setZF(false);
    // The 16-bit value is widened to 32 bits for the builtin, so 31 is right here too: 0x0010 has
    // 27 leading zeros, giving index 4.
    set16(nnn(i), Bit16u(REVERSE ? 31 - __builtin_clz(v) : __builtin_ctz(v)));
  }
}

enum BitOp { BT, BTS, BTR, BTC };

// BT returns the value unchanged; its callers skip the store.
template <int OP> inline Bit32u bit_apply(Bit32u v, Bit32u mask) {
  return OP == BTS ? (v | mask) : OP == BTR ? (v & ~mask) : OP == BTC ? (v ^ mask) : v;
}

// The common body: `offset` is the bit offset, `displace` whether a memory operand moves by it.
template <unsigned W, int OP> void bit_test(zvInstruction_c *i, Bit32s offset, bool displace) {
  typedef wt<W> X;
  typedef typename X::T T;
  // The low bits of the offset choose the bit within one operand, also for negative offsets. With
  // W = 32, offset 35 is bit 3 of the dword 4 bytes above the address, and -1 is bit 31 of the
  // dword 4 bytes below it.
  unsigned bit = unsigned(offset) & (W - 1);
  T mask = T(T(1) << bit);
  bool old;
  if (regform(i)) {
    T v = X::reg(rm(i));
    old = v & mask;
    if (OP != BT) X::set(rm(i), T(bit_apply<OP>(v, mask)));
  } else {
    Bit32u addr = ea();
    // Arithmetic shift of the signed offset: a negative offset reaches below the effective address.
    if (displace) addr += Bit32u((offset >> (W == 32 ? 5 : 4)) * Bit32s(W / 8));
    // BT uses a plain read, so it needs no write permission; the others read for writing and store
    // back.
    if (OP == BT) {
      old = X::rd(seg(i), addr) & mask;
    } else {
      T v = X::rmw(seg(i), addr);
      old = v & mask;
      X::wb(T(bit_apply<OP>(v, mask)));
    }
  }
  // CF changes last, so a fault on the memory operand leaves it as it was.
  setCF(old);
}

// The register is a signed bit offset that can reach memory far from the effective address; a
// 16-bit one is sign-extended first, so 0xFFFF means -1.
template <int OP> void bit_test_G(zvInstruction_c *i) {
  if (os32(i))
    bit_test<32, OP>(i, Bit32s(r32(nnn(i))), true);
  else
    bit_test<16, OP>(i, Bit32s(Bit16s(r16(nnn(i)))), true);
}

// An immediate offset is reduced to the operand's width and does not move the memory address.
template <int OP> void bit_test_I(zvInstruction_c *i) {
  if (os32(i))
    bit_test<32, OP>(i, ib(i) & 31, false);
  else
    bit_test<16, OP>(i, ib(i) & 15, false);
}

}  // namespace

// The second argument is the condition number of the opcode's low four bits; each odd number is
// the negation of the even one before it.
void zv_cpu_c::SETO_Eb(zvInstruction_c *i) { setcc(i, 0x0); }
void zv_cpu_c::SETNO_Eb(zvInstruction_c *i) { setcc(i, 0x1); }
void zv_cpu_c::SETB_Eb(zvInstruction_c *i) { setcc(i, 0x2); }
void zv_cpu_c::SETNB_Eb(zvInstruction_c *i) { setcc(i, 0x3); }
void zv_cpu_c::SETZ_Eb(zvInstruction_c *i) { setcc(i, 0x4); }
void zv_cpu_c::SETNZ_Eb(zvInstruction_c *i) { setcc(i, 0x5); }
void zv_cpu_c::SETBE_Eb(zvInstruction_c *i) { setcc(i, 0x6); }
void zv_cpu_c::SETNBE_Eb(zvInstruction_c *i) { setcc(i, 0x7); }
void zv_cpu_c::SETS_Eb(zvInstruction_c *i) { setcc(i, 0x8); }
void zv_cpu_c::SETNS_Eb(zvInstruction_c *i) { setcc(i, 0x9); }
void zv_cpu_c::SETP_Eb(zvInstruction_c *i) { setcc(i, 0xA); }
void zv_cpu_c::SETNP_Eb(zvInstruction_c *i) { setcc(i, 0xB); }
void zv_cpu_c::SETL_Eb(zvInstruction_c *i) { setcc(i, 0xC); }
void zv_cpu_c::SETNL_Eb(zvInstruction_c *i) { setcc(i, 0xD); }
void zv_cpu_c::SETLE_Eb(zvInstruction_c *i) { setcc(i, 0xE); }
void zv_cpu_c::SETNLE_Eb(zvInstruction_c *i) { setcc(i, 0xF); }

void zv_cpu_c::BSF_GvEv(zvInstruction_c *i) { bit_scan<false>(i); }
void zv_cpu_c::BSR_GvEv(zvInstruction_c *i) { bit_scan<true>(i); }

// Reverses the four bytes of a register: 0x12345678 becomes 0x78563412. Flags are untouched.
#define ZV_BSWAP(NAME, REG) \
  void zv_cpu_c::NAME(zvInstruction_c *) { set32(REG, __builtin_bswap32(r32(REG))); }
ZV_BSWAP(BSWAP_EAX, EAX)
ZV_BSWAP(BSWAP_ECX, ECX)
ZV_BSWAP(BSWAP_EDX, EDX)
ZV_BSWAP(BSWAP_EBX, EBX)
ZV_BSWAP(BSWAP_ESP, ESP)
ZV_BSWAP(BSWAP_EBP, EBP)
ZV_BSWAP(BSWAP_ESI, ESI)
ZV_BSWAP(BSWAP_EDI, EDI)

void zv_cpu_c::BT_EvGv(zvInstruction_c *i) { bit_test_G<BT>(i); }
void zv_cpu_c::BTS_EvGv(zvInstruction_c *i) { bit_test_G<BTS>(i); }
void zv_cpu_c::BTR_EvGv(zvInstruction_c *i) { bit_test_G<BTR>(i); }
void zv_cpu_c::BTC_EvGv(zvInstruction_c *i) { bit_test_G<BTC>(i); }
void zv_cpu_c::BT_EvIb(zvInstruction_c *i) { bit_test_I<BT>(i); }
void zv_cpu_c::BTS_EvIb(zvInstruction_c *i) { bit_test_I<BTS>(i); }
void zv_cpu_c::BTR_EvIb(zvInstruction_c *i) { bit_test_I<BTR>(i); }
void zv_cpu_c::BTC_EvIb(zvInstruction_c *i) { bit_test_I<BTC>(i); }
