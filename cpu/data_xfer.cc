// Data moves: MOV in all its forms, MOV to and from segment registers, XCHG, LEA, MOVZX, MOVSX, XLAT
// and the CMOV entries that this processor level refuses. No handler here touches EFLAGS.
#include "cpu/base_disp_forms.h"
#include "cpu/insn_util.h"

using namespace zvi;

namespace {

// Loads into a register: MOV (S = D), MOVZX and MOVSX (a source of S bits zero- or sign-extended to
// the destination's D). The direct path inline and without a call, so that the handler saves no
// registers; anything else through the checked path, out of line.
template <unsigned S, unsigned D, bool SIGNED> inline typename wt<D>::T extended(typename wt<S>::T v) {
  // The signed path widens to 32 bits before the cut to D: 0x80 from 8 to 16 bits becomes
  // 0xFFFFFF80 and then 0xFF80, while the unsigned path gives 0x0080. With S equal to D the value
  // is unchanged.
  return typename wt<D>::T(SIGNED ? Bit32u(Bit32s(typename wt<S>::S(v))) : Bit32u(v));
}
template <unsigned S, unsigned D, bool SIGNED> [[gnu::noinline]] void load_G_checked(zvInstruction_c *i) {
  // ea() needs the offset in rm_addr, which must be set before this call. The register is written
  // after the read has succeeded, so a faulting load leaves it unchanged.
  wt<D>::set(nnn(i), extended<S, D, SIGNED>(typename wt<S>::T(zv_cpu_c::read_virtual_slow(seg(i), ea(), S / 8))));
}
// MEMORY: the handler serves the memory form only; A: where the offset comes from (see ea()).
template <unsigned S, unsigned D, bool SIGNED, bool MEMORY, unsigned A = ZV_EA_RESOLVED>
inline void load_G(zvInstruction_c *i) {
  typename wt<S>::T v;
  // MEMORY and A are constants, so the register test disappears from handlers that serve memory
  // only.
  if (!MEMORY && A == ZV_EA_RESOLVED && regform(i)) {
    v = wt<S>::reg(rm(i));
  } else {
    const Bit32u offset = ea<A>(i);
    const Bit8u *const p = zv_access::read_ptr<S / 8>(seg(i), offset);
    if (!p) {
      // A form that computed its own offset has not stored it yet, and load_G_checked is given no
      // offset.
      if (A != ZV_EA_RESOLVED) zv_cpu_c::rm_addr = offset;
      return load_G_checked<S, D, SIGNED>(i);
    }
    v = typename wt<S>::T(zv_access::load<S / 8>(p));
  }
  wt<D>::set(nnn(i), extended<S, D, SIGNED>(v));
}
template <unsigned W, unsigned A = ZV_EA_RESOLVED> inline void mov_load(zvInstruction_c *i) {
  load_G<W, W, false, true, A>(i);
}

// MOV from a register to memory, the same way. Its slow ways take the offset as an argument.
template <unsigned W, unsigned A = ZV_EA_RESOLVED> inline void mov_store(zvInstruction_c *i) {
  // The lambda holds the register number and reads the value when the store asks for it. Nothing
  // here tests regform, so the operand must be in memory.
  zv_access::write_value<W / 8>(seg(i), ea<A>(i), [n = nnn(i)] { return wt<W>::reg(n); });
}

}  // namespace

// Each width has one handler for memory and one for registers. Neither looks at regform, so the
// choice has to be made before the handler runs.
void zv_cpu_c::MOV_EEbGb(zvInstruction_c *i) { mov_store<8>(i); }
void zv_cpu_c::MOV_EGbGb(zvInstruction_c *i) { set8(rm(i), r8(nnn(i))); }
void zv_cpu_c::MOV_EEwGw(zvInstruction_c *i) { mov_store<16>(i); }
void zv_cpu_c::MOV_EGwGw(zvInstruction_c *i) { set16(rm(i), r16(nnn(i))); }
void zv_cpu_c::MOV_EEdGd(zvInstruction_c *i) { mov_store<32>(i); }
void zv_cpu_c::MOV_EGdGd(zvInstruction_c *i) { set32(rm(i), r32(nnn(i))); }
void zv_cpu_c::MOV_GbEEb(zvInstruction_c *i) { mov_load<8>(i); }
void zv_cpu_c::MOV_GbEGb(zvInstruction_c *i) { set8(nnn(i), r8(rm(i))); }
void zv_cpu_c::MOV_GwEEw(zvInstruction_c *i) { mov_load<16>(i); }
void zv_cpu_c::MOV_GwEGw(zvInstruction_c *i) { set16(nnn(i), r16(rm(i))); }
void zv_cpu_c::MOV_GdEEd(zvInstruction_c *i) { mov_load<32>(i); }
void zv_cpu_c::MOV_GdEGd(zvInstruction_c *i) { set32(nnn(i), r32(rm(i))); }


