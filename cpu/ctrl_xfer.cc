// Near and far control transfers: JMP, Jcc, JCXZ, LOOP/LOOPE/LOOPNE, CALL, RET, far JMP/CALL/RET and
// IRET. EIP already points past the instruction. In protected mode the far forms hand the transfer to
// jump_protected, call_protected, return_protected and iret_protected.
#include "cpu/insn_util.h"

using namespace zvi;

namespace {

// Works out where a jump, call or return goes, checks it and then moves EIP, on the static state
// of zv_cpu_c. A near target comes from EIP plus the displacement, from an operand or from the
// stack, and in protected mode it is compared with the limit of CS before EIP changes. The far
// handlers gather a selector and an offset for far_jump, far_call or far_return, which load CS
// directly outside protected mode. A failed check ends in an exception that puts EIP and ESP back,
// so the order of checks and changes matters.
inline Bit32u cs_limit() { return zv_cpu_c::sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled; }

// The protected-mode limit test of a near target: #GP(0), after the message when there is one. The
// limit first: a target within it needs no look at the mode.
inline void check_near_target(Bit32u target, const char *msg) {
  // The limit is the last valid offset: with a limit of 0xFFFF a target of 0xFFFF passes and
  // 0x10000 faults.
  if (__builtin_expect(target > cs_limit(), 0) && zv_cpu_c::protected_mode) {
    if (msg) zv_cpu.error("%s", msg);
    gp0();
  }
}

inline void jump_rel16(zvInstruction_c *i, const char *msg) {
  // The sum wraps at 64 KB and leaves the upper half of EIP zero: 0xFFF0 + 0x20 = 0x10010 becomes
  // 0x0010.
  Bit32u target = (zv_cpu_c::eip + id(i)) & 0xFFFF;
  check_near_target(target, msg);
  zv_cpu_c::eip = target;
}

inline void jump_rel32(zvInstruction_c *i, const char *msg) {
  Bit32u target = zv_cpu_c::eip + id(i);
  check_near_target(target, msg);
  zv_cpu_c::eip = target;
}

const char kJccMsg[] = "jo_routine: offset outside of CS limits";

// JCXZ and the LOOP family: one handler for both operand sizes, the count register by address size.
inline Bit32u count_reg(const zvInstruction_c *i) { return as32(i) ? r32(ECX) : r16(ECX); }
// ECX is a register number here, not a value.
inline void decrement_count(const zvInstruction_c *i) {
  if (as32(i))
    set32(ECX, r32(ECX) - 1);
  else
    set16(ECX, Bit16u(r16(ECX) - 1));
}
inline void jump_short(zvInstruction_c *i, const char *msg) {
  // id(i) must already be sign-extended, since nothing widens the short displacement here:
  // 0xFFFFFFFE steps back two bytes.
  Bit32u target = zv_cpu_c::eip + id(i);
  if (!os32(i)) target &= 0xFFFF;
  check_near_target(target, msg);
  zv_cpu_c::eip = target;
}

// The count is tested before it is decremented, so a count of 1 ends the loop. A count of 0 takes
// the jump and wraps, as on x86, which gives 65536 passes with CX.
template <int KIND> void loop_jb(zvInstruction_c *i, const char *msg) {
  // KIND 0 LOOP, 1 LOOPE, 2 LOOPNE.
  bool take = count_reg(i) != 1;
  if (take && KIND == 1) take = ZF();
  if (take && KIND == 2) take = !ZF();
  // The jump comes before the decrement, so that a limit fault leaves the count as it was and the
  // instruction can be run again.
  if (take) jump_short(i, msg);
  decrement_count(i);
}

// Reads a far pointer at the effective address: offset (2 or 4 bytes) then the selector.
inline void read_far_pointer(zvInstruction_c *i, bool big, Bit32u *offset, Bit16u *selector) {
  if (big) {
    zv_cpu_c::read_virtual_dword(seg(i), ea(), offset);
    zv_cpu_c::read_virtual_word(seg(i), ea() + 4, selector);
  } else {
    // A 16-bit temporary, so that the upper half of the caller's offset comes out zero.
    Bit16u o;
    zv_cpu_c::read_virtual_word(seg(i), ea(), &o);
    zv_cpu_c::read_virtual_word(seg(i), ea() + 2, selector);
    *offset = o;
  }
}

inline void far_jump(zvInstruction_c *i, Bit16u selector, Bit32u offset) {
  if (zv_cpu_c::protected_mode) {
    zv_cpu_c::jump_protected(i, selector, offset);
    return;
  }
  zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[ZV_SEG_REG_CS], selector);
  zv_cpu_c::eip = offset;
}

