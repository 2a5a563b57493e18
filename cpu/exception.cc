// Exceptions and interrupts: classification, double and triple faults, rollback of the faulting
// instruction, and delivery through the real-mode vector table or an IDT gate.
#include <initializer_list>

#include "cpu/cpu.h"
#include "cpu/linear_access.h"
#include "devices/devices.h"

// [first class][second class]: 1 delivers the second exception, 0 turns it into a double fault.
const Bit32u zv_cpu_c::is_exception_OK[3][3] = {{1, 1, 1}, {1, 0, 1}, {1, 0, 0}};

// The first three values index is_exception_OK. ZV_ET_DOUBLE_FAULT lies outside its 3 by 3 range
// and must be ruled out before the table is used.
enum { ZV_ET_BENIGN = 0, ZV_ET_CONTRIBUTORY = 1, ZV_ET_PAGE_FAULT = 2, ZV_ET_DOUBLE_FAULT = 10 };

static Bit32u zv_read_linear32(Bit32u laddr) {
  // Joins the bytes lowest first, as x86 stores them, whatever the byte order of the host: 78 56
  // 34 12 gives 0x12345678.
  Bit8u b[4];
  zv_cpu_c::access_linear(laddr, 4, 0, 0, b);
  return Bit32u(b[0]) | (Bit32u(b[1]) << 8) | (Bit32u(b[2]) << 16) | (Bit32u(b[3]) << 24);
}

static Bit16u zv_read_linear16(Bit32u laddr) {
  Bit8u b[2];
  zv_cpu_c::access_linear(laddr, 2, 0, 0, b);
  return Bit16u(b[0] | (b[1] << 8));
}

[[noreturn]] static void zv_reset_after_fault(void) {
  zv_cpu_c::reset(ZV_RESET_HARD);
  // The throw abandons the instruction in progress, which must not go on after the reset.
  throw zv_guest_fault{};
}