// moffs forms: the offset is the immediate, the segment the override's or DS.
void zv_cpu_c::MOV_ALOb(zvInstruction_c *i) { set8(0, wt<8>::rd(seg_or_ds(i), id(i))); }
// EAX is a register number here; the 8-bit forms pass 0, which is AL.
void zv_cpu_c::MOV_AXOw(zvInstruction_c *i) { set16(EAX, wt<16>::rd(seg_or_ds(i), id(i))); }
void zv_cpu_c::MOV_EAXOd(zvInstruction_c *i) { set32(EAX, wt<32>::rd(seg_or_ds(i), id(i))); }
void zv_cpu_c::MOV_ObAL(zvInstruction_c *i) { wt<8>::wr(seg_or_ds(i), id(i), r8(0)); }
void zv_cpu_c::MOV_OwAX(zvInstruction_c *i) { wt<16>::wr(seg_or_ds(i), id(i), r16(EAX)); }
void zv_cpu_c::MOV_OdEAX(zvInstruction_c *i) { wt<32>::wr(seg_or_ds(i), id(i), r32(EAX)); }

void zv_cpu_c::MOV_EwSw(zvInstruction_c *i) {
  unsigned s = nnn(i);
  // There are six segment registers, so the encodings 6 and 7 are refused before they can index
  // sregs.
  if (s >= 6) UndefinedOpcode(i);
  Bit16u sel = sregs[s].selector.value;
  // Memory receives 16 bits whatever the operand size, while a 32-bit register receives the
  // selector zero-extended.
  if (!regform(i))
    wt<16>::wr(seg(i), ea(), sel);
  else if (os32(i))
    set32(rm(i), sel);
  else
    set16(rm(i), sel);
}

void zv_cpu_c::MOV_SwEw(zvInstruction_c *i) {
  unsigned s = nnn(i);
  // On x86 a MOV can't load CS, which changes through control transfers instead.
  if (s == ZV_SEG_REG_CS || s >= 6) UndefinedOpcode(i);
  Bit16u sel = read_E<16>(i);
  load_seg_reg(&sregs[s], sel);
  // x86 holds interrupts off for one instruction after a MOV to SS, so that the next one can set
  // ESP before anything is pushed on a half-changed stack. interrupt() clears the mask.
  if (s == ZV_SEG_REG_SS) {
    inhibit_mask |= 3;
    signal_async_event();
  }
}

namespace {
// LEA with a register operand: out of line, so that the memory form saves no registers.
template <unsigned W> [[gnu::cold, gnu::noinline]] void lea_register_form(zvInstruction_c *i) {
  zv_cpu.info("LEA_GvM: op2 is a register");
  zv_cpu_c::UndefinedOpcode(i);
  wt<W>::set(nnn(i), typename wt<W>::T(ea()));
}
}  // namespace

void zv_cpu_c::LEA_GwM(zvInstruction_c *i) {
  if (regform(i)) return lea_register_form<16>(i);
  // LEA stores the address itself and reads no memory; the 16-bit form keeps the low half, so
  // 0x12345 gives 0x2345.
  set16(nnn(i), Bit16u(ea()));
}

void zv_cpu_c::LEA_GdM(zvInstruction_c *i) {
  if (regform(i)) return lea_register_form<32>(i);
  set32(nnn(i), ea());
}

// MEMORY is false in this group, so these handlers take register and memory operands alike and
// test regform at run time.
void zv_cpu_c::MOVZX_GwEb(zvInstruction_c *i) { load_G<8, 16, false, false>(i); }
void zv_cpu_c::MOVZX_GdEb(zvInstruction_c *i) { load_G<8, 32, false, false>(i); }
// With equal widths nothing is extended, and this is a plain 16-bit move.
void zv_cpu_c::MOVZX_GwEw(zvInstruction_c *i) { load_G<16, 16, false, false>(i); }
void zv_cpu_c::MOVZX_GdEw(zvInstruction_c *i) { load_G<16, 32, false, false>(i); }
void zv_cpu_c::MOVSX_GwEb(zvInstruction_c *i) { load_G<8, 16, true, false>(i); }
void zv_cpu_c::MOVSX_GdEb(zvInstruction_c *i) { load_G<8, 32, true, false>(i); }
void zv_cpu_c::MOVSX_GwEw(zvInstruction_c *i) { load_G<16, 16, true, false>(i); }
void zv_cpu_c::MOVSX_GdEw(zvInstruction_c *i) { load_G<16, 32, true, false>(i); }

