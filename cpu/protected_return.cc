// Protected-mode far RET and IRET (same level, outer level, nested-task return), IRETD in real mode,
// and the clean-up of the data-segment registers after a return to an outer level. Every routine reads
// its frame and makes all its checks before it loads anything.
#include <initializer_list>

#include "cpu/cpu.h"
#include "cpu/linear_access.h"

typedef zv_cpu_c C;

namespace {

// The order matters: u.segment is meaningful only once the descriptor is known to be a valid code
// or data segment.
bool is_code(const zv_descriptor_t &d) { return d.valid && d.segment && d.u.segment.executable; }

// Executable segments are excluded first because r_w means readable for them, not writable.
bool is_writable_data(const zv_descriptor_t &d) {
  return d.valid && d.segment && !d.u.segment.executable && d.u.segment.r_w;
}

// Sets ESP, or only SP when the (new) stack segment is 16-bit.
void set_stack_pointer(Bit32u value) {
  // The size comes from the SS cache, so load_ss must run first. With a 16-bit stack, ESP
  // 0x12345678 and value 0x0100 give 0x12340100.
  if (C::sregs[ZV_SEG_REG_SS].cache.u.segment.d_b)
    C::gen_reg[ZV_32BIT_REG_ESP].erx = value;
  else
    C::gen_reg[ZV_32BIT_REG_ESP].word.rx = Bit16u(value);
}

}  // namespace

