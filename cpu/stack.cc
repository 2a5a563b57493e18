// The stack primitives every push and pop of the processor goes through, with the stack-room tests
// of protected mode.
#include "cpu/cpu.h"

// Moves words and dwords between the guest stack and the caller, keeping the stack pointer in
// step. In protected mode single pushes and pops test for room through can_push and can_pop; in
// other modes pushes use zv_real_push_room. The size bit of the cached SS descriptor decides
// whether ESP or only SP is the offset. push_32 and pop_32 first try a direct host pointer, and
// the three-word forms either do the whole transfer or return false with nothing changed.
typedef zv_cpu_c C;

static inline bool zv_ss32(void) { return C::sregs[ZV_SEG_REG_SS].cache.u.segment.d_b != 0; }

// Outside protected mode a push whose bytes would straddle the end of the stack segment's offsets
// (the stack pointer just above 0) is a stack fault.
static void zv_real_push_room(Bit32u esp, Bit32u bytes) {
  const Bit32u sp = zv_ss32() ? esp : (esp & 0xFFFF);
  // A pointer of 0 passes because the push then wraps whole to the top of the segment. For 4
  // bytes, 1 to 3 fault, while 4 writes at offset 0.
  if (sp != 0 && sp < bytes) {
    zv_cpu.error("push: stack pointer %08x leaves no room for %u bytes", sp, bytes);
    C::exception(ZV_SS_EXCEPTION, 0, 0);
  }
}

void C::push_16(Bit16u value) {
  Bit32u &esp = gen_reg[ZV_32BIT_REG_ESP].erx;
  if (protected_mode) {
    Bit32u p = zv_ss32() ? esp : (esp & 0xFFFF);
    // The code after this test relies on exception() not returning; otherwise the refused push
    // would still be written.
    if (!can_push(&sregs[ZV_SEG_REG_SS].cache, p, 2)) {
      zv_cpu.ldebug("push_16(): push outside stack limits");
      exception(ZV_SS_EXCEPTION, 0, 0);
    }
    if (zv_ss32()) {
      // The write goes before the update, so a fault inside it leaves ESP untouched.
      write_virtual_word(ZV_SEG_REG_SS, esp - 2, &value);
      esp -= 2;
    } else {
      // On a 16-bit stack the offset wraps and only SP changes: SP 0 writes at 0xFFFE, and the
      // upper half of ESP is kept.
      write_virtual_word(ZV_SEG_REG_SS, Bit16u(esp - 2), &value);
      gen_reg[ZV_32BIT_REG_ESP].word.rx -= 2;
    }
    return;
  }
  zv_real_push_room(esp, 2);
  if (zv_ss32()) {
    esp -= 2;
    write_virtual_word(ZV_SEG_REG_SS, esp, &value);
  } else {
    gen_reg[ZV_32BIT_REG_ESP].word.rx -= 2;
    write_virtual_word(ZV_SEG_REG_SS, esp & 0xFFFF, &value);
  }
}

void C::push_32(Bit32u value) {
  Bit32u &esp = gen_reg[ZV_32BIT_REG_ESP].erx;
  // A non-null pointer completes the push without the room tests below, and the whole ESP moves.
  // Null falls through to the checked path with ESP still unchanged.
  if (Bit8u *p = zv_access::flat_stack_ptr<4, true>(esp - 4)) {
    zv_access::store<4>(p, value);
    esp -= 4;
    return;
  }
  if (protected_mode) {
    if (!can_push(&sregs[ZV_SEG_REG_SS].cache, zv_ss32() ? esp : (esp & 0xFFFF), 4)) {
      zv_cpu.info("push_32(): push outside stack limits");
      exception(ZV_SS_EXCEPTION, 0, 0);
    }
  } else {
    zv_real_push_room(esp, 4);
  }
  if (zv_ss32()) {
    write_virtual_dword(ZV_SEG_REG_SS, esp - 4, &value);
    esp -= 4;
  } else {
    write_virtual_dword(ZV_SEG_REG_SS, Bit16u(esp - 4), &value);
    gen_reg[ZV_32BIT_REG_ESP].word.rx -= 4;
  }
}

