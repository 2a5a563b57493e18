// The floating-point emulator: a set of plain functions over one x87 state record reached through
// the global pointer `current_i387`. Its arithmetic uses 32- and 64-bit integer words only, never host
// floating point, so every result is bit-exact.
//
// Result convention: an operation that produces a register value returns its tag (0 valid, 1 zero,
// 2 special), or-ed with 0x80000000 when an unmasked exception left the destination unwritten, and
// -1 after an internal error. Callers pop or store only on a non-negative result.
//
// Guest faults raised by the bridge's memory callbacks leave through the processor's exception
// mechanism (a C++ exception, see cpu/cpu.h): the emulator keeps no objects with cleanup duties on
// its frames, and must have changed nothing the guest could not restart from.
#pragma once

#include "cpu/i387_state.h"
#include "framework/zelva.h"
#include "fpu/fpu_register.h"

class zv_cpu_c;
class zvInstruction_c;

// ---- the three globals, set by the bridge before every x87 instruction ----
extern i387_state *current_i387;
extern zvInstruction_c *fpu_iptr;
extern zv_cpu_c *fpu_cpu_ptr;

// ---- tags ----
#define TAG_Valid 0
#define TAG_Zero 1
#define TAG_Special 2
#define TAG_Empty 3
// The refined classes of a special value (FPU_Special); never stored in the tag word.
#define TW_Denormal 4
#define TW_Infinity 5
#define TW_NaN 6

// ---- status word ----
#define SW_Invalid 0x0001
#define SW_Denorm_Op 0x0002
#define SW_Zero_Div 0x0004
#define SW_Overflow 0x0008
#define SW_Underflow 0x0010
#define SW_Precision 0x0020
#define SW_Stack_Fault 0x0040
#define SW_Summary 0x0080  // ES
#define SW_C0 0x0100
#define SW_C1 0x0200
#define SW_C2 0x0400
#define SW_Top 0x3800
#define SW_C3 0x4000
#define SW_Backward 0x8000  // B
#define SW_Exc_Mask 0x027F  // the bits an exception code may raise

// ---- exception codes (arguments of FPU_exception) ----
#define EX_Invalid 0x01
#define EX_Denormal 0x02
#define EX_ZeroDiv 0x04
#define EX_Overflow 0x08
#define EX_Underflow 0x10
#define EX_Precision 0x20
#define EX_StackUnder 0x41  // SF and IE
#define EX_StackOver 0x241  // SF, IE and C1
#define EX_PrecisionUp 0x220
#define EX_PrecisionDown 0x20

// ---- control word ----
#define CW_Invalid 0x0001
#define CW_Denormal 0x0002
#define CW_ZeroDiv 0x0004
#define CW_Overflow 0x0008
#define CW_Underflow 0x0010
#define CW_Precision 0x0020
#define CW_Exceptions 0x003F
#define CW_PC 0x0300
#define CW_RC 0x0C00
#define PR_24_BITS 0x000
#define PR_RESERVED_BITS 0x100
#define PR_53_BITS 0x200
#define PR_64_BITS 0x300
#define RC_RND 0x000
#define RC_DOWN 0x400
#define RC_UP 0x800
#define RC_CHOP 0xC00
// Fixed control words of the transcendental routines: 64 bits, all exceptions masked, to nearest or
// toward zero.
#define FULL_PRECISION 0x033F
#define FULL_PRECISION_CHOP 0x0F3F

// ---- signs and exponents ----
#define SIGN_POS 0x00
#define SIGN_NEG 0x80
#define EXTENDED_Ebias 0x3FFF
#define EXP_BIAS 0
#define EXP_OVER 0x4000           // unbiased exponent that overflows
#define EXP_UNDER (-0x3FFF)       // unbiased exponent of a tiny result
#define EXP_WAY_UNDER (-0x6000)   // lowest exponent kept by the kernels
#define EXP_Infinity EXP_OVER
#define EXTENDED_Emax 0x3FFF
#define EXTENDED_Emin (-0x3FFE)

