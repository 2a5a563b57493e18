// Host code for hot traces (see trace_compiler.h), written as x86-64 machine code into one area of
// memory in the low 2 GB, where the processor's state, the decoded instructions and the handlers are
// in reach of 32-bit displacements and direct calls (the programs are position-dependent).
//
// A function is made for the EIP its trace ran at when it was made: every instruction's address is
// a constant in it, and a start at another EIP (the same bytes reached through another segment base
// or mapping) replays the trace as the loop would. Two kinds, as the replay loop has them:
// - a trace of plain and in-place forms and near branches only, none of which can look at the time,
//   has its ticks charged as it leaves while the countdown outlasts a pass (zv_run_deferred);
// - any other trace is run tick by tick, with the countdown in r13d so that the ticks are not a
//   chain of loads and stores through memory: it is written back before every instruction that can
//   fault or look at the time (all but the plain forms, which can do neither), before every call that
//   serves an event and as the function leaves, and read again behind every call that can change it.
// Most instructions call their handler; the commonest register forms (MOV, LEA, the ALU operations)
// and the MOVs between a register and memory are written out, the latter as the handlers' direct path
// with the handler called for anything else, and a Jcc right behind a written-out ALU form branches
// on the host's flags of that operation.
//
// Every function has the same frame: rbx holds the trace, r13d the countdown where it is used, r12 is
// saved for the alignment only, and rsp is 16-byte aligned at each call. One unwind record covers
// the whole area with that frame, so that a guest fault thrown by a handler unwinds through the host
// code to the loop's catch as it does through the replay loop. A trace that leaves the straight line
// goes on into the next trace's code, in the same frame, when the loop's dispatch would run it.
//
// The code that runs straight through a trace is kept short and together (the host's instruction
// cache holds the hot traces of a boot phase only so): the rare ways out of an instruction (a timer
// event, a stop, a jump, a memory access off the direct path) go to the cold half of the area.
#include "cpu/trace_compiler.h"

#include "framework/pc_system.h"

#if defined(__x86_64__) && defined(__linux__)
#define ZV_TRACE_CODE 1
#endif

#if ZV_TRACE_CODE
#include <sys/mman.h>

#include <cstring>

#include "cpu/base_disp_forms.h"
#include "cpu/trace_replay.h"
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

Bit32u zv_trace_compile_after = 8;

#if !ZV_TRACE_CODE

zv_trace_code_t zv_compile_trace(const zvTrace_c *) { return nullptr; }
bool zv_trace_code_available(void) { return false; }
bool zv_trace_code_room(Bit32u) { return true; }
void zv_trace_code_reset(void) {}

#else

extern "C" void __register_frame(void *);

namespace {

typedef zv_cpu_c C;

constexpr size_t kAreaBytes = 32u << 20;
// The most bytes one instruction's code takes in either half of the area (about 150 in the hot half
// and 200 in the cold one at the most), and a function's prologue and end.
constexpr size_t kInsnBytesMax = 400, kFunctionBytes = 96;

// x86-64 register numbers of the ones the code uses.
enum : Bit8u { EAX = 0, ECX = 1, ESI = 6, EDI = 7, R13 = 13 };
enum : Bit8u { CC_AE = 3, CC_E = 4, CC_NE = 5, CC_BE = 6 };

// Every function starts with the same prologue (push rbx, push r12, push r13, mov rbx, rdi); a trace
// that goes on into the next one enters it behind that, with the frame it has.
constexpr size_t kPrologueBytes = 8;

struct code_area {
  Bit8u *base = nullptr;
  size_t used = 0;       // of the hot half, at base
  size_t cold_used = 0;  // of the cold half, at base + kAreaBytes / 2
  Bit8u *exit = nullptr;          // the shared epilogue, which writes the countdown back first
  Bit8u *exit_charged = nullptr;  // the same without it, for the code that charges its ticks as it leaves
  // Where a trace that left the straight line goes on: the next trace's code when it has some and the
  // dispatch would run it, else the epilogue. chain_synced writes the countdown back first.
  Bit8u *chain_synced = nullptr, *chain = nullptr;
  bool tried = false;
};
code_area area;

template <typename T> bool low(T *p) { return reinterpret_cast<uintptr_t>(p) < 0x80000000u; }

class emitter {
 public:
  explicit emitter(Bit8u *at) : p(at) {}
  Bit8u *p;

