// The processor object: static state, construction, init, reset, INTR, self-check and register dump.
#include <cstdlib>
#include <cstring>

#include <initializer_list>

#include "cpu/cpu.h"
#include "memory/memory.h"

// Holds the processor's state as static storage, so that instruction handlers reach registers,
// segments and flags without an object, and takes that state through start-up, reset and
// reporting. The constructor clears the instruction cache, init() attaches memory and sizes the
// cache's page records to it, and reset() loads the real-mode start state. sanity_checks() leaves
// test patterns in the general registers, so reset() has to come after it before guest code runs.
// debug() and atexit() print the same shared state.
char zv_cpu_c::name[64];
Bit32u zv_cpu_c::cpu_id;
// Eight registers plus a ninth entry that starts at zero as static storage and that reset() and
// sanity_checks() leave alone. ea() adds a base register without testing for "none", so it depends
// on an entry that reads zero.
zv_gen_reg_t zv_cpu_c::gen_reg[9];
Bit32u zv_cpu_c::eip, zv_cpu_c::prev_eip;
Bit32u zv_cpu_c::lazy_flags_status;
Bit32u zv_cpu_c::eflags;
Bit32u zv_cpu_c::eflags_vm;
lazy_flags_entry zv_cpu_c::oszapc, zv_cpu_c::oszap;
Bit32u zv_cpu_c::prev_esp;
Bit32u zv_cpu_c::inhibit_mask;
zv_segment_reg_t zv_cpu_c::sregs[6];
zv_global_segment_reg_t zv_cpu_c::gdtr, zv_cpu_c::idtr;
zv_segment_reg_t zv_cpu_c::ldtr, zv_cpu_c::tr;
Bit32u zv_cpu_c::dr0, zv_cpu_c::dr1, zv_cpu_c::dr2, zv_cpu_c::dr3, zv_cpu_c::dr6, zv_cpu_c::dr7;
zv_cr0_t zv_cpu_c::cr0;
Bit32u zv_cpu_c::protected_mode, zv_cpu_c::v8086_mode, zv_cpu_c::real_mode;
Bit32u zv_cpu_c::cr2, zv_cpu_c::cr3, zv_cpu_c::pdbr, zv_cpu_c::cr4;
Bit64u zv_cpu_c::msr_apicbase;
i387_t zv_cpu_c::the_i387;
zv_mem_c *zv_cpu_c::mem;
Bit32u zv_cpu_c::ext, zv_cpu_c::exception_nesting, zv_cpu_c::debug_trap, zv_cpu_c::async_event,
    zv_cpu_c::intr, zv_cpu_c::stop_request;
Bit32u zv_cpu_c::sreg_mod00_rm16[8], zv_cpu_c::sreg_mod01_rm16[8], zv_cpu_c::sreg_mod10_rm16[8],
    zv_cpu_c::sreg_mod01_rm32[8], zv_cpu_c::sreg_mod10_rm32[8], zv_cpu_c::sreg_mod0_base32[8],
    zv_cpu_c::sreg_mod1or2_base32[8];
Bit8u zv_cpu_c::curr_exception[2];
zv_segment_reg_t zv_cpu_c::save_cs, zv_cpu_c::save_ss;
Bit32u zv_cpu_c::save_eip, zv_cpu_c::save_esp;
Bit32u zv_cpu_c::fetch_page_bias, zv_cpu_c::fetch_window_size;
const Bit8u *zv_cpu_c::fetch_host_ptr;
Bit32u zv_cpu_c::fetch_page_paddr;
// Starts at a placeholder record instead of null, so the pointer can be followed before any fetch
// window exists.
zv_code_page_t *zv_cpu_c::fetch_code_page = &zv_cpu_c::no_window_page;
zv_code_page_t zv_cpu_c::no_window_page;
zvTrace_c *zv_cpu_c::fetch_traces = zv_cpu_c::icache.trace[0];
zv_tlb_entry_t zv_cpu_c::tlb[ZV_TLB_SIZE];
zvICache_c zv_cpu_c::icache;
Bit32u zv_cpu_c::rm_addr;
Bit32u zv_cpu_c::cpl_user;
zv_rmw_paddr_t zv_cpu_c::rmw_paddr;

