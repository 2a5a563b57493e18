// Emulator operations that are not written yet: the register forms end in the illegal-instruction
// path and the loads and stores report that they are missing. Delete a line here when the operation
// gets its real body in its own file.
#include "fpu/fpu_emu.h"

#define FPU_PENDING(name) \
  void name(void) { FPU_illegal(); }

// Reset state of the unit: control word 0x037F, empty tags, pointers zero.
void finit(void) {
  current_i387->cwd = 0x037F;
  current_i387->swd = 0;
  current_i387->top = 0;
  current_i387->twd = 0xFFFF;
  current_i387->fip = 0;
  current_i387->fcs = 0;
  current_i387->foo = 0;
  current_i387->fos = 0;
  current_i387->skip_pointer_update = 1;
}
int FPU_load_store(Bit8u, FPU_addr_mode, Bit32u) { FPU_illegal(); return 1; }
int FPU_load_single(Bit32u, FPU_register *d) { reg_copy(&CONST_Z, d); FPU_illegal(); return TAG_Zero; }
int FPU_load_double(Bit32u, FPU_register *d) { reg_copy(&CONST_Z, d); FPU_illegal(); return TAG_Zero; }
int FPU_load_int32(Bit32u, FPU_register *d) { reg_copy(&CONST_Z, d); FPU_illegal(); return TAG_Zero; }
int FPU_load_int16(Bit32u, FPU_register *d) { reg_copy(&CONST_Z, d); FPU_illegal(); return TAG_Zero; }
int FPU_compare_st_data(const FPU_register *, Bit8u) { FPU_illegal(); return 1; }
FPU_PENDING(fadd__)
FPU_PENDING(fmul__)
FPU_PENDING(fcom_st)
FPU_PENDING(fcompst)
FPU_PENDING(fsub__)
FPU_PENDING(fsubr_)
FPU_PENDING(fdiv__)
FPU_PENDING(fdivr_)
FPU_PENDING(fld_i_)
FPU_PENDING(fxch_i)
FPU_PENDING(fp_nop)
FPU_PENDING(FPU_etc)
FPU_PENDING(fconst)
FPU_PENDING(FPU_triga)
FPU_PENDING(FPU_trigb)
FPU_PENDING(fucompp)
FPU_PENDING(finit_)
FPU_PENDING(fadd_i)
FPU_PENDING(fmul_i)
FPU_PENDING(fsubri)
FPU_PENDING(fsub_i)
FPU_PENDING(fdivri)
FPU_PENDING(fdiv_i)
FPU_PENDING(ffree_)
FPU_PENDING(fst_i_)
FPU_PENDING(fstp_i)
FPU_PENDING(fucom_)
FPU_PENDING(fucomp)
FPU_PENDING(faddp_)
FPU_PENDING(fmulp_)
FPU_PENDING(fcompp)
FPU_PENDING(fsubrp)
FPU_PENDING(fsubp_)
FPU_PENDING(fdivrp)
FPU_PENDING(fdivp_)
FPU_PENDING(fstsw_)