// ---- register values ----
static inline Bit64u significand(const FPU_register *x) { return ((Bit64u)x->sig_hi << 32) | x->sig_lo; }
static inline void set_significand(FPU_register *x, Bit64u v) {
  x->sig_lo = (Bit32u)v;
  x->sig_hi = (Bit32u)(v >> 32);
}
// Sign as a byte: SIGN_NEG (0x80) or SIGN_POS.
static inline Bit8u getsign(const FPU_register *x) { return (Bit8u)((x->sign_exp >> 8) & 0x80); }
static inline Bit8u signbyte(const FPU_register *x) { return getsign(x); }
static inline bool signnegative(const FPU_register *x) { return (x->sign_exp & 0x8000) != 0; }
static inline bool signpositive(const FPU_register *x) { return (x->sign_exp & 0x8000) == 0; }
static inline void setsign(FPU_register *x, Bit8u s) {
  x->sign_exp = (Bit16u)((x->sign_exp & 0x7FFF) | ((s & 0x80) ? 0x8000 : 0));
}
static inline void setpositive(FPU_register *x) { x->sign_exp &= 0x7FFF; }
static inline void setnegative(FPU_register *x) { x->sign_exp |= 0x8000; }
static inline void changesign(FPU_register *x) { x->sign_exp ^= 0x8000; }
// Finished values: the unbiased exponent of the biased field.
static inline int exponent(const FPU_register *x) { return (int)(x->sign_exp & 0x7FFF) - EXTENDED_Ebias; }
// Working form: the exponent word as a signed 16-bit number.
static inline int exponent16(const FPU_register *x) { return (Bit16s)x->sign_exp; }
static inline void setexponent16(FPU_register *x, int e) { x->sign_exp = (Bit16u)e; }
// Finished positive value from an unbiased exponent.
static inline void setexponentpos(FPU_register *x, int e) {
  x->sign_exp = (Bit16u)((e + EXTENDED_Ebias) & 0x7FFF);
}
static inline void reg_copy(const FPU_register *from, FPU_register *to) {
  to->sig_lo = from->sig_lo;
  to->sig_hi = from->sig_hi;
  to->sign_exp = from->sign_exp;
}

// ---- the state record ----
// ST(i) is physical register (top + i) & 7.
static inline FPU_register &st(int i) { return current_i387->regs[(current_i387->top + i) & 7]; }
static inline FPU_register *fpu_register(int n) { return &current_i387->regs[n & 7]; }
// The status word as the guest sees it: the stack top in bits 11-13.
static inline Bit16u status_word(void) {
  return (Bit16u)((current_i387->swd & ~SW_Top & 0xFFFF) | ((current_i387->top & 7) << 11));
}
static inline void setcc(Bit32u cc) {
  current_i387->swd &= ~(SW_C0 | SW_C1 | SW_C2 | SW_C3);
  current_i387->swd |= cc & (SW_C0 | SW_C1 | SW_C2 | SW_C3);
}
static inline void clear_C1(void) { current_i387->swd &= ~SW_C1; }

// Tag and stack primitives.
static inline int FPU_gettag(int n) { return (current_i387->twd >> ((n & 7) * 2)) & 3; }
static inline int FPU_gettagi(int i) { return FPU_gettag(current_i387->top + i); }
static inline int FPU_gettag0(void) { return FPU_gettagi(0); }
static inline void FPU_settag(int n, int tag) {
  int shift = (n & 7) * 2;
  current_i387->twd = (current_i387->twd & ~(3u << shift)) | ((Bit32u)(tag & 3) << shift);
}
static inline void FPU_settagi(int i, int tag) { FPU_settag(current_i387->top + i, tag); }
static inline void FPU_settag0(int tag) { FPU_settagi(0, tag); }
static inline bool FPU_empty_i(int i) { return FPU_gettagi(i) == TAG_Empty; }
// Hands back ST(-1), the register a push fills, and answers whether a push would overflow.
static inline bool FPU_stackoverflow(FPU_register **st_new_ptr) {
  *st_new_ptr = &st(-1);
  return !FPU_empty_i(-1);
}
static inline void FPU_push(void) { current_i387->top--; }
static inline void FPU_pop(void) {
  FPU_settag0(TAG_Empty);
  current_i387->top++;
}
static inline void FPU_copy_to_regi(const FPU_register *r, int tag, int i) {
  reg_copy(r, &st(i));
  FPU_settagi(i, tag);
}
static inline void FPU_copy_to_reg1(const FPU_register *r, int tag) { FPU_copy_to_regi(r, tag, 1); }
static inline void FPU_copy_to_reg0(const FPU_register *r, int tag) { FPU_copy_to_regi(r, tag, 0); }
// Refines a value tagged special: TW_Denormal, TW_Infinity or TW_NaN (NaNs and unsupported values).
static inline int FPU_Special(const FPU_register *x) {
  int e = x->sign_exp & 0x7FFF;
  if (e == 0) return TW_Denormal;
  if (e == 0x7FFF && x->sig_hi == 0x80000000 && x->sig_lo == 0) return TW_Infinity;
  return TW_NaN;
}
// Exponent field 0x7FFF and not an infinity (unsupported values with that exponent count).
static inline bool isNaN(const FPU_register *x) {
  return (x->sign_exp & 0x7FFF) == 0x7FFF && !(x->sig_hi == 0x80000000 && x->sig_lo == 0);
}
// The tag a value deserves by its bits.
static inline int FPU_tagof(const FPU_register *x) {
  int e = x->sign_exp & 0x7FFF;
  if (e == 0) return (x->sig_hi == 0 && x->sig_lo == 0) ? TAG_Zero : TAG_Special;
  if (e == 0x7FFF) return TAG_Special;
  if (!(x->sig_hi & 0x80000000)) return TAG_Special;
  return TAG_Valid;
}