// Does not return: it rolls the instruction back, classifies the vector, delivers it through
// interrupt() and throws zv_guest_fault. Delivery can fault and call this again; exception_nesting
// counts those levels, and curr_exception[0] keeps the class of the first.
void zv_cpu_c::exception(unsigned vector, Bit16u error_code, unsigned) {
  // First of all, before anything can read the time: the ticks of a replay that charges them as it
  // leaves are charged.
  if (icache.deferred) icache.charge_deferred();
  invalidate_prefetch_q();
  zv_cpu.ldebug("exception(%02x h)", vector);
  // A nested call means that delivery failed part way. interrupt() saved these registers before it
  // changed them, so the interrupted state comes back, and note_cpl follows because CS has been
  // replaced.
  if (exception_nesting != 0) {
    sregs[ZV_SEG_REG_CS] = save_cs;
    sregs[ZV_SEG_REG_SS] = save_ss;
    note_cpl();
    eip = save_eip;
    gen_reg[ZV_32BIT_REG_ESP].erx = save_esp;
  }
  exception_nesting++;
  // For example, a #GP whose delivery raises #NP becomes a double fault at level 2; a fault while
  // that is delivered reaches level 3 and resets the processor.
  if (exception_nesting > 2) {
    unsigned status = unsigned(zv_devices.cmos->get_reg(0x0F));
    zv_cpu.error("exception(): 3rd (%d) exception with no resolution, shutdown status is %02xh, resetting",
                 int(vector), status);
    zv_reset_after_fault();
  }
  if (exception_nesting == 2 && curr_exception[0] == ZV_ET_DOUBLE_FAULT) {
    unsigned status = unsigned(zv_devices.cmos->get_reg(0x0F));
    zv_cpu.info("exception(): triple fault encountered, shutdown status is %02xh, resetting", status);
    zv_reset_after_fault();
  }
  // Back to the start of the instruction, so that the handler can return and run it again; what
  // the instruction had already pushed or popped is undone in ESP.
  eip = prev_eip;
  gen_reg[ZV_32BIT_REG_ESP].erx = prev_esp;

  unsigned exception_type = ZV_ET_BENIGN, push_error = 0;
  bool set_rf = false;
  // Each case may set the class for the double-fault decision, whether protected mode pushes an
  // error code, and whether RF is set. The defaults are benign, no code and RF left alone.
  switch (vector) {
    case 0: exception_type = ZV_ET_CONTRIBUTORY; set_rf = true; break;
    case 1: case 2: case 3: case 4: break;
    case 5: case 6: case 7: set_rf = true; break;
    case 8: exception_type = ZV_ET_DOUBLE_FAULT; push_error = 1; break;
    case 9:
      zv_cpu.panic("exception(9): unfinished");
      exception_type = ZV_ET_CONTRIBUTORY;
      set_rf = true;
      break;
    case 10: case 11: case 12: case 13:
      exception_type = ZV_ET_CONTRIBUTORY;
      push_error = 1;
      set_rf = true;
      break;
    case 14: exception_type = ZV_ET_PAGE_FAULT; push_error = 1; set_rf = true; break;
    case 15: zv_cpu.panic("exception(15): reserved"); break;
    case 16: set_rf = true; break;
    case 17:
      zv_cpu.panic("exception(): alignment-check, vector 17 unimplemented");
      set_rf = true;
      break;
    case 18: zv_cpu.panic("exception(): machine-check, vector 18 unimplemented"); break;
    default: zv_cpu.panic("exception(%u): bad vector", vector); break;
  }
  // RF goes in before interrupt() reads EFLAGS for the frame: on x86 the return then runs the
  // instruction without hitting its breakpoint again. zv_gate_flags clears the live bit for the
  // handler.
  if (set_rf) eflags |= ZV_EFLAGS_RF;
  // Bit 0 of the code marks an event from outside the program: 0x0028 with ext 1 becomes 0x0029. A
  // page fault gives its bits other meanings, so its code is left alone.
  if (vector != 14) error_code = Bit16u((error_code & 0xFFFE) | ext);

  if (exception_nesting == 1) {
    curr_exception[0] = Bit8u(exception_type);
  } else {
    // A second exception of the double-fault class cannot arise (nothing raises vector 8); it is
    // treated as a double fault.
    bool ok = exception_type != ZV_ET_DOUBLE_FAULT && curr_exception[0] <= ZV_ET_PAGE_FAULT &&
              is_exception_OK[curr_exception[0]][exception_type];
    // A page fault after a #GP looks up [1][2] = 1 and is delivered, while a #GP after a page
    // fault looks up [2][1] = 0 and becomes a double fault.
    if (ok) {
      curr_exception[1] = Bit8u(exception_type);
    } else {
      curr_exception[1] = ZV_ET_DOUBLE_FAULT;
      // A double fault pushes an error code of 0 even if the vector it replaces, such as 0, pushes
      // none.
      vector = ZV_DF_EXCEPTION;
      error_code = 0;
      push_error = 1;
    }
  }
  // A fault raised while this one is delivered counts as external and takes this bit into its
  // error code.
  ext = 1;
  // In real mode no error code goes on the stack, so the handler's IRET finds IP on top.
  if (real_mode)
    interrupt(Bit8u(vector), 0, 0, 0);
  else
    interrupt(Bit8u(vector), 0, push_error, error_code);
  // Reached once delivery has succeeded; a nested call that delivers clears the count itself and
  // throws past this one. The throw drops the rest of the faulting instruction.
  exception_nesting = 0;
  throw zv_guest_fault{};
}

void zv_cpu_c::shutdown_cpu(void) {
  zv_cpu.panic("shutdown_cpu(): not implemented for 386");
  invalidate_prefetch_q();
  zv_cpu.panic("shutdown_cpu(): not finished");
}

void zv_cpu_c::UndefinedOpcode(zvInstruction_c *i) {
  zv_cpu.ldebug("UndefinedOpcode: %02x causes exception 6", i->b1());
  // exception() throws, so callers can rely on nothing after this call being run.
  exception(ZV_UD_EXCEPTION, 0, 0);
}

void zv_cpu_c::ZvError(zvInstruction_c *i) {
  zv_cpu.info("ZvError: instruction with op1=0x%x", i->b1());
  zv_cpu.info("mod was %x, nnn was %u, rm was %u", i->mod(), i->nnn(), i->rm());
  zv_cpu.info("WARNING: Encountered an unknown instruction (signalling illegal instruction)");
  UndefinedOpcode(i);
}

