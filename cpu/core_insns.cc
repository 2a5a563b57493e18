// The few instructions the processor core carries itself so that it can run and be tested on its
// own: NOP, the immediate moves and the near relative jumps.
#include "cpu/cpu.h"

typedef zv_cpu_c C;

void C::NOP(zvInstruction_c *) {}

// Byte registers 4-7 are the second bytes of registers 0-3, so the mask maps rm 4 (AH) to EAX for
// the rh form below.
void C::MOV_RLIb(zvInstruction_c *i) { gen_reg[i->rm() & 3].byte.rl = i->Ib(); }
void C::MOV_RHIb(zvInstruction_c *i) { gen_reg[i->rm() & 3].byte.rh = i->Ib(); }
// Only the low 16 bits are written; the upper half of the register stays.
void C::MOV_RXIw(zvInstruction_c *i) { gen_reg[i->rm()].word.rx = i->Iw(); }
void C::MOV_ERXId(zvInstruction_c *i) { gen_reg[i->rm()].erx = i->Id(); }

// The memory form takes its offset from rm_addr, which must be resolved before the handler runs.
void C::MOV_EbIb(zvInstruction_c *i) {
  Bit8u v = i->Ib();
  if (i->register_form())
    write_8bit_reg(i->rm(), v);
  else
    write_virtual_byte(i->seg(), rm_addr, &v);
}

void C::MOV_EwIw(zvInstruction_c *i) {
  Bit16u v = i->Iw();
  if (i->register_form())
    gen_reg[i->rm()].word.rx = v;
  else
    write_virtual_word(i->seg(), rm_addr, &v);
}

void C::MOV_EdId(zvInstruction_c *i) {
  Bit32u v = i->Id();
  if (i->register_form())
    gen_reg[i->rm()].erx = v;
  else
    write_virtual_dword(i->seg(), rm_addr, &v);
}

// The target wraps within 64 KB: eip 0xFFF0 plus 0x20 gives 0x0010.
void C::JMP_Jw(zvInstruction_c *i) {
  Bit32u target = (eip + i->Id()) & 0xFFFF;
  if (protected_mode && target > sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled) {
    // exception() does not return, so eip keeps its value when the target lies beyond the limit.
    zv_cpu.error("jmp_jv: offset outside of CS limits");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  eip = target;
}

// As JMP_Jw, but the target keeps all 32 bits.
void C::JMP_Jd(zvInstruction_c *i) {
  Bit32u target = eip + i->Id();
  if (protected_mode && target > sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled) {
    zv_cpu.error("jmp_jv: offset outside of CS limits");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  eip = target;
}