inline void far_call(zvInstruction_c *i, bool big, Bit16u selector, Bit32u offset) {
  if (zv_cpu_c::protected_mode) {
    zv_cpu_c::call_protected(i, selector, offset);
    return;
  }
  // CS is pushed first and EIP second, so the offset lies on top, where far_return pops it first.
  // Both pushes are done before EIP and CS change, so a push that faults leaves them alone.
  Bit16u old_cs = zv_cpu_c::sregs[ZV_SEG_REG_CS].selector.value;
  if (big) {
    zv_cpu_c::push_32(old_cs);
    zv_cpu_c::push_32(zv_cpu_c::eip);
  } else {
    zv_cpu_c::push_16(old_cs);
    zv_cpu_c::push_16(Bit16u(zv_cpu_c::eip));
  }
  zv_cpu_c::eip = offset;
  zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[ZV_SEG_REG_CS], selector);
}

inline void far_return(zvInstruction_c *i, bool big, Bit16u count) {
  if (zv_cpu_c::protected_mode) {
    drop_prefetch();
    zv_cpu_c::return_protected(i, count);
    return;
  }
  Bit32u new_eip;
  Bit16u selector;
  if (big) {
    Bit32u cs32;
    zv_cpu_c::pop_32(&new_eip);
    zv_cpu_c::pop_32(&cs32);
    // The selector was pushed as a whole doubleword; its upper half is dropped.
    selector = Bit16u(cs32);
  } else {
    Bit16u ip;
    zv_cpu_c::pop_16(&ip);
    zv_cpu_c::pop_16(&selector);
    new_eip = ip;
  }
  zv_cpu_c::eip = new_eip;
  zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[ZV_SEG_REG_CS], selector);
  // The extra bytes are released on top of the popped address: a 16-bit return with a count of 4
  // moves the stack pointer by 4 + 4 = 8.
  stack_adjust(Bit32s(count));
}

// A far pointer operand must be in memory; the register forms are refused after the panic.
inline void require_memory(zvInstruction_c *i, const char *msg) {
  if (regform(i)) {
    zv_cpu.error("%s", msg);
    // This leaves by a C++ exception, so the callers go on to read the pointer only for memory
    // forms.
    zv_cpu_c::UndefinedOpcode(i);
  }
}

}  // namespace


// One handler per condition, so that the condition is chosen at decoding; a record the inline flag
// readers do not know runs the handler again with every flag settled.
#define ZV_JCC_HANDLERS(NAME, CC)                                   \
  void zv_cpu_c::NAME##_Jw(zvInstruction_c *i) {                    \
    if (lazy::after_cmp32(CC)) {                                    \
      if (lazy::cmp32_condition(CC)) jump_rel16(i, kJccMsg);        \
      return;                                                       \
    }                                                               \
    const int take = lazy::condition(CC);                           \
    if (take < 0) return with_flags_settled<NAME##_Jw>(i);          \
    if (take) jump_rel16(i, kJccMsg);                               \
  }                                                                 \
  void zv_cpu_c::NAME##_Jd(zvInstruction_c *i) {                    \
    if (lazy::after_cmp32(CC)) {                                    \
      if (lazy::cmp32_condition(CC)) jump_rel32(i, kJccMsg);        \
      return;                                                       \
    }                                                               \
    const int take = lazy::condition(CC);                           \
    if (take < 0) return with_flags_settled<NAME##_Jd>(i);          \
    if (take) jump_rel32(i, kJccMsg);                               \
  }
// The second argument is the low four bits of the x86 Jcc opcode; an odd code negates the even one
// before it, as JNZ 0x5 does JZ 0x4. Each handler first tries the record of a 32-bit compare, then
// the general condition, whose negative result means that it can't tell.
ZV_JCC_HANDLERS(JO, 0x0)
ZV_JCC_HANDLERS(JNO, 0x1)
ZV_JCC_HANDLERS(JB, 0x2)
ZV_JCC_HANDLERS(JNB, 0x3)
ZV_JCC_HANDLERS(JZ, 0x4)
ZV_JCC_HANDLERS(JNZ, 0x5)
ZV_JCC_HANDLERS(JBE, 0x6)
ZV_JCC_HANDLERS(JNBE, 0x7)
ZV_JCC_HANDLERS(JS, 0x8)
ZV_JCC_HANDLERS(JNS, 0x9)
ZV_JCC_HANDLERS(JP, 0xA)
ZV_JCC_HANDLERS(JNP, 0xB)
ZV_JCC_HANDLERS(JL, 0xC)
ZV_JCC_HANDLERS(JNL, 0xD)
ZV_JCC_HANDLERS(JLE, 0xE)
ZV_JCC_HANDLERS(JNLE, 0xF)
#undef ZV_JCC_HANDLERS