// Clears the flags an interrupt or trap gate clears and leaves virtual-8086 mode.
static void zv_gate_flags(unsigned gate_type) {
  typedef zv_cpu_c C;
  // Types 6 and 14 are interrupt gates, which also mask interrupts; the trap gates 7 and 15 leave
  // IF as it is. The frame must be pushed before this, since it has to hold the old flags.
  if (gate_type == 6 || gate_type == 14) C::eflags &= ~ZV_EFLAGS_IF;
  C::eflags &= ~(ZV_EFLAGS_TF | ZV_EFLAGS_NT | ZV_EFLAGS_VM | ZV_EFLAGS_RF);
  if (C::cr0.pe) {
    C::protected_mode = 1;
    C::v8086_mode = 0;
  }
  C::eflags_vm = 0;
}

// Delivers a vector and returns with CS:EIP at the handler; a failure goes to exception(), which
// throws. is_INT marks a software interrupt, the one case where the gate's DPL is tested.
void zv_cpu_c::interrupt(Bit8u vector, unsigned is_INT, unsigned is_error_code, Bit16u error_code) {
  // In real mode the load of the handler's CS keeps the fetch window or drops it.
  if (!real_mode) invalidate_prefetch_q();
  // Neither a pending debug trap nor the hold-off after a load of SS carries over into the
  // handler.
  debug_trap = 0;
  inhibit_mask = 0;
  if (zv_cpu.debug_wanted())
    zv_cpu.ldebug("interrupt(): vector = %u, INT = %u, EXT = %u", unsigned(vector), is_INT, ext);
  // The selectors and descriptors alone (not the padding of the 128-byte registers).
  save_cs.selector = sregs[ZV_SEG_REG_CS].selector;
  zv_copy_descriptor(&save_cs.cache, &sregs[ZV_SEG_REG_CS].cache);
  save_ss.selector = sregs[ZV_SEG_REG_SS].selector;
  zv_copy_descriptor(&save_ss.cache, &sregs[ZV_SEG_REG_SS].cache);
  save_eip = eip;
  save_esp = gen_reg[ZV_32BIT_REG_ESP].erx;

  if (real_mode) {
    // An entry has 4 bytes and must fit as a whole: vector 0x21 takes 0x84 to 0x87, so a limit of
    // 0x86 is refused.
    if (unsigned(vector) * 4 + 3 > idtr.limit) {
      zv_cpu.error("interrupt(real mode) vector > limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    const Bit16u flags = read_flags(), cs = sregs[ZV_SEG_REG_CS].selector.value, ip = Bit16u(eip);
    if (!push_16x3(flags, cs, ip)) {
      push_16(flags);
      push_16(cs);
      push_16(ip);
    }
    Bit16u new_ip, new_cs;
    const Bit32u entry = idtr.base + unsigned(vector) * 4;
    if (const Bit8u *p = zv_access::direct_access(entry, 4, 0)) {
      new_ip = Bit16u(zv_access::load<2>(p));
      new_cs = Bit16u(zv_access::load<2>(p + 2));
    } else {
      new_ip = zv_read_linear16(entry);
      new_cs = zv_read_linear16(entry + 2);
    }
    // The handler starts at the vector's 16-bit offset: an upper half of EIP left from the interrupted
    // code (such as the 0x10000 of a fetch past the segment's end) would put it outside its segment.
    eip = new_ip;
    load_seg_reg(&sregs[ZV_SEG_REG_CS], new_cs);
    eflags &= ~(ZV_EFLAGS_IF | ZV_EFLAGS_TF | ZV_EFLAGS_RF | ZV_EFLAGS_AC);
    return;
  }

  // The error code names the IDT entry: the index times 8, with bit 1 set for the IDT. Vector 0x0D
  // gives 0x6A, and exception() adds ext in bit 0.
  const Bit16u idt_code = Bit16u(unsigned(vector) * 8 + 2);
  if (unsigned(vector) * 8 + 7 > idtr.limit) {
    zv_cpu.ldebug("IDT.limit = %04x", unsigned(idtr.limit));
    zv_cpu.ldebug("IDT.base  = %06x", idtr.base);
    zv_cpu.ldebug("interrupt vector must be within IDT table limits");
    zv_cpu.ldebug("bailing");
    zv_cpu.ldebug("interrupt(): vector > idtr.limit");
    exception(ZV_GP_EXCEPTION, idt_code, 0);
  }
  Bit32u low = zv_read_linear32(idtr.base + unsigned(vector) * 8);
  Bit32u high = zv_read_linear32(idtr.base + unsigned(vector) * 8 + 4);
  zv_descriptor_t gate;
  parse_descriptor(low, high, &gate);
  if (!gate.valid || gate.segment) {
    zv_cpu.ldebug("interrupt(): gate descriptor is not valid sys seg");
    exception(ZV_GP_EXCEPTION, idt_code, 0);
  }
  // 5 is a task gate, 6 and 7 are the 286 interrupt and trap gates, 14 and 15 the 386 ones.
  if (gate.type != 5 && gate.type != 6 && gate.type != 7 && gate.type != 14 && gate.type != 15) {
    zv_cpu.ldebug("interrupt(): gate.type(%u) != {5,6,7,14,15}", unsigned(gate.type));
    exception(ZV_GP_EXCEPTION, idt_code, 0);
  }
  // An INT from CPL 3 through a gate of DPL 0 faults, while an exception or a device interrupt may
  // use the same gate.
  if (is_INT && gate.dpl < get_CPL()) {
    zv_cpu.ldebug("interrupt(): is_INT && (dpl < CPL)");
    exception(ZV_GP_EXCEPTION, idt_code, 0);
  }
  if (!gate.p) {
    zv_cpu.ldebug("interrupt(): p == 0");
    exception(ZV_NP_EXCEPTION, idt_code, 0);
  }

  if (gate.type == 5) {
    zv_selector_t tss_sel;
    parse_selector(gate.u.taskgate.tss_selector, &tss_sel);
    if (tss_sel.ti) {
      zv_cpu.error("interrupt: tss_selector.ti=1");
      exception(ZV_TS_EXCEPTION, tss_sel.value & 0xFFFC, 0);
    }
    Bit32u dlow, dhigh;
    fetch_raw_descriptor(&tss_sel, &dlow, &dhigh, ZV_TS_EXCEPTION);
    zv_descriptor_t tss;
    parse_descriptor(dlow, dhigh, &tss);
    // 1 and 9 are the available 286 and 386 TSS types; a busy one is refused, since x86 tasks are
    // not re-entrant.
    if (!tss.valid || tss.segment || (tss.type != 1 && tss.type != 9)) {
      zv_cpu.error("exception: TSS selector points to bad TSS");
      exception(ZV_TS_EXCEPTION, tss_sel.value & 0xFFFC, 0);
    }
    task_switch(&tss_sel, &tss, 11, dlow, dhigh);
    if (is_error_code) {
      // CS and SS are the new task's by now, so the error code goes on its stack, in the width of
      // its code segment.
      if (sregs[ZV_SEG_REG_CS].cache.u.segment.d_b)
        push_32(error_code);
      else
        push_16(error_code);
    }
    if (eip > sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled) {
      zv_cpu.error("exception(): eIP > CS.limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    return;
  }

  const bool gate386 = gate.type >= 14;
  const Bit16u target_sel = gate386 ? gate.u.gate386.dest_selector : gate.u.gate286.dest_selector;
  const Bit32u target_off = gate386 ? gate.u.gate386.dest_offset : gate.u.gate286.dest_offset;
  // The mask drops the RPL, so the selectors 0 to 3 count as null.
  if ((target_sel & 0xFFFC) == 0) {
    zv_cpu.error("int_trap_gate(): selector null");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  zv_selector_t cs_sel;
  parse_selector(target_sel, &cs_sel);
  Bit32u clow, chigh;
  fetch_raw_descriptor(&cs_sel, &clow, &chigh, ZV_GP_EXCEPTION);
  zv_descriptor_t cs_desc;
  parse_descriptor(clow, chigh, &cs_desc);
  if (!cs_desc.valid || !cs_desc.segment || !cs_desc.u.segment.executable || cs_desc.dpl > get_CPL()) {
    zv_cpu.ldebug("interrupt(): not code segment");
    exception(ZV_GP_EXCEPTION, target_sel & 0xFFFC, 0);
  }
  if (!cs_desc.p) {
    zv_cpu.ldebug("interrupt(): segment not present");
    exception(ZV_NP_EXCEPTION, target_sel & 0xFFFC, 0);
  }

  // A conforming segment runs at the interrupted CPL and needs no new stack, so it goes on to the
  // code below even when its DPL is lower.
  if (!cs_desc.u.segment.c_ed && cs_desc.dpl < get_CPL()) {
    // Inner privilege: switch to the stack of the target level from the TSS.
    zv_cpu.ldebug("interrupt(): INTERRUPT TO INNER PRIVILEGE");
    Bit16u ss_raw;
    Bit32u esp_new;
    get_SS_ESP_from_TSS(cs_desc.dpl, &ss_raw, &esp_new);
    if ((ss_raw & 0xFFFC) == 0) {
      zv_cpu.error("interrupt(): SS selector null");
      exception(ZV_TS_EXCEPTION, 0, 0);
    }
    zv_selector_t ss_sel;
    parse_selector(ss_raw, &ss_sel);
    Bit32u slow, shigh;
    fetch_raw_descriptor(&ss_sel, &slow, &shigh, ZV_TS_EXCEPTION);
    zv_descriptor_t ss_desc;
    parse_descriptor(slow, shigh, &ss_desc);
    // The new stack must belong to the target level in both RPL and DPL. These faults are #TS, as
    // the selector came from the TSS, but a stack segment that is not present is #SS.
    if (ss_sel.rpl != cs_desc.dpl) {
      zv_cpu.error("interrupt(): SS.rpl != CS.dpl");
      exception(ZV_TS_EXCEPTION, ss_raw & 0xFFFC, 0);
    }
    if (ss_desc.dpl != cs_desc.dpl) {
      zv_cpu.error("interrupt(): SS.dpl != CS.dpl");
      exception(ZV_TS_EXCEPTION, ss_raw & 0xFFFC, 0);
    }
    if (!ss_desc.valid || !ss_desc.segment || ss_desc.u.segment.executable || !ss_desc.u.segment.r_w) {
      zv_cpu.error("interrupt(): SS not writable data segment");
      exception(ZV_TS_EXCEPTION, ss_raw & 0xFFFC, 0);
    }
    if (!ss_desc.p) {
      zv_cpu.error("interrupt(): SS not present");
      exception(ZV_SS_EXCEPTION, ss_raw & 0xFFFC, 0);
    }
    const bool from_v86 = v8086_mode != 0;
    if (from_v86 && cs_desc.dpl != 0) {
      zv_cpu.error("interrupt(): from virtual-8086 mode to a code segment of DPL %u", unsigned(cs_desc.dpl));
      exception(ZV_GP_EXCEPTION, target_sel & 0xFFFC, 0);
    }
    // The frame: SS, ESP, EFLAGS, CS, EIP, the error code, and from virtual-8086 mode also ES, DS,
    // FS and GS; doublewords through a 386 gate, words through a 286 gate.
    const unsigned unit = gate386 ? 4 : 2;
    // A 386 gate from virtual-8086 mode with an error code needs 4 * (5 + 1 + 4) = 40 bytes; a 286
    // gate from protected mode without one needs 2 * 5 = 10.
    const unsigned bytes = unit * (5 + (is_error_code ? 1 : 0) + (from_v86 ? 4 : 0));
    if (!can_push(&ss_desc, esp_new, bytes)) {
      zv_cpu.error("interrupt(): new stack doesn't have room for %u bytes", bytes);
      exception(ZV_SS_EXCEPTION, ss_raw & 0xFFFC, 0);
    }
    if (target_off > cs_desc.u.segment.limit_scaled) {
      zv_cpu.error("interrupt(): gate eIP > CS.limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    // A page fault on the new stack is raised here, before CS and SS change, so that it reports the
    // interrupted state rather than the inner CS and SS with the outer EIP and ESP.
    zv_probe_stack_writes(ss_desc, esp_new, bytes, unit, cs_desc.dpl == 3);
    // Taken before the loads below overwrite them, since the frame must hold the outer values.
    const Bit16u old_ss = sregs[ZV_SEG_REG_SS].selector.value;
    const Bit32u old_esp = gen_reg[ZV_32BIT_REG_ESP].erx;
    const Bit16u old_cs = sregs[ZV_SEG_REG_CS].selector.value;
    const Bit32u old_eip = eip;
    const Bit32u old_eflags = read_eflags();
    load_ss(&ss_sel, &ss_desc, Bit8u(cs_desc.dpl));
    if (ss_desc.u.segment.d_b)
      gen_reg[ZV_32BIT_REG_ESP].erx = esp_new;
    else
      gen_reg[ZV_32BIT_REG_ESP].word.rx = Bit16u(esp_new);
    load_cs(&cs_sel, &cs_desc, Bit8u(cs_desc.dpl));
    eip = target_off;
    auto push = [gate386](Bit32u value) {
      if (gate386)
        push_32(value);
      else
        push_16(Bit16u(value));
    };
    // GS goes first, so that ES ends up lowest, next to SS. The registers are then made null and
    // invalid, because a virtual-8086 segment value is no selector for the handler.
    if (from_v86) {
      for (unsigned s : {ZV_SEG_REG_GS, ZV_SEG_REG_FS, ZV_SEG_REG_DS, ZV_SEG_REG_ES}) {
        push(sregs[s].selector.value);
        sregs[s].selector.value = 0;
        sregs[s].cache.valid = 0;
      }
    }
    push(old_ss);
    push(old_esp);
    push(old_eflags);
    push(old_cs);
    push(old_eip);
    if (is_error_code) push(error_code);
    zv_gate_flags(gate.type);
    return;
  }

  // From virtual-8086 mode only a move to an inner level is allowed; a conforming target or one of
  // DPL 3 comes this far and is refused.
  if (v8086_mode) exception(ZV_GP_EXCEPTION, target_sel & 0xFFFC, 0);
  if (!cs_desc.u.segment.c_ed && cs_desc.dpl != get_CPL()) {
    zv_cpu.ldebug("interrupt: bad descriptor");
    zv_cpu.ldebug("c_ed=%u, descriptor.dpl=%u, CPL=%u", cs_desc.u.segment.c_ed, unsigned(cs_desc.dpl), get_CPL());
    zv_cpu.ldebug("cs.segment = %u", cs_desc.segment);
    exception(ZV_GP_EXCEPTION, target_sel & 0xFFFC, 0);
  }

  // Same privilege (or a conforming target).
  zv_cpu.ldebug("int_trap_gate286(): INTERRUPT TO SAME PRIVILEGE");
  // On a 16-bit stack the upper half of ESP takes no part: 0x00120100 is checked as 0x0100.
  const Bit32u sp = sregs[ZV_SEG_REG_SS].cache.u.segment.d_b ? gen_reg[ZV_32BIT_REG_ESP].erx
                                                             : gen_reg[ZV_32BIT_REG_ESP].word.rx;
  unsigned bytes = gate386 ? (is_error_code ? 16 : 12) : (is_error_code ? 8 : 6);
  if (!can_push(&sregs[ZV_SEG_REG_SS].cache, sp, bytes)) {
    zv_cpu.ldebug("interrupt(): stack doesn't have room");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  if (target_off > cs_desc.u.segment.limit_scaled) {
    zv_cpu.error("interrupt(): IP > cs descriptor limit");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  if (gate386) {
    push_32(read_eflags());
    push_32(sregs[ZV_SEG_REG_CS].selector.value);
    push_32(eip);
    if (is_error_code) push_32(error_code);
  } else {
    push_16(read_flags());
    push_16(sregs[ZV_SEG_REG_CS].selector.value);
    push_16(Bit16u(eip));
    if (is_error_code) push_16(error_code);
  }
  // CS takes the current CPL rather than the descriptor's DPL, which can be lower for a conforming
  // segment. The load follows the pushes, which need the old selector.
  load_cs(&cs_sel, &cs_desc, Bit8u(get_CPL()));
  zv_gate_flags(gate.type);
  eip = target_off;
}
