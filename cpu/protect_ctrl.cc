// Descriptor-table instructions: SGDT, SIDT, LGDT, LIDT, SLDT, STR, LLDT, LTR, VERR, VERW, LAR, LSL
// and ARPL.
#include "cpu/insn_util.h"

using namespace zvi;

namespace {

// The instructions that exist only in protected mode refuse real and virtual-8086 mode with #UD.
inline void protected_only(zvInstruction_c *i, const char *name, bool debug_level = false) {
  if (zv_cpu_c::protected_mode) return;
  if (debug_level)
    zv_cpu.ldebug("%s: not recognized in real or virtual-8086 mode", name);
  else
    zv_cpu.info("%s: not recognized in real or virtual-8086 mode", name);
  // The callers test nothing after this check and go straight on to their operands, so they depend
  // on the exception leaving the instruction here.
  zv_cpu_c::UndefinedOpcode(i);
}

// The store is one word wide in both forms; the operand size is not consulted.
inline void store_E16(zvInstruction_c *i, Bit16u v) {
  if (regform(i))
    set16(rm(i), v);
  else
    zv_cpu_c::write_virtual_word(seg(i), ea(), &v);
}

void store_table_register(zvInstruction_c *i, const zv_global_segment_reg_t &r, const char *msg) {
  if (regform(i)) {
    zv_cpu.error("%s", msg);
    zv_cpu_c::UndefinedOpcode(i);
  }
  // The image in memory is six bytes, with the limit at offset 0 and the base at offset 2. All 32
  // bits of the base are stored, whatever the operand size.
  Bit16u limit = r.limit;
  Bit32u base = r.base;
  zv_cpu_c::write_virtual_word(seg(i), ea(), &limit);
  zv_cpu_c::write_virtual_dword(seg(i), ea() + 2, &base);
}

// LGDT and LIDT with nothing to refuse and the limit and base in one page the TLB serves: one direct
// read of the six bytes (a 16-bit operand keeps 24 bits of the base). Returns false, having changed
// nothing, for every other case, which load_table_register takes.
inline bool load_table_register_direct(zvInstruction_c *i, zv_global_segment_reg_t *r) {
  // Each condition matches a refusal in load_table_register, which tests it again and raises the
  // exception. CPL counts only in protected mode.
  if (zv_cpu_c::v8086_mode || (zv_cpu_c::protected_mode && cpl() != 0) || regform(i)) return false;
  const Bit8u *p = zv_access::read_ptr<6>(seg(i), ea());
  if (!p) return false;
  const Bit32u base = Bit32u(zv_access::load<4>(p + 2));
  // The bytes FF 07 78 56 34 12 give limit 0x07FF, and base 0x12345678 with a 32-bit operand or
  // 0x00345678 with a 16-bit one.
  r->base = os32(i) ? base : base & 0x00FFFFFF;
  r->limit = Bit16u(zv_access::load<2>(p));
  return true;
}

void load_table_register(zvInstruction_c *i, zv_global_segment_reg_t *r, const char *name, bool gdt) {
  if (zv_cpu_c::v8086_mode) {
    zv_cpu.info("%s: not recognized in virtual-8086 mode", name);
    gp0();
  }
  if (zv_cpu_c::protected_mode && cpl() != 0) {
    zv_cpu.info("%s: CPL!=0 in protected mode", name);
    gp0();
  }
  if (regform(i)) {
    zv_cpu.info("%s: must be memory reference", name);
    zv_cpu_c::UndefinedOpcode(i);
  }
  Bit16u limit;
  Bit32u base;
  zv_cpu_c::read_virtual_word(seg(i), ea(), &limit);
  if (os32(i)) {
    zv_cpu_c::read_virtual_dword(seg(i), ea() + 2, &base);
  } else if (gdt) {
    // The 24-bit base is read as a word and a byte, so this form touches five bytes in all, while
    // LIDT below reads a sixth and masks it off. A lo of 0x5678 and a hi of 0x34 join as
    // 0x00345678.
    Bit16u lo;
    Bit8u hi;
    zv_cpu_c::read_virtual_word(seg(i), ea() + 2, &lo);
    zv_cpu_c::read_virtual_byte(seg(i), ea() + 4, &hi);
    base = lo | (Bit32u(hi) << 16);
  } else {
    zv_cpu_c::read_virtual_dword(seg(i), ea() + 2, &base);
    base &= 0x00FFFFFF;
  }
  // The register is written only after the last read, so a fault on the operand leaves the old
  // table in force.
  r->base = base;
  r->limit = limit;
}

// Descriptor of the selector for VERR, VERW, LAR and LSL: false for a null selector or one outside
// its table.
bool fetch_for_inspection(Bit16u raw, zv_selector_t *sel, Bit32u *lo, Bit32u *hi) {
  zv_cpu_c::parse_selector(raw, sel);
  // The mask drops the RPL, so selectors 0 to 3 are all null, while 4 (entry 0 of the LDT) is not.
  // By now *sel is filled in, but *lo and *hi are not.
  if ((raw & 0xFFFC) == 0) return false;
  return zv_cpu_c::fetch_raw_descriptor2(sel, lo, hi) != 0;
}

// DPL must be numerically no lower than both CPL and RPL. At CPL 0, a selector with RPL 3 for a
// DPL 0 segment fails, because 0 >= 3 is false.
inline bool privilege_ok(const zv_descriptor_t &d, const zv_selector_t &s) {
  return d.dpl >= cpl() && d.dpl >= s.rpl;
}

}  // namespace

