// Protected-mode far JMP and far CALL: to code segments, through 286 and 386 call gates (with the
// entry to a more privileged level and the parameter copy), through task gates and to TSS descriptors.
// Every check comes before any state changes; rows that only report (no exception) leave the
// instruction completed with nothing changed.
#include "cpu/cpu.h"
#include "cpu/linear_access.h"

typedef zv_cpu_c C;

namespace {

bool is_code(const zv_descriptor_t &d) { return d.valid && d.segment && d.u.segment.executable; }

bool is_writable_data(const zv_descriptor_t &d) {
  return d.valid && d.segment && !d.u.segment.executable && d.u.segment.r_w;
}

// A task gate or TSS named by a far JMP or CALL must be at least as privileged as CPL and as the
// selector's RPL; `what` names it in the messages.
void check_task_dpl(const char *who, const char *what, const zv_descriptor_t &d, const zv_selector_t &sel,
                    Bit8u cpl, unsigned refuse) {
  if (d.dpl < cpl) {
    zv_cpu.error("%s: %s.dpl < CPL", who, what);
    C::exception(refuse, sel.value & 0xFFFC, 0);
  }
  if (d.dpl < sel.rpl) {
    zv_cpu.error("%s: %s.dpl < selector.rpl", who, what);
    C::exception(refuse, sel.value & 0xFFFC, 0);
  }
}

// Far JMP or CALL through a task gate. The two differ only in the vector of most refusals (#GP for
// JMP, #TS for CALL), the level of the bad-TSS message and the source of the switch.
void task_gate_transfer(bool is_call, const zv_descriptor_t &gate, const zv_selector_t &sel, Bit8u cpl) {
  const char *who = is_call ? "call_protected" : "jump_protected";
  const unsigned refuse = is_call ? ZV_TS_EXCEPTION : ZV_GP_EXCEPTION;
  const Bit16u sel_code = sel.value & 0xFFFC;
  check_task_dpl(who, "gate", gate, sel, cpl, refuse);
  if (!gate.p) {
    zv_cpu.error("%s: task gate.p == 0", who);
    C::exception(ZV_NP_EXCEPTION, sel_code, 0);
  }
  zv_selector_t tss_sel;
  C::parse_selector(gate.u.taskgate.tss_selector, &tss_sel);
  const Bit16u tss_code = tss_sel.value & 0xFFFC;
  if (tss_sel.ti) {
    zv_cpu.error("%s: tss_selector.ti=1", who);
    C::exception(refuse, tss_code, 0);
  }
  zv_descriptor_t tss;
  Bit32u low, high;
  zv_fetch_descriptor(&tss_sel, &tss, &low, &high, Bit8u(refuse));
  if (!tss.valid || tss.segment || (tss.type != 1 && tss.type != 9)) {
    zv_cpu.error("%s: TSS selector points to bad TSS", who);
    C::exception(refuse, tss_code, 0);
  }
  if (!tss.p) {
    zv_cpu.error("%s: task descriptor.p == 0", who);
    C::exception(ZV_NP_EXCEPTION, tss_code, 0);
  }
  C::task_switch(&tss_sel, &tss, is_call ? 11 : 10, low, high);
  const zv_descriptor_t &cs = C::sregs[ZV_SEG_REG_CS].cache;
  Bit32u ip = cs.u.segment.d_b ? C::eip : (C::eip & 0xFFFF);
  if (ip > cs.u.segment.limit_scaled) {
    zv_cpu.error("%s: eIP > cs.limit", who);
    C::exception(refuse, 0, 0);
  }
}

// Far JMP or CALL straight to an available TSS: #GP refusals for JMP, #TS for CALL.
void tss_transfer(bool is_call, const zv_descriptor_t &tss, zv_selector_t &sel, Bit8u cpl, Bit32u low,
                  Bit32u high) {
  const char *who = is_call ? "call_protected" : "jump_protected";
  const unsigned refuse = is_call ? ZV_TS_EXCEPTION : ZV_GP_EXCEPTION;
  check_task_dpl(who, "TSS", tss, sel, cpl, refuse);
  zv_descriptor_t d = tss;
  C::task_switch(&sel, &d, is_call ? 11 : 10, low, high);
  if (C::eip > C::sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled) C::exception(refuse, 0, 0);
}

// Pushes the caller's CS selector and (E)IP: doublewords for a 32-bit transfer, words otherwise.
void push_return_address(bool wide) {
  const Bit16u cs = C::sregs[ZV_SEG_REG_CS].selector.value;
  if (wide) {
    C::push_32(cs);
    C::push_32(C::eip);
  } else {
    C::push_16(cs);
    C::push_16(Bit16u(C::eip));
  }
}

// A selector that must not be null: a null one raises `vector` with code 0 after `null_message`;
// otherwise its descriptor is fetched (`vector` beyond the table) and parsed.
void fetch_nonnull(Bit16u raw, const char *null_message, unsigned vector, zv_selector_t *sel, zv_descriptor_t *d,
                   Bit32u *low, Bit32u *high) {
  if ((raw & 0xFFFC) == 0) {
    zv_cpu.error("%s", null_message);
    C::exception(vector, 0, 0);
  }
  C::parse_selector(raw, sel);
  zv_fetch_descriptor(sel, d, low, high, Bit8u(vector));
}

// Recent far jumps straight to a code segment of the GDT, by selector: the selector, CPL, the
// descriptor's linear address and eight bytes, and the checked selector and descriptor. A jump with
// the same selector at the same CPL that finds the same bytes at the same place within the table's
// limit passes every check the last one passed (the jump writes nothing to the table): only the
// offset is checked again. Code that switches modes jumps to the same two or three segments.
struct zv_code_jump {
  bool used;
  Bit16u raw;
  Bit8u cpl;
  Bit32u laddr;
  Bit64u bytes;
  zv_selector_t sel;
  zv_descriptor_t d;
};
zv_code_jump zv_last_jump[4];

inline zv_code_jump &zv_jump_slot(Bit16u raw) { return zv_last_jump[(raw >> 3) & 3]; }

// The kept jump that this one repeats, or null.
inline const zv_code_jump *zv_repeated_jump(Bit16u raw, Bit8u cpl) {
  const zv_code_jump &j = zv_jump_slot(raw);
  if (!j.used || j.raw != raw || j.cpl != cpl || !zv_access::gdt_entry_holds(raw, j.laddr, j.bytes, 0)) return nullptr;
  return &j;
}

inline void zv_remember_jump(Bit16u raw, Bit8u cpl, Bit32u low, Bit32u high, const zv_selector_t &sel,
                             const zv_descriptor_t &d) {
  if (raw & 4) return;
  zv_code_jump &j = zv_jump_slot(raw);
  j.used = true;
  j.raw = raw;
  j.cpl = cpl;
  j.laddr = C::gdtr.base + Bit32u(raw & 0xFFF8);
  j.bytes = low | (Bit64u(high) << 32);
  j.sel = sel;
  j.d = d;
}

}  // namespace