zv_cpu_c::zv_cpu_c() {
  cpu_id = 0;
  // The zeroed page pointer is what lets the first init() hand it to free(), which ignores null.
  memset(&icache, 0, sizeof(icache));
  icache.flush();
  put("CPU");
  settype(25);
}

zv_cpu_c::~zv_cpu_c() { ldebug("Exit."); }

void zv_cpu_c::init(zv_mem_c *memory) {
  ldebug("Init $Id: init.cc$");
  set_INTR(0);
  enum { DS = ZV_SEG_REG_DS, SS = ZV_SEG_REG_SS, NO = ZV_SEG_REG_NULL };
  // Default segments by the r/m or base number: forms built on BP, EBP or ESP use SS, the others
  // DS. With 16-bit addressing, r/m 6 is a bare displacement under mod 00 (DS) but BP plus
  // displacement under mod 01 and 10 (SS). With 32-bit addressing, r/m 4 means that a SIB byte
  // follows, so its entry is NO and the base tables decide; base 5 is EBP only when mod is not 0.
  static const Bit32u m00_16[8] = {DS, DS, SS, SS, DS, DS, DS, DS};
  static const Bit32u m12_16[8] = {DS, DS, SS, SS, DS, DS, SS, DS};
  static const Bit32u m12_32[8] = {DS, DS, DS, DS, NO, SS, DS, DS};
  static const Bit32u b0_32[8] = {DS, DS, DS, DS, SS, DS, DS, DS};
  static const Bit32u b12_32[8] = {DS, DS, DS, DS, SS, SS, DS, DS};
  memcpy(sreg_mod00_rm16, m00_16, sizeof(m00_16));
  memcpy(sreg_mod01_rm16, m12_16, sizeof(m12_16));
  memcpy(sreg_mod10_rm16, m12_16, sizeof(m12_16));
  memcpy(sreg_mod01_rm32, m12_32, sizeof(m12_32));
  memcpy(sreg_mod10_rm32, m12_32, sizeof(m12_32));
  memcpy(sreg_mod0_base32, b0_32, sizeof(b0_32));
  memcpy(sreg_mod1or2_base32, b12_32, sizeof(b12_32));
  mem = memory;
  snprintf(name, sizeof(name), "CPU %p", static_cast<void *>(this));
  // One record per page; a size that is not a multiple of 4096 gets one for its last partial page too,
  // so that every RAM address has one.
  Bit32u pages = (memory->len + 4095) / 4096;
  // A repeated init() releases the earlier records here, since the memory size may differ.
  free(icache.pages);
  // At least one record is requested, because malloc(0) may return null and would then look like a
  // failure.
  icache.pages = static_cast<zv_code_page_t *>(malloc(sizeof(zv_code_page_t) * (pages ? pages : 1)));
  if (!icache.pages) {
    panic("init: cannot allocate the page write stamps");
    icache.page_count = 0;
    return;
  }
  // malloc leaves the records indeterminate, so each one gets the invalid stamp before page_count
  // makes it reachable.
  for (Bit32u k = 0; k < pages; k++) icache.pages[k] = zv_code_page_t{ZV_ICACHE_INVALID_STAMP, 0, 0, 0, {}};
  icache.page_count = pages;
}

// Fills a segment register as real mode would. The base is not derived from the selector, so the
// caller must pass sel * 16, as with 0xF000 and 0xF0000. Granularity is 0, hence limit and
// limit_scaled are equal.
static void zv_set_real_data_seg(zv_segment_reg_t *s, Bit16u sel, Bit32u base, bool code) {
  s->selector.value = sel;
  s->selector.index = 0;
  s->selector.ti = 0;
  s->selector.rpl = 0;
  s->cache.valid = 1;
  s->cache.p = 1;
  s->cache.dpl = 0;
  s->cache.segment = 1;
  s->cache.type = 3;
  s->cache.u.segment.executable = code ? 1 : 0;
  s->cache.u.segment.c_ed = 0;
  s->cache.u.segment.r_w = 1;
  s->cache.u.segment.accessed = 1;
  s->cache.u.segment.base = base;
  s->cache.u.segment.limit = 0xFFFF;
  s->cache.u.segment.limit_scaled = 0xFFFF;
  s->cache.u.segment.g = 0;
  s->cache.u.segment.d_b = 0;
  s->cache.u.segment.avl = 0;
}

