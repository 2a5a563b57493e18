// MUL, IMUL, DIV and IDIV. Multiplies write CF and OF straight into EFLAGS; divides change no flag and
// raise the divide error before any register is written. No host division ever runs with a zero
// divisor or with the one quotient that traps on the host (the most negative dividend over -1).
#include "cpu/insn_util.h"

using namespace zvi;

namespace {

// CF and OF must also leave the lazy status, or a later read would recompute them from an older
// record over the values written here. The other pending flags are kept.
inline void set_mul_flags(bool overflow) {
  Bit32u f = overflow ? (F_CF | F_OF) : 0;
  zv_cpu.eflags = (zv_cpu.eflags & ~(F_CF | F_OF)) | f;
  zv_cpu.lazy_flags_status &= ~(LF_CF | LF_OF);
}

// Callers continue with the division right after this call, without a return, so exception() must
// leave by a non-local exit; the compiler is told that control cannot come back.
[[noreturn]] inline void divide_error() {
  zv_cpu_c::exception(0, 0, 0);
  __builtin_unreachable();
}

}  // namespace

void zv_cpu_c::MUL_ALEb(zvInstruction_c *i) {
  // The product is formed in int and cannot lose bits: 255 * 255 = 65025 fits 16 bits.
  Bit16u p = Bit16u(r8(0) * read_E<8>(i));
  set16(EAX, p);
  set_mul_flags((p & 0xFF00) != 0);
}

void zv_cpu_c::IMUL_ALEb(zvInstruction_c *i) {
  Bit16s p = Bit16s(Bit8s(r8(0)) * Bit8s(read_E<8>(i)));
  set16(EAX, Bit16u(p));
  // Overflow means that the low half, sign-extended, is not the full product: 16 * 8 = 128 reads
  // back as -128 and sets both flags, while -128 itself fits.
  set_mul_flags(p != Bit8s(p));
}

void zv_cpu_c::MUL_AXEw(zvInstruction_c *i) {
  // Widening before the multiply avoids signed int overflow, as 0xFFFF * 0xFFFF exceeds the int
  // range.
  Bit32u p = Bit32u(r16(EAX)) * read_E<16>(i);
  set16(EAX, Bit16u(p));
  set16(EDX, Bit16u(p >> 16));
  set_mul_flags((p >> 16) != 0);
}

void zv_cpu_c::IMUL_AXEw(zvInstruction_c *i) {
  Bit32s p = Bit32s(Bit16s(r16(EAX))) * Bit16s(read_E<16>(i));
  set16(EAX, Bit16u(p));
  set16(EDX, Bit16u(Bit32u(p) >> 16));
  set_mul_flags(p != Bit16s(p));
}

void zv_cpu_c::MUL_EAXEd(zvInstruction_c *i) {
  Bit64u p = Bit64u(r32(EAX)) * read_E<32>(i);
  set32(EAX, Bit32u(p));
  set32(EDX, Bit32u(p >> 32));
  set_mul_flags((p >> 32) != 0);
}

void zv_cpu_c::IMUL_EAXEd(zvInstruction_c *i) {
  Bit64s p = Bit64s(Bit32s(r32(EAX))) * Bit32s(read_E<32>(i));
  set32(EAX, Bit32u(p));
  set32(EDX, Bit32u(Bit64u(p) >> 32));
  set_mul_flags(p != Bit32s(p));
}

// The IMUL forms with a G destination keep only the low half of the product; CF and OF are the
// sole sign that high bits were lost.
void zv_cpu_c::IMUL_GwEwIw(zvInstruction_c *i) {
  on_E<16>(i, [](zvInstruction_c *i, Bit16u v) {
    Bit32s p = Bit32s(Bit16s(v)) * Bit16s(iw(i));
    set16(nnn(i), Bit16u(p));
    set_mul_flags(p != Bit16s(p));
  });
}

void zv_cpu_c::IMUL_GwEw(zvInstruction_c *i) {
  on_E<16>(i, [](zvInstruction_c *i, Bit16u v) {
    Bit32s p = Bit32s(Bit16s(r16(nnn(i)))) * Bit16s(v);
    set16(nnn(i), Bit16u(p));
    set_mul_flags(p != Bit16s(p));
  });
}

void zv_cpu_c::IMUL_GdEdId(zvInstruction_c *i) {
  on_E<32>(i, [](zvInstruction_c *i, Bit32u v) {
    Bit64s p = Bit64s(Bit32s(v)) * Bit32s(id(i));
    set32(nnn(i), Bit32u(p));
    set_mul_flags(p != Bit32s(p));
  });
}

