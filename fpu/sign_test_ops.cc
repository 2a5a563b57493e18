// FCHS, FABS, FTST and FXAM, reached through the D9 E0-E7 table.
#include "fpu/x87_ops.h"

// Changes or examines the sign and class of ST(0) without doing arithmetic on it. FPU_etc picks
// the handler by the r/m field and passes ST(0) with its tag; special values are classified
// further by FPU_Special. The sign operations touch one bit, so they work on NaNs and infinities
// without raising an exception.
void fchs(FPU_register *st0_ptr, Bit8u st0_tag) {
  if (st0_tag == TAG_Empty) {
    FPU_stack_underflow();
    return;
  }
  st0_ptr->sign_exp ^= 0x8000;
  clear_C1();
}

void fpu_fabs(FPU_register *st0_ptr, Bit8u st0_tag) {
  if (st0_tag == TAG_Empty) {
    FPU_stack_underflow();
    return;
  }
  st0_ptr->sign_exp &= 0x7FFF;
  clear_C1();
}

void ftst_(FPU_register *st0_ptr, Bit8u st0_tag) {
  bool negative = st0_ptr->sign_exp & 0x8000;
  switch (st0_tag) {
    case TAG_Zero:
      setcc(SW_C3);
      break;
    case TAG_Valid:
      setcc(negative ? SW_C0 : 0);
      break;
    case TAG_Special:
      switch (FPU_Special(st0_ptr)) {
        case TW_Denormal:
          setcc(negative ? SW_C0 : 0);
          if (denormal_operand() < 0 && !negative) setcc(SW_C3);
          break;
        case TW_Infinity:
          setcc(negative ? SW_C0 : 0);
          break;
        case TW_NaN:
          // All three codes together mean unordered; they are set before the exception is raised.
          setcc(SW_C3 | SW_C2 | SW_C0);
          FPU_exception(EX_Invalid);
          break;
        default:
          setcc(SW_C3 | SW_C2 | SW_C0);
          FPU_internal(0x14);
          break;
      }
      break;
    case TAG_Empty:
      setcc(SW_C3 | SW_C2 | SW_C0);
      FPU_exception(EX_StackUnder);
      break;
  }
}

// Reports the class in C3, C2 and C0 and raises no exception, even for an empty register.
void fxam(FPU_register *st0_ptr, Bit8u st0_tag) {
  int c = 0;
  switch (st0_tag) {
    case TAG_Empty:
      c = SW_C3 | SW_C0;
      break;
    case TAG_Zero:
      c = SW_C3;
      break;
    case TAG_Valid:
      c = SW_C2;
      break;
    case TAG_Special:
      switch (FPU_Special(st0_ptr)) {
        case TW_Denormal:
          c = SW_C3 | SW_C2;
          break;
        case TW_Infinity:
          c = SW_C2 | SW_C0;
          break;
        default:
          // A true NaN has the integer bit set; an unsupported encoding answers 0.
          c = (((st0_ptr->sign_exp & 0x7FFF) == 0x7FFF) && (st0_ptr->sig_hi & 0x80000000)) ? SW_C0 : 0;
          break;
      }
      break;
  }
  // The sign goes to C1 for each class, so a negative zero answers C3 and C1.
  if (st0_ptr->sign_exp & 0x8000) c |= SW_C1;
  setcc(c);
}

// Positions follow the r/m value; 2, 3, 6 and 7 have no instruction and go to the illegal handler.
static FUNC_ST0 const fp_etc_table[8] = {fchs,  fpu_fabs, FPU_illegal_st0, FPU_illegal_st0,
                                         ftst_, fxam,     FPU_illegal_st0, FPU_illegal_st0};

void FPU_etc(void) { fp_etc_table[I387.rm & 7](&st(0), Bit8u(FPU_gettag0())); }