// The argument is ignored: every kind of reset does the same full work.
void zv_cpu_c::reset(unsigned) {
  for (unsigned k = 0; k < 8; k++) gen_reg[k].erx = 0;
  // Must follow the clearing loop; x86 processors leave their identification in EDX after a reset.
  gen_reg[ZV_32BIT_REG_EDX].erx = 0x00000300;
  // With the CS base of 0xF0000 set below, the first fetch is at 0xFFFF0, 16 bytes under 1 MB.
  eip = prev_eip = 0x0000FFF0;
  eflags = 0x00000002;
  eflags_vm = 0;
  // Zero makes every arithmetic flag come from eflags; a stale status would let an old lazy record
  // override the value just written.
  lazy_flags_status = 0;
  inhibit_mask = 0;
  debug_trap = 0;
  zv_set_real_data_seg(&sregs[ZV_SEG_REG_CS], 0xF000, 0x000F0000, true);
  for (unsigned s : {ZV_SEG_REG_ES, ZV_SEG_REG_SS, ZV_SEG_REG_DS, ZV_SEG_REG_FS, ZV_SEG_REG_GS})
    zv_set_real_data_seg(&sregs[s], 0, 0, false);
  note_cpl();
  gdtr.base = 0;
  gdtr.limit = 0;
  idtr.base = 0;
  // The real-mode vector table: 256 entries of 4 bytes end at offset 0x3FF.
  idtr.limit = 0x03FF;
  memset(&ldtr, 0, sizeof(ldtr));
  ldtr.cache.type = 2;
  ldtr.cache.u.ldt.base = 0;
  ldtr.cache.u.ldt.limit = 0xFFFF;
  // Clearing the valid mark makes allow_io() refuse ports until a task register is loaded.
  memset(&tr, 0, sizeof(tr));
  dr0 = dr1 = dr2 = dr3 = 0;
  dr6 = 0xFFFF0FF0;
  dr7 = 0x00000400;
  // Bits 30 (CD), 29 (NW) and 4 (ET). The named fields below must agree with it, since code such
  // as check_io() tests cr0.pe and not val32.
  cr0.val32 = 0x60000010;
  cr0.pg = 0;
  cr0.cd = 1;
  cr0.nw = 1;
  cr0.am = cr0.wp = cr0.ne = cr0.ts = cr0.em = cr0.mp = cr0.pe = 0;
  // Exactly one of these three is nonzero here; change them together with cr0.pe.
  protected_mode = 0;
  v8086_mode = 0;
  real_mode = 1;
  cr2 = cr3 = pdbr = cr4 = 0;
  msr_apicbase = 0x0000000000000900ULL;
  ext = 0;
  TLB_init();
  fetch_page_bias = 0;
  invalidate_prefetch_q();
  fetch_host_ptr = nullptr;
  fpu_init();
  async_event = 2;
  stop_request = 0;
}

// Signals an event even when the line is lowered, so init() raises one too.
void zv_cpu_c::set_INTR(unsigned value) {
  intr = value;
  signal_async_event();
}

// Checks that the byte and word views of a register match the host's layout. Register 0 holds
// 0xFFEEDDCC, so byte 0 must read 0xCC, byte 4 (bits 8-15) 0xDD, and the word 0xDDCC.
void zv_cpu_c::sanity_checks(void) {
  static const Bit32u v[8] = {0xFFEEDDCC, 0xBBAA9988, 0x77665544, 0x332211FF,
                              0xEEDDCCBB, 0xAA998877, 0x66554433, 0x2211FFEE};
  for (unsigned k = 0; k < 8; k++) gen_reg[k].erx = v[k];
  static const Bit8u b[8] = {0xCC, 0x88, 0x44, 0xFF, 0xDD, 0x99, 0x55, 0x11};
  for (unsigned k = 0; k < 8; k++)
    if (read_8bit_reg(k) != b[k]) zv_cpu.panic("problems using ZV_READ_8BIT_REGx()!");
  static const Bit16u w[8] = {0xDDCC, 0x9988, 0x5544, 0x11FF, 0xCCBB, 0x8877, 0x4433, 0xFFEE};
  for (unsigned k = 0; k < 8; k++)
    if (read_16bit_reg(k) != w[k]) zv_cpu.panic("problems using ZV_READ_16BIT_REG()!");
  zv_cpu.ldebug("#(%u)all sanity checks passed!", 0u);
}