void zv_cpu_c::SGDT_Ms(zvInstruction_c *i) {
  store_table_register(i, gdtr, "SGDT_Ms: use of register is undefined opcode.");
}
void zv_cpu_c::SIDT_Ms(zvInstruction_c *i) {
  store_table_register(i, idtr, "SIDT: use of register is undefined opcode.");
}
void zv_cpu_c::LGDT_Ms(zvInstruction_c *i) {
  if (!load_table_register_direct(i, &gdtr)) load_table_register(i, &gdtr, "LGDT", true);
}
void zv_cpu_c::LIDT_Ms(zvInstruction_c *i) {
  if (!load_table_register_direct(i, &idtr)) load_table_register(i, &idtr, "LIDT", false);
}

void zv_cpu_c::SLDT_Ew(zvInstruction_c *i) {
  protected_only(i, "SLDT");
  // The selector is stored even when the LDT is unusable: after LLDT with a null selector of 3,
  // this stores 3.
  store_E16(i, ldtr.selector.value);
}

void zv_cpu_c::STR_Ew(zvInstruction_c *i) {
  protected_only(i, "STR");
  store_E16(i, tr.selector.value);
}

void zv_cpu_c::LLDT_Ew(zvInstruction_c *i) {
  protected_only(i, "LLDT");
  drop_prefetch();
  if (cpl() != 0) {
    zv_cpu.info("LLDT: The current priveledge level is not 0");
    gp0();
  }
  Bit16u raw = read_E<16>(i);
  if ((raw & 0xFFFC) == 0) {
    // A null selector is a legal load that marks the LDT unusable without a descriptor fetch. Only
    // the visible value and the valid flag change.
    ldtr.selector.value = raw;
    ldtr.cache.valid = 0;
    return;
  }
  zv_selector_t sel;
  parse_selector(raw, &sel);
  // An LDT descriptor can live only in the GDT, so a selector that points into the LDT is refused.
  if (sel.ti) {
    zv_cpu.error("LLDT: selector.ti != 0");
    exception(13, raw & 0xFFFC, 0);
  }
  // The last byte of the eight-byte entry must lie within the limit: index 2 needs 2 * 8 + 7 = 23
  // or more.
  if (Bit32u(sel.index) * 8 + 7 > gdtr.limit) {
    zv_cpu.error("LLDT: GDT: index > limit");
    exception(13, raw & 0xFFFC, 0);
  }
  Bit32u lo, hi;
  access_linear(gdtr.base + sel.index * 8, 4, 0, 0, &lo);
  access_linear(gdtr.base + sel.index * 8 + 4, 4, 0, 0, &hi);
  zv_descriptor_t d;
  parse_descriptor(lo, hi, &d);
  // System type 2 is an LDT. This test precedes the present bit, so an absent descriptor of the
  // wrong type raises vector 13, not 11. The error code is the selector without its RPL.
  if (!d.valid || d.segment || d.type != 2) {
    zv_cpu.error("LLDT: doesn't point to an LDT descriptor!");
    exception(13, raw & 0xFFFC, 0);
  }
  if (!d.p) {
    zv_cpu.error("LLDT: LDT descriptor not present!");
    exception(11, raw & 0xFFFC, 0);
  }
  // A limit below 7 cannot hold even one descriptor, but it is only logged and the load goes
  // ahead.
  if (d.u.ldt.limit < 7) zv_cpu.error("LLDT: ldtr.limit < 7");
  // ldtr changes only here, after the last check, so a refused LLDT leaves the previous LDT in
  // use.
  ldtr.selector = sel;
  ldtr.cache = d;
  ldtr.cache.valid = 1;
}

