// Host code for hot traces against the replay loop: every program runs once with traces left to the
// replay loop and once with host code made for every trace at its first replay, from the same state,
// stopped after each number of ticks of a range that crosses several passes, timer events and faults;
// both runs must leave the same registers, flags, tick count and memory.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cpu/cpu_fixture.h"

namespace {

typedef zv_cpu_c C;

// A timer a program runs under, besides the stop of the run: none, one that only counts its events, or
// one that raises an interrupt request (taken through vector 20h, whose handler counts in memory).
enum timer_kind { NO_TIMER, COUNTING_TIMER, INTERRUPT_TIMER };

struct Program {
  const char *name;
  void (*load)(void);  // code, data and registers, from the reset state with zeroed memory
  Bit32u trace;        // physical address of a trace the host code must have run
  bool code32;         // that trace's code size
  bool others;         // it holds an instruction other than a plain, in-place or near-branch form
  Bit32u ticks;        // stops after 1 to `ticks` ticks
  timer_kind timer;
  Bit32u period;
  int vector;          // the fault the program ends in (its handler runs at the end), or -1
};

// Everything a run leaves that the guest or the machine can see.
struct State {
  Bit32u regs[8], eip, prev_eip, prev_esp, eflags, cr2;
  Bit16u cs;
  Bit64u ticks;
  int timer_events;
  std::vector<Bit8u> memory;  // the first kWatched bytes
};

// The programs' code, data, stacks and tables all lie in the first megabyte.
constexpr Bit32u kWatched = 1u << 20;

std::string difference(const State &a, const State &b) {
  std::ostringstream out;
  out << std::hex;
  auto field = [&](const char *name, Bit64u x, Bit64u y) {
    if (x != y) out << name << " " << x << " / " << y << "; ";
  };
  static const char *const names[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
  for (int k = 0; k < 8; k++) field(names[k], a.regs[k], b.regs[k]);
  field("eip", a.eip, b.eip);
  field("prev_eip", a.prev_eip, b.prev_eip);
  field("prev_esp", a.prev_esp, b.prev_esp);
  field("eflags", a.eflags, b.eflags);
  field("cr2", a.cr2, b.cr2);
  field("cs", a.cs, b.cs);
  field("ticks", a.ticks, b.ticks);
  field("timer events", Bit64u(a.timer_events), Bit64u(b.timer_events));
  if (a.memory != b.memory) {
    const size_t k = size_t(std::mismatch(a.memory.begin(), a.memory.end(), b.memory.begin()).first - a.memory.begin());
    out << "memory at " << k << ": " << unsigned(a.memory[k]) << " / " << unsigned(b.memory[k]);
  }
  return out.str();
}

class TraceCodeTest : public CpuTest {
 protected:
  static constexpr unsigned kTimerPort = 0xE8;  // a port no other processor test takes
  void SetUp() override {
    CpuTest::SetUp();
    saved_after_ = zv_trace_compile_after;
    if (timer_handle(COUNTING_TIMER) == 0) {
      timer_handle(COUNTING_TIMER) =
          zv_pc_system.register_timer_ticks(&zv_cpu, count_event, 1, 1, 0, "trace test count");
      timer_handle(INTERRUPT_TIMER) =
          zv_pc_system.register_timer_ticks(&zv_cpu, raise_interrupt, 1, 1, 0, "trace test interrupt");
      EXPECT_TRUE(zv_devices.register_io_write_handler(nullptr, arm_timer, kTimerPort, "trace test timer", 1));
    }
  }
  void TearDown() override {
    zv_trace_compile_after = saved_after_;
    CpuTest::TearDown();
  }

  // Runs p for n ticks from a fresh machine, with host code after `after` replays (0: none).
  void run_program(const Program &p, Bit32u after, Bit32u n, State *s) {
    const Bit64u before = start_program(p, after);
    run(n);
    end_program(p, before, s);
  }

  // Sets p up on a fresh machine, with host code after `after` replays; returns the tick it starts at.
  Bit64u start_program(const Program &p, Bit32u after) {
    memset(zv_mem.vector, 0, zv_mem.len);
    zv_pc_system.HRQ = 0;
    zv_cpu.init(&zv_mem);  // fresh page stamps: no write to decoded code counts from the other run
    C::icache.flush();
    C::reset(ZV_RESET_HARD);
    C::intr = 0;
    pic.acks = 0;
    events() = 0;
    p.load();
    if (p.timer == INTERRUPT_TIMER) {
      poke32(0x20 * 4, 0x02000000);        // vector 20h -> 0200:0000: inc word [4000h] ; iret
      poke(0x2000, {0xFF, 0x06, 0x00, 0x40, 0xCF});
      C::eflags |= ZV_EFLAGS_IF;
    }
    if (p.timer != NO_TIMER) zv_pc_system.activate_timer_ticks(unsigned(timer_handle(p.timer)), p.period, 1);
    zv_trace_compile_after = after;
    return zv_pc_system.time_ticks();
  }

  // What the run of p that started at tick `before` left.
  void end_program(const Program &p, Bit64u before, State *s) {
    if (p.timer != NO_TIMER) zv_pc_system.deactivate_timer(unsigned(timer_handle(p.timer)));
    for (int k = 0; k < 8; k++) s->regs[k] = reg(k);
    s->eip = C::eip;
    s->prev_eip = C::prev_eip;
    s->prev_esp = C::prev_esp;
    s->eflags = C::read_eflags();
    s->cr2 = C::cr2;
    s->cs = C::sregs[ZV_SEG_REG_CS].selector.value;
    s->ticks = zv_pc_system.time_ticks() - before;
    s->timer_events = events();
    s->memory.assign(zv_mem.vector, zv_mem.vector + kWatched);
  }

  static void put(Bit32u at, const std::vector<Bit8u> &bytes) {
    for (Bit8u b : bytes) zv_mem.vector[at++] = b;
  }

  // 0100:0000: 70 register-only instructions (with push ax ; pop si among the first 64 when `stack`),
  // then a jump back: the first trace ends at the trace limit, not at a jump.
  static void straight_run(bool stack) {
    real_mode_code(0x100, 0, {});
    static const std::vector<Bit8u> forms[4] = {{0x40}, {0x01, 0xC3}, {0x31, 0xD9}, {0x29, 0xCA}};
    std::vector<Bit8u> code;  // inc ax ; add bx,ax ; xor cx,bx ; sub dx,cx ; ...
    for (int k = 0; k < 70; k++) {
      if (stack && (k == 10 || k == 11)) {
        code.push_back(k == 10 ? 0x50 : 0x5E);
        continue;
      }
      code.insert(code.end(), forms[k % 4].begin(), forms[k % 4].end());
    }
    const Bit16u back = Bit16u(-int(code.size() + 3));
    code.insert(code.end(), {0xE9, Bit8u(back), Bit8u(back >> 8)});
    put(0x1000, code);
    reg(ZV_32BIT_REG_EAX) = 1, reg(ZV_32BIT_REG_EBX) = 2, reg(ZV_32BIT_REG_ECX) = 3, reg(ZV_32BIT_REG_EDX) = 4;
  }

  // 0100:0000: dec cx ; jnz 0000 ; mov cx,50 ; inc ax ; dec cx ; jnz 0006 ; jmp $: two loops.
  static void two_loops(void) {
    real_mode_code(0x100, 0, {0x49, 0x75, 0xFD, 0xB9, 0x32, 0x00, 0x40, 0x49, 0x75, 0xFC, 0xEB, 0xFE});
    reg(ZV_32BIT_REG_ECX) = 50;
  }

  // 0100:0000: loads and stores through 16-bit forms, twelve passes of ten instructions, then jmp $.
  static void memory_loop16(void) {
    real_mode_code(0x100, 0,
                   {0x89, 0x40, 0x04,  // mov [bx+si+4],ax
                    0x03, 0x47, 0x02,  // add ax,[bx+2]
                    0x89, 0x0D,        // mov [di],cx
                    0x01, 0x53, 0x06,  // add [bp+di+6],dx
                    0x83, 0xC3, 0x02,  // add bx,2
                    0x46,              // inc si
                    0x83, 0xC7, 0x04,  // add di,4
                    0x40,              // inc ax
                    0x49,              // dec cx
                    0x75, 0xEA,        // jnz 0000
                    0xEB, 0xFE});
    // BX+SI+4 above 64 KB: the offset wraps.
    reg(ZV_32BIT_REG_EAX) = 1, reg(ZV_32BIT_REG_EBX) = 0x3000, reg(ZV_32BIT_REG_ECX) = 12;
    reg(ZV_32BIT_REG_ESI) = 0xE800;
    reg(ZV_32BIT_REG_EDX) = 0x1234, reg(ZV_32BIT_REG_EDI) = 0x3800, reg(ZV_32BIT_REG_EBP) = 0x100;
    poke(0x4000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  }

  // 0100:0000: push ax ; call 0010h ; pop dx ; add bx,dx ; dec cx ; jnz 0000 ; jmp $
  //      0010: inc ax ; mov [si],ax ; add si,2 ; ret
  static void stack_loop(void) {
    real_mode_code(0x100, 0, {0x50, 0xE8, 0x0C, 0x00, 0x5A, 0x01, 0xD3, 0x49, 0x75, 0xF6, 0xEB, 0xFE});
    poke(0x1010, {0x40, 0x89, 0x04, 0x83, 0xC6, 0x02, 0xC3});
    reg(ZV_32BIT_REG_EAX) = 5, reg(ZV_32BIT_REG_ECX) = 15, reg(ZV_32BIT_REG_ESI) = 0x3000;
  }

  // 0100:0000: (push ax ; pop bp ;) mov [bx],cl ; mov bx,imm ; inc ax ; mov al,imm ; add [2000h],al ;
  // inc cl ; dec dx ; jnz 0000 ; jmp $: the first pass stores to data, and so is recorded as one trace
  // with the MOV AL whose immediate every later pass rewrites.
  static void self_patching_loop(bool stack) {
    real_mode_code(0x100, 0, {});
    std::vector<Bit8u> code;
    if (stack) code = {0x50, 0x5D};
    code.insert(code.end(), {0x88, 0x0F, 0xBB, Bit8u(code.size() + 7), 0x00, 0x40});
    code.insert(code.end(), {0xB0, 0x00, 0x00, 0x06, 0x00, 0x20, 0xFE, 0xC1, 0x4A});
    code.insert(code.end(), {0x75, Bit8u(-int(code.size() + 2)), 0xEB, 0xFE});
    put(0x1000, code);
    reg(ZV_32BIT_REG_EBX) = 0x2100, reg(ZV_32BIT_REG_ECX) = 0x10, reg(ZV_32BIT_REG_EDX) = 20;
  }

  // 0100:0000: inc ax ; (push ax ; pop dx ;) mov [0020h],ax ; dec cx ; jnz 0000 ; jmp $: each pass
  // stores next to its own code (the same 64 bytes), which stops the trace without staling it.
  static void store_next_to_code(bool stack) {
    real_mode_code(0x100, 0, {});
    std::vector<Bit8u> code = {0x40};
    if (stack) code.insert(code.end(), {0x50, 0x5A});
    code.insert(code.end(), {0x89, 0x06, 0x20, 0x00, 0x49});
    code.insert(code.end(), {0x75, Bit8u(-int(code.size() + 2)), 0xEB, 0xFE});
    put(0x1000, code);
    reg(ZV_32BIT_REG_ECX) = 25;
  }

  // Flat code at 4000h: sixteen 32-bit ALU register forms, each followed by a Jcc of another condition
  // over an add edi,1 << k, then dec ebp ; jnz 4000h ; jmp $.
  static void alu_conditions(void) {
    enter_flat_protected_mode();
    static const std::vector<Bit8u> forms[16] = {
        {0x01, 0xD8},                          // add eax,ebx
        {0x09, 0xC1},                          // or ecx,eax
        {0x21, 0xCA},                          // and edx,ecx
        {0x29, 0xD3},                          // sub ebx,edx
        {0x31, 0xC6},                          // xor esi,eax
        {0x39, 0xC8},                          // cmp eax,ecx
        {0x85, 0xD3},                          // test ebx,edx
        {0x81, 0xC0, 0x35, 0x79, 0x11, 0x9E},  // add eax,9E117935h
        {0x83, 0xE9, 0x07},                    // sub ecx,7
        {0x81, 0xFA, 0x00, 0x00, 0x00, 0x80},  // cmp edx,80000000h
        {0x83, 0xE2, 0xF7},                    // and edx,-9
        {0x11, 0xD8},                          // adc eax,ebx
        {0x19, 0xCA},                          // sbb edx,ecx
        {0x01, 0xC9},                          // add ecx,ecx
        {0x31, 0xD3},                          // xor ebx,edx
        {0x83, 0xC6, 0x80},                    // add esi,-128
    };
    std::vector<Bit8u> code;
    for (unsigned k = 0; k < 16; k++) {
      code.insert(code.end(), forms[k].begin(), forms[k].end());
      const Bit32u bit = 1u << k;
      code.insert(code.end(), {Bit8u(0x70 + (k * 5) % 16), 0x06, 0x81, 0xC7, Bit8u(bit), Bit8u(bit >> 8), 0, 0});
    }
    const Bit32u back = 0x4000 - (0x4000 + Bit32u(code.size()) + 7);
    code.insert(code.end(), {0x4D, 0x0F, 0x85, Bit8u(back), Bit8u(back >> 8), Bit8u(back >> 16), Bit8u(back >> 24),
                             0xEB, 0xFE});
    put(0x4000, code);
    reg(ZV_32BIT_REG_EAX) = 0x12345678, reg(ZV_32BIT_REG_EBX) = 0x9ABCDEF0, reg(ZV_32BIT_REG_ECX) = 0x0F0F0F0F;
    reg(ZV_32BIT_REG_EDX) = 0x80000001, reg(ZV_32BIT_REG_ESI) = 0x7FFFFFFF, reg(ZV_32BIT_REG_EBP) = 24;
  }

  // Flat code at 4000h with paging: loads and stores of every width, widened loads and the byte
  // registers, at offsets that cross page ends as EBX grows; then dec ebp ; jnz 4000h ; jmp $.
  static void moves32(void) {
    enter_flat_protected_mode();
    enable_identity_paging();
    put(0x4000, {0x8B, 0x04, 0x9E,                          // mov eax,[esi+ebx*4]
                 0x89, 0x04, 0x9F,                          // mov [edi+ebx*4],eax
                 0x8A, 0x54, 0x1E, 0x01,                    // mov dl,[esi+ebx+1]
                 0x88, 0x94, 0x1F, 0x01, 0x04, 0x00, 0x00,  // mov [edi+ebx+401h],dl
                 0x66, 0x8B, 0x4E, 0x02,                    // mov cx,[esi+2]
                 0x66, 0x89, 0x8F, 0x02, 0x08, 0x00, 0x00,  // mov [edi+802h],cx
                 0x0F, 0xB6, 0x54, 0x5E, 0x03,              // movzx edx,byte [esi+ebx*2+3]
                 0x0F, 0xBF, 0x4C, 0x5E, 0x01,              // movsx ecx,word [esi+ebx*2+1]
                 0x0F, 0xBE, 0x4E, 0x05,                    // movsx ecx,byte [esi+5]
                 0x0F, 0xBF, 0x56, 0x07,                    // movsx edx,word [esi+7]
                 0x01, 0xC8, 0x01, 0xD0,                    // add eax,ecx ; add eax,edx
                 0x89, 0x84, 0x9F, 0x00, 0x0C, 0x00, 0x00,  // mov [edi+ebx*4+0C00h],eax
                 0x8A, 0x24, 0x1E,                          // mov ah,[esi+ebx]
                 0x88, 0xA4, 0x1F, 0x00, 0x0E, 0x00, 0x00,  // mov [edi+ebx+0E00h],ah
                 0x89, 0x46, 0xFD,                          // mov [esi-3],eax
                 0x83, 0xC6, 0x03,                          // add esi,3
                 0x43, 0x4D, 0x75, 0xB3,                    // inc ebx ; dec ebp ; jnz 4000h
                 0xEB, 0xFE});
    for (Bit32u k = 0x30000; k < 0x34000; k++) zv_mem.vector[k] = Bit8u(k * 7 + 3);
    reg(ZV_32BIT_REG_ESI) = 0x30FE0, reg(ZV_32BIT_REG_EDI) = 0x32FC0, reg(ZV_32BIT_REG_EBP) = 20;
  }

  // Flat code at 4000h with paging: mov [edi],ecx ; mov edi,4009h ; inc eax ; mov eax,imm32 ;
  // add [32000h],eax ; inc ecx ; dec edx ; jnz 4000h ; jmp $ (the first pass stores to data).
  static void self_patching32(void) {
    enter_flat_protected_mode();
    enable_identity_paging();
    put(0x4000, {0x89, 0x0F, 0xBF, 0x09, 0x40, 0x00, 0x00, 0x40, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00,
                 0x20, 0x03, 0x00, 0x41, 0x4A, 0x75, 0xE9, 0xEB, 0xFE});
    reg(ZV_32BIT_REG_EDI) = 0x32100, reg(ZV_32BIT_REG_ECX) = 0x11111111, reg(ZV_32BIT_REG_EDX) = 20;
  }

  // Flat code: 4000: mov [esi],ecx ; xor esi,36181h ; inc ecx ; jmp 4080h
  //            4080: mov eax,imm32 ; add [32000h],eax ; dec edx ; jnz 4000h ; jmp $.
  // Every other pass the store goes to the immediate at 4081h instead of data: it stales the trace at
  // 4080h, which has host code by then, and stops its own; the trace at 4002h, run next, then goes on
  // into the stale one.
  static void patched_next_trace(void) {
    enter_flat_protected_mode();
    put(0x4000, {0x89, 0x0E, 0x81, 0xF6, 0x81, 0x61, 0x03, 0x00, 0x41, 0xE9, 0x72, 0x00, 0x00, 0x00});
    put(0x4080, {0xB8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x20, 0x03, 0x00, 0x4A, 0x0F, 0x85, 0x6E, 0xFF,
                 0xFF, 0xFF, 0xEB, 0xFE});
    reg(ZV_32BIT_REG_ESI) = 0x32100, reg(ZV_32BIT_REG_ECX) = 0x01010101, reg(ZV_32BIT_REG_EDX) = 20;
  }

  // Flat code: 4000: inc eax ; add ebx,eax ; jmp 4100h     4100: xor ecx,ebx ; dec edx ; jnz 4000h ;
  // jmp $: a loop of two traces, each going on into the other.
  static void two_traces32(void) {
    enter_flat_protected_mode();
    put(0x4000, {0x40, 0x01, 0xC3, 0xE9, 0xF8, 0x00, 0x00, 0x00});
    put(0x4100, {0x31, 0xD9, 0x4A, 0x0F, 0x85, 0xF7, 0xFE, 0xFF, 0xFF, 0xEB, 0xFE});
    reg(ZV_32BIT_REG_EDX) = 30;
  }

  // Flat code at 4000h: inc ebx ; inc ecx (push eax) ; mov [esi],eax (or push dword [esi]) ;
  // add esi,1000h ; inc eax ; inc edi ; inc ebp ; xor edx,eax (pop edx) ; jmp 4000h: the access goes one
  // page further each pass, into a page made not present on the seventh.
  static void fault_loop(bool stack, bool push_load = false) {
    enter_flat_protected_mode();
    enable_identity_paging();
    std::vector<Bit8u> code = {0x43, Bit8u(stack ? 0x50 : 0x41), Bit8u(push_load ? 0xFF : 0x89),
                               Bit8u(push_load ? 0x36 : 0x06), 0x81, 0xC6, 0x00, 0x10, 0x00, 0x00, 0x40, 0x47, 0x45};
    if (stack || push_load)
      code.push_back(0x5A);
    else
      code.insert(code.end(), {0x31, 0xC2});
    code.insert(code.end(), {0xEB, Bit8u(-int(code.size() + 2))});
    put(0x4000, code);
    reg(ZV_32BIT_REG_ESI) = 0x30000;
    reg(ZV_32BIT_REG_EAX) = 0x100;
    set_pte(0x36000, 0);
  }

  // Flat code at 4000h: inc eax ; (push eax ; pop edx ;) dec ecx ; jz 90000h ; jmp 4000h, with the
  // code segment ending below 90000h: the sixth pass's JZ faults.
  static void branch_past_limit(bool stack) {
    enter_flat_protected_mode();
    C::sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled = 0x8FFFF;
    std::vector<Bit8u> code = {0x40};
    if (stack) code.insert(code.end(), {0x50, 0x5A});
    code.push_back(0x49);
    const Bit32u jz = 0x4000 + Bit32u(code.size()), rel = 0x90000 - (jz + 6);
    code.insert(code.end(), {0x0F, 0x84, Bit8u(rel), Bit8u(rel >> 8), Bit8u(rel >> 16), Bit8u(rel >> 24), 0xEB,
                             Bit8u(0x4000 - (jz + 8))});
    put(0x4000, code);
    reg(ZV_32BIT_REG_ECX) = 6;
  }

  // Physical 1000h, entered as 0100:0000 and then, every fifth pass, through the other of 0100:0000 and
  // 00F0:0100: inc ax ; (push ax ;) add bx,ax ; (pop dx ;) dec cx ; jnz back ;
  // mov cx,5 ; xor si,01F0h ; xor di,0100h ; push si ; push di ; retf
  static void two_entries(bool stack) {
    real_mode_code(0x100, 0, {});
    std::vector<Bit8u> code = {0x40};
    if (stack) code.push_back(0x50);
    code.insert(code.end(), {0x01, 0xC3});
    if (stack) code.push_back(0x5A);
    code.insert(code.end(), {0x49, 0x75, Bit8u(-int(code.size() + 3))});
    code.insert(code.end(), {0xB9, 0x05, 0x00, 0x81, 0xF6, 0xF0, 0x01, 0x81, 0xF7, 0x00, 0x01, 0x56, 0x57, 0xCB});
    put(0x1000, code);
    reg(ZV_32BIT_REG_ECX) = 5, reg(ZV_32BIT_REG_ESI) = 0x100, reg(ZV_32BIT_REG_EDI) = 0;
  }

 private:
  Bit32u saved_after_ = 8;

  static int &timer_handle(timer_kind k) {
    static int handles[3];
    return handles[k];
  }
  static int &events(void) {
    static int n;
    return n;
  }
  static void count_event(void *) { events()++; }
  // A write to kTimerPort arms the counting timer, 2 to 5 ticks ahead, as a device's timer is
  // programmed from a port: the countdown changes inside the instruction.
  static void arm_timer(void *, Bit32u, Bit32u value, unsigned) {
    zv_pc_system.activate_timer_ticks(unsigned(timer_handle(COUNTING_TIMER)), (value & 3) + 2, 0);
  }
  static void raise_interrupt(void *) {
    events()++;
    C::set_INTR(1);
  }
};

TEST_F(TraceCodeTest, HostCodeLeavesTheStateTheReplayLoopLeaves) {
  if (!zv_trace_code_available()) GTEST_SKIP() << "no host code is made on this host";
  const Program programs[] = {
      {"plain forms past the trace limit", [] { straight_run(false); }, 0x1000, false, false, 300, NO_TIMER, 0, -1},
      {"the same with push and pop", [] { straight_run(true); }, 0x1000, false, true, 300, NO_TIMER, 0, -1},
      {"the same under an interrupt every 29 ticks", [] { straight_run(false); }, 0x1000, false, false, 300,
       INTERRUPT_TIMER, 29, -1},
      {"16-bit loads and stores", memory_loop16, 0x1000, false, false, 140, NO_TIMER, 0, -1},
      {"16-bit loads and stores under an interrupt every 17 ticks", memory_loop16, 0x1000, false, false, 160,
       INTERRUPT_TIMER, 17, -1},
      {"16-bit loads and stores under a timer every 7 ticks", memory_loop16, 0x1000, false, false, 140,
       COUNTING_TIMER, 7, -1},
      {"indexed 32-bit loads and stores",
       [] {
         enter_flat_protected_mode();
         // mov edx,[esi+ebx*4+8] ; add [edi+10h],edx ; mov [esi+ebx*4+100h],eax ; add eax,edx ;
         // inc ebx ; dec ebp ; jnz 4000h ; jmp $
         poke(0x4000, {0x8B, 0x54, 0x9E, 0x08, 0x01, 0x57, 0x10, 0x89, 0x84, 0x9E, 0x00, 0x01, 0x00, 0x00,
                       0x01, 0xD0, 0x43, 0x4D, 0x75, 0xEC, 0xEB, 0xFE});
         reg(ZV_32BIT_REG_ESI) = 0x30000, reg(ZV_32BIT_REG_EDI) = 0x32000, reg(ZV_32BIT_REG_EBP) = 15;
         reg(ZV_32BIT_REG_EAX) = 0x11111111;
         for (Bit32u k = 0; k < 32; k++) poke32(0x30008 + 4 * k, 0x01010101 * k);
       },
       0x4000, true, false, 120, NO_TIMER, 0, -1},
      {"push, call, pop and ret", stack_loop, 0x1000, false, true, 150, NO_TIMER, 0, -1},
      {"push, call, pop and ret under a timer every 5 ticks", stack_loop, 0x1000, false, true, 150, COUNTING_TIMER,
       5, -1},
      {"a store rewrites an immediate of its own trace", [] { self_patching_loop(false); }, 0x1000, false, false,
       170, NO_TIMER, 0, -1},
      {"the same with push and pop", [] { self_patching_loop(true); }, 0x1000, false, true, 230, NO_TIMER, 0, -1},
      {"a string store rewrites an immediate of its own trace",
       [] {
         // 0000: mov al,cl ; stosb ; mov di,0008h ; push ax ; mov bl,0 ; add [2000h],bl ; pop bp ;
         //       inc cl ; dec dx ; jnz 0000 ; jmp $ (the first pass stores to data)
         real_mode_code(0x100, 0, {0x88, 0xC8, 0xAA, 0xBF, 0x08, 0x00, 0x50, 0xB3, 0x00, 0x00, 0x1E, 0x00, 0x20,
                                   0x5D, 0xFE, 0xC1, 0x4A, 0x75, 0xED, 0xEB, 0xFE});
         reg(ZV_32BIT_REG_ECX) = 0x10, reg(ZV_32BIT_REG_EDX) = 20, reg(ZV_32BIT_REG_EDI) = 0x2100;
       },
       0x1000, false, true, 210, NO_TIMER, 0, -1},
      {"a store next to its own code", [] { store_next_to_code(false); }, 0x1000, false, false, 110, NO_TIMER, 0,
       -1},
      {"the same with push and pop", [] { store_next_to_code(true); }, 0x1000, false, true, 160, NO_TIMER, 0, -1},
      {"a port write arms a timer",
       [] {
         // 0000: inc ax ; out 0E0h,al ; add bx,ax ; dec cx ; jnz 0000 ; jmp $
         real_mode_code(0x100, 0, {0x40, 0xE6, kTimerPort, 0x01, 0xC3, 0x49, 0x75, 0xF8, 0xEB, 0xFE});
         reg(ZV_32BIT_REG_ECX) = 30;
       },
       0x1000, false, true, 160, COUNTING_TIMER, 1000, -1},
      {"32-bit ALU forms and every condition", alu_conditions, 0x4000, true, false, 400, NO_TIMER, 0, -1},
      {"the same under an interrupt every 13 ticks",
       [] {
         alu_conditions();
         // vector 20h: inc dword [5000h] ; iret
         set_gate(0x20, 0x8E00);
         poke(kHandlers + 0x20 * 16, {0xFF, 0x05, 0x00, 0x50, 0x00, 0x00, 0xCF});
       },
       0x4000, true, false, 300, INTERRUPT_TIMER, 13, -1},
      {"32-bit loads and stores of every width", moves32, 0x4000, true, false, 300, NO_TIMER, 0, -1},
      {"a 32-bit store rewrites an immediate of its own trace", self_patching32, 0x4000, true, false, 200, NO_TIMER,
       0, -1},
      {"a trace going on into one another trace rewrote", patched_next_trace, 0x4002, true, false, 150, NO_TIMER,
       0, -1},
      {"two traces going on into each other", two_traces32, 0x4100, true, false, 200, NO_TIMER, 0, -1},
      {"a page fault after six passes", [] { fault_loop(false); }, 0x4000, true, false, 120, NO_TIMER, 0,
       ZV_PF_EXCEPTION},
      {"the same with push and pop", [] { fault_loop(true); }, 0x4000, true, true, 120, NO_TIMER, 0, ZV_PF_EXCEPTION},
      {"the same with push dword [esi] as the access", [] { fault_loop(false, true); }, 0x4000, true, true, 120,
       NO_TIMER, 0, ZV_PF_EXCEPTION},
      {"a near branch past the limit", [] { branch_past_limit(false); }, 0x4000, true, false, 40, NO_TIMER, 0,
       ZV_GP_EXCEPTION},
      {"the same with push and pop", [] { branch_past_limit(true); }, 0x4000, true, true, 60, NO_TIMER, 0,
       ZV_GP_EXCEPTION},
      {"the same bytes at another EIP", [] { two_entries(false); }, 0x1000, false, false, 200, NO_TIMER, 0, -1},
      {"the same with push and pop", [] { two_entries(true); }, 0x1000, false, true, 200, NO_TIMER, 0, -1},
  };
  LogCapture log;  // the branch past the limit logs its #GP
  State replayed, compiled;
  for (const Program &p : programs) {
    SCOPED_TRACE(p.name);
    for (Bit32u n = 1; n <= p.ticks; n++) {
      log.clear();
      run_program(p, 0, n, &replayed);
      run_program(p, 1, n, &compiled);
      const std::string diff = difference(replayed, compiled);
      if (!diff.empty()) {
        ADD_FAILURE() << "after " << n << " ticks (replay loop / host code): " << diff;
        break;
      }
    }
    // The program ran the host code of the kind it is meant for, and ended where it is meant to.
    const zvTrace_c &t = C::icache.trace[p.code32][p.trace & ZV_TRACE_MASK];
    EXPECT_EQ(t.paddr, p.trace);
    EXPECT_NE(t.code, nullptr);
    EXPECT_EQ((t.kind & ZV_TRACE_OTHERS_BIT) != 0, p.others);
    if (p.vector >= 0) {
      EXPECT_EQ(compiled.cs, 0x08);
      EXPECT_GE(compiled.eip, kHandlers + Bit32u(p.vector) * 16);
      EXPECT_LT(compiled.eip, kHandlers + 256 * 16);
    }
    if (p.timer == INTERRUPT_TIMER) {
      EXPECT_GT(pic.acks, 0);
    }
  }
}

// A code area with no room left drops every trace with its host code when the next trace is due for
// some; the run goes on as without host code, and the traces get their code again.
TEST_F(TraceCodeTest, FullCodeAreaDropsEveryTraceAndTheRunGoesOn) {
  if (!zv_trace_code_available()) GTEST_SKIP() << "no host code is made on this host";
  const Program p = {"two loops", two_loops, 0x1000, false, false, 0, NO_TIMER, 0, -1};
  constexpr Bit32u kTicks = 400, kFirst = 40;  // the first loop runs 100 ticks, the second 150
  State replayed, compiled;
  run_program(p, 0, kTicks, &replayed);
  const Bit64u before = start_program(p, 1);
  run(kFirst);
  const zvTrace_c &first = C::icache.trace[0][0x1000 & ZV_TRACE_MASK];
  ASSERT_NE(first.code, nullptr);
  // Copies of the first loop's code fill the area.
  while (zv_trace_code_room(first.count)) ASSERT_NE(zv_compile_trace(&first), nullptr);
  run(kTicks - kFirst);
  end_program(p, before, &compiled);
  EXPECT_EQ(difference(replayed, compiled), "");
  // The second loop's trace, recorded again after the drop, has its code.
  const zvTrace_c &second = C::icache.trace[0][0x1006 & ZV_TRACE_MASK];
  EXPECT_EQ(second.paddr, 0x1006u);
  EXPECT_NE(second.code, nullptr);
  EXPECT_TRUE(zv_trace_code_room(first.count));
}

}  // namespace
