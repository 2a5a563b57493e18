// Instructions that read or change EFLAGS directly: SAHF, LAHF, CLC, STC, CMC, CLI, STI, CLD, STD,
// PUSHF, POPF and SALC.
#include "cpu/insn_util.h"

using namespace zvi;

void zv_cpu_c::SAHF(zvInstruction_c *) {
  const Bit32u mask = F_SF | F_ZF | F_AF | F_PF | F_CF;
  eflags = (eflags & ~mask) | (r8(4) & mask);
  // The five flags now stand in eflags, so their lazy state is dropped. OF is not loaded from AH
  // and keeps its own.
  lazy_flags_status &= LF_OF;
}

void zv_cpu_c::LAHF(zvInstruction_c *) {
  // Bit 1 is always set and bits 3 and 5 are clear: ZF and CF alone give 0x43.
  Bit8u ah = Bit8u((SF() << 7) | (ZF() << 6) | (AF() << 4) | (PF() << 2) | 0x02 | CF());
  set8(4, ah);
}

void zv_cpu_c::CLC(zvInstruction_c *) { setCF(false); }
void zv_cpu_c::STC(zvInstruction_c *) { setCF(true); }
void zv_cpu_c::CMC(zvInstruction_c *) { setCF(!CF()); }
void zv_cpu_c::CLD(zvInstruction_c *) { eflags &= ~F_DF; }
void zv_cpu_c::STD(zvInstruction_c *) { eflags |= F_DF; }
void zv_cpu_c::SALC(zvInstruction_c *) { set8(0, CF() ? 0xFF : 0x00); }

namespace {
// CLI and STI: protected mode needs CPL <= IOPL, virtual-8086 mode IOPL 3.
inline void check_if_privilege() {
  if (zv_cpu_c::protected_mode) {
    if (cpl() > iopl()) gp0();
  } else if (zv_cpu_c::v8086_mode) {
    if (iopl() != 3) gp0();
  }
}
}  // namespace

void zv_cpu_c::CLI(zvInstruction_c *) {
  check_if_privilege();
  eflags &= ~F_IF;
}

void zv_cpu_c::STI(zvInstruction_c *) {
  check_if_privilege();
  // Only a change of IF from 0 to 1 holds off interrupts, so that the next instruction runs first;
  // STI with IF already set does nothing.
  if (!(eflags & F_IF)) {
    eflags |= F_IF;
    inhibit_mask |= 1;
    signal_async_event();
  }
}

void zv_cpu_c::PUSHF_Fv(zvInstruction_c *i) {
  if (v8086_mode && iopl() < 3) gp0();
  if (os32(i))
    push_32(read_eflags() & 0x00FCFFFF);
  else
    push_16(read_flags());
}

void zv_cpu_c::POPF_Fv(zvInstruction_c *i) {
  if (v8086_mode && iopl() < 3) gp0();
  Bit32u value, mask;
  if (os32(i)) {
    pop_32(&value);
  } else {
    Bit16u v16;
    pop_16(&v16);
    value = v16;
  }
  bool b32 = os32(i);
  if (protected_mode) {
    // IOPL is writable only at CPL 0, and IF only when CPL <= IOPL. Otherwise those bits silently
    // keep their values, without a fault. The 16-bit masks leave the upper half of EFLAGS alone.
    mask = b32 ? (cpl() == 0 ? 0x247DD5 : 0x244DD5) : (cpl() == 0 ? 0x7DD5 : 0x4DD5);
    if (cpl() <= iopl()) mask |= F_IF;
  } else if (v8086_mode) {
    // IOPL is 3 here after the check above, so IF may change, but IOPL itself may not.
    mask = (b32 ? 0x244DD5 : 0x4DD5) | F_IF;
  } else {
    mask = b32 ? 0x247FD5 : 0x7FD5;
  }
  writeEFlags(value, mask);
}