void zv_cpu_c::JCXZ_Jb(zvInstruction_c *i) {
  // The count is tested but not decremented, unlike in the LOOP family.
  if (count_reg(i) == 0) jump_short(i, "jcxz_jb: offset outside of CS limits");
}
void zv_cpu_c::LOOP_Jb(zvInstruction_c *i) { loop_jb<0>(i, "loop_jb: offset outside of CS limits"); }
void zv_cpu_c::LOOPE_Jb(zvInstruction_c *i) { loop_jb<1>(i, "loope_jb: offset outside of CS limits"); }
void zv_cpu_c::LOOPNE_Jb(zvInstruction_c *i) { loop_jb<2>(i, "loopne_jb: offset outside of CS limits"); }

void zv_cpu_c::CALL_Aw(zvInstruction_c *i) {
  Bit32u target = (eip + id(i)) & 0xFFFF;
  // Tested before the push, so a target outside the limit leaves the stack untouched.
  check_near_target(target, "call_av: new_IP > ZV_CPU_THIS_PTR sregs[ZV_SEG_REG_CS].limit");
  push_16(Bit16u(eip));
  eip = target;
}

void zv_cpu_c::CALL_Ad(zvInstruction_c *i) {
  Bit32u target = eip + id(i);
  check_near_target(target, "call_av: offset outside of CS limits");
  zv_access::push32(eip);
  eip = target;
}

void zv_cpu_c::CALL_Ew(zvInstruction_c *i) {
  // The target is read before the push, so a CALL through SP uses the value from before the return
  // address goes on the stack.
  Bit32u target = read_E<16>(i);
  check_near_target(target, "call_ev: IP out of CS limits!");
  push_16(Bit16u(eip));
  eip = target;
}

void zv_cpu_c::CALL_Ed(zvInstruction_c *i) {
  Bit32u target = read_E<32>(i);
  // Without a message the fault is raised with no log line.
  check_near_target(target, nullptr);
  zv_access::push32(eip);
  eip = target;
}

void zv_cpu_c::JMP_Ew(zvInstruction_c *i) {
  Bit32u target = read_E<16>(i);
  check_near_target(target, "jmp_ev: IP out of CS limits!");
  eip = target;
}

void zv_cpu_c::JMP_Ed(zvInstruction_c *i) {
  Bit32u target = read_E<32>(i);
  check_near_target(target, "jmp_ev: IP out of CS limits!");
  eip = target;
}

namespace {
// Pops before the limit test; a failed test relies on exception() to put ESP back to prev_esp.
void ret_near16(Bit16u count, const char *msg) {
  Bit16u ip;
  zv_cpu_c::pop_16(&ip);
  check_near_target(ip, msg);
  zv_cpu_c::eip = ip;
  stack_adjust(Bit32s(count));
}

// In protected mode the return address is read in place, and ESP moves in one step at the end,
// once the stack limit, the target and the released bytes have passed their tests.
[[gnu::noinline]] void ret_near32(Bit16u count, bool with_count) {
  if (!zv_cpu_c::protected_mode) {
    Bit32u v;
    zv_cpu_c::pop_32(&v);
    zv_cpu_c::eip = v;
    stack_adjust(Bit32s(count));
    return;
  }
  Bit32u off = stack_offset();
  if (!zv_cpu_c::can_pop(4)) {
    zv_cpu.error(with_count ? "retnear_iw: can't pop EIP" : "retnear: can't pop EIP");
    zv_cpu_c::exception(ZV_SS_EXCEPTION, 0, 0);
  }
  // The return address through the TLB's host view when it has one, else the checked linear read.
  const Bit32u laddr = zv_cpu_c::sregs[ZV_SEG_REG_SS].cache.u.segment.base + off;
  Bit32u new_eip;
  if (const Bit8u *p = zv_access::direct_linear<4>(laddr, 0))
    new_eip = Bit32u(zv_access::load<4>(p));
  else
    zv_cpu_c::access_linear(laddr, 4, cpl() == 3, 0, &new_eip);
  check_near_target(new_eip, with_count ? nullptr : "retnear: EIP > limit");
  // The released bytes must lie within the stack segment too: with a count of 8, 4 + 8 = 12 bytes
  // have to be there, and ESP moves by the same 12.
  if (with_count && !zv_cpu_c::can_pop(4 + Bit32u(count))) {
    zv_cpu.error("retnear_iw: can't release bytes from stack");
    zv_cpu_c::exception(ZV_SS_EXCEPTION, 0, 0);
  }
  zv_cpu_c::eip = new_eip;
  stack_adjust(Bit32s(4 + Bit32u(count)));
}
}  // namespace

