// System and processor-control instructions: HLT, CLTS, INVD, WBINVD, MOV with control, debug and
// test registers, LMSW, SMSW, LOADALL (invalid here), RSM, RDPMC, RDTSC, RDMSR, WRMSR, and the two
// control-register writers SetCR0 and SetCR4.
#include "cpu/insn_util.h"
#include "framework/pc_system.h"

using namespace zvi;

namespace {

// The privileged-instruction test of protected mode: CPL must be 0.
inline void require_cpl0_in_pm(const char *msg) {
  if (zv_cpu_c::protected_mode && cpl() != 0) {
    zv_cpu.info("%s", msg);
    gp0();
  }
}

// The common prologue of the MOV forms with control and debug registers.
void mov_cr_dr_prologue(zvInstruction_c *i, const char *name, bool write) {
  if (zv_cpu_c::v8086_mode) {
    zv_cpu.info("%s: v8086 mode causes #GP(0)", name);
    gp0();
  }
  if (!regform(i)) zv_cpu.info("%s(): rm field not a register!", name);
  if (write) drop_prefetch();
  if (zv_cpu_c::protected_mode && cpl() != 0) {
    zv_cpu.info("%s: #GP(0) if CPL is not 0", name);
    gp0();
  }
}

// CR1 and CR5-CR7 do not exist: MOV to or from them is an invalid opcode.
[[noreturn]] void reserved_cr(zvInstruction_c *i, const char *name) {
  zv_cpu.error("%s: CR%u does not exist", name, nnn(i));
  zv_cpu_c::UndefinedOpcode(i);
  __builtin_unreachable();
}

inline bool cr4_de() { return zv_cpu_c::cr4 & 0x8; }

Bit64u time_stamp() { return zv_pc_system.time_stamp(); }

void rdtsc_body() {
  if ((zv_cpu_c::cr4 & 0x4) && cpl() != 0) gp0();
  Bit64u t = time_stamp();
  set32(EAX, Bit32u(t));
  set32(EDX, Bit32u(t >> 32));
}

}  // namespace

void zv_cpu_c::PREFETCH(zvInstruction_c *i) { UndefinedOpcode(i); }

void zv_cpu_c::HLT(zvInstruction_c *) {
  // HLT is privileged (virtual-8086 mode runs at CPL 3); the BIOS-ROM refusal applies only to a HLT
  // that would execute.
  if (v8086_mode || cpl() != 0) gp0();
  if (sregs[ZV_SEG_REG_CS].selector.value == 0xF000) zv_cpu.panic("HALT instruction encountered in the BIOS ROM");
  if (!(eflags & F_IF)) zv_cpu.info("WARNING: HLT instruction with IF=0!");
  debug_trap |= 0x80000000u;
  signal_async_event();
}

void zv_cpu_c::CLTS(zvInstruction_c *) {
  if ((protected_mode || v8086_mode) && cpl() != 0) {
    zv_cpu.info("CLTS: #GP(0) if CPL is not 0");
    gp0();
  }
  cr0.ts = 0;
  cr0.val32 &= ~0x8u;
}

void zv_cpu_c::INVD(zvInstruction_c *) {
  zv_cpu.info("---------------");
  zv_cpu.info("- INVD called -");
  zv_cpu.info("---------------");
  drop_prefetch();
  if (cr0.pe && cpl() != 0) {
    zv_cpu.info("INVD: #GP(0) if CPL is not 0");
    gp0();
  }
}

void zv_cpu_c::WBINVD(zvInstruction_c *) {
  zv_cpu.info("WBINVD: (ignoring)");
  drop_prefetch();
  if (cr0.pe && cpl() != 0) {
    zv_cpu.info("WBINVD: #GP(0) if CPL is not 0");
    gp0();
  }
}

void zv_cpu_c::MOV_CdRd(zvInstruction_c *i) {
  // CR3 and CR4 change translations under the fetch window; CR0 does only when PG changes, and SetCR0
  // then drops the window itself.
  mov_cr_dr_prologue(i, "MOV_CdRd", nnn(i) != 0);
  Bit32u value = r32(rm(i) & 7);
  switch (nnn(i)) {
    case 0: SetCR0(value); break;
    case 1: reserved_cr(i, "MOV_CdRd"); break;
    case 2:
      zv_cpu.ldebug("MOV_CdRd: CR2 not implemented yet");
      zv_cpu.ldebug("MOV_CdRd: CR2 = reg");
      cr2 = value;
      break;
    case 3: CR3_change(value); break;
    case 4: SetCR4(value); break;
    default: reserved_cr(i, "MOV_CdRd"); break;
  }
}