void zv_cpu_c::IMUL_GdEd(zvInstruction_c *i) {
  on_E<32>(i, [](zvInstruction_c *i, Bit32u v) {
    Bit64s p = Bit64s(Bit32s(r32(nnn(i)))) * Bit32s(v);
    set32(nnn(i), Bit32u(p));
    set_mul_flags(p != Bit32s(p));
  });
}

void zv_cpu_c::DIV_ALEb(zvInstruction_c *i) {
  Bit8u d = read_E<8>(i);
  if (d == 0) divide_error();
  Bit16u n = r16(EAX);
  Bit16u q = n / d;
  // The zero test must precede the division and this range test must precede the write, so a fault
  // leaves AX intact: 0x0200 / 2 = 0x100 does not fit AL and raises the error.
  if (q > 0xFF) divide_error();
  set16(EAX, Bit16u(((n % d) << 8) | q));
}

void zv_cpu_c::DIV_AXEw(zvInstruction_c *i) {
  Bit16u d = read_E<16>(i);
  if (d == 0) divide_error();
  // The dividend is DX:AX, so both registers are read before either is overwritten with quotient
  // and remainder.
  Bit32u n = (Bit32u(r16(EDX)) << 16) | r16(EAX);
  Bit32u q = n / d;
  if (q > 0xFFFF) divide_error();
  set16(EAX, Bit16u(q));
  set16(EDX, Bit16u(n % d));
}

void zv_cpu_c::DIV_EAXEd(zvInstruction_c *i) {
  Bit32u d = read_E<32>(i);
  if (d == 0) divide_error();
  Bit64u n = (Bit64u(r32(EDX)) << 32) | r32(EAX);
  Bit64u q = n / d;
  if (q > 0xFFFFFFFFu) divide_error();
  set32(EAX, Bit32u(q));
  set32(EDX, Bit32u(n % d));
}

void zv_cpu_c::IDIV_ALEb(zvInstruction_c *i) {
  Bit8s d = Bit8s(read_E<8>(i));
  if (d == 0) divide_error();
  Bit16s n = Bit16s(r16(EAX));
  // In 32-bit arithmetic -32768 / -1 is an ordinary division.
  Bit32s q = Bit32s(n) / d, r = Bit32s(n) % d;
  // The quotient must fit a signed byte: -32768 / -1 = 32768 does not, nor does 128, but -128
  // does.
  if (q != Bit8s(q)) {
    zv_cpu.info("quotient_16: %04x, remainder_8: %02x, quotient_8l: %02x", unsigned(Bit32s(Bit16s(q))),
                unsigned(Bit32s(Bit8s(r))), unsigned(Bit32s(Bit8s(q))));
    divide_error();
  }
  // C++ division truncates toward zero and the remainder takes the dividend's sign, as IDIV
  // requires: -7 / 2 gives -3 and -1. The Bit8u casts keep a negative quotient's sign bits out of
  // AH.
  set16(EAX, Bit16u((Bit8u(r) << 8) | Bit8u(q)));
}

void zv_cpu_c::IDIV_AXEw(zvInstruction_c *i) {
  Bit16s d = Bit16s(read_E<16>(i));
  if (d == 0) divide_error();
  Bit32s n = Bit32s((Bit32u(r16(EDX)) << 16) | r16(EAX));
  // Widen to 64 bits so that -2^31 / -1 is computed without a host trap.
  Bit64s q = Bit64s(n) / d, r = Bit64s(n) % d;
  if (q != Bit16s(q)) divide_error();
  set16(EAX, Bit16u(q));
  set16(EDX, Bit16u(r));
}

void zv_cpu_c::IDIV_EAXEd(zvInstruction_c *i) {
  Bit32s d = Bit32s(read_E<32>(i));
  if (d == 0) divide_error();
  Bit64s n = Bit64s((Bit64u(r32(EDX)) << 32) | r32(EAX));
  // -2^63 / -1 traps on the host; its quotient does not fit 32 bits anyway.
  if (n == INT64_MIN && d == -1) divide_error();
  Bit64s q = n / d, r = n % d;
  // Checked after the host division but before the register writes, so EAX and EDX still hold the
  // dividend when the error is raised.
  if (q != Bit32s(q)) divide_error();
  set32(EAX, Bit32u(q));
  set32(EDX, Bit32u(r));
}