void zv_cpu_c::RETnear16(zvInstruction_c *) { ret_near16(0, "retnear: IP > limit"); }
void zv_cpu_c::RETnear16_Iw(zvInstruction_c *i) { ret_near16(iw(i), "retnear_iw: IP > limit"); }
// The return address straight from a flat 32-bit stack (zv_access::flat_stack_ptr) inline, the rest
// out of line.
void zv_cpu_c::RETnear32(zvInstruction_c *) {
  if (const Bit8u *p = zv_access::flat_stack_ptr<4, false>(gen_reg[ZV_32BIT_REG_ESP].erx)) {
    const Bit32u new_eip = Bit32u(zv_access::load<4>(p));
    // ESP is raised only after this test, so a fault finds it unchanged.
    check_near_target(new_eip, "retnear: EIP > limit");
    eip = new_eip;
    gen_reg[ZV_32BIT_REG_ESP].erx += 4;
    return;
  }
  ret_near32(0, false);
}
void zv_cpu_c::RETnear32_Iw(zvInstruction_c *i) { ret_near32(iw(i), true); }

void zv_cpu_c::JMP_Ap(zvInstruction_c *i) {
  // For a direct far pointer the immediate field holds the offset and the displacement field the
  // selector.
  Bit32u offset = os32(i) ? id(i) : iw(i);
  far_jump(i, disp16(i), offset);
}

void zv_cpu_c::JMP16_Ep(zvInstruction_c *i) {
  require_memory(i, "JMP_Ep(): op1 is a register");
  Bit32u offset;
  Bit16u selector;
  read_far_pointer(i, false, &offset, &selector);
  far_jump(i, selector, offset);
}

void zv_cpu_c::JMP32_Ep(zvInstruction_c *i) {
  require_memory(i, "JMP_Ep(): op1 is a register");
  Bit32u offset;
  Bit16u selector;
  read_far_pointer(i, true, &offset, &selector);
  far_jump(i, selector, offset);
}

void zv_cpu_c::CALL16_Ap(zvInstruction_c *i) {
  far_call(i, false, disp16(i), iw(i));
}

void zv_cpu_c::CALL32_Ap(zvInstruction_c *i) {
  far_call(i, true, disp16(i), id(i));
}

void zv_cpu_c::CALL16_Ep(zvInstruction_c *i) {
  require_memory(i, "CALL_Ep: op1 is a register");
  Bit32u offset;
  Bit16u selector;
  read_far_pointer(i, false, &offset, &selector);
  far_call(i, false, selector, offset);
}

void zv_cpu_c::CALL32_Ep(zvInstruction_c *i) {
  require_memory(i, "CALL_Ep: op1 is a register");
  Bit32u offset;
  Bit16u selector;
  read_far_pointer(i, true, &offset, &selector);
  far_call(i, true, selector, offset);
}

void zv_cpu_c::RETfar16(zvInstruction_c *i) { far_return(i, false, 0); }
void zv_cpu_c::RETfar32(zvInstruction_c *i) { far_return(i, true, 0); }
void zv_cpu_c::RETfar16_Iw(zvInstruction_c *i) { far_return(i, false, iw(i)); }
void zv_cpu_c::RETfar32_Iw(zvInstruction_c *i) { far_return(i, true, iw(i)); }

void zv_cpu_c::IRET16(zvInstruction_c *i) {
  // Virtual-8086 mode is tested first because CR0.PE is set there too, and the second test would
  // take it for ordinary protected mode.
  if (v8086_mode) {
    drop_prefetch();
    stack_return_from_v86(i);
    return;
  }
  if (cr0.pe) {
    drop_prefetch();
    iret_protected(i);
    return;
  }
  Bit16u ip, cs, flags;
  // IP, CS and FLAGS come off in the reverse of the order in which interrupt() pushes them. When
  // the combined pop declines, three single pops do the work.
  if (!pop_16x3(&ip, &cs, &flags)) {
    pop_16(&ip);
    pop_16(&cs);
    pop_16(&flags);
  }
  load_seg_reg(&sregs[ZV_SEG_REG_CS], cs);
  eip = ip;
  write_flags(flags, 1, 1);
}

void zv_cpu_c::IRET32(zvInstruction_c *i) {
  if (v8086_mode) {
    drop_prefetch();
    stack_return_from_v86(i);
    return;
  }
  if (cr0.pe) {
    drop_prefetch();
    iret_protected(i);
    return;
  }
  iret32_real(i);
}
