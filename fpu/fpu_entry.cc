// The emulator's single entry point: the pending-error check, the opcode record, the routing of
// register forms through st_instr_table, of odd-escape memory forms to FPU_load_store and of the
// even-escape memory forms (arithmetic and comparison with ST(0)), and the pointer update.
#include "fpu/fpu_emu.h"

#define _NONE_ 0  // no operand check
#define _REG0_ 1  // ST(0) must be non-empty
#define _REGI_ 2  // ST(0) and ST(rm) must be non-empty
#define _REGi_ 0  // as _NONE_ (the register-form entries never use code 3)
#define _PUSH_ 3  // not used by register forms
#define _null_ 4  // illegal
#define _REGIi 5  // ST(0) and ST(rm) non-empty, result in ST(rm)
#define _REGIp 6  // as _REGIi, and the instruction pops

#define ill FPU_illegal

// Indexed by (ModR/M & 0x38) | (opcode byte & 7): rows by reg field, columns D8..DF.
const FUNC st_instr_table[64] = {
    fadd__,  fld_i_,    ill,     ill,    fadd_i, ffree_, faddp_, ill,
    fmul__,  fxch_i,    ill,     ill,    fmul_i, ill,    fmulp_, ill,
    fcom_st, fp_nop,    ill,     ill,    ill,    fst_i_, ill,    ill,
    fcompst, ill,       ill,     ill,    ill,    fstp_i, fcompp, ill,
    fsub__,  FPU_etc,   ill,     finit_, fsubri, fucom_, fsubrp, fstsw_,
    fsubr_,  fconst,    fucompp, ill,    fsub_i, fucomp, fsubp_, ill,
    fdiv__,  FPU_triga, ill,     ill,    fdivri, ill,    fdivrp, ill,
    fdivr_,  FPU_trigb, ill,     ill,    fdiv_i, ill,    fdivp_, ill,
};

const Bit8u type_table[64] = {
    _REGI_, _NONE_, _null_, _null_, _REGIi, _REGi_, _REGIp, _null_,
    _REGI_, _REGi_, _null_, _null_, _REGIi, _null_, _REGIp, _null_,
    _REGi_, _NONE_, _null_, _null_, _null_, _REG0_, _null_, _null_,
    _REGi_, _null_, _null_, _null_, _null_, _REG0_, _REGi_, _null_,
    _REGI_, _NONE_, _null_, _NONE_, _REGIi, _REGi_, _REGIp, _NONE_,
    _REGI_, _NONE_, _REGi_, _null_, _REGIi, _REGi_, _REGIp, _null_,
    _REGI_, _NONE_, _null_, _null_, _REGIi, _null_, _REGIp, _null_,
    _REGI_, _NONE_, _null_, _null_, _REGIi, _null_, _REGIp, _null_,
};

#undef ill

static void set_fcs_opcode(Bit16u selector, Bit16u opcode) {
  current_i387->fcs = (Bit32u)selector | ((Bit32u)(opcode & 0x7FF) << 16);
}

static void set_operand_pointer(const FPU_pointer &p) {
  current_i387->foo = p.offset;
  current_i387->fos = (current_i387->fos & 0xFFFF0000u) | p.selector;
}