void C::pop_16(Bit16u *value) {
  if (protected_mode && !can_pop(2)) {
    zv_cpu.info("pop_16(): can't pop from stack");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  if (zv_ss32()) {
    // ESP advances only after the read, so a faulting read leaves it on the same item.
    read_virtual_word(ZV_SEG_REG_SS, gen_reg[ZV_32BIT_REG_ESP].erx, value);
    gen_reg[ZV_32BIT_REG_ESP].erx += 2;
  } else {
    read_virtual_word(ZV_SEG_REG_SS, gen_reg[ZV_32BIT_REG_ESP].word.rx, value);
    gen_reg[ZV_32BIT_REG_ESP].word.rx += 2;
  }
}

void C::pop_32(Bit32u *value) {
  if (const Bit8u *p = zv_access::flat_stack_ptr<4, false>(gen_reg[ZV_32BIT_REG_ESP].erx)) {
    *value = Bit32u(zv_access::load<4>(p));
    gen_reg[ZV_32BIT_REG_ESP].erx += 4;
    return;
  }
  if (protected_mode && !can_pop(4)) {
    zv_cpu.error("pop_32(): can't pop from stack");
    exception(ZV_SS_EXCEPTION, 0, 0);
  }
  if (zv_ss32()) {
    read_virtual_dword(ZV_SEG_REG_SS, gen_reg[ZV_32BIT_REG_ESP].erx, value);
    gen_reg[ZV_32BIT_REG_ESP].erx += 4;
  } else {
    read_virtual_dword(ZV_SEG_REG_SS, gen_reg[ZV_32BIT_REG_ESP].word.rx, value);
    gen_reg[ZV_32BIT_REG_ESP].word.rx += 4;
  }
}

// Lays the words out as three push_16 calls would: from SP 0x100, first goes to 0xFE, second to
// 0xFC and third to 0xFA. On false the caller still has to do the pushes.
bool C::push_16x3(Bit16u first, Bit16u second, Bit16u third) {
  if (protected_mode || zv_ss32()) return false;
  const Bit32u sp = gen_reg[ZV_32BIT_REG_ESP].word.rx;
  // Below 6 the block would wrap past offset 0, so it is not one contiguous run; this also turns
  // away SP 0.
  if (sp < 6) return false;
  Bit8u *const p = zv_access::write_ptr<6>(ZV_SEG_REG_SS, sp - 6);
  if (!p) return false;
  zv_access::store<2>(p + 4, first);
  zv_access::store<2>(p + 2, second);
  zv_access::store<2>(p, third);
  gen_reg[ZV_32BIT_REG_ESP].word.rx = Bit16u(sp - 6);
  return true;
}

bool C::pop_16x3(Bit16u *first, Bit16u *second, Bit16u *third) {
  if (protected_mode || zv_ss32()) return false;
  const Bit32u sp = gen_reg[ZV_32BIT_REG_ESP].word.rx;
  // 0xFFFA is the last start whose six bytes end at 0xFFFF; the new SP then wraps to 0.
  if (sp > 0xFFFA) return false;
  const Bit8u *const p = zv_access::read_ptr<6>(ZV_SEG_REG_SS, sp);
  if (!p) return false;
  *first = Bit16u(zv_access::load<2>(p));
  *second = Bit16u(zv_access::load<2>(p + 2));
  *third = Bit16u(zv_access::load<2>(p + 4));
  gen_reg[ZV_32BIT_REG_ESP].word.rx = Bit16u(sp + 6);
  return true;
}

unsigned C::can_push_checked(const zv_descriptor_t *desc, Bit32u esp, Bit32u bytes) {
  if (real_mode) {
    zv_cpu.panic("can_push(): called in real mode");
    return 0;
  }
  const bool big = desc->u.segment.d_b != 0;
  if (!big) esp &= 0xFFFF;
  if (!desc->valid) {
    zv_cpu.error("can_push(): SS invalidated.");
    return 0;
  }
  if (!desc->p) {
    zv_cpu.error("can_push(): not present");
    return 0;
  }
  const Bit32u limit = desc->u.segment.limit_scaled;
  // In an expand-down segment the valid offsets lie above the limit, so the lowest byte pushed
  // decides.
  if (desc->u.segment.c_ed) {
    if (esp == 0) {
      zv_cpu.error("can_push(): esp=0, wraparound?");
      return 0;
    }
    // Without this test esp - bytes would wrap to a huge value and pass the limit comparison
    // below.
    if (esp < bytes) {
      zv_cpu.error("can_push(): expand-down: esp < N");
      return 0;
    }
    // With limit 0x0FFF, pushing 4 bytes from 0x1004 reaches down to 0x1000 and fits; from 0x1002
    // it reaches 0x0FFE and is refused.
    if (esp - bytes <= limit) {
      zv_cpu.error("can_push(): expand-down: esp-N < limit");
      return 0;
    }
    if (esp > (big ? 0xFFFFFFFFu : 0xFFFFu)) {
      zv_cpu.error("can_push(): esp > expand-down-limit");
      return 0;
    }
    return 1;
  }
  if (limit == 0) {
    zv_cpu.error("can_push(): found limit of 0");
    return 0;
  }
  if (esp == 0) {
    // A push from 0 wraps to the top of the offset range, so it is allowed only if the limit
    // covers that top.
    if (big ? limit == 0xFFFFFFFF : limit >= 0xFFFF) return 1;
    zv_cpu.error("can_push(): esp=0, normal, wraparound? limit=%08x", limit);
    return 0;
  }
  // The limit test below looks only at the highest byte, so a push that would run below offset 0
  // must be refused here.
  if (esp < bytes) {
    zv_cpu.info("can_push(): expand-up: esp < N");
    return 0;
  }
  // The highest byte written is at esp - 1: with limit 0xFFF, esp 0x1000 passes and 0x1001 does
  // not.
  if (esp - 1 <= limit) return 1;
  zv_cpu.info("can_push(): expand-up: SP > limit");
  return 0;
}

unsigned C::can_pop_checked(Bit32u bytes) {
  if (real_mode) zv_cpu.panic("can_pop(): called in real mode?");
  const zv_descriptor_t &d = sregs[ZV_SEG_REG_SS].cache;
  const bool big = d.u.segment.d_b != 0;
  const Bit32u p = big ? gen_reg[ZV_32BIT_REG_ESP].erx : gen_reg[ZV_32BIT_REG_ESP].word.rx;
  const Bit32u top = big ? 0xFFFFFFFFu : 0xFFFFu;
  if (!d.valid) {
    zv_cpu.error("can_pop(): SS invalidated.");
    return 0;
  }
  if (!d.p) {
    zv_cpu.error("can_pop(): SS.p = 0");
    return 0;
  }
  if (d.u.segment.c_ed) {
    if (p == top) {
      zv_cpu.error("can_pop(): found SP=ffff");
      return 0;
    }
    // An expand-down segment ends at top, so on a 16-bit stack SP 0xFFFC leaves exactly 4 bytes.
    return Bit64u(top) - p + 1 >= bytes;
  }
  if (d.u.segment.limit_scaled == 0) zv_cpu.error("can_pop(): SS.limit = 0");
  if (p == top) {
    zv_cpu.error("can_pop(): found SP=ffff");
    return 0;
  }
  if (p > d.u.segment.limit_scaled) {
    zv_cpu.error("can_pop(): eSP > SS.limit");
    return 0;
  }
  // Counts the bytes from the pointer through the limit, which is inclusive: limit 0xFFF and
  // pointer 0xFFE leave 2. The sum is 64-bit because pointer 0 with limit 0xFFFFFFFF gives 2^32,
  // which would be 0 in 32 bits.
  return Bit64u(d.u.segment.limit_scaled) - p + 1 >= bytes;
}
