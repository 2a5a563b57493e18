// Register-form arithmetic between ST(0) and ST(i); the arithmetic proper is the significand code.
#include "fpu/x87_ops.h"

// Decodes the register operand from the r/m field and hands it to the shared add, subtract,
// multiply and divide routines. The variants differ in the destination (ST(0) or ST(i)), in
// operand order (REV) and in whether a pop follows. C1 is cleared before the arithmetic, so that
// whatever the arithmetic reports there survives.
void fadd__(void) {
  int i = I387.rm;
  clear_C1();
  FPU_add(&st(i), FPU_gettagi(i), 0, int(I387.cwd));
}
void fmul__(void) {
  int i = I387.rm;
  clear_C1();
  FPU_mul(&st(i), FPU_gettagi(i), 0, int(I387.cwd));
}
void fsub__(void) {
  clear_C1();
  FPU_sub(0, I387.rm, int(I387.cwd));
}
void fsubr_(void) {
  clear_C1();
  FPU_sub(REV, I387.rm, int(I387.cwd));
}
void fdiv__(void) {
  clear_C1();
  FPU_div(0, I387.rm, int(I387.cwd));
}
void fdivr_(void) {
  clear_C1();
  FPU_div(REV, I387.rm, int(I387.cwd));
}

void fadd_i(void) {
  int i = I387.rm;
  clear_C1();
  FPU_add(&st(i), FPU_gettagi(i), i, int(I387.cwd));
}
void fmul_i(void) {
  clear_C1();
  FPU_mul(&st(0), FPU_gettag0(), I387.rm, int(I387.cwd));
}
// Keeps the operand order of fsub__ and moves the destination to ST(i); fsub_i is the one that
// adds REV. The divide pair follows the same pattern.
void fsubri(void) {
  clear_C1();
  FPU_sub(DEST_RM, I387.rm, int(I387.cwd));
}
void fsub_i(void) {
  clear_C1();
  FPU_sub(REV | DEST_RM, I387.rm, int(I387.cwd));
}
void fdivri(void) {
  clear_C1();
  FPU_div(DEST_RM, I387.rm, int(I387.cwd));
}
void fdiv_i(void) {
  clear_C1();
  FPU_div(REV | DEST_RM, I387.rm, int(I387.cwd));
}

// The pop comes last because i counts from the current top, and a negative return leaves the stack
// unpopped.
void faddp_(void) {
  int i = I387.rm;
  clear_C1();
  if (FPU_add(&st(i), FPU_gettagi(i), i, int(I387.cwd)) >= 0) FPU_pop();
}
void fmulp_(void) {
  clear_C1();
  if (FPU_mul(&st(0), FPU_gettag0(), I387.rm, int(I387.cwd)) >= 0) FPU_pop();
}
void fsubrp(void) {
  clear_C1();
  if (FPU_sub(DEST_RM, I387.rm, int(I387.cwd)) >= 0) FPU_pop();
}
void fsubp_(void) {
  clear_C1();
  if (FPU_sub(REV | DEST_RM, I387.rm, int(I387.cwd)) >= 0) FPU_pop();
}
void fdivrp(void) {
  clear_C1();
  if (FPU_div(DEST_RM, I387.rm, int(I387.cwd)) >= 0) FPU_pop();
}
void fdivp_(void) {
  clear_C1();
  if (FPU_div(REV | DEST_RM, I387.rm, int(I387.cwd)) >= 0) FPU_pop();
}