// The memory-operand arithmetic and comparison forms of D8, DA, DC and DE.
static void memory_arith(Bit8u modrm, Bit8u opcode_byte, Bit32u operand_address) {
  const int r = (modrm >> 3) & 7;
  const Bit32u status1 = current_i387->swd & 0xFFFF;
  FPU_register loaded;

  if (FPU_empty_i(0)) {
    // Stack underflow has priority; the memory operand is not read.
    if (r == 2 || r == 3) {
      FPU_exception(EX_StackUnder);
      setcc(SW_C3 | SW_C2 | SW_C0);
      if (r == 3 && (current_i387->cwd & CW_Invalid)) FPU_pop();
    } else {
      FPU_stack_underflow();
    }
    return;
  }

  int load_result;
  switch ((opcode_byte >> 1) & 3) {
    case 0: load_result = FPU_load_single(operand_address, &loaded); break;
    case 1: load_result = FPU_load_int32(operand_address, &loaded); break;
    case 2: load_result = FPU_load_double(operand_address, &loaded); break;
    default: load_result = FPU_load_int16(operand_address, &loaded); break;
  }
  int loaded_tag = load_result & 0xFF;
  const bool unmasked_denormal = (load_result & 0x80000000) != 0;
  FPU_register *st0 = &st(0);
  const int st0_tag = FPU_gettag0();

  if ((st0_tag == TAG_Special && isNaN(st0)) || (loaded_tag == TAG_Special && isNaN(&loaded))) {
    current_i387->swd = (current_i387->swd & 0xFFFF0000u) | status1;  // drop a denormal flag of the load
    if (r == 2 || r == 3) {
      FPU_exception(EX_Invalid);
      setcc(SW_C3 | SW_C2 | SW_C0);
      if (r == 3 && (current_i387->cwd & CW_Invalid)) FPU_pop();
    } else {
      if (loaded_tag == TAG_Special) loaded_tag = FPU_Special(&loaded);
      const FPU_register *default_nan = ((modrm & 0x28) == 0x20) ? &loaded : st0;
      real_2op_NaN(&loaded, loaded_tag, 0, default_nan);
    }
    return;
  }

  if (unmasked_denormal && r != 2 && r != 3) {
    if (r == 7 && st0_tag == TAG_Zero &&
        (loaded_tag == TAG_Valid || (loaded_tag == TAG_Special && (loaded.sign_exp & 0x7FFF) == 0))) {
      if (FPU_divide_by_zero(0, getsign(&loaded)) < 0)
        current_i387->swd = (current_i387->swd & ~SW_Denorm_Op) | (status1 & SW_Denorm_Op);
      else
        setsign(st0, getsign(&loaded));
    }
    return;
  }

  const int cw = (int)current_i387->cwd;
  switch (r) {
    case 0:
      clear_C1();
      FPU_add(&loaded, loaded_tag, 0, cw);
      break;
    case 1:
      clear_C1();
      FPU_mul(&loaded, loaded_tag, 0, cw);
      break;
    case 2:
      FPU_compare_st_data(&loaded, (Bit8u)loaded_tag);
      break;
    case 3:
      if (!FPU_compare_st_data(&loaded, (Bit8u)loaded_tag) && !unmasked_denormal) FPU_pop();
      break;
    case 4:
      clear_C1();
      FPU_sub(LOADED | loaded_tag, &loaded, cw);
      break;
    case 5:
      clear_C1();
      FPU_sub(LOADED | REV | loaded_tag, &loaded, cw);
      break;
    case 6:
      clear_C1();
      FPU_div(LOADED | loaded_tag, &loaded, cw);
      break;
    default:
      clear_C1();
      // Zero-divide has priority over a denormal flag raised by the load.
      if (st0_tag == TAG_Zero) current_i387->swd = (current_i387->swd & 0xFFFF0000u) | status1;
      FPU_div(LOADED | REV | loaded_tag, &loaded, cw);
      break;
  }
}

void math_emulate(FPU_addr_mode addr_modes, Bit8u modrm, Bit8u opcode_byte, Bit32u operand_address,
                  FPU_pointer operand_ptr, FPU_pointer entry_ptr) {
  current_i387->skip_pointer_update = 0;

  if (current_i387->swd & SW_Summary) {
    const Bit32u code = ((Bit32u)modrm << 8) | opcode_byte;
    // FNCLEX, FNINIT, FNSTSW AX and their neighbours; FNSTENV, FNSTCW, FNSAVE and FNSTSW m16.
    const bool exempt = (code & 0xF803) == 0xE003 || ((code & 0x3003) == 0x3001 && (code & 0xC000) != 0xC000);
    if (!exempt) math_abort(nullptr, FPU_SIGFPE);
  }

  entry_ptr.opcode = (Bit16u)(((opcode_byte & 7) << 8) | modrm);
  current_i387->rm = modrm & 7;

  if (modrm >= 0xC0) {
    current_i387->foo = 0;
    current_i387->fos = (current_i387->fos & 0xFFFF0000u) | fpu_get_ds();
    const int rm = current_i387->rm;
    const unsigned index = (modrm & 0x38) | (opcode_byte & 7);
    switch (type_table[index]) {
      case _NONE_:
      case _PUSH_:
        st_instr_table[index]();
        break;
      case _REG0_:
        if (FPU_empty_i(0))
          FPU_stack_underflow();
        else
          st_instr_table[index]();
        break;
      case _REGI_:
        if (FPU_empty_i(0) || FPU_empty_i(rm))
          FPU_stack_underflow();
        else
          st_instr_table[index]();
        break;
      case _null_:
        FPU_illegal();
        break;
      case _REGIi:
        if (FPU_empty_i(0) || FPU_empty_i(rm))
          FPU_stack_underflow_i(rm);
        else
          st_instr_table[index]();
        break;
      case _REGIp:
        if (FPU_empty_i(0) || FPU_empty_i(rm))
          FPU_stack_underflow_pop(rm);
        else
          st_instr_table[index]();
        break;
      default:
        FPU_internal(0x111);
        break;
    }
  } else if (opcode_byte & 1) {
    current_i387->skip_pointer_update =
        (Bit8u)FPU_load_store((Bit8u)(((modrm & 0x38) | (opcode_byte & 6)) >> 1), addr_modes, operand_address);
    if (!current_i387->skip_pointer_update) set_operand_pointer(operand_ptr);
  } else {
    memory_arith(modrm, opcode_byte, operand_address);
    set_operand_pointer(operand_ptr);
  }

  if (!current_i387->skip_pointer_update) {
    current_i387->fip = entry_ptr.offset;
    set_fcs_opcode(entry_ptr.selector, entry_ptr.opcode);
  }
}