// The 32-bit frame holds EIP at 0, CS at 4 and the parameters at 8; the 16-bit one has them at 0,
// 2 and 4. On an outer return the caller's stack pointer and SS follow the parameters. The RPL of
// the saved CS chooses between the two paths.
void C::return_protected(zvInstruction_c *i, Bit16u pop_bytes) {
  const bool os32 = i->os32L();
  const Bit8u cpl = Bit8u(get_CPL());
  const unsigned user = cpl == 3;
  const Bit32u params_at = os32 ? 8 : 4;  // where the parameter area starts
  if (os32) {
    // Six bytes reach the end of the CS selector, which is all that is needed to pick a path. Each
    // path then checks its full frame.
    if (!can_pop(6)) {
      zv_cpu.error("return_protected: 3rd word not in stack limits");
      exception(ZV_SS_EXCEPTION, 0, 0);
    }
  } else if (!can_pop(4)) {
    zv_cpu.error("return_protected: 2nd word not in stack limits");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  const Bit16u cs_raw = zv_linear_read16(zv_stack_laddr(os32 ? 4 : 2), user);
  zv_selector_t cs_sel;
  parse_selector(cs_raw, &cs_sel);
  const Bit16u cs_code = cs_raw & 0xFFFC;
  // A far return may stay at the same level or go outward, never inward: at CPL 3 a saved CS of
  // 0x0008 is refused.
  if (cs_sel.rpl < cpl) {
    zv_cpu.error("return_protected: CS.rpl < CPL");
    zv_cpu.error("  CS.rpl=%u CPL=%u", unsigned(cs_sel.rpl), unsigned(cpl));
    exception(ZV_GP_EXCEPTION, cs_code, 0);
  }

  zv_descriptor_t cs_desc;
  Bit32u low, high;
  if (cs_sel.rpl == cpl) {
    if (cs_code == 0) {
      zv_cpu.error("return_protected: CS null");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    zv_fetch_descriptor(&cs_sel, &cs_desc, &low, &high, ZV_GP_EXCEPTION);
    if (!is_code(cs_desc)) {
      zv_cpu.info("return_protected: same: AR byte not code");
      exception(ZV_GP_EXCEPTION, cs_code, 0);
    }
    // Non-conforming code must match CPL exactly, while conforming code may also be more
    // privileged. The present bit is tested later, so these refusals take priority over #NP.
    if (!cs_desc.u.segment.c_ed && cs_desc.dpl != cpl) {
      zv_cpu.error("return_protected: non-conforming, DPL!=CPL");
      exception(ZV_GP_EXCEPTION, cs_code, 0);
    }
    if (cs_desc.u.segment.c_ed && cs_desc.dpl > cpl) {
      zv_cpu.info("return_protected: conforming, DPL>CPL");
      exception(ZV_GP_EXCEPTION, cs_code, 0);
    }
    if (!cs_desc.p) {
      zv_cpu.error("return_protected: not present");
      exception(ZV_NP_EXCEPTION, cs_code, 0);
    }
    // RET 12 with a 32-bit operand needs 8 + 12 = 20 bytes, the same amount the stack pointer
    // moves at the end.
    if (!can_pop(params_at + pop_bytes)) {
      zv_cpu.error("return_protected: top word not in stack limits");
      exception(ZV_SS_EXCEPTION, 0, 0);
    }
    Bit32u return_eip = os32 ? zv_linear_read32(zv_stack_laddr(0), user) : zv_linear_read16(zv_stack_laddr(0), user);
    if (return_eip > cs_desc.u.segment.limit_scaled) {
      zv_cpu.error("return_protected: return IP > CS.limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    load_cs(&cs_sel, &cs_desc, cpl);
    eip = return_eip;
    // The stack pointer moves only after the last check, so a refused return still finds its frame
    // in place.
    zv_stack_add(params_at + pop_bytes);
    return;
  }

  // Return to an outer level.
  if (!can_pop((os32 ? 16 : 8) + pop_bytes)) {
    zv_cpu.error("return_protected: 8 bytes not within stack limits");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  if (cs_code == 0) {
    zv_cpu.error("return_protected: CS selector null");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  zv_fetch_descriptor(&cs_sel, &cs_desc, &low, &high, ZV_GP_EXCEPTION);
  if (!is_code(cs_desc)) {
    zv_cpu.error("return_protected: AR byte not code");
    exception(ZV_GP_EXCEPTION, cs_code, 0);
  }
  // From here the yardstick is the RPL of the saved CS, which becomes the new CPL, not the current
  // CPL.
  if (!cs_desc.u.segment.c_ed && cs_desc.dpl != cs_sel.rpl) {
    zv_cpu.error("return_protected: non-conforming seg DPL != selector.rpl");
    exception(ZV_GP_EXCEPTION, cs_code, 0);
  }
  if (cs_desc.u.segment.c_ed && cs_desc.dpl > cs_sel.rpl) {
    zv_cpu.error("return_protected: conforming seg DPL > selector.rpl");
    exception(ZV_GP_EXCEPTION, cs_code, 0);
  }
  if (!cs_desc.p) {
    zv_cpu.error("return_protected: segment not present");
    exception(ZV_NP_EXCEPTION, cs_code, 0);
  }
  Bit16u ss_raw;
  Bit32u return_esp, return_eip;
  if (os32) {
    // Reaching this path means RPL > CPL, so CPL is at most 2 and the supervisor argument 0 equals
    // what user would hold.
    return_eip = zv_linear_read32(zv_stack_laddr(0), 0);
    // The outer stack pointer lies beyond the parameters: with RET 8 and a 32-bit operand, ESP is
    // at 16 and SS at 20.
    return_esp = zv_linear_read32(zv_stack_laddr(8 + pop_bytes), 0);
    ss_raw = zv_linear_read16(zv_stack_laddr(12 + pop_bytes), 0);
  } else {
    return_eip = zv_linear_read16(zv_stack_laddr(0), 0);
    return_esp = zv_linear_read16(zv_stack_laddr(4 + pop_bytes), 0);
    ss_raw = zv_linear_read16(zv_stack_laddr(6 + pop_bytes), 0);
  }
  if ((ss_raw & 0xFFFC) == 0) {
    zv_cpu.error("return_protected: SS selector null");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  zv_selector_t ss_sel;
  parse_selector(ss_raw, &ss_sel);
  // The RPL of SS, the DPL of SS and the RPL of CS must all agree, since the stack has to belong
  // to the level being entered.
  if (ss_sel.rpl != cs_sel.rpl) {
    zv_cpu.info("return_protected: ss.rpl != cs.rpl");
    exception(ZV_GP_EXCEPTION, ss_raw & 0xFFFC, 0);
  }
  zv_descriptor_t ss_desc;
  Bit32u slow, shigh;
  zv_fetch_descriptor(&ss_sel, &ss_desc, &slow, &shigh, ZV_GP_EXCEPTION);
  if (!is_writable_data(ss_desc)) {
    zv_cpu.error("return_protected: SS.AR byte not writable data");
    exception(ZV_GP_EXCEPTION, ss_raw & 0xFFFC, 0);
  }
  if (ss_desc.dpl != cs_sel.rpl) {
    zv_cpu.error("return_protected: SS.dpl != cs.rpl");
    exception(ZV_GP_EXCEPTION, ss_raw & 0xFFFC, 0);
  }
  if (!ss_desc.p) {
    zv_cpu.error("return_protected: SS not present");
    exception(ZV_SS_EXCEPTION, ss_raw & 0xFFFC, 0);
  }
  if (return_eip > cs_desc.u.segment.limit_scaled) {
    zv_cpu.error("return_protected: eIP > cs.limit");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  // The RPL of CS is passed as the new CPL to both loads. The inner stack has already been read in
  // full, so replacing SS loses nothing.
  load_cs(&cs_sel, &cs_desc, cs_sel.rpl);
  eip = return_eip;
  load_ss(&ss_sel, &ss_desc, cs_sel.rpl);
  // The parameters are dropped from the outer stack as well, because a call through a gate copied
  // them from there. A saved ESP of 0x1000 with RET 8 becomes 0x1008.
  set_stack_pointer(return_esp + pop_bytes);
  // This must follow load_cs, because it compares against the CPL then in force.
  validate_seg_regs();
}

void C::iret_protected(zvInstruction_c *i) {
  const Bit8u cpl = Bit8u(get_CPL());
  const unsigned user = cpl == 3;

  // With NT set, the return goes through the TSS back link and the stack frame is not read here at
  // all.
  if (eflags & ZV_EFLAGS_NT) {
    // Return to the task named by the back link of the current TSS.
    if (eflags_vm) zv_cpu.panic("IRET: vm set?");
    if (!tr.cache.valid) zv_cpu.panic("IRET: TR not valid");
    Bit32u link_at = 0;
    // These are the available types, which LTR leaves in the cache although it marks the table
    // entry busy.
    if (tr.cache.type == 1 || tr.cache.type == 9)
      link_at = tr.cache.u.tss386.base;
    else
      zv_cpu.panic("IRET: TR not valid");
    // The back link is the first word of the TSS, a selector that must refer to the GDT.
    const Bit16u link_raw = zv_linear_read16(link_at, 0);
    zv_selector_t link;
    parse_selector(link_raw, &link);
    const Bit16u link_code = link_raw & 0xFFFC;
    if (link.ti) {
      zv_cpu.error("iret: link selector.ti=1");
      exception(ZV_TS_EXCEPTION, link_code, 0);
    }
    zv_descriptor_t tss;
    Bit32u low, high;
    zv_fetch_descriptor(&link, &tss, &low, &high, ZV_TS_EXCEPTION);
    // The task returned to must be busy (3 or 11), the reverse of a far JMP or CALL, which needs
    // an available TSS (1 or 9).
    if (!tss.valid || tss.segment || (tss.type != 3 && tss.type != 11)) {
      zv_cpu.info("iret: TSS selector points to bad TSS");
      exception(ZV_TS_EXCEPTION, link_code, 0);
    }
    if (!tss.p) {
      zv_cpu.info("iret: task descriptor.p == 0");
      exception(ZV_NP_EXCEPTION, link_code, 0);
    }
    // The value 12 marks the switch as coming from IRET; far JMP passes 10 and far CALL 11.
    task_switch(&link, &tss, 12, low, high);
    // This check runs after the switch, so the exception is raised in the state of the new task.
    if (eip > sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled) {
      zv_cpu.error("iret: eIP > cs.limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    return;
  }

  const bool os32 = i->os32L();
  // The basic frame is three items: 12 bytes for EIP, CS and EFLAGS, or 6 for their 16-bit forms.
  if (!can_pop(os32 ? 12 : 6)) {
    zv_cpu.error("iret: CS not within stack limits");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  Bit16u cs_raw;
  Bit32u new_eip, new_eflags;
  if (os32) {
    cs_raw = zv_linear_read16(zv_stack_laddr(4), user);
    new_eip = zv_linear_read32(zv_stack_laddr(0), user);
    new_eflags = zv_linear_read32(zv_stack_laddr(8), user);
    // Only CPL 0 returns to virtual-8086 mode; elsewhere the VM bit in the image is ignored.
    if ((new_eflags & ZV_EFLAGS_VM) && cpl == 0) {
      // In virtual-8086 mode CS is not a descriptor selector, so this path leaves before the
      // checks below.
      stack_return_to_v86(new_eip, cs_raw, new_eflags);
      return;
    }
  } else {
    cs_raw = zv_linear_read16(zv_stack_laddr(2), user);
    new_eip = zv_linear_read16(zv_stack_laddr(0), user);
    new_eflags = zv_linear_read16(zv_stack_laddr(4), user);
  }

  const Bit16u cs_code = cs_raw & 0xFFFC;
  if (cs_code == 0) {
    zv_cpu.error("iret: return CS selector null");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  zv_selector_t cs_sel;
  parse_selector(cs_raw, &cs_sel);
  zv_descriptor_t cs_desc;
  Bit32u low, high;
  zv_fetch_descriptor(&cs_sel, &cs_desc, &low, &high, ZV_GP_EXCEPTION);
  if (!is_code(cs_desc)) {
    zv_cpu.error("iret: AR byte indicated non code segment");
    exception(ZV_GP_EXCEPTION, cs_code, 0);
  }
  // IRET cannot raise privilege either. Unlike return_protected, this test comes after the
  // descriptor fetch, so a selector outside its table is reported first.
  if (cs_sel.rpl < cpl) {
    zv_cpu.error("iret: return selector RPL < CPL");
    exception(ZV_GP_EXCEPTION, cs_code, 0);
  }
  if (!cs_desc.u.segment.c_ed && cs_desc.dpl != cs_sel.rpl) {
    zv_cpu.info("(mch) iret: Return with DPL != RPL. #GP(selector)");
    exception(ZV_GP_EXCEPTION, cs_code, 0);
  }
  if (cs_desc.u.segment.c_ed && cs_desc.dpl > cs_sel.rpl) {
    zv_cpu.error("iret: conforming, DPL > cs_selector.RPL");
    exception(ZV_GP_EXCEPTION, cs_code, 0);
  }
  if (!cs_desc.p) {
    zv_cpu.error("iret: not present");
    exception(ZV_NP_EXCEPTION, cs_code, 0);
  }

  // Both permissions are taken from the level executing IRET, so they must be computed before
  // load_cs and the flag write change CPL and IOPL. At CPL 2 with IOPL 1, neither IOPL nor IF may
  // change.
  const unsigned change_iopl = cpl == 0;
  const unsigned change_if = cpl <= get_IOPL();
  if (cs_sel.rpl == cpl) {
    if (new_eip > cs_desc.u.segment.limit_scaled) {
      zv_cpu.error("iret: IP > descriptor limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    load_cs(&cs_sel, &cs_desc, cpl);
    eip = new_eip;
    if (os32)
      write_eflags(new_eflags, change_iopl, change_if, 0, 1);
    else
      write_flags(Bit16u(new_eflags), change_iopl, change_if);
    // A same-level return leaves SS alone and just steps over the three items.
    zv_stack_add(os32 ? 12 : 6);
    return;
  }

  // Return to an outer level: the frame also holds the outer stack.
  if (!can_pop(os32 ? 20 : 10)) {
    zv_cpu.error("iret: top 10/20 bytes not within stack limits");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  // SS is the fifth item of the frame, after EIP, CS, EFLAGS and ESP.
  const Bit16u ss_raw = zv_linear_read16(zv_stack_laddr(os32 ? 16 : 8), 0);
  const Bit16u ss_code = ss_raw & 0xFFFC;
  if (ss_code == 0) {
    zv_cpu.error("iret: SS selector null");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  zv_selector_t ss_sel;
  parse_selector(ss_raw, &ss_sel);
  if (ss_sel.rpl != cs_sel.rpl) {
    zv_cpu.error("iret: SS.rpl != CS.rpl");
    exception(ZV_GP_EXCEPTION, ss_code, 0);
  }
  zv_descriptor_t ss_desc;
  Bit32u slow, shigh;
  zv_fetch_descriptor(&ss_sel, &ss_desc, &slow, &shigh, ZV_GP_EXCEPTION);
  if (!is_writable_data(ss_desc)) {
    zv_cpu.error("iret: SS AR byte not writable code segment");
    exception(ZV_GP_EXCEPTION, ss_code, 0);
  }
  if (ss_desc.dpl != cs_sel.rpl) {
    zv_cpu.error("iret: SS.dpl != CS selector RPL");
    exception(ZV_GP_EXCEPTION, ss_code, 0);
  }
  if (!ss_desc.p) {
    zv_cpu.error("iret: SS not present!");
    exception(ZV_NP_EXCEPTION, ss_code, 0);
  }
  Bit32u new_esp;
  if (os32) {
    // The frame is read again, now with supervisor access, and ESP is added from the fourth slot
    // at 12 or 6.
    new_eip = zv_linear_read32(zv_stack_laddr(0), 0);
    new_eflags = zv_linear_read32(zv_stack_laddr(8), 0);
    new_esp = zv_linear_read32(zv_stack_laddr(12), 0);
  } else {
    new_eip = zv_linear_read16(zv_stack_laddr(0), 0);
    new_eflags = zv_linear_read16(zv_stack_laddr(4), 0);
    new_esp = zv_linear_read16(zv_stack_laddr(6), 0);
  }
  // The last check before any register changes; its error code is 0 because no selector is at
  // fault.
  if (new_eip > cs_desc.u.segment.limit_scaled) {
    zv_cpu.error("iret: IP > descriptor limit");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  load_cs(&cs_sel, &cs_desc, cs_sel.rpl);
  eip = new_eip;
  if (cs_desc.u.segment.d_b)
    write_eflags(new_eflags, change_iopl, change_if, 0, 1);
  else
    write_flags(Bit16u(new_eflags), change_iopl, change_if);
  load_ss(&ss_sel, &ss_desc, cs_sel.rpl);
  // The saved ESP replaces the inner pointer outright, so there is no separate pop. load_ss comes
  // first because the width depends on the new SS.
  set_stack_pointer(new_esp);
  validate_seg_regs();
}

void C::iret32_real(zvInstruction_c *) {
  // The sum is made in 64 bits so that it cannot wrap: ESP 0xFFFFFFFC plus 12 would be 8 in 32
  // bits and would pass. ESP 0xFFF3 gives exactly 0xFFFF and is accepted.
  if (Bit64u(gen_reg[ZV_32BIT_REG_ESP].erx) + 12 > 0xFFFF) {
    zv_cpu.error("iretd: to 12 bytes of stack not within stack limits");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  // EIP is inspected before anything is popped, so an offset above 0xFFFF faults with ESP
  // unchanged.
  Bit32u peek = zv_linear_read32(sregs[ZV_SEG_REG_SS].cache.u.segment.base + gen_reg[ZV_32BIT_REG_ESP].erx, 0);
  if (peek > 0xFFFF) {
    zv_cpu.error("iretd: instruction pointer not within code segment limits");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  Bit32u new_eip, new_cs, popped;
  pop_32(&new_eip);
  pop_32(&new_cs);
  pop_32(&popped);
  // The two masks do not overlap. Bits 17, 19 and 20 (VM, VIF and VIP) keep their current values,
  // so the popped image cannot switch on virtual-8086 mode.
  Bit32u new_eflags = (popped & 0x257FD5) | (read_eflags() & 0x1A0000);
  load_seg_reg(&sregs[ZV_SEG_REG_CS], Bit16u(new_cs));
  eip = new_eip;
  writeEFlags(new_eflags, 0xFFFFFFFF);
}

// Keeps data segments of an inner level from staying usable after an outward return. With a new
// CPL of 3, a DS of DPL 0 becomes null and invalid, while one of DPL 3 is kept. CS and SS are not
// in the list because the callers have just loaded them.
void C::validate_seg_regs(void) {
  const Bit32u cpl = get_CPL();
  for (unsigned s : {ZV_SEG_REG_ES, ZV_SEG_REG_DS, ZV_SEG_REG_FS, ZV_SEG_REG_GS}) {
    if (sregs[s].cache.dpl < cpl) {
      sregs[s].selector.value = 0;
      sregs[s].cache.valid = 0;
    }
  }
}