void C::jump_protected(zvInstruction_c *, Bit16u cs_raw, Bit32u disp) {
  const Bit8u cpl = Bit8u(get_CPL());
  if (const zv_code_jump *j = zv_repeated_jump(cs_raw, cpl)) {
    if (disp > j->d.u.segment.limit_scaled) {
      zv_cpu.error("jump_protected: IP > limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    load_cs(&j->sel, &j->d, cpl);
    eip = disp;
    return;
  }
  zv_selector_t sel;
  zv_descriptor_t d;
  Bit32u low, high;
  fetch_nonnull(cs_raw, "jump_protected: cs == 0", ZV_GP_EXCEPTION, &sel, &d, &low, &high);
  const Bit16u sel_code = cs_raw & 0xFFFC;

  if (d.segment) {
    if (!d.u.segment.executable) {
      zv_cpu.error("jump_protected: S=1: descriptor not executable");
      exception(ZV_GP_EXCEPTION, sel_code, 0);
    }
    if (d.u.segment.c_ed) {
      if (d.dpl > cpl) {
        zv_cpu.error("jump_protected: dpl > CPL");
        exception(ZV_GP_EXCEPTION, sel_code, 0);
      }
    } else {
      if (sel.rpl > cpl) {
        zv_cpu.error("jump_protected: rpl > CPL");
        exception(ZV_GP_EXCEPTION, sel_code, 0);
      }
      if (d.dpl != cpl) {
        zv_cpu.error("jump_protected: dpl != CPL");
        exception(ZV_GP_EXCEPTION, sel_code, 0);
      }
    }
    if (!d.p) {
      zv_cpu.error("jump_protected: p == 0");
      exception(ZV_NP_EXCEPTION, sel_code, 0);
    }
    if (disp > d.u.segment.limit_scaled) {
      zv_cpu.error("jump_protected: IP > limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    zv_remember_jump(cs_raw, cpl, low, high, sel, d);
    load_cs(&sel, &d, cpl);
    eip = disp;
    return;
  }

  switch (d.type) {
    case 1:
    case 9:
      tss_transfer(false, d, sel, cpl, low, high);
      return;
    case 3:
    case 11:
      zv_cpu.error("jump_protected: JUMP to busy TSS");
      exception(ZV_GP_EXCEPTION, sel_code, 0);
    case 4:
    case 12: {
      const bool gate386 = d.type == 12;
      if (!gate386) zv_cpu.error("jump_protected: JUMP TO 286 CALL GATE:");
      if (d.dpl < cpl) {
        zv_cpu.error("jump_protected: gate.dpl < CPL");
        exception(ZV_GP_EXCEPTION, sel_code, 0);
      }
      if (d.dpl < sel.rpl) {
        zv_cpu.error("jump_protected: gate.dpl < selector.rpl");
        exception(ZV_GP_EXCEPTION, sel_code, 0);
      }
      if (!d.p) exception(ZV_NP_EXCEPTION, sel_code, 0);
      const Bit16u dest_sel = gate386 ? d.u.gate386.dest_selector : d.u.gate286.dest_selector;
      const Bit32u dest_off = gate386 ? d.u.gate386.dest_offset : d.u.gate286.dest_offset;
      zv_selector_t target;
      zv_descriptor_t td;
      Bit32u tlow, thigh;
      fetch_nonnull(dest_sel, "jump_protected: CS selector null", ZV_GP_EXCEPTION, &target, &td, &tlow, &thigh);
      const Bit16u target_code = dest_sel & 0xFFFC;
      if (!is_code(td)) {
        zv_cpu.error("jump_protected: AR byte: not code segment.");
        exception(ZV_GP_EXCEPTION, target_code, 0);
      }
      if (!td.u.segment.c_ed && td.dpl != cpl) {
        zv_cpu.error("jump_protected: non-conform: code seg des DPL != CPL.");
        exception(ZV_GP_EXCEPTION, target_code, 0);
      }
      if (td.u.segment.c_ed && td.dpl > cpl) {
        zv_cpu.error("jump_protected: conform: code seg des DPL > CPL.");
        exception(ZV_GP_EXCEPTION, target_code, 0);
      }
      if (!td.p) {
        zv_cpu.error("jump_protected: code seg not present.");
        exception(ZV_NP_EXCEPTION, target_code, 0);
      }
      if (dest_off > td.u.segment.limit_scaled) {
        zv_cpu.error("jump_protected: IP > limit");
        exception(ZV_GP_EXCEPTION, 0, 0);
      }
      load_cs(&target, &td, cpl);
      eip = dest_off;
      return;
    }
    case 5:
      task_gate_transfer(false, d, sel, cpl);
      return;
    default:
      zv_cpu.error("jump_protected: gate type %u unsupported", unsigned(d.type));
      exception(ZV_GP_EXCEPTION, sel_code, 0);
  }
}

void C::call_protected(zvInstruction_c *i, Bit16u cs_raw, Bit32u disp) {
  zv_selector_t sel;
  zv_descriptor_t d;
  Bit32u low, high;
  fetch_nonnull(cs_raw, "call_protected: CS selector null", ZV_GP_EXCEPTION, &sel, &d, &low, &high);
  const Bit16u sel_code = cs_raw & 0xFFFC;
  const Bit8u cpl = Bit8u(get_CPL());
  if (!d.valid) {
    zv_cpu.error("call_protected: invalid CS descriptor");
    exception(ZV_GP_EXCEPTION, sel_code, 0);
  }

  if (d.segment) {
    if (!d.u.segment.executable) {
      zv_cpu.error("call_protected: non executable segment");
      exception(ZV_GP_EXCEPTION, sel_code, 0);
    }
    if (!d.u.segment.c_ed && (sel.rpl > cpl || d.dpl != cpl)) {
      zv_cpu.error("call_protected: cs.rpl > CPL");
      exception(ZV_GP_EXCEPTION, sel_code, 0);
    }
    if (d.u.segment.c_ed && d.dpl > cpl) {
      zv_cpu.error("call_protected: cs.dpl > CPL");
      exception(ZV_GP_EXCEPTION, sel_code, 0);
    }
    if (!d.p) {
      zv_cpu.error("call_protected: cs.p = 0");
      exception(ZV_NP_EXCEPTION, sel_code, 0);
    }
    const bool os32 = i->os32L();
    if (!can_push(&sregs[ZV_SEG_REG_SS].cache, zv_stack_pointer(), os32 ? 8 : 4)) {
      zv_cpu.error("call_protected: stack doesn't have room for ret addr");
      exception(ZV_SS_EXCEPTION, 0, 0);
    }
    if (disp > d.u.segment.limit_scaled) {
      zv_cpu.error("call_protected: IP not in code seg limit");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    push_return_address(os32);
    load_cs(&sel, &d, cpl);
    eip = d.u.segment.d_b ? disp : (disp & 0xFFFF);
    return;
  }

  switch (d.type) {
    case 1:
    case 9:
      tss_transfer(true, d, sel, cpl, low, high);
      return;
    case 5:
      task_gate_transfer(true, d, sel, cpl);
      return;
    case 4:
    case 12:
      break;
    default:
      zv_cpu.error("call_protected: type = %d", int(d.type));
      exception(ZV_GP_EXCEPTION, sel_code, 0);
  }

  // Call gate.
  const bool gate386 = d.type == 12;
  if (d.dpl < cpl || d.dpl < sel.rpl) {
    zv_cpu.error("call_protected: DPL < CPL or RPL");
    exception(ZV_GP_EXCEPTION, sel_code, 0);
  }
  if (!d.p) {
    zv_cpu.error("call_protected: not present");
    exception(ZV_NP_EXCEPTION, sel_code, 0);
  }
  const Bit16u dest_sel = gate386 ? d.u.gate386.dest_selector : d.u.gate286.dest_selector;
  const Bit32u dest_off = gate386 ? d.u.gate386.dest_offset : d.u.gate286.dest_offset;
  const unsigned param_count = (gate386 ? d.u.gate386.param_count : d.u.gate286.param_count) & 0x1F;
  zv_selector_t target;
  zv_descriptor_t td;
  Bit32u tlow, thigh;
  fetch_nonnull(dest_sel, "call_protected: selector in gate null", ZV_GP_EXCEPTION, &target, &td, &tlow, &thigh);
  if (!is_code(td) || td.dpl > cpl) {
    zv_cpu.error("call_protected: selected desciptor not code");
    exception(ZV_GP_EXCEPTION, dest_sel & 0xFFFC, 0);
  }

  if (td.u.segment.c_ed || td.dpl >= cpl) {
    // Same privilege: the parameter count is ignored.
    if (!can_push(&sregs[ZV_SEG_REG_SS].cache, zv_stack_pointer(), gate386 ? 8 : 4)) {
      zv_cpu.error(gate386 ? "call_protected: stack doesn't have room for 8 bytes"
                           : "call_protected: stack doesn't have room for 4 bytes");
      exception(ZV_SS_EXCEPTION, 0, 0);
    }
    if (dest_off > td.u.segment.limit_scaled) {
      zv_cpu.error("call_protected: IP not within code segment limits");
      exception(ZV_GP_EXCEPTION, 0, 0);
    }
    push_return_address(gate386);
    load_cs(&target, &td, cpl);
    eip = dest_off;
    return;
  }

  // More privilege: switch to the inner stack named by the TSS.
  const Bit8u new_cpl = td.dpl;
  Bit16u ss_raw = 0;
  Bit32u new_esp = 0;
  get_SS_ESP_from_TSS(new_cpl, &ss_raw, &new_esp);
  zv_selector_t ss_sel;
  zv_descriptor_t ssd;
  Bit32u slow, shigh;
  fetch_nonnull(ss_raw, "call_protected: new SS null", ZV_TS_EXCEPTION, &ss_sel, &ssd, &slow, &shigh);
  const Bit16u ss_code = ss_raw & 0xFFFC;
  if (ss_sel.rpl != new_cpl) {
    zv_cpu.error("call_protected: SS selector.rpl != CS descr.dpl");
    exception(ZV_TS_EXCEPTION, ss_code, 0);
  }
  if (ssd.dpl != new_cpl) {
    zv_cpu.error("call_protected: SS descr.rpl != CS descr.dpl");
    exception(ZV_TS_EXCEPTION, ss_code, 0);
  }
  if (!is_writable_data(ssd)) {
    zv_cpu.info("call_protected: ss descriptor not writable data seg");
    exception(ZV_TS_EXCEPTION, ss_code, 0);
  }
  if (!ssd.p) {
    zv_cpu.error("call_protected: ss descriptor not present.");
    exception(ZV_SS_EXCEPTION, ss_code, 0);
  }
  const Bit32u unit = gate386 ? 4 : 2;
  const Bit32u room = (td.u.segment.d_b ? 16 : 8) + param_count * unit;
  if (!can_push(&ssd, new_esp, room)) {
    zv_cpu.info("call_protected: stack doesn't have room");
    exception(ZV_SS_EXCEPTION, ss_code, 0);
  }
  if (dest_off > td.u.segment.limit_scaled) {
    zv_cpu.error("call_protected: IP not within CS limits");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }

  const zv_segment_reg_t &old_ss_reg = sregs[ZV_SEG_REG_SS];
  const Bit16u return_ss = old_ss_reg.selector.value;
  const Bit32u return_esp = old_ss_reg.cache.u.segment.d_b ? gen_reg[ZV_32BIT_REG_ESP].erx
                                                           : gen_reg[ZV_32BIT_REG_ESP].word.rx;
  const Bit16u return_cs = sregs[ZV_SEG_REG_CS].selector.value;
  const Bit32u return_eip = td.u.segment.d_b ? eip : (eip & 0xFFFF);

  // The parameters are read from the old stack before anything is loaded, as supervisor reads
  // without a limit check.
  Bit32u params[32];
  const Bit32u old_base = old_ss_reg.cache.u.segment.base;
  for (unsigned k = 0; k < param_count; k++) {
    Bit32u laddr = old_base + return_esp + unit * k;
    params[k] = gate386 ? zv_linear_read32(laddr, 0) : zv_linear_read16(laddr, 0);
  }
  // A page fault on the new stack must be raised before CS and SS change, so that the caller's state
  // is the one the fault reports.
  zv_probe_stack_writes(ssd, new_esp, room, unit, new_cpl == 3);

  load_ss(&ss_sel, &ssd, new_cpl);
  if (ssd.u.segment.d_b)
    gen_reg[ZV_32BIT_REG_ESP].erx = new_esp;
  else
    gen_reg[ZV_32BIT_REG_ESP].word.rx = Bit16u(new_esp);
  load_cs(&target, &td, new_cpl);
  eip = dest_off;

  if (gate386) {
    push_32(return_ss);
    push_32(return_esp);
    for (unsigned k = param_count; k-- > 0;) push_32(params[k]);
    push_32(return_cs);
    push_32(return_eip);
  } else {
    push_16(return_ss);
    push_16(Bit16u(return_esp));
    for (unsigned k = param_count; k-- > 0;) push_16(Bit16u(params[k]));
    push_16(return_cs);
    push_16(Bit16u(return_eip));
  }
}