void zv_cpu_c::LTR_Ew(zvInstruction_c *i) {
  protected_only(i, "LTR");
  drop_prefetch();
  if (cpl() != 0) {
    zv_cpu.info("LTR: The current priveledge level is not 0");
    gp0();
  }
  Bit16u raw = read_E<16>(i);
  // Unlike LLDT, a null selector is an error here.
  if ((raw & 0xFFFC) == 0) {
    zv_cpu.error("LTR: loading with NULL selector!");
    gp0();
  }
  zv_selector_t sel;
  parse_selector(raw, &sel);
  if (sel.ti) {
    zv_cpu.error("LTR: selector.ti != 0");
    exception(13, raw & 0xFFFC, 0);
  }
  Bit32u lo, hi;
  fetch_raw_descriptor(&sel, &lo, &hi, 13);
  zv_descriptor_t d;
  parse_descriptor(lo, hi, &d);
  // Types 1 and 9 are the available 286 and 386 TSS. Their busy forms, 3 and 11, are refused, so a
  // task already marked busy cannot be loaded again.
  if (!d.valid || d.segment || (d.type != 1 && d.type != 9)) {
    zv_cpu.error("LTR: doesn't point to an available TSS descriptor!");
    exception(13, raw & 0xFFFC, 0);
  }
  if (!d.p) {
    zv_cpu.error("LTR: LDT descriptor not present!");
    exception(11, raw & 0xFFFC, 0);
  }
  // Short limits are only logged; the task register is loaded all the same.
  if (d.type == 1 && d.u.tss286.limit <= 42) zv_cpu.error("LTR:286TSS: loading tr.limit < 43");
  if (d.type == 9 && d.u.tss386.limit_scaled <= 102) zv_cpu.error("LTR:386TSS: loading tr.limit < 103");
  tr.selector = sel;
  tr.cache = d;
  tr.cache.valid = 1;
  // Bit 9 of the high doubleword is the busy bit of the type, turning 1 into 3 and 9 into 11. Only
  // the table entry gets it: tr.cache keeps the available type, and iret_protected tests tr.cache
  // for 1 or 9.
  Bit32u busy = hi | 0x200;
  access_linear(gdtr.base + sel.index * 8 + 4, 4, 0, 1, &busy);
}

void zv_cpu_c::VERR_Ew(zvInstruction_c *i) {
  protected_only(i, "VERR");
  zv_selector_t sel;
  Bit32u lo, hi;
  Bit16u raw = read_E<16>(i);
  // fetch_for_inspection would also reject a null selector; the separate test gives it its own
  // message.
  if ((raw & 0xFFFC) == 0) {
    setZF(false);
    zv_cpu.error("VERR: null selector");
    return;
  }
  if (!fetch_for_inspection(raw, &sel, &lo, &hi)) {
    setZF(false);
    zv_cpu.error("VERR: not in table");
    return;
  }
  zv_descriptor_t d;
  parse_descriptor(lo, hi, &d);
  // A failed inspection is reported by clearing ZF, not by an exception. The present bit is not
  // examined.
  if (!d.segment) {
    setZF(false);
    zv_cpu.error("VERR: system descriptor");
  } else if (!d.valid) {
    setZF(false);
    zv_cpu.info("VERR: valid bit cleared");
  } else if (d.u.segment.executable) {
    // For conforming code only the readable bit counts; DPL, CPL and RPL are not compared.
    if (d.u.segment.c_ed) {
      setZF(d.u.segment.r_w);
      zv_cpu.info(d.u.segment.r_w ? "VERR: conforming code, OK" : "VERR: code not readable");
    } else if (!d.u.segment.r_w) {
      setZF(false);
      zv_cpu.info("VERR: code not readable");
    } else if (!privilege_ok(d, sel)) {
      setZF(false);
      zv_cpu.info("VERR: non-coforming code not withing priv level");
    } else {
      setZF(true);
      zv_cpu.info("VERR: code seg readable");
    }
  } else if (!privilege_ok(d, sel)) {
    setZF(false);
    zv_cpu.info("VERR: data seg not withing priv level");
  } else {
    // A data segment is always readable, so r_w, which means writable here, is not tested.
    setZF(true);
    zv_cpu.ldebug("VERR: data segment OK");
  }
}

void zv_cpu_c::VERW_Ew(zvInstruction_c *i) {
  protected_only(i, "VERW");
  zv_selector_t sel;
  Bit32u lo, hi;
  Bit16u raw = read_E<16>(i);
  if ((raw & 0xFFFC) == 0) {
    setZF(false);
    zv_cpu.error("VERW: null selector");
    return;
  }
  if (!fetch_for_inspection(raw, &sel, &lo, &hi)) {
    setZF(false);
    zv_cpu.error("VERW: not in table");
    return;
  }
  zv_descriptor_t d;
  parse_descriptor(lo, hi, &d);
  // Code is never writable, so it fails together with system descriptors before r_w is read, which
  // for code would mean readable.
  if (!d.segment || d.u.segment.executable) {
    setZF(false);
    zv_cpu.error("VERW: system seg or code");
  } else if (!d.valid) {
    setZF(false);
    zv_cpu.info("VERW: valid bit cleared");
  } else if (!d.u.segment.r_w) {
    setZF(false);
    zv_cpu.info("VERW: data seg not writable");
  } else if (!privilege_ok(d, sel)) {
    setZF(false);
    zv_cpu.info("VERW: writable data seg not within priv level");
  } else {
    setZF(true);
    zv_cpu.ldebug("VERW: data seg writable");
  }
}