void zv_cpu_c::MOV_RdCd(zvInstruction_c *i) {
  mov_cr_dr_prologue(i, "MOV_RdCd", false);
  Bit32u value = 0;
  switch (nnn(i)) {
    case 0: value = cr0.val32; break;
    case 1: reserved_cr(i, "MOV_RdCd"); break;
    case 2: value = cr2; break;
    case 3: value = cr3; break;
    case 4:
      zv_cpu.info("MOV_RdCd: read of CR4");
      value = cr4;
      break;
    default: reserved_cr(i, "MOV_RdCd"); break;
  }
  set32(rm(i) & 7, value);
}

void zv_cpu_c::MOV_DdRd(zvInstruction_c *i) {
  mov_cr_dr_prologue(i, "MOV_DdRd", true);
  Bit32u value = r32(rm(i) & 7);
  unsigned n = nnn(i);
  switch (n) {
    case 0: dr0 = value; break;
    case 1: dr1 = value; break;
    case 2: dr2 = value; break;
    case 3: dr3 = value; break;
    case 4:
    case 6:
      if (n == 4 && cr4_de()) {
        zv_cpu.info("MOV_DdRd: access to DR4 causes #UD");
        UndefinedOpcode(i);
      }
      dr6 = (dr6 & ~0xF00Fu) | (value & 0xE00Fu);
      break;
    case 5:
    case 7: {
      if (n == 5 && cr4_de()) {
        zv_cpu.info("MOV_DdRd: access to DR5 causes #UD");
        UndefinedOpcode(i);
      }
      if (value & 0x2000) zv_cpu.panic("MOV_DdRd: GD bit not supported yet");
      bool io_bp = false, bad_len = false, insn_len = false;
      for (unsigned b = 0; b < 4; b++) {
        unsigned rw = (value >> (16 + 4 * b)) & 3, len = (value >> (18 + 4 * b)) & 3;
        if (rw == 2) io_bp = true;
        if (len == 2) bad_len = true;
        if (rw == 0 && len != 0) insn_len = true;
      }
      if (io_bp) zv_cpu.panic("MOV_DdRd: write of %08x contains IO breakpoint", value);
      if (bad_len) zv_cpu.panic("MOV_DdRd: write of %08x contains undefined LENx", value);
      if (insn_len) zv_cpu.panic("MOV_DdRd: write of %08x, R/W=00b LEN!=00b", value);
      dr7 = (value & ~0xD000u) | 0x400;
      if (dr7 & 0xFF) signal_async_event();
      break;
    }
    default: zv_cpu.panic("MOV_DdRd: control register index out of range"); break;
  }
}

void zv_cpu_c::MOV_RdDd(zvInstruction_c *i) {
  mov_cr_dr_prologue(i, "MOV_RdDd", false);
  Bit32u value = 0;
  unsigned n = nnn(i);
  switch (n) {
    case 0: value = dr0; break;
    case 1: value = dr1; break;
    case 2: value = dr2; break;
    case 3: value = dr3; break;
    case 4:
    case 6:
      if (n == 4 && cr4_de()) {
        zv_cpu.info("MOV_RdDd: access to DR4 causes #UD");
        UndefinedOpcode(i);
      }
      value = dr6;
      break;
    case 5:
    case 7:
      if (n == 5 && cr4_de()) {
        zv_cpu.info("MOV_RdDd: access to DR5 causes #UD");
        UndefinedOpcode(i);
      }
      value = dr7;
      break;
    default: zv_cpu.panic("MOV_RdDd: control register index out of range"); break;
  }
  set32(rm(i) & 7, value);
}

void zv_cpu_c::MOV_RdTd(zvInstruction_c *i) {
  zv_cpu.info("MOV_RdTd: causes #UD");
  UndefinedOpcode(i);
}

void zv_cpu_c::MOV_TdRd(zvInstruction_c *i) {
  zv_cpu.info("MOV_TdRd: causes #UD");
  UndefinedOpcode(i);
}

void zv_cpu_c::LMSW_Ew(zvInstruction_c *i) {
  drop_prefetch();
  if ((protected_mode || v8086_mode) && cpl() != 0) {
    zv_cpu.info("LMSW: CPL != 0, CPL=%u", cpl());
    gp0();
  }
  Bit16u msw = read_E<16>(i);
  if (cr0.pe) msw |= 1;  // LMSW cannot leave protected mode
  SetCR0((cr0.val32 & ~0xFu) | (msw & 0xF));
}

// SMSW stores the low word of CR0 as MOV from CR0 reads it; a 32-bit register gets all of CR0, as
// the processor stores it.
void zv_cpu_c::SMSW_Ew(zvInstruction_c *i) {
  Bit16u msw = Bit16u(cr0.val32);
  if (!regform(i))
    write_virtual_word(seg(i), ea(), &msw);
  else if (os32(i))
    set32(rm(i), cr0.val32);
  else
    set16(rm(i), msw);
}