  void b(Bit8u x) { *p++ = x; }
  void d(Bit32u x) {
    memcpy(p, &x, 4);
    p += 4;
  }
  void q(Bit64u x) {
    memcpy(p, &x, 8);
    p += 8;
  }
  // ModRM of [rip + disp32] for the processor's state at addr; `trailing` immediate bytes follow.
  void rip(Bit8u reg, const void *addr, unsigned trailing = 0) {
    b(Bit8u(0x05 | (reg & 7) << 3));
    d(Bit32u(reinterpret_cast<const Bit8u *>(addr) - (p + 4 + trailing)));
  }
  void rex_r(Bit8u reg) {
    if (reg >= 8) b(0x44);
  }
  void load(Bit8u reg, const void *addr) { rex_r(reg), b(0x8B), rip(reg, addr); }   // mov r32, [addr]
  void store(const void *addr, Bit8u reg) { rex_r(reg), b(0x89), rip(reg, addr); }  // mov [addr], r32
  void store_imm(const void *addr, Bit32u imm) { b(0xC7), rip(0, addr, 4), d(imm); }
  void cmp_imm(const void *addr, Bit32u imm) { b(0x81), rip(7, addr, 4), d(imm); }  // cmp dword [addr], imm
  void test_zero(const void *addr) { b(0x83), rip(7, addr, 1), b(0); }              // cmp dword [addr], 0
  void mov_imm(Bit8u reg, Bit32u imm) { b(Bit8u(0xB8 + reg)), d(imm); }
  void call(const void *target) {
    const Bit64s rel = reinterpret_cast<const Bit8u *>(target) - (p + 5);
    if (rel == Bit32s(rel)) {
      b(0xE8), d(Bit32u(rel));
    } else {
      b(0x48), b(0xB8), q(reinterpret_cast<uintptr_t>(target));  // mov rax, imm64
      b(0xFF), b(0xD0);                                           // call rax
    }
  }
  // Jumps to a known place, and forward ones patched once their target is known.
  void jcc(Bit8u cc, const Bit8u *target) { b(0x0F), b(Bit8u(0x80 | cc)), d(Bit32u(target - (p + 4))); }
  void jmp(const Bit8u *target) { b(0xE9), d(Bit32u(target - (p + 4))); }
  Bit8u *jcc_forward(Bit8u cc) {
    b(0x0F), b(Bit8u(0x80 | cc)), d(0);
    return p - 4;
  }
  void land(Bit8u *patch) {
    const Bit32u rel = Bit32u(p - (patch + 4));
    memcpy(patch, &rel, 4);
  }
  void test_al(void) { b(0x84), b(0xC0); }
  void trace_argument(void) { b(0x48), b(0x89), b(0xDF); }  // mov rdi, rbx: the trace, for a call
  void sub_imm(const void *addr, Bit32u imm) { b(0x81), rip(5, addr, 4), d(imm); }  // sub dword [addr], imm
  // The deferred trace (zvICache_c::deferred): the trace in rbx, or none.
  void set_deferred(void) { b(0x48), b(0x89), rip(3, &C::icache.deferred); }  // mov [deferred], rbx
  void clear_deferred(void) { b(0x48), b(0xC7), rip(0, &C::icache.deferred, 4), d(0); }
  // The countdown in r13d: written back, read again, one tick charged (ZF set when it runs out).
  void sync_countdown(void) { store(&zv_pc_system.countdown, R13); }
  void reload_countdown(void) { load(R13, &zv_pc_system.countdown); }
  void dec_countdown(void) { b(0x41), b(0xFF), b(0xCD); }  // dec r13d
};

// The unwind record of the area: a CIE and one FDE whose rules hold inside every function's body
// (CFA = rsp + 32, the return address at CFA - 8, rbx at CFA - 16, r12 at CFA - 24, r13 at CFA - 32).
// Prologues and epilogues call nothing, so no fault is ever thrown there.
void register_unwind(Bit8u *begin, size_t bytes) {
  static Bit8u record[96] __attribute__((aligned(8)));
  Bit8u *r = record;
  auto u32 = [&](Bit32u v) { memcpy(r, &v, 4), r += 4; };
  auto u64 = [&](Bit64u v) { memcpy(r, &v, 8), r += 8; };
  // CIE: id 0, version 1, "zR", code alignment 1, data alignment -8, return address column 16, pointer
  // encoding absolute; CFA = rsp + 8, return address at CFA - 8.
  static const Bit8u cie[] = {0, 0, 0, 0, 1, 'z', 'R', 0, 1, 0x78, 16, 1, 0x00, 0x0C, 7, 8, 0x90, 1, 0, 0};
  u32(sizeof cie);
  memcpy(r, cie, sizeof cie), r += sizeof cie;
  // FDE: the pointer back to the CIE, the range, no augmentation; CFA offset 32, rbx, r12, r13 saved.
  static const Bit8u rules[] = {0, 0x0E, 32, 0x83, 2, 0x8C, 3, 0x8D, 4, 0, 0, 0};
  u32(4 + 8 + 8 + sizeof rules);
  u32(Bit32u(r - record));  // from this field back to the CIE
  u64(reinterpret_cast<uintptr_t>(begin));
  u64(bytes);
  memcpy(r, rules, sizeof rules), r += sizeof rules;
  u32(0);  // end of the records
  __register_frame(record);
}

bool set_up_area(void) {
  area.tried = true;
  // Every address the code reaches by a 32-bit displacement must lie in the low 2 GB.
  if (!low(&C::eip) || !low(C::icache.pool) || !low(&zv_pc_system.countdown) || !low(C::gen_reg) ||
      !low(C::tlb + ZV_TLB_SIZE))
    return false;
  void *m = mmap(nullptr, kAreaBytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (m == MAP_FAILED) return false;
  area.base = static_cast<Bit8u *>(m);
  register_unwind(area.base, kAreaBytes);
  return true;
}

// The dispatch of the replay loop at a boundary (zv_run_instructions), for a trace that left at EIP:
// prev_eip = EIP; with an event pending, EIP outside the window, no valid trace there or none with
// host code, the loop takes over (the epilogue); else the next trace's code runs in this frame.
static_assert(sizeof(zvTrace_c) == 48, "the chain finds a trace at index * 48");
static_assert(offsetof(zvTrace_c, paddr) == 0 && offsetof(zv_code_page_t, stamp) == 0, "offsets the chain uses");
void put_chain(emitter &e) {
  area.chain_synced = e.p;
  e.sync_countdown();
  area.chain = e.p;
  e.load(EAX, &C::eip);
  e.store(&C::prev_eip, EAX);
  e.test_zero(&C::async_event);
  e.jcc(CC_NE, area.exit_charged);
  e.b(0x03), e.rip(EAX, &C::fetch_page_bias);  // add eax, [fetch_page_bias]
  e.b(0x3B), e.rip(EAX, &C::fetch_window_size);  // cmp eax, [fetch_window_size]
  e.jcc(CC_AE, area.exit_charged);
  e.b(0x03), e.rip(EAX, &C::fetch_page_paddr);  // add eax, [fetch_page_paddr]: the physical address
  e.b(0x89), e.b(0xC1);                          // mov ecx, eax
  e.b(0x81), e.b(0xE1), e.d(ZV_TRACE_MASK);      // and ecx, ZV_TRACE_MASK
  e.b(0x48), e.b(0x8D), e.b(0x0C), e.b(0x49);    // lea rcx, [rcx + rcx * 2]
  e.b(0x48), e.b(0xC1), e.b(0xE1), e.b(0x04);    // shl rcx, 4
  e.b(0x48), e.b(0x03), e.rip(ECX, &C::fetch_traces);  // add rcx, [fetch_traces]
  e.b(0x39), e.b(0x01);                                // cmp [rcx], eax (paddr)
  e.jcc(CC_NE, area.exit_charged);
  e.b(0x48), e.b(0x8B), e.rip(2, &C::fetch_code_page);  // mov rdx, [fetch_code_page]
  e.b(0x8B), e.b(0x12);                                 // mov edx, [rdx] (stamp)
  e.b(0x39), e.b(0x51), e.b(Bit8u(offsetof(zvTrace_c, write_stamp)));  // cmp [rcx + write_stamp], edx
  e.jcc(CC_NE, area.exit_charged);
  e.b(0x48), e.b(0x8B), e.b(0x41), e.b(Bit8u(offsetof(zvTrace_c, code)));  // mov rax, [rcx + code]
  e.b(0x48), e.b(0x85), e.b(0xC0);                                         // test rax, rax
  e.jcc(CC_E, area.exit_charged);
  e.b(0x48), e.b(0x89), e.b(0xCB);                      // mov rbx, rcx
  e.b(0x48), e.b(0x83), e.b(0xC0), e.b(kPrologueBytes);  // add rax, kPrologueBytes
  e.b(0xFF), e.b(0xE0);                                 // jmp rax
}

// The shared epilogue, at the start of the area: the countdown written back, the registers restored.
void put_exit(void) {
  emitter e(area.base);
  area.exit = e.p;
  e.sync_countdown();
  area.exit_charged = e.p;
  e.b(0x41), e.b(0x5D);  // pop r13
  e.b(0x41), e.b(0x5C);  // pop r12
  e.b(0x5B);             // pop rbx
  e.b(0xC3);             // ret
  put_chain(e);
  area.used = size_t(e.p - area.base);
}

// eax = the instruction's effective offset (zvInstruction_c::effective_offset).
void put_offset(emitter &e, const zvInstruction_c *i) {
  if (i->ea.base != ZV_NO_REGISTER)
    e.load(EAX, &C::gen_reg[i->ea.base].erx);
  else
    e.mov_imm(EAX, 0);
  if (i->ea.index != ZV_NO_REGISTER) {
    e.load(ECX, &C::gen_reg[i->ea.index].erx);
    if (i->ea.scale) e.b(0xC1), e.b(0xE1), e.b(i->ea.scale);  // shl ecx, scale
    e.b(0x01), e.b(0xC8);                                     // add eax, ecx
  }
  if (i->disp.Id) e.b(0x05), e.d(i->disp.Id);             // add eax, disp
  if (i->ea.size_shift) e.b(0x0F), e.b(0xB7), e.b(0xC0);  // movzx eax, ax
}

// rm_addr = the instruction's effective offset (zvInstruction_c::resolve).
void put_resolve(emitter &e, const zvInstruction_c *i) {
  put_offset(e, i);
  e.store(&C::rm_addr, EAX);
}

// The 32-bit ALU register forms the host code writes out, r/m register destination and a register
// or immediate source: the opcode of the host operation on eax, edx (SUB for CMP, AND for TEST), the
// lazy-flags code, and whether the result is written and the operands recorded (arithmetic).
struct alu_form {
  ZvExecutePtr_t handler;
  Bit8u host_op;
  bool immediate, writes, arithmetic;
  Bit8u code;
};
const alu_form kAluForms[] = {
    {&zv_cpu_c::ADD_EGdGd, 0x01, false, true, true, ZV_INSTR_ADD32},
    {&zv_cpu_c::ADD_EGdId, 0x01, true, true, true, ZV_INSTR_ADD32},
    {&zv_cpu_c::SUB_EGdGd, 0x29, false, true, true, ZV_INSTR_SUB32},
    {&zv_cpu_c::SUB_EGdId, 0x29, true, true, true, ZV_INSTR_SUB32},
    {&zv_cpu_c::CMP_EGdGd, 0x29, false, false, true, ZV_INSTR_CMP32},
    {&zv_cpu_c::CMP_EGdId, 0x29, true, false, true, ZV_INSTR_CMP32},
    {&zv_cpu_c::AND_EGdGd, 0x21, false, true, false, ZV_INSTR_AND32},
    {&zv_cpu_c::AND_EGdId, 0x21, true, true, false, ZV_INSTR_AND32},
    {&zv_cpu_c::OR_EGdGd, 0x09, false, true, false, ZV_INSTR_OR32},
    {&zv_cpu_c::OR_EGdId, 0x09, true, true, false, ZV_INSTR_OR32},
    {&zv_cpu_c::XOR_EGdGd, 0x31, false, true, false, ZV_INSTR_XOR32},
    {&zv_cpu_c::XOR_EGdId, 0x31, true, true, false, ZV_INSTR_XOR32},
    {&zv_cpu_c::TEST_EGdGd, 0x21, false, false, false, ZV_INSTR_TEST32},
    {&zv_cpu_c::TEST_EGdId, 0x21, true, false, false, ZV_INSTR_TEST32},
};

// An ALU register form as its handler does it: the operation, the result into the destination, and
// the lazy-flags record (operands and result for the arithmetic ones, the result for the logical).
bool put_inline_alu(emitter &e, const zvInstruction_c *i) {
  const alu_form *f = nullptr;
  for (const alu_form &a : kAluForms)
    if (a.handler == i->execute) f = &a;
  if (!f) return false;
  Bit32u *const dest = &C::gen_reg[i->rm()].erx;
  e.load(ECX, dest);
  if (f->immediate)
    e.mov_imm(2, i->imm.Id);  // mov edx, imm
  else
    e.load(2, &C::gen_reg[i->nnn()].erx);
  e.b(0x89), e.b(0xC8);        // mov eax, ecx
  e.b(f->host_op), e.b(0xD0);  // op eax, edx
  if (f->arithmetic) e.store(&C::oszapc.op1_32, ECX), e.store(&C::oszapc.op2_32, 2);
  e.store(&C::oszapc.result_32, EAX);
  e.store_imm(&C::oszapc.instr, f->code);
  e.store_imm(&C::lazy_flags_status, ZV_LF_OSZAPC);
  if (f->writes) e.store(dest, EAX);
  return true;
}

// INC r32 and DEC r32 as their handlers do them: the OSZAP record (CF keeps its field), the operation
// last, so that the host's flags are those of the operation (all but CF, which INC and DEC keep).
bool put_inline_incdec(emitter &e, const zvInstruction_c *i) {
  const bool inc = i->execute == &zv_cpu_c::INC_ERX;
  if (!inc && i->execute != &zv_cpu_c::DEC_ERX) return false;
  e.load(ECX, &C::lazy_flags_status);
  e.b(0x83), e.b(0xE1), e.b(ZV_LF_MASK_CF);            // and ecx, CF's field
  e.b(0x81), e.b(0xC9), e.d(ZV_LF_OSZAP);              // or ecx, OSZAP
  e.store(&C::lazy_flags_status, ECX);
  e.store_imm(&C::oszap.instr, inc ? ZV_INSTR_INC32 : ZV_INSTR_DEC32);
  Bit32u *const reg = &C::gen_reg[i->rm()].erx;
  e.load(EAX, reg);
  e.b(0xFF), e.b(inc ? 0xC0 : 0xC8);  // inc eax / dec eax
  e.store(reg, EAX);
  e.store(&C::oszap.result_32, EAX);
  return true;
}

// Plain forms written out: MOV r32, r32 and LEA r32 (its offset as resolve computes it), the ALU
// register forms above and INC and DEC (which leave the host's flags as the operation set them).
enum inline_kind { NOT_INLINE, INLINE_MOVE, INLINE_ALU, INLINE_INCDEC };
inline_kind put_inline_plain(emitter &e, const zvInstruction_c *i) {
  if (put_inline_alu(e, i)) return INLINE_ALU;
  if (put_inline_incdec(e, i)) return INLINE_INCDEC;
  if (i->execute == &zv_cpu_c::MOV_EGdGd) {
    e.load(EAX, &C::gen_reg[i->nnn()].erx);
    e.store(&C::gen_reg[i->rm()].erx, EAX);
    return INLINE_MOVE;
  }
  if (i->execute == &zv_lea_plain_32) {
    put_offset(e, i);
    e.store(&C::gen_reg[i->nnn()].erx, EAX);
    return INLINE_MOVE;
  }
  return NOT_INLINE;
}

// The condition (0-15, as in the opcode) of a near Jcc handler, or -1; *wide: the 32-bit operand
// form (else EIP wraps at 64 KB).
int jcc_condition(const zvInstruction_c *i, bool *wide) {
  static const ZvExecutePtr_t jd[16] = {
      &zv_cpu_c::JO_Jd, &zv_cpu_c::JNO_Jd, &zv_cpu_c::JB_Jd, &zv_cpu_c::JNB_Jd, &zv_cpu_c::JZ_Jd,  &zv_cpu_c::JNZ_Jd,
      &zv_cpu_c::JBE_Jd, &zv_cpu_c::JNBE_Jd, &zv_cpu_c::JS_Jd, &zv_cpu_c::JNS_Jd, &zv_cpu_c::JP_Jd, &zv_cpu_c::JNP_Jd,
      &zv_cpu_c::JL_Jd, &zv_cpu_c::JNL_Jd, &zv_cpu_c::JLE_Jd, &zv_cpu_c::JNLE_Jd};
  static const ZvExecutePtr_t jw[16] = {
      &zv_cpu_c::JO_Jw, &zv_cpu_c::JNO_Jw, &zv_cpu_c::JB_Jw, &zv_cpu_c::JNB_Jw, &zv_cpu_c::JZ_Jw,  &zv_cpu_c::JNZ_Jw,
      &zv_cpu_c::JBE_Jw, &zv_cpu_c::JNBE_Jw, &zv_cpu_c::JS_Jw, &zv_cpu_c::JNS_Jw, &zv_cpu_c::JP_Jw, &zv_cpu_c::JNP_Jw,
      &zv_cpu_c::JL_Jw, &zv_cpu_c::JNL_Jw, &zv_cpu_c::JLE_Jw, &zv_cpu_c::JNLE_Jw};
  for (int cc = 0; cc < 16; cc++)
    if (i->execute == jd[cc] || i->execute == jw[cc]) {
      *wide = i->execute == jd[cc];
      return cc;
    }
  return -1;
}

// Whether the host's flags after the written-out form `from` are the guest's for condition cc: an ALU
// operation sets them all, INC and DEC all but CF (B, NB, BE and NBE read it).
bool host_flags_hold(inline_kind from, int cc) {
  if (from == INLINE_ALU) return true;
  return from == INLINE_INCDEC && cc != 2 && cc != 3 && cc != 6 && cc != 7;
}

void put_handler_call(emitter &e, const zvInstruction_c *i) {
  e.mov_imm(EDI, Bit32u(reinterpret_cast<uintptr_t>(i)));
  e.call(reinterpret_cast<const void *>(i->execute));
}

// An in-place form's handler, as the replay runs it: prev_eip at its address (what a fault goes back
// to), its offset resolved unless it computes it itself.
void put_in_place_call(emitter &e, const zvInstruction_c *i, Bit32u ip) {
  e.store_imm(&C::prev_eip, ip);
  if (!(i->meta_info & ZvBaseDispBit)) put_resolve(e, i);
  put_handler_call(e, i);
}

// The rare ways out of an instruction's code, put in the cold half of the area: each is reached by a
// jump from `from` and, where it goes on, jumps back to `back`. `next` is the address
// behind the instruction.
enum stub_kind : Bit8u {
  PLAIN_TICK,   // a timer event behind a plain or in-place instruction
  OTHER_TICK,   // a timer event behind any other instruction; then the tests a near branch skips
  STOPPED,      // trace_stop set behind an instruction that went straight on
  JUMPED,       // EIP elsewhere behind an instruction: back to the start replays the trace again
  // The same two for a trace whose ticks are charged as it leaves (`count`: the instructions run).
  CHARGED_STOPPED,
  CHARGED_JUMPED,
  // A written-out MOV of a charged trace that left its direct path (`from2`, when set, a second way
  // there): its handler runs, with prev_eip at `ip`.
  CHARGED_LOAD,
  // The same in a trace replayed tick by tick: the countdown written back first, and back.
  TICK_LOAD,
  // A near Jcc of a charged trace right behind a written-out ALU form, INC or DEC, when the host's
  // flags of that operation say it is taken: its handler runs (with prev_eip at `ip`) and the pass
  // leaves.
  CHARGED_TAKEN,
};
struct stub {
  stub_kind kind;
  Bit8u *from;
  const Bit8u *back;
  Bit32u next;
  Bit32u count;
  Bit8u *from2 = nullptr;
  Bit32u ip = 0;
  const zvInstruction_c *insn = nullptr;
};

class trace_writer {
 public:
  // The code that runs straight through goes at hot, the rare ways out at cold (apart, so that the
  // hot code of consecutive traces lies together).
  trace_writer(const zvTrace_c *t, Bit8u *hot, Bit8u *cold) : t_(t), e_(hot), c_(cold) {}
  zv_trace_code_t write(void);
  zv_trace_code_t write_charged(void);
  const Bit8u *hot_end(void) const { return e_.p; }
  const Bit8u *cold_end(void) const { return c_.p; }

 private:
  const zvTrace_c *t_;
  emitter e_, c_;
  const Bit8u *top_ = nullptr, *deferred_ = nullptr;  // where a pass starts; the same, setting deferred
  Bit32u start_ = 0;
  // Up to three for an instruction, and two more from a timer event's stub.
  stub stubs_[5 * ZV_TRACE_MAX];
  unsigned n_ = 0;

  void rare(stub_kind kind, Bit8u cc, Bit32u next, Bit32u count = 0) {
    rare(e_, kind, cc, next, count);
  }
  void rare(emitter &at, stub_kind kind, Bit8u cc, Bit32u next, Bit32u count = 0) {
    stubs_[n_++] = stub{kind, at.jcc_forward(cc), nullptr, next, count, nullptr, 0, nullptr};
  }
  bool put_inline_memory(const zvInstruction_c *i, Bit32u ip, Bit32u next, Bit32u count, stub_kind miss);
  void put_prologue(void);
  // The stubs, and the way to the replay loop for a start at another EIP (and for a countdown that a
  // pass of a charged trace does not fit in).
  void put_tail(Bit8u *elsewhere, Bit8u *too_short = nullptr);
  // The stubs since `from` go on here.
  void rejoin(unsigned from) {
    for (unsigned k = from; k < n_; k++)
      if (!stubs_[k].back) stubs_[k].back = e_.p;
  }
  void put_straight_on_tests(emitter &e, Bit32u next);
  void put_stub(const stub &s);
};

// Behind an instruction that can jump or stop: EIP elsewhere, or trace_stop set.
void trace_writer::put_straight_on_tests(emitter &e, Bit32u next) {
  e.cmp_imm(&C::eip, next);
  rare(e, JUMPED, CC_NE, next);
  e.test_zero(&C::icache.trace_stop);
  rare(e, STOPPED, CC_NE, next);
}

void trace_writer::put_stub(const stub &s) {
  emitter &e = c_;
  e.land(s.from);
  switch (s.kind) {
    case PLAIN_TICK:
      // EIP and prev_eip catch up; an event that asks to stop leaves.
      e.sync_countdown();
      e.mov_imm(EDI, s.next);
      e.call(reinterpret_cast<const void *>(&zv_replay_plain_tick_event));
      e.reload_countdown();
      e.test_al();
      e.jcc(CC_NE, area.exit);
      break;
    case OTHER_TICK: {
      e.sync_countdown();
      e.call(reinterpret_cast<const void *>(&zv_replay_other_tick_event));
      e.reload_countdown();
      // A near branch takes its tests here only: nothing else stops it, and its jumps go on below.
      const unsigned first = n_;
      put_straight_on_tests(e, s.next);
      for (unsigned k = first; k < n_; k++) stubs_[k].back = s.back;
      break;
    }
    case STOPPED:
      // EIP behind it; the events are served here when nothing is due, else the replay leaves.
      e.mov_imm(EDI, s.next);
      e.store(&C::eip, EDI);
      e.sync_countdown();
      e.b(0x8B), e.b(0x73), e.b(Bit8u(offsetof(zvTrace_c, write_stamp)));  // mov esi, [rbx + write_stamp]
      e.call(reinterpret_cast<const void *>(&zv_replay_events_in_trace));
      e.test_al();
      e.jcc(CC_E, area.exit);
      break;
    case JUMPED:
      // Back to the start with nothing asking to stop: the next pass; elsewhere, the next trace.
      e.test_zero(&C::icache.trace_stop);
      e.jcc(CC_NE, area.exit);
      e.cmp_imm(&C::eip, start_);
      e.jcc(CC_NE, area.chain_synced);
      e.jmp(top_);
      return;
    case CHARGED_LOAD:
      if (s.from2) e.land(s.from2);
      put_in_place_call(e, s.insn, s.ip);
      e.test_zero(&C::icache.trace_stop);
      e.jcc(CC_E, s.back);
      [[fallthrough]];
    case CHARGED_STOPPED:
      e.store_imm(&C::eip, s.next);
      e.clear_deferred();
      e.sub_imm(&zv_pc_system.countdown, s.count);
      e.jmp(area.exit_charged);
      return;
    case TICK_LOAD:
      if (s.from2) e.land(s.from2);
      e.sync_countdown();
      put_in_place_call(e, s.insn, s.ip);
      break;
    case CHARGED_TAKEN:
      e.store_imm(&C::prev_eip, s.ip);
      e.store_imm(&C::eip, s.next);
      put_handler_call(e, s.insn);
      e.cmp_imm(&C::eip, s.next);
      e.jcc(CC_E, s.back);
      [[fallthrough]];
    case CHARGED_JUMPED:
      // The pass is charged; back to the start, the next one runs when the countdown outlasts it too.
      e.sub_imm(&zv_pc_system.countdown, s.count);
      e.cmp_imm(&C::eip, start_);
      e.jcc(CC_E, top_);
      e.clear_deferred();
      e.jmp(area.chain);
      return;
  }
  e.jmp(s.back);
}

// The memory forms whose direct path the host code writes out: MOV loads (to a register of the
// form's width, or widened), MOV stores, by handler: the general forms (offset in rm_addr) and the
// [base + disp] variants of either address size.
struct memory_form {
  ZvExecutePtr_t handler;
  Bit8u bytes;   // of the access
  Bit8u dest;    // a load's register width (8, 16, 32), 0 for a store
  bool sign;     // a widening load sign-extends
};
#define ZV_FORMS(NAME, BYTES, DEST, SIGN)                                                         \
  {&zv_cpu_c::NAME, BYTES, DEST, SIGN}, {&zv_base_disp::NAME<32>, BYTES, DEST, SIGN}, {           \
    &zv_base_disp::NAME<16>, BYTES, DEST, SIGN                                                   \
  }
const memory_form kMemoryForms[] = {
    ZV_FORMS(MOV_GdEEd, 4, 32, false), ZV_FORMS(MOV_GwEEw, 2, 16, false), ZV_FORMS(MOV_GbEEb, 1, 8, false),
    ZV_FORMS(MOV_EEdGd, 4, 0, false),  ZV_FORMS(MOV_EEwGw, 2, 0, false),  ZV_FORMS(MOV_EEbGb, 1, 0, false),
    {&zv_base_disp::MOVZX_GdEb<32>, 1, 32, false}, {&zv_base_disp::MOVZX_GdEb<16>, 1, 32, false},
    {&zv_base_disp::MOVZX_GdEw<32>, 2, 32, false}, {&zv_base_disp::MOVZX_GdEw<16>, 2, 32, false},
    {&zv_base_disp::MOVSX_GdEb<32>, 1, 32, true},  {&zv_base_disp::MOVSX_GdEb<16>, 1, 32, true},
    {&zv_base_disp::MOVSX_GdEw<32>, 2, 32, true},  {&zv_base_disp::MOVSX_GdEw<16>, 2, 32, true},
};
#undef ZV_FORMS

const memory_form *memory_form_of(const zvInstruction_c *i) {
  for (const memory_form &f : kMemoryForms)
    if (f.handler == i->execute) return &f;
  return nullptr;
}

// The host address of a register of width bits (the byte registers AL..BH by number).
const void *register_at(unsigned n, unsigned bits) {
  if (bits == 8) return zv_cpu_c::byte_reg(n);
  return &C::gen_reg[n].erx;
}

// A MOV between a register and memory in a charged trace, written out as the handlers' direct path:
// the segment flat and already checked for the access, the page's TLB entry direct for the access
// with the current privilege, the bytes within the page, and for a store no decoded code in the page
// (the handler stales what a store there reaches). Anything else runs the handler (a `miss` stub:
// CHARGED_LOAD in a charged trace, TICK_LOAD in one replayed tick by tick). The direct path cannot
// fault, stop the replay or change anything but its destination, so it needs no prev_eip.
bool trace_writer::put_inline_memory(const zvInstruction_c *i, Bit32u ip, Bit32u next, Bit32u count,
                                     stub_kind miss) {
  const memory_form *const f = memory_form_of(i);
  if (!f) return false;
  emitter &e = e_;
  const bool store = f->dest == 0;
  const unsigned first = n_;
  put_offset(e, i);
  e.b(0x89), e.b(0xC2);  // mov edx, eax: the offset, which is the linear address in a flat segment
  e.b(0xF6), e.rip(0, &C::sregs[i->seg()].cache.valid, 1), e.b(store ? ZV_SEG_FLAT_WRITE : ZV_SEG_FLAT_READ);
  Bit8u *const not_flat = e.jcc_forward(CC_E);  // test byte [valid], flat: not flat
  e.b(0xC1), e.b(0xE8), e.b(6);           // shr eax, 6
  e.b(0x25), e.d(0xFFC0);                 // and eax, 0xFFC0: the TLB entry's byte offset
  e.load(ECX, &C::cpl_user);              // mov ecx, [cpl_user]
  e.b(0x8D), e.b(0x72), e.b(Bit8u(f->bytes - 1));  // lea esi, [rdx + bytes - 1]: the last byte
  e.b(0x81), e.b(0xE6), e.d(0xFFFFF000);           // and esi, its page
  const Bit32u tlb = Bit32u(reinterpret_cast<uintptr_t>(C::tlb));
  const Bit32u tags = tlb + Bit32u(offsetof(zv_tlb_entry_t, direct_page)) + (store ? 8 : 0);
  e.b(0x39), e.b(0xB4), e.b(0x88), e.d(tags);  // cmp [rax + rcx * 4 + tags], esi
  stubs_[n_++] = stub{miss, e.jcc_forward(CC_NE), nullptr, next, count, not_flat, ip, i};
  if (store) {
    e.b(0x48), e.b(0x8B), e.b(0x88), e.d(tlb + Bit32u(offsetof(zv_tlb_entry_t, code_page)));  // mov rcx, [rax + code_page]
    static_assert(offsetof(zv_code_page_t, stamp) == 0 && ZV_ICACHE_DECODED == 0x20000000, "the byte tested below");
    e.b(0xF6), e.b(0x41), e.b(3), e.b(0x20);  // test byte [rcx + 3], 0x20: code of the page decoded
    stubs_[n_++] = stub{miss, e.jcc_forward(CC_NE), nullptr, next, count, nullptr, ip, i};
  }
  e.b(0x48), e.b(0x8B), e.b(0x80), e.d(tlb + Bit32u(offsetof(zv_tlb_entry_t, host_base)));  // mov rax, [rax + host_base]
  const void *const reg = register_at(i->nnn(), store ? f->bytes * 8 : f->dest);
  if (store) {
    // mov ecx, [reg] / movzx ecx, word or byte [reg]; mov [rax + rdx], ecx / cx / cl
    if (f->bytes == 4) e.load(ECX, reg);
    else e.b(0x0F), e.b(f->bytes == 2 ? 0xB7 : 0xB6), e.rip(ECX, reg);
    if (f->bytes == 2) e.b(0x66);
    e.b(f->bytes == 1 ? 0x88 : 0x89), e.b(0x0C), e.b(0x10);
  } else {
    // mov eax, [rax + rdx] / movzx or movsx eax, word or byte [rax + rdx]
    if (f->bytes == 4) e.b(0x8B);
    else e.b(0x0F), e.b(Bit8u((f->bytes == 2 ? 0xB7 : 0xB6) | (f->sign ? 0x08 : 0)));
    e.b(0x04), e.b(0x10);
    // mov [reg], eax / ax / al
    if (f->dest == 16) e.b(0x66);
    e.b(f->dest == 8 ? 0x88 : 0x89), e.rip(EAX, reg);
  }
  rejoin(first);
  return true;
}

void trace_writer::put_prologue(void) {
  emitter &e = e_;
  start_ = C::eip;
  e.b(0x53);                        // push rbx
  e.b(0x41), e.b(0x54);             // push r12
  e.b(0x41), e.b(0x55);             // push r13
  e.b(0x48), e.b(0x89), e.b(0xFB);  // mov rbx, rdi
  static_assert(kPrologueBytes == 1 + 2 + 2 + 3, "the bytes above");
}

void trace_writer::put_tail(Bit8u *elsewhere, Bit8u *too_short) {
  emitter &e = c_;
  if (too_short) {
    // One pass tick by tick from the start; back there with nothing asking to stop, the next pass.
    e.land(too_short);
    e.clear_deferred();
    e.store_imm(&C::eip, start_);
    e.trace_argument();
    e.call(reinterpret_cast<const void *>(&zv_replay_one_pass));
    e.cmp_imm(&C::eip, start_);
    e.jcc(CC_NE, area.exit_charged);
    e.test_zero(&C::icache.trace_stop);
    e.jcc(CC_E, deferred_);
    e.jmp(area.exit_charged);
  }
  e.land(elsewhere);
  e.clear_deferred();
  e.trace_argument();
  e.call(reinterpret_cast<const void *>(&zv_replay_without_code));
  e.jmp(area.exit_charged);
  // stubs_ grows while the OTHER_TICK stubs are written.
  for (unsigned k = 0; k < n_; k++) put_stub(stubs_[k]);
}

// A trace of plain and in-place forms and near branches only, none of which can look at the time:
// while the countdown outlasts a pass, no timer event falls inside, and the pass's ticks are charged
// as it leaves (zv_run_deferred); a fault charges the instructions before the one that faults
// (zvICache_c::charge_deferred). With a shorter countdown the replay loop runs it tick by tick.
zv_trace_code_t trace_writer::write_charged(void) {
  emitter &e = e_;
  Bit8u *const entry = e.p;
  put_prologue();
  e.cmp_imm(&C::eip, start_);
  Bit8u *const elsewhere = e.jcc_forward(CC_NE);
  e.store_imm(&C::icache.trace_stop, 0);
  // The deferred trace is set as the code starts and after a pass run tick by tick; a pass that comes
  // back to the start leaves it set (top_).
  deferred_ = e.p;
  e.set_deferred();
  top_ = e.p;
  e.cmp_imm(&zv_pc_system.countdown, t_->count);
  Bit8u *const too_short = e.jcc_forward(CC_BE);
  Bit32u ip = start_;
  // The written-out form whose operation's flags the host's flags hold (NOT_INLINE: none).
  inline_kind flags_from = NOT_INLINE;
  bool wide = false;
  for (Bit32u k = 0; k < t_->count; k++) {
    const zvInstruction_c *const i = &t_->insn[k];
    const Bit32u next = ip + i->length;
    if (i->meta_info & ZvPlainBit) {
      flags_from = put_inline_plain(e, i);
      if (flags_from == NOT_INLINE) put_handler_call(e, i);
      ip = next;
      continue;
    } else if (i->meta_info & ZvInPlaceBit) {
      if (!put_inline_memory(i, ip, next, k + 1, CHARGED_LOAD)) {
        put_in_place_call(e, i, ip);
        e.test_zero(&C::icache.trace_stop);
        rare(CHARGED_STOPPED, CC_NE, next, k + 1);
      }
    } else if (const int cc = jcc_condition(i, &wide); cc >= 0 && host_flags_hold(flags_from, cc)) {
      // A near Jcc behind a written-out ALU form, INC or DEC: the host's flags of that operation are
      // the guest's (those the condition reads), and a branch not taken changes nothing. Taken back
      // to the start (always within the code segment's limit: the trace started there), the pass is
      // charged and the next one runs; taken elsewhere, the handler runs.
      const Bit32u to = wide ? next + i->imm.Id : (next + i->imm.Id) & 0xFFFF;
      if (to == start_) {
        // (EIP is written where the replay reads it, the pass run tick by tick.)
        Bit8u *const not_taken = e.jcc_forward(Bit8u(cc ^ 1));
        e.sub_imm(&zv_pc_system.countdown, k + 1);
        e.jmp(top_);
        e.land(not_taken);
      } else {
        const unsigned first = n_;
        stubs_[n_++] = stub{CHARGED_TAKEN, e.jcc_forward(Bit8u(cc)), nullptr, next, k + 1, nullptr, ip, i};
        rejoin(first);
      }
    } else {
      // A near branch: nothing but the end mark sets trace_stop here.
      e.store_imm(&C::prev_eip, ip);
      e.store_imm(&C::eip, next);
      put_handler_call(e, i);
      e.cmp_imm(&C::eip, next);
      rare(CHARGED_JUMPED, CC_NE, next, k + 1);
    }
    flags_from = NOT_INLINE;
    ip = next;
  }
  // The end mark: EIP behind the last instruction, the stop it asks for, the pass charged.
  e.store_imm(&C::prev_eip, ip), e.store_imm(&C::eip, ip);
  e.store_imm(&C::icache.trace_stop, 1);
  e.sub_imm(&zv_pc_system.countdown, t_->count);
  e.clear_deferred();
  e.jmp(area.chain);
  put_tail(elsewhere, too_short);
  return reinterpret_cast<zv_trace_code_t>(entry);
}

zv_trace_code_t trace_writer::write(void) {
  emitter &e = e_;
  Bit8u *const entry = e.p;
  put_prologue();
  e.reload_countdown();
  e.cmp_imm(&C::eip, start_);
  Bit8u *const elsewhere = e.jcc_forward(CC_NE);
  e.store_imm(&C::icache.trace_stop, 0);
  top_ = e.p;
  // With no instruction but plain, in-place and near-branch forms, the replay leaves ESP alone (none
  // changes it, so prev_esp stays right); otherwise it is taken behind every other instruction.
  const bool branches = !(t_->kind & ZV_TRACE_OTHERS_BIT);
  Bit32u ip = start_;
  for (Bit32u k = 0; k < t_->count; k++) {
    const zvInstruction_c *const i = &t_->insn[k];
    const Bit32u next = ip + i->length;
    const unsigned first_stub = n_;
    if (i->meta_info & ZvPlainBit) {
      // No fault, jump, stop or ESP change: its handler (or its work written out) and its tick.
      if (put_inline_plain(e, i) == NOT_INLINE) put_handler_call(e, i);
      e.dec_countdown();
      rare(PLAIN_TICK, CC_E, next);
    } else if (i->meta_info & ZvInPlaceBit) {
      // Leaves EIP behind; a write to decoded code or a device's event stops it behind (EIP set then).
      if (!put_inline_memory(i, ip, next, 0, TICK_LOAD)) {
        e.sync_countdown();
        put_in_place_call(e, i, ip);
      }
      e.dec_countdown();
      rare(PLAIN_TICK, CC_E, next);
      rejoin(first_stub);
      e.test_zero(&C::icache.trace_stop);
      rare(STOPPED, CC_NE, next);
    } else {
      // Any other instruction: EIP behind it before it runs; behind it, a jump leaves or, back to the
      // start, replays the trace again, and a stop serves the events or leaves.
      const bool near_branch = (i->meta_info & ZvNearBranchBit) != 0;
      e.store_imm(&C::prev_eip, ip);
      if (i->has_memory_operand()) put_resolve(e, i);
      e.store_imm(&C::eip, next);
      e.sync_countdown();
      put_handler_call(e, i);
      // A near branch neither looks at the time nor changes it; any other may.
      if (!near_branch) e.reload_countdown();
      if (!branches) e.load(EAX, &C::gen_reg[ZV_32BIT_REG_ESP].erx), e.store(&C::prev_esp, EAX);
      e.dec_countdown();
      rare(OTHER_TICK, CC_E, next);
      if (near_branch) {
        // Nothing but a timer event sets trace_stop behind a near branch: the test is the event's.
        e.cmp_imm(&C::eip, next);
        rare(JUMPED, CC_NE, next);
      } else {
        put_straight_on_tests(e, next);
      }
    }
    rejoin(first_stub);
    ip = next;
  }
  // The end mark: EIP behind the last instruction, and the stop the replay loop's end mark asks for.
  e.store_imm(&C::prev_eip, ip), e.store_imm(&C::eip, ip);
  if (!branches) e.load(EAX, &C::gen_reg[ZV_32BIT_REG_ESP].erx), e.store(&C::prev_esp, EAX);
  e.store_imm(&C::icache.trace_stop, 1);
  e.jmp(area.chain_synced);
  put_tail(elsewhere);
  return reinterpret_cast<zv_trace_code_t>(entry);
}

}  // namespace

bool zv_trace_code_available(void) {
  if (!area.tried) set_up_area();
  return area.base != nullptr;
}

bool zv_trace_code_room(Bit32u count) {
  if (!area.tried && !set_up_area()) return false;
  if (!area.base) return true;  // no host code here: there is never a want of room
  const size_t most = kFunctionBytes + count * kInsnBytesMax;
  return area.used + most <= kAreaBytes / 2 && area.cold_used + most <= kAreaBytes / 2;
}

zv_trace_code_t zv_compile_trace(const zvTrace_c *t) {
  if (!area.tried && !set_up_area()) return nullptr;
  if (!area.base || !zv_trace_code_room(t->count)) return nullptr;
  if (!area.exit) put_exit();
  Bit8u *const cold = area.base + kAreaBytes / 2;
  trace_writer w(t, area.base + area.used, cold + area.cold_used);
  const zv_trace_code_t code = (t->kind & ZV_TRACE_OTHERS_BIT) ? w.write() : w.write_charged();
  area.used = size_t(w.hot_end() - area.base);
  area.cold_used = size_t(w.cold_end() - cold);
  return code;
}

void zv_trace_code_reset(void) {
  if (!area.base || !area.exit) return;
#ifdef VALGRIND_DISCARD_TRANSLATIONS
  VALGRIND_DISCARD_TRANSLATIONS(area.base, area.used);
  VALGRIND_DISCARD_TRANSLATIONS(area.base + kAreaBytes / 2, area.cold_used);
#endif
  area.exit = nullptr;
  area.used = area.cold_used = 0;
}

#endif