void zv_cpu_c::LAR_GvEw(zvInstruction_c *i) {
  protected_only(i, "LAR");
  zv_selector_t sel;
  Bit32u lo, hi;
  Bit16u raw = read_E<16>(i);
  if (!fetch_for_inspection(raw, &sel, &lo, &hi)) {
    setZF(false);
    return;
  }
  zv_descriptor_t d;
  parse_descriptor(lo, hi, &d);
  if (!d.valid) {
    setZF(false);
    return;
  }
  bool pass;
  if (d.segment) {
    bool conforming_code = d.u.segment.executable && d.u.segment.c_ed;
    pass = conforming_code || privilege_ok(d, sel);
  } else {
    switch (d.type) {
      // These are the TSS, LDT, call gate and task gate types. Interrupt and trap gates (6, 7, 14,
      // 15) fall to the default and clear ZF.
      case 1: case 2: case 3: case 4: case 5: case 9: case 11: case 12: pass = privilege_ok(d, sel); break;
      default:
        zv_cpu.ldebug("lar(): not accepted type");
        pass = false;
        break;
    }
  }
  if (!pass) {
    setZF(false);
    return;
  }
  setZF(true);
  // A high doubleword of 0x12CF9A34 yields 0x00CF9A00, or 0x9A00 with a 16-bit operand. The base
  // bits are masked out. On failure the destination register is left alone.
  if (os32(i))
    set32(nnn(i), hi & 0x00FFFF00u);
  else
    set16(nnn(i), Bit16u(hi & 0xFF00));
}

void zv_cpu_c::LSL_GvEw(zvInstruction_c *i) {
  protected_only(i, "LSL");
  zv_selector_t sel;
  Bit32u lo, hi;
  Bit16u raw = read_E<16>(i);
  if (!fetch_for_inspection(raw, &sel, &lo, &hi)) {
    setZF(false);
    return;
  }
  // The limit is built from the raw doublewords without parse_descriptor. Parts 0xFFFF and 0xF0000
  // join as 0xFFFFF, and with the granularity bit set this becomes 0xFFFFFFFF. A page-granular
  // limit of 0 gives 0xFFF.
  Bit32u limit = (lo & 0xFFFF) | (hi & 0xF0000);
  if (hi & 0x00800000) limit = (limit << 12) | 0xFFF;
  unsigned dpl = (hi >> 13) & 3, type = (hi >> 8) & 0xF;
  bool code_data = (hi >> 12) & 1;
  bool dpl_ok = dpl >= cpl() && dpl >= sel.rpl;
  // Type bits 0xC together mean conforming code, which skips the privilege test. Among system
  // types only TSS and LDT pass, since the gates LAR accepts have no limit.
  bool pass;
  if (code_data)
    pass = ((type & 0xC) == 0xC) || dpl_ok;
  else
    pass = (type == 1 || type == 2 || type == 3 || type == 9 || type == 11) && dpl_ok;
  if (!pass) {
    setZF(false);
    return;
  }
  setZF(true);
  if (os32(i))
    set32(nnn(i), limit);
  else
    set16(nnn(i), Bit16u(limit));
}

void zv_cpu_c::ARPL_EwGw(zvInstruction_c *i) {
  protected_only(i, "ARPL", true);
  Bit16u src = r16(nnn(i));
  bool reg = regform(i);
  Bit16u dst;
  if (reg) {
    dst = r16(rm(i));
  } else {
    // The write further down takes no address, so it relies on this read having set up the same
    // operand.
    read_RMW_virtual_word(seg(i), ea(), &dst);
  }
  // The RPL is only ever raised: dst 0x0010 with src 0x001B becomes 0x0013 and sets ZF. When dst
  // already has an equal or higher RPL, nothing is stored.
  if ((dst & 3) < (src & 3)) {
    dst = Bit16u((dst & ~3) | (src & 3));
    if (!reg) {
      write_RMW_virtual_word(dst);
    } else if (os32(i)) {
      Bit32u old = r32(rm(i));
      set32(rm(i), (old & 0x00C00000u) | 0xFF3F0000u | dst);
    } else {
      set16(rm(i), dst);
    }
    setZF(true);
  } else {
    setZF(false);
  }
}
