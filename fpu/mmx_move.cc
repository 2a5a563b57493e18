// MMX data movement: MOVD between an MMX register and a general register or 32-bit memory, MOVQ
// between MMX registers or 64-bit memory.
#include "fpu/mmx.h"

using namespace zv_mmx;

void zv_cpu_c::MOVD_PqEd(zvInstruction_c *i) {
  prepareMMX();
  Bit32u v;
  if (i->register_form())
    v = gen_reg[i->modrm_rm() & 7].erx;
  else
    read_virtual_dword(i->seg(), rm_addr, &v);
  set_reg(i->modrm_reg(), v);
}

void zv_cpu_c::MOVQ_PqQq(zvInstruction_c *i) {
  prepareMMX();
  set_reg(i->modrm_reg(), source_q(i));
}

// Reads MMX registers only: no register slot changes.
void zv_cpu_c::MOVD_EdPd(zvInstruction_c *i) {
  prepareMMX();
  Bit32u v = Bit32u(reg(i->modrm_reg()));
  if (i->register_form())
    gen_reg[i->modrm_rm() & 7].erx = v;
  else
    write_virtual_dword(i->seg(), rm_addr, &v);
}

void zv_cpu_c::MOVQ_QqPq(zvInstruction_c *i) {
  prepareMMX();
  Bit64u v = reg(i->modrm_reg());
  if (i->register_form())
    set_reg(i->modrm_rm(), v);
  else
    write_virtual_qword(i->seg(), rm_addr, &v);
}