void zv_cpu_c::SetCR0(Bit32u value) {
  Bit32u old_pe = cr0.pe, old_image = cr0.val32;
  if ((value | 0x10) == (old_image ^ 1)) {
    // A mode switch that changes PE alone: no other field moves, nor any translation.
    cr0.pe = value & 1;
    cr0.val32 = value | 0x10;
    if (cr0.pe) {
      enter_protected_mode();
      if (eflags & F_VM) zv_cpu.panic("EFLAGS.VM=1, enter_PM");
      real_mode = 0;
      protected_mode = 1;
    } else {
      enter_real_mode();
      real_mode = 1;
      protected_mode = 0;
    }
    v8086_mode = 0;
    return;
  }
  cr0.pg = (value >> 31) & 1;
  cr0.cd = (value >> 30) & 1;
  cr0.nw = (value >> 29) & 1;
  cr0.am = (value >> 18) & 1;
  cr0.wp = (value >> 16) & 1;
  cr0.ne = (value >> 5) & 1;
  cr0.ts = (value >> 3) & 1;
  cr0.em = (value >> 2) & 1;
  cr0.mp = (value >> 1) & 1;
  cr0.pe = value & 1;
  cr0.val32 = value | 0x10;
  if (!old_pe && cr0.pe) {
    enter_protected_mode();
    if (eflags & F_VM) zv_cpu.panic("EFLAGS.VM=1, enter_PM");
    real_mode = 0;
    v8086_mode = 0;
    protected_mode = 1;
  } else if (old_pe && !cr0.pe) {
    enter_real_mode();
    real_mode = 1;
    v8086_mode = 0;
    protected_mode = 0;
  }
  pagingCR0Changed(old_image, cr0.val32);
  if ((old_image ^ cr0.val32) & 0x80000000) invalidate_prefetch_q();
}

void zv_cpu_c::SetCR4(Bit32u value) {
  const Bit32u allow_mask = 0;
  if (value & ~allow_mask) {
    zv_cpu.info("#GP(0): SetCR4: Write of 0x%08x not supported (allowMask=0x%x)", value, allow_mask);
    gp0();
  }
  Bit32u old = cr4;
  cr4 = value;
  pagingCR4Changed(old, value);
}

void zv_cpu_c::RDTSC(zvInstruction_c *) { rdtsc_body(); }

void zv_cpu_c::RDMSR(zvInstruction_c *) {
  drop_prefetch();
  if (v8086_mode) {
    zv_cpu.info("RDMSR: Invalid whilst in virtual 8086 mode");
    gp0();
  }
  if (cpl() != 0) {
    zv_cpu.info("RDMSR: CPL!= 0");
    gp0();
  }
  switch (r32(ECX)) {
    case 0x00:
    case 0x01:
    case 0x11: break;
    case 0x10: rdtsc_body(); break;
    case 0x1B:
      set32(EAX, Bit32u(msr_apicbase));
      set32(EDX, Bit32u(msr_apicbase >> 32));
      zv_cpu.info("RDMSR: Read %08x:%08x from MSR_APICBASE", r32(EDX), r32(EAX));
      break;
    default:
      // Kernels probe MSRs of later processors and take the #GP as the answer: a normal boot, so the
      // message is a trace, not an error.
      zv_cpu.info("RDMSR: Unknown register %#x", r32(ECX));
      gp0();
  }
}

void zv_cpu_c::WRMSR(zvInstruction_c *) {
  drop_prefetch();
  if (v8086_mode) {
    zv_cpu.info("WRMSR: Invalid whilst in virtual 8086 mode");
    gp0();
  }
  if (cpl() != 0) {
    zv_cpu.info("WDMSR: CPL!= 0");
    gp0();
  }
  switch (r32(ECX)) {
    case 0x00:
    case 0x01:
    case 0x10:
    case 0x11: break;
    case 0x1B:
      msr_apicbase = (Bit64u(r32(EDX)) << 32) | r32(EAX);
      zv_cpu.info("WRMSR: wrote %08x:%08x to MSR_APICBASE", r32(EDX), r32(EAX));
      break;
    default:
      zv_cpu.info("WRMSR: Unknown register %#x", r32(ECX));
      gp0();
  }
}

// The processor never enters System Management Mode, and outside it RSM is an invalid opcode.
void zv_cpu_c::RSM(zvInstruction_c *i) {
  drop_prefetch();
  zv_cpu.error("RSM: not in System Management Mode");
  UndefinedOpcode(i);
}

// The privilege and counter-number tests are made; the counters themselves are not modelled.
void zv_cpu_c::RDPMC(zvInstruction_c *) {
  if ((protected_mode || v8086_mode) && cpl() != 0 && !(cr4 & 0x100)) gp0();
  if (r32(ECX) > 1) gp0();
  zv_cpu.panic("RDPMC: Performance Counters Support not implemented yet");
}

// LOADALL (0F 05) belongs to the 286 only: on this processor the opcode is invalid.
void zv_cpu_c::LOADALL(zvInstruction_c *i) {
  zv_cpu.error("LOADALL: not an instruction of this processor");
  UndefinedOpcode(i);
}
