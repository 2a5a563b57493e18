// The bridge between the processor and the floating-point emulator: it turns a decoded x87
// instruction into a call of math_emulate, and offers the emulator the callbacks through which alone
// it touches the guest (checked memory access through the instruction's segment, DS, AX, error
// delivery, the illegal-instruction exit and a message sink).
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "fpu/fpu_emu.h"

// Sets up and runs one x87 instruction at a time, and serves the emulator's requests while it
// runs. fpu_execute stores the instruction and the register state in these globals, rebuilds the
// prefixes and pointers, and calls math_emulate. The memory callbacks then find their segment
// through fpu_iptr, so they are valid only once fpu_execute has set it. Because the state is
// global, two instructions cannot be in progress at once.
i387_state *current_i387;
zvInstruction_c *fpu_iptr;
zv_cpu_c *fpu_cpu_ptr;

void zv_cpu_c::fpu_init(void) {
  // finit writes through current_i387, so the pointer has to be set first.
  current_i387 = &the_i387;
  finit();
}

void zv_cpu_c::fpu_execute(zvInstruction_c *i) {
  fpu_iptr = i;
  current_i387 = &the_i387;
  fpu_cpu_ptr = &zv_cpu;

  FPU_addr_mode addr_modes;
  const unsigned d = sregs[ZV_SEG_REG_CS].cache.u.segment.d_b ? 1 : 0;
  // The memory callbacks take the segment from the decoded instruction, so no override is passed
  // on.
  addr_modes.segment_override = 0;
  if (!protected_mode)
    addr_modes.mode = FPU_MODE_REAL;
  else
    addr_modes.mode = d ? FPU_MODE_PM32 : FPU_MODE_PM16;
  // The prefix is inferred by comparing the decoded size with the code segment's default. A 16-bit
  // address in a 32-bit segment gives 1 for d and 0 for the instruction, hence 0x67. The
  // comparison needs both sides to be 0 or 1.
  addr_modes.address_size_prefix = (i->address_size_32() != d) ? 0x67 : 0;
  addr_modes.operand_size_prefix = (i->operand_size_32() != d) ? 0x66 : 0;

  FPU_pointer entry_ptr;
  entry_ptr.offset = prev_eip;
  entry_ptr.selector = sregs[ZV_SEG_REG_CS].selector.value;
  entry_ptr.opcode = 0;

  FPU_pointer operand_ptr;
  operand_ptr.offset = rm_addr;
  // Register forms may carry no segment (ZV_SEG_REG_NULL); their operand pointer is replaced anyway.
  operand_ptr.selector = i->seg() < 6 ? sregs[i->seg()].selector.value : 0;
  operand_ptr.opcode = 0;

  math_emulate(addr_modes, (Bit8u)i->modrm(), (Bit8u)i->opcode_byte(), rm_addr, operand_ptr, entry_ptr);
}

// Zero in what asks for a read check, and every other value for a write check. The segment index
// is used directly, so this is for memory forms, whose index is below 6.
void fpu_verify_area(unsigned what, Bit32u ptr, unsigned n) {
  zv_segment_reg_t *seg = &zv_cpu_c::sregs[fpu_iptr->seg()];
  if (what == 0)
    zv_cpu_c::read_virtual_checks(seg, ptr, n);
  else
    zv_cpu_c::write_virtual_checks(seg, ptr, n);
}

// The result is zero-extended: a byte 0xFF comes back as 0x000000FF, and a caller that wants a
// signed value must extend it. Operands wider than four bytes need several calls.
Bit32u fpu_get_user(Bit32u ptr, unsigned len) {
  const unsigned s = fpu_iptr->seg();
  switch (len) {
    case 1: {
      Bit8u v;
      zv_cpu_c::read_virtual_byte(s, ptr, &v);
      return v;
    }
    case 2: {
      Bit16u v;
      zv_cpu_c::read_virtual_word(s, ptr, &v);
      return v;
    }
    case 4: {
      Bit32u v;
      zv_cpu_c::read_virtual_dword(s, ptr, &v);
      return v;
    }
    default:
      genlog->panic("fpu_get_user: len=%u", len);
      return 0;
  }
}

