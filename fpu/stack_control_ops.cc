// Register-form operations of the control group (FNCLEX, FNINIT, FNSTSW AX, FNOP) and the stack group
// (FLD ST(i), FXCH, FFREE, FST and FSTP ST(i)), with their eight-entry dispatch tables.
#include "fpu/x87_ops.h"

// Manages the control state and the register stack without arithmetic. Small tables indexed by the
// r/m field route the control operations, while the stack operations move registers together with
// their tags. Register numbers count from the current top, so source registers and tags are read
// before the top moves.
void fnop(void) {}

void fclex(void) {
  // Clears the exception flags, stack fault, summary and busy bits; the condition codes stay.
  I387.swd &= ~0x80FFu;
  I387.skip_pointer_update = 1;
}

void finit(void) {
  // Masks all exceptions and selects 64-bit precision and rounding to nearest.
  I387.cwd = 0x037F;
  I387.swd = 0;
  I387.top = 0;
  // Two set bits per register mark all eight as empty.
  I387.twd = 0xFFFF;
  I387.fip = 0;
  I387.fcs = 0;
  I387.foo = 0;
  I387.fos = 0;
  I387.skip_pointer_update = 1;
}

void fstsw_ax(void) {
  fpu_set_ax(Bit16u(status_word()));
  I387.skip_pointer_update = 1;
}

static FUNC const finit_table[8] = {fnop, fnop, fclex, finit, fnop, FPU_illegal, FPU_illegal, FPU_illegal};
void finit_(void) { finit_table[I387.rm & 7](); }

static FUNC const fstsw_table[8] = {fstsw_ax,    FPU_illegal, FPU_illegal, FPU_illegal,
                                    FPU_illegal, FPU_illegal, FPU_illegal, FPU_illegal};
void fstsw_(void) { fstsw_table[I387.rm & 7](); }

static FUNC const fp_nop_table[8] = {fnop,        FPU_illegal, FPU_illegal, FPU_illegal,
                                     FPU_illegal, FPU_illegal, FPU_illegal, FPU_illegal};
void fp_nop(void) { fp_nop_table[I387.rm & 7](); }

void fld_i_(void) {
  FPU_register *st_new_ptr;
  if (FPU_stackoverflow(&st_new_ptr)) {
    FPU_stack_overflow();
    return;
  }
  int i = I387.rm;
  if (FPU_empty_i(i)) {
    if (I387.cwd & CW_Invalid)
      FPU_stack_underflow();
    else
      FPU_exception(EX_StackUnder);
    return;
  }
  int tag = FPU_gettagi(i);
  *st_new_ptr = st(i);
  // The value and tag were fetched under the old top; after this step the same i would name
  // another register.
  I387.top--;
  FPU_settag0(tag);
}

void fxch_i(void) {
  int i = I387.rm;
  FPU_register *st0_ptr = &st(0), *sti_ptr = &st(i);
  int st0_tag = FPU_gettag0(), sti_tag = FPU_gettagi(i);
  clear_C1();
  if (st0_tag == TAG_Empty) {
    if (sti_tag == TAG_Empty) {
      FPU_stack_underflow();
      FPU_stack_underflow_i(i);
      return;
    }
    // With invalid masked, the full register is copied into the empty one first, since the
    // underflow response then overwrites its source.
    if (I387.cwd & CW_Invalid) FPU_copy_to_reg0(sti_ptr, Bit8u(sti_tag));
    FPU_stack_underflow_i(i);
    return;
  }
  if (sti_tag == TAG_Empty) {
    if (I387.cwd & CW_Invalid) FPU_copy_to_regi(st0_ptr, Bit8u(st0_tag), i);
    FPU_stack_underflow();
    return;
  }
  FPU_register t = *st0_ptr;
  *st0_ptr = *sti_ptr;
  *sti_ptr = t;
  // The tags must be exchanged too, or a zero could end up tagged as a valid number.
  FPU_settag0(sti_tag);
  FPU_settagi(i, st0_tag);
}

// Changes the tag alone; the contents and the top stay.
void ffree_(void) { FPU_settagi(I387.rm, TAG_Empty); }

void fst_i_(void) { FPU_copy_to_regi(&st(0), Bit8u(FPU_gettag0()), I387.rm); }

void fstp_i(void) {
  fst_i_();
  FPU_pop();
}