// ---- the bridge (fpu_glue.cc) ----
struct FPU_addr_mode {
  Bit8u address_size_prefix;  // 0x67 or 0
  Bit8u operand_size_prefix;  // 0x66 or 0: selects the 16- or 32-bit environment image
  Bit8u segment_override;     // not filled
  Bit8u mode;                 // 1 real or virtual-8086, 4 protected 32-bit code, 5 protected 16-bit
};
#define FPU_MODE_REAL 1
#define FPU_MODE_PM32 4
#define FPU_MODE_PM16 5

struct FPU_pointer {
  Bit32u offset;
  Bit16u selector;
  Bit16u opcode;  // 11 bits
};

void fpu_verify_area(unsigned what, Bit32u ptr, unsigned n);  // what: 0 read, else write
Bit32u fpu_get_user(Bit32u ptr, unsigned len);
void fpu_put_user(Bit32u val, Bit32u ptr, unsigned len);
Bit16u fpu_get_ds(void);
void fpu_set_ax(Bit16u val16);
void fpu_set_eflags(Bit32u val);
Bit32u fpu_get_eflags(void);
void math_abort(void *info, unsigned int signal);
void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#define FPU_SIGILL 4
#define FPU_SIGFPE 8
#define FPU_SIGSEGV 11

// ---- state and dispatcher (fpu_entry.cc) ----
typedef void (*FUNC)(void);
extern const FUNC st_instr_table[64];
extern const Bit8u type_table[64];
void math_emulate(FPU_addr_mode addr_modes, Bit8u modrm, Bit8u opcode_byte, Bit32u operand_address,
                  FPU_pointer operand_ptr, FPU_pointer entry_ptr);

// ---- exceptions and special results (fpu_errors.cc) ----
extern const FPU_register CONST_QNaN;
extern const FPU_register CONST_INF;
extern const FPU_register CONST_Z;
void FPU_exception(int n);
void FPU_illegal(void);
void FPU_internal(int code);
int real_1op_NaN(FPU_register *a);
int real_2op_NaN(const FPU_register *b, int tagb, int deststnr, const FPU_register *default_nan);
int arith_invalid(int deststnr);
int FPU_divide_by_zero(int deststnr, Bit8u sign);
int set_precision_flag(int flags);
void set_precision_flag_up(void);
void set_precision_flag_down(void);
int denormal_operand(void);
int arith_overflow(FPU_register *dest);
int arith_round_overflow(FPU_register *dest, Bit8u sign);
int arith_underflow(FPU_register *dest);
void FPU_stack_overflow(void);
void FPU_stack_underflow(void);
void FPU_stack_underflow_i(int i);
void FPU_stack_underflow_pop(int i);

// ---- significand arithmetic (fpu_add_sub.cc, fpu_mul.cc, fpu_div.cc, fpu_u_*.cc, fpu_norm.cc) ----
// Flags of FPU_sub and FPU_div.
#define LOADED 0x40   // the second operand came from memory; its tag in bits 0-3
#define DEST_RM 0x20  // the result goes to ST(rm)
#define REV 0x10      // reversed: ST(rm) or the memory operand is the minuend or dividend
int FPU_add(const FPU_register *b, int tagb, int deststnr, int control_w);
int FPU_sub(int flags, int rm, int control_w);                      // register forms
int FPU_sub(int flags, const FPU_register *b, int control_w);       // with LOADED
int FPU_mul(const FPU_register *b, int tagb, int deststnr, int control_w);
int FPU_div(int flags, int rm, int control_w);                      // register forms
int FPU_div(int flags, const FPU_register *b, int control_w);       // with LOADED
int add_sub_specials(const FPU_register *a, Bit8u taga, Bit8u signa, const FPU_register *b, Bit8u tagb,
                     Bit8u signb, FPU_register *dest, int deststnr, int control_w);
