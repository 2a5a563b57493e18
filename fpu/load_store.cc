// The memory forms of the odd escape bytes D9, DB, DD and DF: loads, stores, the control and status
// word transfers and the environment instructions. A load reads its whole operand before the stack
// moves, so a guest fault during the read leaves the x87 state as it was.
#include "fpu/x87_ops.h"

namespace {

// Preparation per operation code: 0 none, 1 use ST(0), 3 push, 4 illegal.
const Bit8u load_store_checks[32] = {3, 3, 3, 3, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1,
                              0, 4, 0, 3, 0, 3, 4, 3, 0, 4, 0, 1, 0, 1, 0, 1};

// Pushes a value loaded into a temporary: ST(-1) receives it with its tag.
void push_loaded(const FPU_register *v, int tag) {
  I387.top--;
  FPU_copy_to_reg0(v, Bit8u(tag & 0xFF));
}

// Loads of codes 0 and 2: a signalling NaN with the invalid exception unmasked is not pushed.
void push_real(FPU_register *v, int result) {
  int tag = result & 0xFF;
  if (tag == TAG_Special && isNaN(v) && real_1op_NaN(v) < 0) return;
  push_loaded(v, tag);
}

typedef int (*STORE_FUNC)(FPU_register *, Bit8u, Bit32u);

void store_and_maybe_pop(STORE_FUNC store, bool pop, FPU_register *st0_ptr, Bit8u st0_tag, Bit32u address) {
  clear_C1();
  if (store(st0_ptr, st0_tag, address) && pop) FPU_pop();
}

}  // namespace

int FPU_load_store(Bit8u type, FPU_addr_mode addr_modes, Bit32u data_address) {
  FPU_register loaded;
  FPU_register *st0_ptr = nullptr;
  Bit8u st0_tag = TAG_Empty;

  switch (load_store_checks[type & 31]) {
    case 0:
      break;
    case 1:
      st0_ptr = &st(0);
      st0_tag = Bit8u(FPU_gettag0());
      break;
    case 3: {
      FPU_register *st_new_ptr;
      if (FPU_stackoverflow(&st_new_ptr)) {
        FPU_stack_overflow();
        return 0;
      }
      break;
    }
    case 4:
      FPU_illegal();
      return 0;
    default:
      FPU_internal(0x141);
      return 0;
  }

  switch (type & 31) {
    case 0:
      clear_C1();
      push_real(&loaded, FPU_load_single(data_address, &loaded));
      break;
    case 1:
      clear_C1();
      push_loaded(&loaded, FPU_load_int32(data_address, &loaded));
      break;
    case 2:
      clear_C1();
      push_real(&loaded, FPU_load_double(data_address, &loaded));
      break;
    case 3:
      clear_C1();
      push_loaded(&loaded, FPU_load_int16(data_address, &loaded));
      break;
    case 8:
    case 12:
      store_and_maybe_pop(FPU_store_single, type == 12, st0_ptr, st0_tag, data_address);
      break;
    case 9:
    case 13:
      store_and_maybe_pop(FPU_store_int32, type == 13, st0_ptr, st0_tag, data_address);
      break;
    case 10:
    case 14:
      store_and_maybe_pop(FPU_store_double, type == 14, st0_ptr, st0_tag, data_address);
      break;
    case 11:
    case 15:
      store_and_maybe_pop(FPU_store_int16, type == 15, st0_ptr, st0_tag, data_address);
      break;
    case 16:
      fldenv(addr_modes, data_address);
      return 1;
    case 18:
      frstor(addr_modes, data_address);
      return 1;
    case 19:
      clear_C1();
      push_loaded(&loaded, FPU_load_bcd(data_address, &loaded));
      break;
    case 20: {
      fpu_verify_area(FPU_READ, data_address, 2);
      I387.cwd = fpu_get_user(data_address, 2) & 0xFFFF;
      if (I387.swd & ~I387.cwd & CW_Exceptions)
        I387.swd |= SW_Summary | SW_Backward;
      else
        I387.swd &= ~Bit32u(SW_Summary | SW_Backward);
      I387.cwd |= 0x0040;
      return 1;
    }
    case 21:
      clear_C1();
      push_loaded(&loaded, FPU_load_extended(data_address, &loaded));
      break;
    case 23:
      clear_C1();
      push_loaded(&loaded, FPU_load_int64(data_address, &loaded));
      break;
    case 24:
      fstenv(addr_modes, data_address);
      return 1;
    case 26:
      fsave(addr_modes, data_address);
      return 1;
    case 27:
      store_and_maybe_pop(FPU_store_bcd, true, st0_ptr, st0_tag, data_address);
      break;
    case 28:
      fpu_verify_area(FPU_WRITE, data_address, 2);
      fpu_put_user(I387.cwd & 0xFFFF, data_address, 2);
      return 1;
    case 29:
      store_and_maybe_pop(FPU_store_extended, true, st0_ptr, st0_tag, data_address);
      break;
    case 30:
      fpu_verify_area(FPU_WRITE, data_address, 2);
      fpu_put_user(status_word(), data_address, 2);
      return 1;
    case 31:
      store_and_maybe_pop(FPU_store_int64, true, st0_ptr, st0_tag, data_address);
      break;
  }
  return 0;
}
