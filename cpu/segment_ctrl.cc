// Selectors and descriptors: parsing, descriptor-table reads, and the loads of segment registers,
// CS, SS and LDTR by the rules of the current mode.
#include "cpu/cpu.h"
#include "framework/pc_system.h"

void zv_cpu_c::parse_selector(Bit16u raw, zv_selector_t *out) {
  out->value = raw;
  out->index = raw >> 3;
  out->ti = (raw >> 2) & 1;
  out->rpl = raw & 3;
}

namespace {

// The last descriptors parsed, by their two doublewords: code that switches modes or segments loads
// the same few again and again.
struct zv_parsed_descriptor {
  Bit32u low, high;
  bool used;
  zv_descriptor_t d;
};
zv_parsed_descriptor zv_parsed[8];

// Recent protected-mode loads from the GDT, by selector and whether SS was loaded (the loads of DS,
// ES, FS and GS check the same): the selector, CPL, the descriptor's linear address and its eight
// bytes with the accessed bit set. A load of the same selector into the same kind of register at the
// same CPL that finds the same bytes at the same place within the table's limit passes every check
// the last one passed and changes nothing in memory (SS writes the accessed bit back every time: that
// store of the same bytes changes nothing only where the host view takes writes, so an SS load looks
// for a writable one): it takes the same selector and cache.
struct zv_segment_load {
  Bit32u key;  // zv_load_key of the load, 0 while unused
  Bit32u laddr;
  bool rom;
  Bit64u bytes;
  zv_selector_t sel;
  zv_descriptor_t cache;
};
zv_segment_load zv_last_load[8];

inline zv_segment_load &zv_load_slot(Bit16u raw, bool is_ss) {
  return zv_last_load[((raw >> 3) + (is_ss ? 5 : 0)) & 7];
}

// The selector, the kind of register and CPL of a load in one word (never 0).
inline Bit32u zv_load_key(Bit16u raw, bool is_ss, Bit32u cpl) {
  return raw | (Bit32u(is_ss) << 16) | (cpl << 17) | 0x80000000u;
}

// Whether a write to linear laddr goes to the ROM area, where physical memory drops it: paging off
// and the address there.
inline bool zv_drops_writes(Bit32u laddr) {
  const Bit32u a = laddr & zv_pc_system.a20_addr_mask;
  return !zv_cpu_c::cr0.pg && a >= 0xC0000 && a < 0x100000;
}

// Keeps a load from the GDT that passed for the next load of the same selector (zv_last_load), when
// the descriptor's accessed bit was set already, so that the load left it as it was, or when the
// table lies in the ROM area, where the bit's write changes nothing (a repeat then must find the
// write dropped still).
inline void zv_remember_load(const zv_segment_reg_t *seg, bool is_ss, Bit16u raw, Bit32u cpl, Bit32u laddr,
                             Bit32u low, Bit32u high) {
  if (raw & 4) return;
  const bool rom = !(high & 0x100);
  if (rom && !zv_drops_writes(laddr)) return;
  zv_segment_load &last = zv_load_slot(raw, is_ss);
  last.key = zv_load_key(raw, is_ss, cpl);
  last.rom = rom;
  last.laddr = laddr;
  last.bytes = low | (Bit64u(high) << 32);
  last.sel = seg->selector;
  last.cache = seg->cache;
}

// After a load of CS that kept its base and privilege level (a far jump within the same code, a
// mode switch's jump): the fetch window stays when it is a whole page and the new limit still takes
// all of it, with the trace table of the new code size; translation depends on neither of the
// others. Any other load drops it. The replay stops either way, so that the next instruction is
// looked up again in the table of the new size. A new RPL (only where NEW_RPL: a real-mode load
// keeps it) drops the window as well, and the access tags follow it.
template <bool NEW_RPL> inline void zv_cs_loaded(Bit32u old_base, Bit32u old_rpl) {
  typedef zv_cpu_c C;
  const zv_segment_reg_t &cs = C::sregs[ZV_SEG_REG_CS];
  const Bit32u page_start = 0u - C::fetch_page_bias;  // the offset in CS of the window's first byte
  if (C::fetch_window_size == 4096 && cs.cache.u.segment.base == old_base && cs.selector.rpl == old_rpl &&
      page_start <= 0xFFFFF000u && page_start + 0xFFF <= cs.cache.u.segment.limit_scaled) {
    C::fetch_traces = C::icache.trace[cs.cache.u.segment.d_b ? 1 : 0];
    C::icache.trace_stop = 1;
    return;
  }
  if (NEW_RPL) C::note_cpl();
  C::invalidate_prefetch_q();
}

}  // namespace

