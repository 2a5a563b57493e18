// The hardware task switch (JMP, CALL or interrupt through a TSS or task gate, IRET with NT set) and
// the inner-level stacks of the current TSS. Every check that can fail without undoing anything is made
// before the old task is saved; after the commit point the processor is in the new task and a failing
// segment load raises its exception there.
#include <initializer_list>

#include "cpu/cpu.h"
#include "cpu/linear_access.h"

// Carries out a switch from the task in TR to the one described by a given TSS, and finds the
// stack for a more privileged level in the current TSS. The switch reads the whole incoming state
// into locals, saves the outgoing registers, then installs the new TR, CR3, EIP, EFLAGS and
// general registers. Segment registers come last: all selectors first with their caches marked
// invalid, then the LDT, CS, SS and the data segments, each depending on those before it. Failures
// up to the reads go straight to exception(); later ones pass through after_commit().
typedef zv_cpu_c C;

namespace {

// The source decides the bookkeeping. JMP frees the old TSS and marks the new one busy; CALL
// leaves the old one busy, links back to it and sets NT; IRET frees the old one and leaves the new
// one's busy bit as it is.
enum { SWITCH_JMP = 10, SWITCH_CALL = 11, SWITCH_IRET = 12 };

// Smallest limits accepted, as offsets of the last byte: 0x67 means 104 bytes for a 32-bit TSS,
// 0x2B means 44 for a 16-bit one.
const Bit32u kTss386Min = 0x67;
const Bit32u kTss286Min = 0x2B;

// Selector order of the TSS segment fields.
const unsigned kTssSegOrder[6] = {ZV_SEG_REG_ES, ZV_SEG_REG_CS, ZV_SEG_REG_SS, ZV_SEG_REG_DS, ZV_SEG_REG_FS,
                                  ZV_SEG_REG_GS};

// Never returns, so the checks that call it need no else path. Pending debug traps and inhibition
// are dropped first so that they do not mix with the new exception.
[[noreturn]] void after_commit(unsigned vector, Bit16u code) {
  zv_cpu.info("task switch: posting exception %u after commit point", vector);
  C::inhibit_mask = 0;
  C::debug_trap = 0;
  C::exception(vector, code, 0);
}

// The cached TR type is kept with its busy bit clear (1 or 9, not 3 or 11), although the
// descriptor in the GDT is marked busy. task_switch clears the bit again when it loads TR.
void tss_assert_available(void) {
  if (C::tr.cache.type & 2) {
    (genlog ? genlog : &zv_cpu)
        ->panic("failed assertion \"%s\" at %s:%d\n", "(ZV_CPU_THIS_PTR tr.cache.type & 2) == 0", "tasking",
                __LINE__);
  }
}

// Sets or clears the busy bit of the TSS descriptor of `selector` in the GDT.
void set_busy(Bit16u selector, bool busy) {
  // Bits 3 and up of the selector are the index, and the type field is in the descriptor's upper
  // dword: selector 0x28 gives index 5, so the dword at GDT base + 44. Bit 9 there is the busy
  // bit.
  Bit32u at = C::gdtr.base + Bit32u(selector >> 3) * 8 + 4;
  Bit32u high = zv_linear_read32(at, 0);
  high = busy ? (high | 0x200) : (high & ~0x200u);
  zv_linear_write32(at, high, 0);
}

bool is_code_or_data(const zv_descriptor_t &d) { return d.valid && d.segment; }

// Loads one data-segment register of the new task (after the commit point).
void load_task_data_segment(unsigned s, const char *name) {
  // The selector is already the new task's and the cache is already marked invalid, so any early
  // exit leaves the register unusable rather than holding the old task's segment.
  zv_segment_reg_t &seg = C::sregs[s];
  if ((seg.selector.value & 0xFFFC) == 0) return;  // a null selector stays invalid
  const Bit16u code = seg.selector.value & 0xFFFC;
  Bit32u low, high;
  if (!C::fetch_raw_descriptor2(&seg.selector, &low, &high)) {
    zv_cpu.info("task_switch: bad %s fetch", name);
    after_commit(ZV_TS_EXCEPTION, code);
  }
  zv_descriptor_t d;
  C::parse_descriptor(low, high, &d);
  // For code segments r_w means readable, so execute-only code is refused while read-only data is
  // accepted.
  if (!is_code_or_data(d) || (d.u.segment.executable && !d.u.segment.r_w)) {
    zv_cpu.error("task_switch: %s not valid", name);
    after_commit(ZV_TS_EXCEPTION, code);
  }
  const Bit32u cpl = C::get_CPL();
  // Types 12 to 15 are conforming code and skip the privilege test. Others need a DPL no lower
  // than both CPL and RPL: with CPL 3, a segment of DPL 0 raises #TS.
  if (d.type <= 11 && (d.dpl < cpl || d.dpl < seg.selector.rpl)) {
    zv_cpu.error("task_switch: %s.dpl not valid", name);
    after_commit(ZV_TS_EXCEPTION, code);
  }
  if (!d.p) {
    zv_cpu.error("task_switch: %s.p==0", name);
    after_commit(ZV_NP_EXCEPTION, code);
  }
  seg.cache = d;
  seg.cache.valid = 1;
}

}  // namespace