void zv_cpu_c::debug(unsigned) {
  zv_cpu.info("| EAX=%08x  EBX=%08x  ECX=%08x  EDX=%08x", gen_reg[0].erx, gen_reg[3].erx, gen_reg[1].erx,
              gen_reg[2].erx);
  zv_cpu.info("| ESP=%08x  EBP=%08x  ESI=%08x  EDI=%08x", gen_reg[4].erx, gen_reg[5].erx, gen_reg[6].erx,
              gen_reg[7].erx);
  // The getters may settle lazy flags into eflags, so a dump can change how flags are stored but
  // not their values. DF and IF are never lazy and are read directly below.
  bool of = get_OF() != 0, sf = get_SF() != 0, zf = get_ZF() != 0, af = get_AF() != 0, pf = get_PF() != 0,
       cf = get_CF() != 0;
  // Resolve in the documented order: OF, SF, ZF, AF, PF, CF.
  (void)of;
  zv_cpu.info("| IOPL=%1u %s %s %s %s %s %s %s %s", unsigned(get_IOPL()), of ? "OV" : "NV",
              (eflags & ZV_EFLAGS_DF) ? "DW" : "UP", (eflags & ZV_EFLAGS_IF) ? "EI" : "DI", sf ? "NG" : "PL",
              zf ? "ZR" : "NZ", af ? "AC" : "NA", pf ? "PE" : "PO", cf ? "CY" : "NC");
  zv_cpu.info("| SEG selector     base    limit G D");
  zv_cpu.info("| SEG sltr(index|ti|rpl)     base    limit G D");
  // Every format must take the same eight arguments in the order of the call below, as the
  // compiler cannot check a format that is not a literal.
  static const struct {
    const char *fmt;
    unsigned seg;
  } rows[6] = {{"|  DS:%04x( %04x| %01u|  %1u) %08x %08x %1u %1u", ZV_SEG_REG_DS},
               {"|  ES:%04x( %04x| %01u|  %1u) %08x %08x %1u %1u", ZV_SEG_REG_ES},
               {"|  FS:%04x( %04x| %01u|  %1u) %08x %08x %1u %1u", ZV_SEG_REG_FS},
               {"|  GS:%04x( %04x| %01u|  %1u) %08x %08x %1u %1u", ZV_SEG_REG_GS},
               {"|  SS:%04x( %04x| %01u|  %1u) %08x %08x %1u %1u", ZV_SEG_REG_SS},
               {"|  CS:%04x( %04x| %01u|  %1u) %08x %08x %1u %1u", ZV_SEG_REG_CS}};
  for (const auto &r : rows) {
    const zv_segment_reg_t &s = sregs[r.seg];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Prints the unscaled limit, so with G set the figure counts 4 KB units.
    zv_cpu.info(r.fmt, unsigned(s.selector.value), unsigned(s.selector.index), unsigned(s.selector.ti),
                unsigned(s.selector.rpl), s.cache.u.segment.base, s.cache.u.segment.limit,
                s.cache.u.segment.g, s.cache.u.segment.d_b);
#pragma GCC diagnostic pop
  }
  zv_cpu.info("| EIP=%08x (%08x)", eip, prev_eip);
  // CR1 is reserved on x86 and has no storage here, hence the constant 0.
  zv_cpu.info("| CR0=0x%08x CR1=0x%08x CR2=0x%08x", cr0.val32, 0u, cr2);
  zv_cpu.info("| CR3=0x%08x CR4=0x%08x", cr3, cr4);
}

void zv_cpu_c::atexit(void) {
  if (protected_mode)
    zv_cpu.info("protected mode");
  else if (v8086_mode)
    zv_cpu.info("v8086 mode");
  else
    zv_cpu.info("real mode");
  zv_cpu.info("CS.d_b = %u bit", sregs[ZV_SEG_REG_CS].cache.u.segment.d_b ? 32u : 16u);
  zv_cpu.info("SS.d_b = %u bit", sregs[ZV_SEG_REG_SS].cache.u.segment.d_b ? 32u : 16u);
  debug(0);
}
