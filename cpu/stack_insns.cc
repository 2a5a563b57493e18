// Stack instructions: PUSH and POP of registers, r/m operands, immediates and segment registers,
// PUSHA/PUSHAD, POPA/POPAD, ENTER and LEAVE.
#include "cpu/insn_util.h"
#include "cpu/linear_access.h"

using namespace zvi;

void zv_cpu_c::PUSH_RX(zvInstruction_c *i) { push_16(r16(rm(i))); }
void zv_cpu_c::PUSH_ERX(zvInstruction_c *i) { zv_access::push32(r32(rm(i))); }

void zv_cpu_c::POP_RX(zvInstruction_c *i) {
  Bit16u v;
  pop_16(&v);
  set16(rm(i), v);
}

namespace {
[[gnu::noinline]] void pop_erx_checked(zvInstruction_c *i) {
  Bit32u v;
  zv_cpu_c::pop_32(&v);
  set32(rm(i), v);
}
}  // namespace

// The direct path inline, the checked pop out of line, so that the direct path saves no registers.
void zv_cpu_c::POP_ERX(zvInstruction_c *i) {
  if (const Bit8u *p = zv_access::flat_stack_ptr<4, false>(gen_reg[ZV_32BIT_REG_ESP].erx)) {
    gen_reg[ZV_32BIT_REG_ESP].erx += 4;
    return set32(rm(i), Bit32u(zv_access::load<4>(p)));
  }
  pop_erx_checked(i);
}

namespace {
// POP r/m: an address based on ESP is computed again with the stack pointer after the pop.
inline void repeat_esp_based_address(zvInstruction_c *i) {
  if (as32(i) && (i->modrm_data & 7) == 4 && i->sibBase() == 4) i->resolve();
}
}  // namespace

void zv_cpu_c::POP_Ew(zvInstruction_c *i) {
  Bit16u v;
  pop_16(&v);
  if (regform(i)) {
    set16(rm(i), v);
    return;
  }
  repeat_esp_based_address(i);
  write_virtual_word(seg(i), ea(), &v);
}

void zv_cpu_c::POP_Ed(zvInstruction_c *i) {
  Bit32u v;
  pop_32(&v);
  if (regform(i)) {
    set32(rm(i), v);
    return;
  }
  repeat_esp_based_address(i);
  write_virtual_dword(seg(i), ea(), &v);
}

void zv_cpu_c::PUSH_Iw(zvInstruction_c *i) { push_16(iw(i)); }
void zv_cpu_c::PUSH_Id(zvInstruction_c *i) { zv_access::push32(id(i)); }
void zv_cpu_c::PUSH_Ew(zvInstruction_c *i) { push_16(read_E<16>(i)); }
void zv_cpu_c::PUSH_Ed(zvInstruction_c *i) { zv_access::push32(read_E<32>(i)); }

namespace {
inline void push_sreg(zvInstruction_c *i, unsigned s) {
  Bit16u sel = zv_cpu_c::sregs[s].selector.value;
  if (os32(i))
    zv_cpu_c::push_32(sel);
  else
    zv_cpu_c::push_16(sel);
}

inline void pop_sreg(zvInstruction_c *i, unsigned s) {
  Bit16u sel;
  if (os32(i)) {
    Bit32u v;
    zv_cpu_c::pop_32(&v);
    sel = Bit16u(v);
  } else {
    zv_cpu_c::pop_16(&sel);
  }
  zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[s], sel);
}
}  // namespace