void C::task_switch(zv_selector_t *selector, zv_descriptor_t *descriptor, unsigned source, Bit32u, Bit32u) {
  inhibit_mask = 0;
  debug_trap = 0;
  invalidate_prefetch_q();
  Bit32u old_eflags = read_eflags();

  // The old TSS.
  const Bit32u old_base = tr.cache.u.tss386.base;
  tss_assert_available();
  // 16-bit TSS types are 1 and 3, 32-bit ones 9 and 11, so comparing with 3 tells them apart
  // whether busy or not.
  const bool old386 = tr.cache.type > 3;
  const Bit32u old_size = old386 ? kTss386Min : kTss286Min;

  // The new TSS.
  const bool new386 = descriptor->type > 3;
  const Bit32u new_base = new386 ? descriptor->u.tss386.base : descriptor->u.tss286.base;
  const Bit32u new_limit = new386 ? descriptor->u.tss386.limit_scaled : descriptor->u.tss286.limit;
  const Bit32u new_min = new386 ? kTss386Min : kTss286Min;
  const Bit16u sel_code = selector->value & 0xFFFC;

  if (!descriptor->p) {
    zv_cpu.info("task_switch: TSS.p == 0");
    exception(ZV_NP_EXCEPTION, sel_code, 0);
  }
  // A TSS descriptor must be in the GDT, which is also where set_busy looks for it, so a selector
  // with TI set is refused.
  if (selector->ti || new_limit < new_min || !descriptor->valid) {
    zv_cpu.error("task_switch(): TR not valid");
    exception(ZV_TS_EXCEPTION, sel_code, 0);
  }
  if (cr0.pg) {
    // Fault now, before anything changes, rather than half way through the switch. The new TSS is
    // probed for writing when the back link will be written into it.
    dtranslate_linear(old_base, 0, 1);
    // A TSS of at most 104 bytes touches no more than two pages, so probing its first and last
    // byte covers all of it.
    dtranslate_linear(old_base + old_size, 0, 1);
    dtranslate_linear(new_base, 0, source == SWITCH_CALL ? 1 : 0);
    dtranslate_linear(new_base + new_min, 0, 0);
  }

  // Read the new task's state.
  Bit32u new_cr3 = 0, new_eip, new_eflags, regs[8], trap_word = 0;
  Bit16u segs[6], ldt_raw;
  // All reads happen before the old task is saved and while the old CR3 is still loaded, so
  // new_base is translated by the outgoing task's page tables.
  if (new386) {
    if (cr0.pg) new_cr3 = zv_linear_read32(new_base + 0x1C, 0);
    new_eip = zv_linear_read32(new_base + 0x20, 0);
    new_eflags = zv_linear_read32(new_base + 0x24, 0);
    for (unsigned r = 0; r < 8; r++) regs[r] = zv_linear_read32(new_base + 0x28 + 4 * r, 0);
    // segs follows kTssSegOrder, not register numbering: segs[1], read at 0x4C, is CS.
    for (unsigned s = 0; s < 6; s++) segs[s] = zv_linear_read16(new_base + 0x48 + 4 * s, 0);
    ldt_raw = zv_linear_read16(new_base + 0x60, 0);
    trap_word = zv_linear_read16(new_base + 0x64, 0);
  } else {
    new_eip = zv_linear_read16(new_base + 0x0E, 0);
    new_eflags = zv_linear_read16(new_base + 0x10, 0);
    // A 16-bit TSS holds only the low halves; the upper halves become all ones, so a stored 0x1234
    // loads as 0xFFFF1234.
    for (unsigned r = 0; r < 8; r++) regs[r] = 0xFFFF0000 | zv_linear_read16(new_base + 0x12 + 2 * r, 0);
    for (unsigned s = 0; s < 4; s++) segs[s] = zv_linear_read16(new_base + 0x22 + 2 * s, 0);
    // There are no FS and GS fields here; zero makes them null selectors, which the loader later
    // skips.
    segs[4] = segs[5] = 0;
    ldt_raw = zv_linear_read16(new_base + 0x2A, 0);
  }

  if (source == SWITCH_JMP || source == SWITCH_IRET) set_busy(tr.selector.value, false);
  // Only the image about to be saved loses NT, so the task left by IRET does not resume with a
  // nested return still pending.
  if (source == SWITCH_IRET) old_eflags &= ~ZV_EFLAGS_NT;

  // Save the old task.
  tss_assert_available();
  if (old386) {
    // Only the changing fields are stored; the CR3 and LDT fields of the old TSS are left alone.
    zv_linear_write32(old_base + 0x20, eip, 0);
    zv_linear_write32(old_base + 0x24, old_eflags, 0);
    for (unsigned r = 0; r < 8; r++) zv_linear_write32(old_base + 0x28 + 4 * r, gen_reg[r].erx, 0);
    for (unsigned s = 0; s < 6; s++) zv_linear_write16(old_base + 0x48 + 4 * s, sregs[kTssSegOrder[s]].selector.value, 0);
  } else {
    zv_linear_write16(old_base + 0x0E, Bit16u(eip), 0);
    zv_linear_write16(old_base + 0x10, Bit16u(old_eflags), 0);
    for (unsigned r = 0; r < 8; r++) zv_linear_write16(old_base + 0x12 + 2 * r, gen_reg[r].word.rx, 0);
    for (unsigned s = 0; s < 4; s++) zv_linear_write16(old_base + 0x22 + 2 * s, sregs[kTssSegOrder[s]].selector.value, 0);
  }

  // 0x155 is bits 0, 2, 4, 6 and 8 of DR7: the local breakpoint enables and LE, which apply to one
  // task only. The global enables survive.
  dr7 &= ~0x155u;
  if (source == SWITCH_CALL) {
    // The back link needs the outgoing selector, so it is written before TR is replaced. NT in the
    // new flags tells a later IRET to follow it.
    zv_linear_write16(new_base, tr.selector.value, 0);
    new_eflags |= ZV_EFLAGS_NT;
  }
  if (source == SWITCH_JMP || source == SWITCH_CALL) set_busy(selector->value, true);

  // Setting TS makes the next FPU instruction trap, so that the FPU state can be switched lazily.
  // The bit is kept both in val32 and in the separate ts field, and both must agree.
  cr0.val32 |= 0x8;
  cr0.ts = 1;
  tr.selector = *selector;
  tr.cache = *descriptor;
  tr.cache.type &= ~2;
  if (new386 && cr0.pg) {
    // The tables change only after the last access to either TSS; the descriptor fetches below
    // already go through the new ones.
    CR3_change(new_cr3);
    zv_cpu.ldebug("task_switch changing CR3 to 0x%08x", new_cr3);
  }
  eip = new_eip;
  prev_eip = new_eip;
  prev_esp = regs[ZV_32BIT_REG_ESP];
  write_eflags(new_eflags, 1, 1, 1, 1);
  for (unsigned r = 0; r < 8; r++) gen_reg[r].erx = regs[r];

  // Commit point: the selectors are the new task's; their caches are loaded below.
  for (unsigned s = 0; s < 6; s++) {
    // All six caches are invalidated before any is loaded, so a fault part way through never finds
    // a new selector paired with an old descriptor.
    zv_segment_reg_t &seg = sregs[kTssSegOrder[s]];
    parse_selector(segs[s], &seg.selector);
    seg.cache.valid = 0;
  }
  note_cpl();  // the new task runs at its CS's RPL
  parse_selector(ldt_raw, &ldtr.selector);
  ldtr.cache.valid = 0;
  ldtr.cache.u.ldt.limit = 0;
  // A nested fault from here on is reported in the new task.
  save_cs = sregs[ZV_SEG_REG_CS];
  save_ss = sregs[ZV_SEG_REG_SS];
  save_eip = eip;
  save_esp = gen_reg[ZV_32BIT_REG_ESP].erx;

  // The LDT comes first because the segment selectors below may have TI set and need it for their
  // descriptors. Its own selector must refer to the GDT.
  if (ldtr.selector.ti) {
    zv_cpu.info("task_switch: bad LDT selector TI=1");
    after_commit(ZV_TS_EXCEPTION, ldt_raw & 0xFFFC);
  }
  // A null LDT selector is legal and leaves the LDT invalid with limit 0.
  if ((ldt_raw & 0xFFFC) != 0) {
    Bit32u low, high;
    if (!fetch_raw_descriptor2(&ldtr.selector, &low, &high)) {
      zv_cpu.info("task_switch: bad LDT fetch");
      after_commit(ZV_TS_EXCEPTION, ldt_raw & 0xFFFC);
    }
    zv_descriptor_t d;
    parse_descriptor(low, high, &d);
    if (!d.valid || d.segment || d.type != 2) {
      zv_cpu.info("task_switch: bad LDT segment");
      after_commit(ZV_TS_EXCEPTION, ldt_raw & 0xFFFC);
    }
    if (!d.p) after_commit(ZV_TS_EXCEPTION, ldt_raw & 0xFFFC);
    ldtr.cache = d;
    ldtr.cache.valid = 1;
  }

  // In virtual-8086 mode selectors are paragraph numbers, not table indexes, so the descriptor
  // checks of the other branch do not apply.
  if (v8086_mode) {
    for (unsigned s : {ZV_SEG_REG_CS, ZV_SEG_REG_SS, ZV_SEG_REG_DS, ZV_SEG_REG_ES, ZV_SEG_REG_FS, ZV_SEG_REG_GS})
      load_seg_reg(&sregs[s], sregs[s].selector.value);
  } else {
    // CS.
    zv_segment_reg_t &cs = sregs[ZV_SEG_REG_CS];
    const Bit16u cs_code = cs.selector.value & 0xFFFC;
    if (cs_code == 0) {
      zv_cpu.error("task_switch: CS NULL");
      after_commit(ZV_TS_EXCEPTION, 0);
    }
    Bit32u low, high;
    if (!fetch_raw_descriptor2(&cs.selector, &low, &high)) {
      zv_cpu.info("task_switch: bad CS fetch");
      after_commit(ZV_TS_EXCEPTION, cs_code);
    }
    zv_descriptor_t d;
    parse_descriptor(low, high, &d);
    if (!is_code_or_data(d) || !d.u.segment.executable) {
      zv_cpu.error("task_switch: CS not valid executable seg");
      after_commit(ZV_TS_EXCEPTION, cs_code);
    }
    // Conforming code may be more privileged than the RPL, other code must match it exactly: with
    // RPL 3, DPL 0 passes only if conforming.
    if (d.u.segment.c_ed && d.dpl > cs.selector.rpl) {
      zv_cpu.info("task_switch: conforming: CS.dpl>RPL");
      after_commit(ZV_TS_EXCEPTION, cs_code);
    }
    if (!d.u.segment.c_ed && d.dpl != cs.selector.rpl) {
      zv_cpu.info("task_switch: non-conforming: CS.dpl!=CS.RPL");
      after_commit(ZV_TS_EXCEPTION, cs_code);
    }
    if (!d.p) {
      zv_cpu.error("task_switch: CS.p==0");
      after_commit(ZV_NP_EXCEPTION, cs_code);
    }
    cs.cache = d;
    cs.cache.valid = 1;
    // The copy saved earlier had an invalid cache; refreshing it lets a fault in the SS or data
    // loads start from a usable CS.
    save_cs = cs;

    // SS.
    zv_segment_reg_t &ss = sregs[ZV_SEG_REG_SS];
    const Bit16u ss_code = ss.selector.value & 0xFFFC;
    if (ss_code == 0) {
      zv_cpu.error("task_switch: SS NULL");
      after_commit(ZV_TS_EXCEPTION, 0);
    }
    if (!fetch_raw_descriptor2(&ss.selector, &low, &high)) {
      zv_cpu.info("task_switch: bad SS fetch");
      after_commit(ZV_TS_EXCEPTION, ss_code);
    }
    parse_descriptor(low, high, &d);
    if (!is_code_or_data(d) || d.u.segment.executable || !d.u.segment.r_w) {
      zv_cpu.info("task_switch: SS not valid");
      after_commit(ZV_TS_EXCEPTION, ss_code);
    }
    if (!d.p) {
      zv_cpu.error("task_switch: SS not present");
      after_commit(ZV_SS_EXCEPTION, ss_code);
    }
    // Together with the next test this forces SS.DPL, SS.RPL and CS.RPL to be one value.
    if (d.dpl != cs.selector.rpl) {
      zv_cpu.error("task_switch: SS.rpl != CS.RPL");
      after_commit(ZV_TS_EXCEPTION, ss_code);
    }
    if (d.dpl != ss.selector.rpl) {
      zv_cpu.error("task_switch: SS.dpl != SS.rpl");
      after_commit(ZV_TS_EXCEPTION, ss_code);
    }
    ss.cache = d;
    ss.cache.valid = 1;
    save_ss = ss;

    load_task_data_segment(ZV_SEG_REG_DS, "DS");
    load_task_data_segment(ZV_SEG_REG_ES, "ES");
    load_task_data_segment(ZV_SEG_REG_FS, "FS");
    load_task_data_segment(ZV_SEG_REG_GS, "GS");
  }

  if (new386 && (trap_word & 1)) {
    // Bit 15 is BT in DR6. The trap is only recorded here, and the async event gets it noticed
    // once the switch is complete.
    debug_trap |= 0x8000;
    signal_async_event();
    zv_cpu.info("task_switch: T bit set in new TSS.");
  }
}

