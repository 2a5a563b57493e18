// The ways into and out of virtual-8086 mode that IRET takes, and the virtual-8086 form of the six
// segment registers.
#include <initializer_list>

#include "cpu/cpu.h"
#include "cpu/linear_access.h"

// Switches the processor between virtual-8086 mode and protected mode on IRET. On the way in, the
// rest of a 36-byte frame is read from the stack, the flags and selectors are set, and the segment
// caches are then rebuilt from the selectors. On the way out, IP, CS and the flags are popped in
// the operand size of the instruction.
typedef zv_cpu_c C;

// The caller passes the first three dwords (EIP, CS, EFLAGS at offsets 0 to 8); the other six are
// read in place at offsets 12 to 32. All reads come before the first register write, since new SS
// and ESP values would move the stack being read.
void C::stack_return_to_v86(Bit32u new_eip, Bit32u raw_cs, Bit32u flags32) {
  if (!can_pop(36)) {
    zv_cpu.error("iret: VM: top 36 bytes not within limits");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  if (new_eip & 0xFFFF0000) {
    zv_cpu.info("IRET to V86-mode: ignoring upper 16-bits");
    new_eip &= 0xFFFF;
  }
  const Bit32u new_esp = zv_linear_read32(zv_stack_laddr(12), 0);
  const Bit16u ss = zv_linear_read16(zv_stack_laddr(16), 0);
  const Bit16u es = zv_linear_read16(zv_stack_laddr(20), 0);
  const Bit16u ds = zv_linear_read16(zv_stack_laddr(24), 0);
  const Bit16u fs = zv_linear_read16(zv_stack_laddr(28), 0);
  const Bit16u gs = zv_linear_read16(zv_stack_laddr(32), 0);
  write_eflags(flags32, 1, 1, 1, 1);
  sregs[ZV_SEG_REG_CS].selector.value = Bit16u(raw_cs);
  gen_reg[ZV_32BIT_REG_ESP].erx = new_esp;
  eip = new_eip;
  sregs[ZV_SEG_REG_ES].selector.value = es;
  sregs[ZV_SEG_REG_DS].selector.value = ds;
  sregs[ZV_SEG_REG_FS].selector.value = fs;
  sregs[ZV_SEG_REG_GS].selector.value = gs;
  sregs[ZV_SEG_REG_SS].selector.value = ss;
  // Must come last: the bases are computed from the selector values stored above.
  init_v8086_mode();
}

void C::stack_return_from_v86(zvInstruction_c *i) {
  if (get_IOPL() != 3) {
    zv_cpu.ldebug("IRET in vm86 with IOPL != 3");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  if (i->os32L()) {
    // The room for all three values is tested before the first pop: 12 bytes here, 6 in the 16-bit
    // form.
    if (!can_pop(12)) exception(ZV_SS_EXCEPTION, 0, 0);
    Bit32u new_eip, new_cs, new_eflags;
    pop_32(&new_eip);
    pop_32(&new_cs);
    pop_32(&new_eflags);
    load_seg_reg(&sregs[ZV_SEG_REG_CS], Bit16u(new_cs));
    eip = new_eip;
    write_eflags(new_eflags, 0, 1, 0, 1);
  } else {
    if (!can_pop(6)) exception(ZV_SS_EXCEPTION, 0, 0);
    Bit16u new_ip, new_cs, new_flags;
    pop_16(&new_ip);
    pop_16(&new_cs);
    pop_16(&new_flags);
    load_seg_reg(&sregs[ZV_SEG_REG_CS], new_cs);
    eip = new_ip;
    write_flags(new_flags, 0, 1);
  }
}

void C::init_v8086_mode(void) {
  for (unsigned s : {ZV_SEG_REG_CS, ZV_SEG_REG_SS, ZV_SEG_REG_ES, ZV_SEG_REG_DS, ZV_SEG_REG_FS, ZV_SEG_REG_GS}) {
    zv_segment_reg_t &seg = sregs[s];
    seg.selector.rpl = 3;
    zv_descriptor_t &c = seg.cache;
    c.valid = 1;
    c.p = 1;
    c.dpl = 3;
    c.segment = 1;
    c.u.segment.executable = s == ZV_SEG_REG_CS ? 1 : 0;
    c.u.segment.c_ed = 0;
    c.u.segment.r_w = 1;
    c.u.segment.accessed = 1;
    // The base is the selector times 16: 0x1234 gives 0x12340, with a limit of 64 KB.
    c.u.segment.base = Bit32u(seg.selector.value) << 4;
    c.u.segment.limit = 0xFFFF;
    c.u.segment.limit_scaled = 0xFFFF;
    c.u.segment.g = 0;
    c.u.segment.d_b = 0;
    c.u.segment.avl = 0;
  }
  note_cpl();
  invalidate_prefetch_q();  // the next fetch takes the trace table of 16-bit code
}