void zv_cpu_c::parse_descriptor(Bit32u low, Bit32u high, zv_descriptor_t *d) {
  zv_parsed_descriptor &p = zv_parsed[(low * 0x9E3779B1u ^ high * 0x85EBCA77u) >> 29];
  if (p.used && p.low == low && p.high == high) {
    zv_copy_descriptor(d, &p.d);
    return;
  }
  parse_descriptor_fields(low, high, d);
  p.low = low;
  p.high = high;
  p.used = true;
  p.d = *d;
}

void zv_cpu_c::parse_descriptor_fields(Bit32u low, Bit32u high, zv_descriptor_t *d) {
  Bit32u ar = (high >> 8) & 0xFF;
  d->p = (ar >> 7) & 1;
  d->dpl = Bit8u((ar >> 5) & 3);
  d->segment = (ar >> 4) & 1;
  d->type = Bit8u(ar & 0xF);
  d->valid = 0;
  const Bit32u base = (low >> 16) | ((high & 0xFF) << 16) | (high & 0xFF000000);
  const Bit32u limit = (low & 0xFFFF) | (high & 0xF0000);
  if (d->segment) {
    auto &s = d->u.segment;
    s.executable = (d->type >> 3) & 1;
    s.c_ed = (d->type >> 2) & 1;
    s.r_w = (d->type >> 1) & 1;
    s.accessed = d->type & 1;
    s.base = base;
    s.limit = limit;
    s.g = (high >> 23) & 1;
    s.d_b = (high >> 22) & 1;
    s.avl = (high >> 20) & 1;
    if (!s.g)
      s.limit_scaled = limit;
    else if (!s.executable && s.c_ed)
      s.limit_scaled = limit << 12;
    else
      s.limit_scaled = (limit << 12) | 0xFFF;
    d->valid = 1;
    return;
  }
  switch (d->type) {
    case 1:
    case 3:
      d->u.tss286.base = (low >> 16) | ((high & 0xFF) << 16);
      d->u.tss286.limit = Bit16u(low & 0xFFFF);
      d->valid = 1;
      break;
    case 2:
      d->u.ldt.base = base;
      d->u.ldt.limit = Bit16u(low & 0xFFFF);
      d->valid = 1;
      break;
    case 4:
    case 6:
    case 7:
      d->u.gate286.param_count = Bit8u(high & 0x1F);
      d->u.gate286.dest_selector = Bit16u(low >> 16);
      d->u.gate286.dest_offset = Bit16u(low & 0xFFFF);
      d->valid = 1;
      break;
    case 5:
      d->u.taskgate.tss_selector = Bit16u(low >> 16);
      d->valid = 1;
      break;
    case 9:
    case 11:
      d->u.tss386.base = base;
      d->u.tss386.limit = limit;
      d->u.tss386.g = (high >> 23) & 1;
      d->u.tss386.avl = (high >> 20) & 1;
      d->u.tss386.limit_scaled = d->u.tss386.g ? ((limit << 12) | 0xFFF) : limit;
      d->valid = 1;
      break;
    case 12:
    case 14:
    case 15:
      d->u.gate386.param_count = Bit8u(high & 0x1F);
      d->u.gate386.dest_selector = Bit16u(low >> 16);
      d->u.gate386.dest_offset = (high & 0xFFFF0000) | (low & 0xFFFF);
      d->valid = 1;
      break;
    default: break;  // reserved types stay invalid
  }
}

static inline Bit32u zv_sys_read32(Bit32u laddr) {
  Bit8u b[4];
  zv_cpu_c::access_linear(laddr, 4, 0, 0, b);
  return Bit32u(b[0]) | (Bit32u(b[1]) << 8) | (Bit32u(b[2]) << 16) | (Bit32u(b[3]) << 24);
}

// The checked bits (cpu/access.cc) that the first reads and writes through a segment just loaded in
// protected mode would set: reads of an expand-up readable segment, writes of an expand-up writable
// data segment, when the limit leaves room for an access of 8 bytes.
static inline Bit32u zv_checked_bits(const zv_descriptor_t &d) {
  if (d.u.segment.limit_scaled < 7) return 0;
  Bit32u checked;
  switch (d.type) {
    case 2:
    case 3: checked = ZV_SEG_READ_CHECKED | ZV_SEG_WRITE_CHECKED; break;
    case 0: case 1: case 10: case 11: case 14: case 15: checked = ZV_SEG_READ_CHECKED; break;
    default: return 0;
  }
  return checked | zv_flat_bits(d, checked);
}