void zv_cpu_c::PUSH_ES(zvInstruction_c *i) { push_sreg(i, ZV_SEG_REG_ES); }
void zv_cpu_c::PUSH_CS(zvInstruction_c *i) { push_sreg(i, ZV_SEG_REG_CS); }
void zv_cpu_c::PUSH_SS(zvInstruction_c *i) { push_sreg(i, ZV_SEG_REG_SS); }
void zv_cpu_c::PUSH_DS(zvInstruction_c *i) { push_sreg(i, ZV_SEG_REG_DS); }
void zv_cpu_c::PUSH_FS(zvInstruction_c *i) { push_sreg(i, ZV_SEG_REG_FS); }
void zv_cpu_c::PUSH_GS(zvInstruction_c *i) { push_sreg(i, ZV_SEG_REG_GS); }
void zv_cpu_c::POP_ES(zvInstruction_c *i) { pop_sreg(i, ZV_SEG_REG_ES); }
void zv_cpu_c::POP_DS(zvInstruction_c *i) { pop_sreg(i, ZV_SEG_REG_DS); }
void zv_cpu_c::POP_FS(zvInstruction_c *i) { pop_sreg(i, ZV_SEG_REG_FS); }
void zv_cpu_c::POP_GS(zvInstruction_c *i) { pop_sreg(i, ZV_SEG_REG_GS); }

void zv_cpu_c::POP_SS(zvInstruction_c *i) {
  pop_sreg(i, ZV_SEG_REG_SS);
  inhibit_mask |= 3;
  signal_async_event();
}

void zv_cpu_c::PUSHAD16(zvInstruction_c *) {
  if (protected_mode) {
    if (!can_push(&sregs[ZV_SEG_REG_SS].cache, stack_offset(), 16)) {
      zv_cpu.error("PUSHA(): stack doesn't have enough room!");
      exception(12, 0, 0);
    }
  }
  Bit16u sp = r16(ESP);
  push_16(r16(EAX));
  push_16(r16(ECX));
  push_16(r16(EDX));
  push_16(r16(EBX));
  push_16(sp);
  push_16(r16(EBP));
  push_16(r16(ESI));
  push_16(r16(EDI));
}

void zv_cpu_c::PUSHAD32(zvInstruction_c *) {
  if (protected_mode) {
    if (!can_push(&sregs[ZV_SEG_REG_SS].cache, stack_offset(), 32)) {
      zv_cpu.error("PUSHAD(): stack doesn't have enough room!");
      exception(12, 0, 0);
    }
  }
  Bit32u esp = r32(ESP);
  push_32(r32(EAX));
  push_32(r32(ECX));
  push_32(r32(EDX));
  push_32(r32(EBX));
  push_32(esp);
  push_32(r32(EBP));
  push_32(r32(ESI));
  push_32(r32(EDI));
}

void zv_cpu_c::POPAD16(zvInstruction_c *) {
  if (protected_mode && !can_pop(16)) {
    zv_cpu.error("pop_a: not enough bytes on stack");
    exception(12, 0, 0);
  }
  Bit16u di, si, bp, skip, bx, dx, cx, ax;
  pop_16(&di);
  pop_16(&si);
  pop_16(&bp);
  pop_16(&skip);
  pop_16(&bx);
  pop_16(&dx);
  pop_16(&cx);
  pop_16(&ax);
  set16(EDI, di);
  set16(ESI, si);
  set16(EBP, bp);
  set16(EBX, bx);
  set16(EDX, dx);
  set16(ECX, cx);
  set16(EAX, ax);
}

void zv_cpu_c::POPAD32(zvInstruction_c *) {
  if (protected_mode && !can_pop(32)) {
    zv_cpu.error("pop_ad: not enough bytes on stack");
    exception(12, 0, 0);
  }
  Bit32u edi, esi, ebp, skip, ebx, edx, ecx, eax;
  pop_32(&edi);
  pop_32(&esi);
  pop_32(&ebp);
  pop_32(&skip);
  pop_32(&ebx);
  pop_32(&edx);
  pop_32(&ecx);
  pop_32(&eax);
  set32(EDI, edi);
  set32(ESI, esi);
  set32(EBP, ebp);
  set32(EBX, ebx);
  set32(EDX, edx);
  set32(ECX, ecx);
  set32(EAX, eax);
}

namespace {
bool enter_warning_pending = true;
}