// These forms work out the offset through ea<A> and take memory operands only, MOVZX and MOVSX
// included.
template <unsigned A> void zv_base_disp::MOV_EEbGb(zvInstruction_c *i) { mov_store<8, A>(i); }
template <unsigned A> void zv_base_disp::MOV_EEwGw(zvInstruction_c *i) { mov_store<16, A>(i); }
template <unsigned A> void zv_base_disp::MOV_EEdGd(zvInstruction_c *i) { mov_store<32, A>(i); }
template <unsigned A> void zv_base_disp::MOV_GbEEb(zvInstruction_c *i) { mov_load<8, A>(i); }
template <unsigned A> void zv_base_disp::MOV_GwEEw(zvInstruction_c *i) { mov_load<16, A>(i); }
template <unsigned A> void zv_base_disp::MOV_GdEEd(zvInstruction_c *i) { mov_load<32, A>(i); }
template <unsigned A> void zv_base_disp::MOVZX_GdEb(zvInstruction_c *i) { load_G<8, 32, false, true, A>(i); }
template <unsigned A> void zv_base_disp::MOVZX_GdEw(zvInstruction_c *i) { load_G<16, 32, false, true, A>(i); }
template <unsigned A> void zv_base_disp::MOVSX_GdEb(zvInstruction_c *i) { load_G<8, 32, true, true, A>(i); }
template <unsigned A> void zv_base_disp::MOVSX_GdEw(zvInstruction_c *i) { load_G<16, 32, true, true, A>(i); }
// The templates are defined in this source file, so a handler used elsewhere must be instantiated
// here for each A; one left out of the list fails at link time.
#define ZV_BASE_DISP_FORMS(A)                                                                      \
  template void zv_base_disp::MOV_EEbGb<A>(zvInstruction_c *);                                     \
  template void zv_base_disp::MOV_EEwGw<A>(zvInstruction_c *);                                     \
  template void zv_base_disp::MOV_EEdGd<A>(zvInstruction_c *);                                     \
  template void zv_base_disp::MOV_GbEEb<A>(zvInstruction_c *);                                     \
  template void zv_base_disp::MOV_GwEEw<A>(zvInstruction_c *);                                     \
  template void zv_base_disp::MOV_GdEEd<A>(zvInstruction_c *);                                     \
  template void zv_base_disp::MOVZX_GdEb<A>(zvInstruction_c *);                                    \
  template void zv_base_disp::MOVZX_GdEw<A>(zvInstruction_c *);                                    \
  template void zv_base_disp::MOVSX_GdEb<A>(zvInstruction_c *);                                    \
  template void zv_base_disp::MOVSX_GdEw<A>(zvInstruction_c *);
ZV_BASE_DISP_FORMS(ZV_EA_BASE32)
ZV_BASE_DISP_FORMS(ZV_EA_BASE16)
#undef ZV_BASE_DISP_FORMS

namespace {
template <unsigned W> void xchg_EG(zvInstruction_c *i) {
  typedef wt<W> X;
  typename X::T a = X::reg(nnn(i)), b;
  if (regform(i)) {
    b = X::reg(rm(i));
    X::set(rm(i), a);
  } else {
    // wb takes no address: it writes to the place that the rmw just before it found, so the two
    // must stay paired. The register is set last, after the memory access has succeeded.
    b = X::rmw(seg(i), ea());
    X::wb(a);
  }
  X::set(nnn(i), b);
}
}  // namespace

void zv_cpu_c::XCHG_EbGb(zvInstruction_c *i) { xchg_EG<8>(i); }
void zv_cpu_c::XCHG_EwGw(zvInstruction_c *i) { xchg_EG<16>(i); }
void zv_cpu_c::XCHG_EdGd(zvInstruction_c *i) { xchg_EG<32>(i); }

void zv_cpu_c::XCHG_RXAX(zvInstruction_c *i) {
  // With register number 0 this swaps AX with itself and changes nothing.
  Bit16u t = r16(rm(i));
  set16(rm(i), r16(EAX));
  set16(EAX, t);
}

void zv_cpu_c::XCHG_ERXEAX(zvInstruction_c *i) {
  Bit32u t = r32(rm(i));
  set32(rm(i), r32(EAX));
  set32(EAX, t);
}

void zv_cpu_c::XLAT(zvInstruction_c *i) {
  // With 16-bit addressing the sum wraps at 64 KB: BX 0xFFFF and AL 0x02 give offset 0x0001.
  Bit32u off = as32(i) ? r32(EBX) + r8(0) : Bit16u(r16(EBX) + r8(0));
  set8(0, wt<8>::rd(seg_or_ds(i), off));
}

void zv_cpu_c::CMOV_GwEw(zvInstruction_c *i) {
  zv_cpu.info("cmov_gwew called");
  UndefinedOpcode(i);
}

void zv_cpu_c::CMOV_GdEd(zvInstruction_c *i) {
  zv_cpu.info("CMOV_GdEd: -enable-cpu-level=6 required");
  UndefinedOpcode(i);
}