// The two doublewords of the descriptor at laddr, as supervisor reads: through the TLB's host view
// when it serves all eight bytes, else one after the other through access_linear.
static inline void zv_read_descriptor(Bit32u laddr, Bit32u *low, Bit32u *high) {
  if (const Bit8u *p = zv_access::direct_access(laddr, 8, 0)) {
    *low = Bit32u(zv_access::load<4>(p));
    *high = Bit32u(zv_access::load<4>(p + 4));
    return;
  }
  *low = zv_sys_read32(laddr);
  *high = zv_sys_read32(laddr + 4);
}

static inline void zv_sys_write32(Bit32u laddr, Bit32u v) {
  if (Bit8u *p = zv_access::direct_access(laddr, 4, 2)) return zv_access::store<4>(p, v);
  if (zv_cpu_c::write_to_code(laddr, 4, 2, v)) return;  // a table beside decoded code
  Bit8u b[4] = {Bit8u(v), Bit8u(v >> 8), Bit8u(v >> 16), Bit8u(v >> 24)};
  zv_cpu_c::access_linear(laddr, 4, 0, 1, b);
}

void zv_cpu_c::fetch_raw_descriptor(const zv_selector_t *sel, Bit32u *low, Bit32u *high, Bit8u vector) {
  Bit32u off = Bit32u(sel->index) * 8;
  Bit32u base;
  if (sel->ti == 0) {
    if (off + 7 > gdtr.limit) {
      zv_cpu.info("-----------------------------------");
      zv_cpu.info("selector->index*8 + 7 = %u", off + 7);
      zv_cpu.info("gdtr.limit = %u", unsigned(gdtr.limit));
      zv_cpu.info("fetch_raw_descriptor: GDT: index > limit");
      debug(0);
      zv_cpu.info("-----------------------------------");
      exception(vector, sel->value & 0xFFFC, 0);
    }
    base = gdtr.base;
  } else {
    if (!ldtr.cache.valid || off + 7 > ldtr.cache.u.ldt.limit) {
      zv_cpu.error("fetch_raw_descriptor: LDT: index (%x)%x > limit (%x) or no LDT", off + 7,
                   unsigned(sel->index), unsigned(ldtr.cache.u.ldt.limit));
      exception(vector, sel->value & 0xFFFC, 0);
    }
    base = ldtr.cache.u.ldt.base;
  }
  zv_read_descriptor(base + off, low, high);
}

unsigned zv_cpu_c::fetch_raw_descriptor2(const zv_selector_t *sel, Bit32u *low, Bit32u *high) {
  Bit32u off = Bit32u(sel->index) * 8;
  Bit32u base;
  if (sel->ti == 0) {
    if (off + 7 > gdtr.limit) return 0;
    base = gdtr.base;
  } else {
    if (off + 7 > ldtr.cache.u.ldt.limit) return 0;
    base = ldtr.cache.u.ldt.base;
  }
  *low = zv_sys_read32(base + off);
  *high = zv_sys_read32(base + off + 4);
  return 1;
}

void zv_cpu_c::load_seg_reg(zv_segment_reg_t *seg, Bit16u raw) {
  const bool is_cs = seg == &sregs[ZV_SEG_REG_CS];
  if (v8086_mode) {
    seg->selector.value = raw;
    seg->selector.rpl = 3;
    zv_descriptor_t &c = seg->cache;
    c.valid = 1;
    c.p = 1;
    c.dpl = 3;
    c.segment = 1;
    c.u.segment.executable = is_cs ? 1 : 0;
    c.u.segment.c_ed = 0;
    c.u.segment.r_w = 1;
    c.u.segment.accessed = 1;
    c.u.segment.base = Bit32u(raw) << 4;
    c.u.segment.limit = 0xFFFF;
    c.u.segment.limit_scaled = 0xFFFF;
    c.u.segment.g = 0;
    c.u.segment.d_b = 0;
    c.u.segment.avl = 0;
    if (is_cs) {
      note_cpl();
      invalidate_prefetch_q();
    }
    return;
  }
  if (!protected_mode) {
    const Bit32u old_base = seg->cache.u.segment.base, old_rpl = seg->selector.rpl;
    seg->selector.value = raw;
    zv_descriptor_t &c = seg->cache;
    // A data segment keeps its limit and type, and with them what its accesses were found to need:
    // the checked bits stay (not the flat ones: the base changes).
    c.valid = is_cs ? 1 : 1 | (c.valid & (ZV_SEG_READ_CHECKED | ZV_SEG_WRITE_CHECKED));
    c.p = 1;
    c.segment = 1;
    c.u.segment.accessed = 1;
    c.u.segment.base = Bit32u(raw) << 4;
    if (is_cs) {
      c.dpl = 0;
      c.u.segment.executable = 1;
      c.u.segment.c_ed = 0;
      c.u.segment.r_w = 1;
      c.u.segment.limit = 0xFFFF;
      c.u.segment.limit_scaled = 0xFFFF;
      c.u.segment.g = 0;
      c.u.segment.d_b = 0;
      c.u.segment.avl = 0;
      zv_cs_loaded<false>(old_base, old_rpl);
    }
    return;
  }
  if (is_cs) {
    zv_cpu.panic("load_seg_reg(): invalid segment register passed!");
    return;
  }
  load_seg_reg_protected(seg, raw);
}