void C::get_SS_ESP_from_TSS(unsigned pl, Bit16u *ss, Bit32u *esp) {
  if (!tr.cache.valid) zv_cpu.panic("get_SS_ESP_from_TSS: TR.cache invalid");
  const Bit16u tr_code = tr.selector.value & 0xFFFC;
  if (tr.cache.type == 9) {
    const Bit32u base = tr.cache.u.tss386.base;
    // Each level has an 8-byte ESP and SS pair starting at offset 4. For pl 1, ESP is at 12 and SS
    // at 16, and the limit must be at least 19, which covers SS's full dword slot.
    if (8 * pl + 4 + 7 > tr.cache.u.tss386.limit_scaled) exception(ZV_TS_EXCEPTION, tr_code, 0);
    *ss = zv_linear_read16(base + 8 * pl + 8, 0);
    *esp = zv_linear_read32(base + 8 * pl + 4, 0);
  } else if (tr.cache.type == 1) {
    // The 16-bit layout uses 4 bytes a level from offset 2: for pl 1, SP is at 6 and SS at 8. SP
    // is zero-extended into *esp.
    const Bit32u base = tr.cache.u.tss286.base;
    if (4 * pl + 2 + 4 > tr.cache.u.tss286.limit) exception(ZV_TS_EXCEPTION, tr_code, 0);
    *ss = zv_linear_read16(base + 4 * pl + 4, 0);
    *esp = zv_linear_read16(base + 4 * pl + 2, 0);
  } else {
    zv_cpu.panic("get_SS_ESP_from_TSS: TR is bogus type (%u)", unsigned(tr.cache.type));
    // The callers test the selector for null and raise #TS(0): a bogus TSS gives no stack.
    *ss = 0;
    *esp = 0;
  }
}