// ENTER copies the outer frame pointers with local copies of the frame and stack pointers and commits
// EBP and ESP only at the end, so a fault inside the copy leaves every register as it was before the
// instruction (the exception's rollback restores ESP and EIP after the push of EBP).
void zv_cpu_c::ENTER_IwIb(zvInstruction_c *i) {
  unsigned level = disp8(i) & 0x1F;
  Bit16u frame_size = iw(i);
  unsigned size = os32(i) ? 4 : 2;
  drop_prefetch();
  if (level > 0 && enter_warning_pending) {
    zv_cpu.error("enter() with level > 0. The emulation of this instruction may not be complete.  This "
                 "warning will be printed only once per zelva run.");
    enter_warning_pending = false;
  }
  const zv_descriptor_t &ss = sregs[ZV_SEG_REG_SS].cache;
  const Bit32u pushed = (level + 1) * size;
  if (protected_mode && !can_push(&ss, stack_offset(), frame_size + pushed)) {
    zv_cpu.error("ENTER: not enough room on stack!");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  const bool big = ss_big();
  // Offsets wrap within 16 bits on a 16-bit stack; the upper halves of EBP and ESP are kept.
  auto step = [big](Bit32u reg, unsigned by) {
    return big ? reg - by : (reg & 0xFFFF0000u) | ((reg - by) & 0xFFFF);
  };
  auto off = [big](Bit32u reg) { return big ? reg : (reg & 0xFFFF); };
  // Every write ENTER makes, and the word at the final stack pointer, must be writable before the
  // first of them: a page fault then leaves memory and registers as they were.
  if (cr0.pg) {
    const unsigned user = cpl() == 3;
    zv_probe_stack_writes(ss, stack_offset(), pushed, size, user);
    const Bit32u final_sp = step(step(r32(ESP), pushed), frame_size);
    for (Bit32u at : {off(final_sp), off(final_sp + size - 1)}) dtranslate_linear(ss.u.segment.base + at, user, 1);
  }
  if (size == 4)
    push_32(r32(EBP));
  else
    push_16(r16(EBP));
  // The new frame pointer: with a 32-bit operand the whole ESP, also on a 16-bit stack.
  const Bit32u frame = size == 4 ? r32(ESP) : stack_offset();
  Bit32u ebp = r32(EBP), esp = r32(ESP);
  if (level > 0) {
    for (unsigned n = 1; n < level; n++) {
      ebp = step(ebp, size);
      esp = step(esp, size);
      if (size == 4) {
        Bit32u v;
        read_virtual_dword(ZV_SEG_REG_SS, off(ebp), &v);
        write_virtual_dword(ZV_SEG_REG_SS, off(esp), &v);
      } else {
        Bit16u v;
        read_virtual_word(ZV_SEG_REG_SS, off(ebp), &v);
        write_virtual_word(ZV_SEG_REG_SS, off(esp), &v);
      }
    }
    esp = step(esp, size);
    if (size == 4) {
      Bit32u v = frame;
      write_virtual_dword(ZV_SEG_REG_SS, off(esp), &v);
    } else {
      Bit16u v = Bit16u(frame);
      write_virtual_word(ZV_SEG_REG_SS, off(esp), &v);
    }
  }
  set32(ESP, step(esp, frame_size));
  if (size == 4)
    set32(EBP, frame);
  else
    set16(EBP, Bit16u(frame));
}

void zv_cpu_c::LEAVE(zvInstruction_c *i) {
  drop_prefetch();
  Bit32u frame = ss_big() ? r32(EBP) : r16(EBP);
  if (protected_mode) {
    const zv_descriptor_t &ss = sregs[ZV_SEG_REG_SS].cache;
    bool expand_down = ss.u.segment.c_ed && !ss.u.segment.executable;
    bool refused = expand_down ? frame <= ss.u.segment.limit_scaled : frame > ss.u.segment.limit_scaled;
    if (refused) {
      zv_cpu.error("LEAVE: BP > ZV_CPU_THIS_PTR sregs[ZV_SEG_REG_SS].limit");
      exception(12, 0, 0);
    }
  }
  if (ss_big())
    set32(ESP, r32(EBP));
  else
    set16(ESP, r16(EBP));
  if (os32(i)) {
    Bit32u v;
    pop_32(&v);
    set32(EBP, v);
  } else {
    Bit16u v;
    pop_16(&v);
    set16(EBP, v);
  }
}