int add_sub_specials_core(const FPU_register *a, Bit8u taga, Bit8u signa, const FPU_register *b,
                          Bit8u tagb, Bit8u signb, FPU_register *dest, int deststnr, int control_w);
int FPU_u_add(const FPU_register *arg1, const FPU_register *arg2, FPU_register *answ, int control_w,
              Bit8u sign, int expa, int expb);
int FPU_u_sub(const FPU_register *arg1, const FPU_register *arg2, FPU_register *answ, int control_w,
              Bit8u sign, int expa, int expb);
int FPU_u_mul(const FPU_register *a, const FPU_register *b, FPU_register *c, int control_w, Bit8u sign,
              int expon);
int FPU_u_div(const FPU_register *a, const FPU_register *b, FPU_register *dest, int control_w, Bit8u sign);
Bit8u FPU_to_exp16(const FPU_register *a, FPU_register *x);
int FPU_normalize_nuo(FPU_register *x, int bias);
Bit32u FPU_shrx(Bit64u *l, Bit32u x);
Bit32u FPU_shrxs(Bit64u *x, Bit32u y);

// ---- rounding (fpu_round.cc) ----
int FPU_round(FPU_register *x, Bit32u extent, int control_w, Bit8u sign);

// ---- square root (fpu_sqrt.cc) ----
int FPU_u_sqrt(FPU_register *n, int control_w, Bit8u sign);

// ---- extended-precision helpers (fpu_xsig.cc) ----
// A 96-bit fraction: (msw * 2^64 + midw * 2^32 + lsw) / 2^96.
struct Xsig {
  Bit32u lsw;
  Bit32u midw;
  Bit32u msw;
};
static inline Bit64u XSIG_LL(const Xsig *x) { return ((Bit64u)x->msw << 32) | x->midw; }
static inline void set_XSIG_LL(Xsig *x, Bit64u v) {
  x->msw = (Bit32u)(v >> 32);
  x->midw = (Bit32u)v;
}
void polynomial_Xsig(Xsig *accum, const Bit64u *x, const Bit64u terms[], int n);
void mul32_Xsig(Xsig *x, Bit32u b);
void mul64_Xsig(Xsig *x, const Bit64u *b);
void mul_Xsig_Xsig(Xsig *x, const Xsig *y);
void shr_Xsig(Xsig *x, int n);
void add_two_Xsig(Xsig *dest, const Xsig *x2, int *exp);
void div_Xsig(const Xsig *a, const Xsig *b, Xsig *dest);
int norm_Xsig(Xsig *x);
int round_Xsig(Xsig *x);

// ---- built by the register-stack, compare and memory-format code (declared here for the dispatcher;
// the ones not written yet are in fpu_pending.cc) ----
void finit(void);
int FPU_load_store(Bit8u type, FPU_addr_mode addr_modes, Bit32u data_address);
int FPU_load_single(Bit32u single, FPU_register *loaded_data);
int FPU_load_double(Bit32u dfloat, FPU_register *loaded_data);
int FPU_load_int32(Bit32u s, FPU_register *loaded_data);
int FPU_load_int16(Bit32u s, FPU_register *loaded_data);
int FPU_compare_st_data(const FPU_register *loaded_data, Bit8u loaded_tag);
// Register forms reached through st_instr_table.
void fadd__(void);
void fmul__(void);
void fcom_st(void);
void fcompst(void);
void fsub__(void);
void fsubr_(void);
void fdiv__(void);
void fdivr_(void);
void fld_i_(void);
void fxch_i(void);
void fp_nop(void);
void FPU_etc(void);
void fconst(void);
void FPU_triga(void);
void FPU_trigb(void);
void fucompp(void);
void finit_(void);
void fadd_i(void);
void fmul_i(void);
void fsubri(void);
void fsub_i(void);
void fdivri(void);
void fdiv_i(void);
void ffree_(void);
void fst_i_(void);
void fstp_i(void);
void fucom_(void);
void fucomp(void);
void faddp_(void);
void fmulp_(void);
void fcompp(void);
void fsubrp(void);
void fsubp_(void);
void fdivrp(void);
void fdivp_(void);
void fstsw_(void);