// The protected-mode load of DS, ES, FS, GS or SS: out of line, so that the loads of real and
// virtual-8086 mode save no registers. A load that repeats a kept one (zv_last_load) takes its result;
// any other goes through the whole load.
[[gnu::noinline]] void zv_cpu_c::load_seg_reg_protected(zv_segment_reg_t *seg, Bit16u raw) {
  const bool is_ss = seg == &sregs[ZV_SEG_REG_SS];
  const zv_segment_load &last = zv_load_slot(raw, is_ss);
  if (last.key == zv_load_key(raw, is_ss, get_CPL()) &&
      zv_access::gdt_entry_holds(raw, last.laddr, last.bytes, is_ss ? 2 : 0) &&
      (!last.rom || zv_drops_writes(last.laddr))) {
    seg->selector = last.sel;
    zv_copy_descriptor(&seg->cache, &last.cache);
    return;
  }
  load_seg_reg_checked(seg, raw, is_ss);
}

// The whole load, for one that repeats none kept: out of line, so that a repeat saves no registers.
[[gnu::noinline]] void zv_cpu_c::load_seg_reg_checked(zv_segment_reg_t *seg, Bit16u raw, bool is_ss) {
  const Bit32u off = Bit32u(raw & 0xFFF8);
  const Bit16u code = raw & 0xFFFC;
  zv_selector_t sel;
  parse_selector(raw, &sel);
  if (!is_ss) {
    if (code == 0) {
      seg->selector.value = 0;
      seg->selector.index = 0;
      seg->selector.ti = 0;
      seg->selector.rpl = 0;
      seg->cache.valid = 0;
      return;
    }
  } else if (code == 0) {
    zv_cpu.error("load_seg_reg: SS: new_value == 0");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  Bit32u table;
  if (sel.ti == 0) {
    if (off + 7 > gdtr.limit) {
      zv_cpu.error("load_seg_reg: GDT: %s: index(%04x) > limit(%06x)", strseg(seg), unsigned(sel.index),
                   unsigned(gdtr.limit));
      exception(ZV_GP_EXCEPTION, code, 0);
    }
    table = gdtr.base;
  } else {
    if (!ldtr.cache.valid) {
      zv_cpu.error("load_seg_reg: LDT invalid");
      exception(ZV_GP_EXCEPTION, code, 0);
    }
    if (off + 7 > ldtr.cache.u.ldt.limit) {
      zv_cpu.error(is_ss ? "load_seg_reg ss: LDT: index > limit" : "load_seg_reg ds,es: LDT: index > limit");
      exception(ZV_GP_EXCEPTION, code, 0);
    }
    table = ldtr.cache.u.ldt.base;
  }
  Bit32u low, high;
  zv_read_descriptor(table + off, &low, &high);
  const Bit32u cpl = get_CPL();
  zv_descriptor_t d;
  if (is_ss) {
    if (sel.rpl != cpl) {
      zv_cpu.error("load_seg_reg(): rpl != CPL");
      exception(ZV_GP_EXCEPTION, code, 0);
    }
    parse_descriptor(low, high, &d);
    if (!d.valid) {
      zv_cpu.error("load_seg_reg(): valid bit cleared");
      exception(ZV_GP_EXCEPTION, code, 0);
    }
    if (!d.segment || d.u.segment.executable || !d.u.segment.r_w) {
      zv_cpu.error("load_seg_reg(): not writable data segment");
      exception(ZV_GP_EXCEPTION, code, 0);
    }
    if (d.dpl != cpl) {
      zv_cpu.error("load_seg_reg(): dpl != CPL");
      exception(ZV_GP_EXCEPTION, code, 0);
    }
    if (!d.p) {
      zv_cpu.error("load_seg_reg(): not present");
      exception(ZV_SS_EXCEPTION, code, 0);
    }
    seg->selector = sel;
    seg->cache = d;
    seg->cache.valid = 1 | zv_checked_bits(d);
    zv_sys_write32(table + off + 4, high | 0x100);
    zv_remember_load(seg, is_ss, raw, get_CPL(), table + off, low, high);
    return;
  }
  parse_descriptor(low, high, &d);
  if (!d.valid) {
    zv_cpu.error("load_seg_reg(): valid bit cleared");
    exception(ZV_GP_EXCEPTION, code, 0);
  }
  if (!d.segment || (d.u.segment.executable && !d.u.segment.r_w)) {
    zv_cpu.error("load_seg_reg(): not data or readable code");
    exception(ZV_GP_EXCEPTION, code, 0);
  }
  if (!(d.u.segment.executable && d.u.segment.c_ed) && (d.dpl < sel.rpl || d.dpl < cpl)) {
    zv_cpu.error("load_seg_reg: RPL & CPL must be <= DPL");
    exception(ZV_GP_EXCEPTION, code, 0);
  }
  if (!d.p) {
    zv_cpu.error("load_seg_reg: segment not present");
    exception(ZV_NP_EXCEPTION, code, 0);
  }
  seg->selector = sel;
  seg->cache = d;
  seg->cache.valid = 1 | zv_checked_bits(d);
  if (!(high & 0x100)) zv_sys_write32(table + off + 4, high | 0x100);
  zv_remember_load(seg, is_ss, raw, get_CPL(), table + off, low, high);
}

void zv_cpu_c::load_cs(const zv_selector_t *sel, const zv_descriptor_t *desc, Bit8u cpl) {
  zv_segment_reg_t &cs = sregs[ZV_SEG_REG_CS];
  const Bit32u old_base = cs.cache.u.segment.base, old_rpl = cs.selector.rpl;
  cs.selector = *sel;
  zv_copy_descriptor(&cs.cache, desc);
  cs.selector.rpl = cpl;
  cs.selector.value = Bit16u((cs.selector.value & ~3u) | cpl);
  cs.cache.valid = 1;
  zv_cs_loaded<true>(old_base, old_rpl);
}

void zv_cpu_c::load_ss(const zv_selector_t *sel, const zv_descriptor_t *desc, Bit8u rpl) {
  zv_segment_reg_t &ss = sregs[ZV_SEG_REG_SS];
  ss.selector = *sel;
  ss.cache = *desc;
  ss.selector.rpl = rpl;
  if ((ss.selector.value & 0xFFFC) == 0) zv_cpu.panic("load_ss(): null selector passed");
  if (!ss.cache.valid) zv_cpu.panic("load_ss(): invalid selector/descriptor passed.");
}

void zv_cpu_c::load_ldtr(const zv_selector_t *sel, const zv_descriptor_t *desc) {
  if ((sel->value & 0xFFFC) == 0) {
    ldtr.selector = *sel;
    ldtr.cache.valid = 0;
    return;
  }
  if (!desc) {
    zv_cpu.panic("load_ldtr(): descriptor == NULL!");
    return;  // refuse the load
  }
  ldtr.cache = *desc;
  ldtr.selector = *sel;
  ldtr.cache.valid = 1;
}

void zv_cpu_c::enter_protected_mode(void) {
  if (v8086_mode) zv_cpu.panic("protect_ctrl: v8086 mode unsupported");
  if (sregs[ZV_SEG_REG_CS].selector.rpl || sregs[ZV_SEG_REG_SS].selector.rpl)
    zv_cpu.panic("enter_protected_mode: CS or SS rpl != 0");
}

void zv_cpu_c::enter_real_mode(void) {
  if (v8086_mode) zv_cpu.panic("protect_ctrl: v8086 mode unsupported");
  if (sregs[ZV_SEG_REG_CS].selector.rpl || sregs[ZV_SEG_REG_SS].selector.rpl)
    zv_cpu.panic("enter_real_mode: CS or SS rpl != 0");
}