// Only the low len bytes are stored, so 0x12345678 with len 2 writes 0x5678.
void fpu_put_user(Bit32u val, Bit32u ptr, unsigned len) {
  const unsigned s = fpu_iptr->seg();
  switch (len) {
    case 1: {
      Bit8u v = (Bit8u)val;
      zv_cpu_c::write_virtual_byte(s, ptr, &v);
      break;
    }
    case 2: {
      Bit16u v = (Bit16u)val;
      zv_cpu_c::write_virtual_word(s, ptr, &v);
      break;
    }
    case 4:
      zv_cpu_c::write_virtual_dword(s, ptr, &val);
      break;
    default:
      genlog->panic("fpu_put_user: len=%u", len);
      break;
  }
}

Bit16u fpu_get_ds(void) { return zv_cpu_c::sregs[ZV_SEG_REG_DS].selector.value; }

void fpu_set_ax(Bit16u val16) { zv_cpu_c::write_16bit_reg(ZV_32BIT_REG_EAX, val16); }

void fpu_set_eflags(Bit32u val) { zv_cpu_c::writeEFlags(val, 0xFFFFFFFF); }

Bit32u fpu_get_eflags(void) { return zv_cpu_c::read_eflags(); }

void math_abort(void *info, unsigned int signal) {
  (void)info;
  switch (signal) {
    case FPU_SIGILL:
      genlog->panic("math_abort: SIGILL not implemented yet.");
      zv_cpu_c::UndefinedOpcode(fpu_iptr);
      break;
    case FPU_SIGFPE:
      // With NE set the error is delivered as exception #MF. There is no else, so the IRQ 13 path
      // below is skipped in that case only if exception() does not return.
      if (zv_cpu_c::cr0.ne) zv_cpu_c::exception(ZV_MF_EXCEPTION, 0, 0);
      genlog->info("math_abort: MSDOS compatibility FPU exception");
      zv_devices.pic->raise_irq(13);
      break;
    case FPU_SIGSEGV:
      genlog->panic("math_abort: SIGSEGV not implemented yet.");
      break;
    default:
      break;
  }
}

void printk(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 255 characters plus the terminator.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // The finished text goes through %s, so a percent sign in it is not read as a format again.
  genlog->info("math abort: %s", buf);
}

// Diagnostic only: formats the registers with host doubles, which the emulator itself never uses.
void zv_cpu_c::print_state_FPU(void) {
  // The integer bit is bit 31 of sig_hi, so 2^-31 scales 0x80000000 to 1.0. sig_lo lies 32 bits
  // lower and takes 2^-63.
  static double sigh_scale_factor = std::pow(2.0, -31.0);
  static double sigl_scale_factor = std::pow(2.0, -63.0);
  const i387_state *s = &the_i387;
  fprintf(stderr, "cwd            0x%-8x\t%d\n", s->cwd, s->cwd);
  fprintf(stderr, "swd            0x%-8x\t%d\n", s->swd, s->swd);
  fprintf(stderr, "twd            0x%-8x\t%d\n", s->twd, s->twd);
  fprintf(stderr, "fip            0x%-8x\t%d\n", s->fip, s->fip);
  fprintf(stderr, "fcs            0x%-8x\t%d\n", s->fcs, s->fcs);
  fprintf(stderr, "foo            0x%-8x\t%d\n", s->foo, s->foo);
  fprintf(stderr, "fos            0x%-8x\t%d\n", s->fos, s->fos);
  for (int i = 0; i < 8; i++) {
    // st(i) is counted from top and wraps around the eight registers: with top 6, st(3) is
    // register 1.
    const FPU_register *r = &s->regs[(s->top + i) & 7];
    // Exponents beyond the range of a double become infinity or zero here, so for such values only
    // the raw column is reliable. As an example in range, 0x4000 gives 2^1, and with sig_hi
    // 0xC0000000 the line shows 3.0.
    double f1 = std::pow(2.0, (double)((int)(r->sign_exp & 0x7FFF) - 0x3FFF));
    if (r->sign_exp & 0x8000) f1 = -f1;
    double f2 = (double)r->sig_hi * sigh_scale_factor + (double)r->sig_lo * sigl_scale_factor;
    fprintf(stderr, "st%d            %.10f (raw 0x%04x%08x%08x)\n", i, f1 * f2, r->sign_exp, r->sig_hi,
            r->sig_lo);
  }
}
