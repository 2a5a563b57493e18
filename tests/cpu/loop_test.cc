// The execution loop: the reset vector, the decoded-instruction cache and self-modifying code,
// instructions across a page end, the halt wait, external interrupts, DMA and single-stepping.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cpu/cpu_fixture.h"

namespace {

typedef zv_cpu_c C;

TEST_F(CpuTest, ResetStateAndFirstFetchFromTheResetVector) {
  EXPECT_EQ(C::eip, 0xFFF0u);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0xF000);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].cache.u.segment.base, 0xF0000u);
  EXPECT_EQ(C::read_eflags(), 0x00000002u);
  EXPECT_EQ(C::cr0.val32, 0x60000010u);
  EXPECT_EQ(reg(ZV_32BIT_REG_EDX), 0x00000300u);
  EXPECT_EQ(C::idtr.limit, 0x03FF);
  EXPECT_EQ(C::dr6, 0xFFFF0FF0u);
  EXPECT_TRUE(C::real_mode && !C::protected_mode && !C::v8086_mode);

  // A ROM image loaded like the system BIOS runs from F000:FFF0.
  char path[] = "/tmp/zv_bios_XXXXXX";
  int fd = mkstemp(path);
  std::string image(0x10000, char(0xF4));
  const char code_fff0[] = {char(0xB0), 0x42, char(0xE9), 0x0B, char(0xE0)};  // mov al,42h; jmp 0E000h
  image.replace(0xFFF0, sizeof(code_fff0), code_fff0, sizeof(code_fff0));
  const char code_e000[] = {char(0xB4), char(0x99), char(0x66), char(0xBB), 0x78, 0x56, 0x34, 0x12};
  image.replace(0xE000, sizeof(code_e000), code_e000, sizeof(code_e000));
  ASSERT_EQ(write(fd, image.data(), image.size()), ssize_t(image.size()));
  close(fd);
  zv_mem.load_ROM(path, 0xF0000, 0);
  unlink(path);
  run(4);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].word.rx, 0x9942);
  EXPECT_EQ(reg(ZV_32BIT_REG_EBX), 0x12345678u);
  EXPECT_EQ(C::eip, 0xE008u);
}

TEST_F(CpuTest, SoftAndHardResetGiveTheSameState) {
  C::gen_reg[3].erx = 0x1234;
  C::reset(ZV_RESET_SOFT);
  Bit32u soft_regs[8];
  for (int k = 0; k < 8; k++) soft_regs[k] = reg(k);
  zv_segment_reg_t soft_cs = C::sregs[ZV_SEG_REG_CS];
  C::gen_reg[3].erx = 0x5678;
  C::reset(ZV_RESET_HARD);
  for (int k = 0; k < 8; k++) EXPECT_EQ(reg(k), soft_regs[k]);
  EXPECT_EQ(memcmp(&soft_cs, &C::sregs[ZV_SEG_REG_CS], sizeof(soft_cs)), 0);
}

TEST_F(CpuTest, SelfModifyingCodeRunsTheNewBytes) {
  // 0000: mov byte [0021h],22h ; jmp 0020h      0020: mov al,11h
  real_mode_code(0x100, 0x20, {0xB0, 0x11, 0xF4});
  run(1);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x11);
  poke(0x1000, {0xC6, 0x06, 0x21, 0x00, 0x22, 0xE9, 0x18, 0x00});
  C::eip = 0;
  run(3);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x22);
  EXPECT_EQ(C::eip, 0x22u);

  // A device write through physical memory (as DMA does) also drops the decoded instruction.
  Bit8u v = 0x33;
  zv_mem.writePhysicalPage(&zv_cpu, 0x1021, 1, &v);
  C::eip = 0x20;
  run(1);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x33);
}

TEST_F(CpuTest, ReplayedTraceSeesAWriteToItsOwnNextInstruction) {
  // 0000: mov byte [bx],40h ; mov al,11h ; hlt. The first pass writes to data (BX = 0100h) and is
  // recorded as one trace; the second runs that trace with BX pointing at the immediate of mov al.
  real_mode_code(0x100, 0, {0xC6, 0x07, 0x40, 0xB0, 0x11, 0xF4});
  reg(ZV_32BIT_REG_EBX) = 0x100;
  run(2);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x11);
  C::eip = 0;
  reg(ZV_32BIT_REG_EBX) = 4;
  run(2);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x40);
  EXPECT_EQ(C::eip, 5u);
}

TEST_F(CpuTest, BranchTakenInsideAReplayedTraceLeavesIt) {
  // 0000: dec cx ; jnz 0007h ; mov al,11h ; nop ; 0007: mov bl,22h. Recorded with the branch not
  // taken (CX = 1), replayed with it taken: the instructions behind the branch must not run.
  real_mode_code(0x100, 0, {0x49, 0x75, 0x04, 0xB0, 0x11, 0x90, 0x90, 0xB3, 0x22});
  reg(ZV_32BIT_REG_ECX) = 1;
  run(6);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x11);
  EXPECT_EQ(zv_cpu_c::gen_reg[3].byte.rl, 0x22);
  reg(ZV_32BIT_REG_EAX) = 0;
  reg(ZV_32BIT_REG_EBX) = 0;
  reg(ZV_32BIT_REG_ECX) = 5;
  C::eip = 0;
  run(3);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x00);
  EXPECT_EQ(zv_cpu_c::gen_reg[3].byte.rl, 0x22);
  EXPECT_EQ(C::eip, 9u);
}

TEST_F(CpuTest, LoopRerunsItsTraceAndStopsAtTheExactTick) {
  // 0000: dec cx ; jnz 0000h ; mov al,11h ; hlt. The loop's trace jumps back to its own start and is
  // run again at once; the stop still comes after exactly the ticks asked for.
  real_mode_code(0x100, 0, {0x49, 0x75, 0xFD, 0xB0, 0x11, 0xF4});
  reg(ZV_32BIT_REG_ECX) = 10;
  run(19);  // ten DEC and nine taken JNZ
  EXPECT_EQ(reg(ZV_32BIT_REG_ECX) & 0xFFFF, 0u);
  EXPECT_EQ(C::eip, 1u);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x00);
  run(2);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x11);
  EXPECT_EQ(C::eip, 5u);
}

TEST_F(CpuTest, TraceCutShortByAFaultReplaysOnlyWhatItRecorded) {
  // 0000: mov al,1 ; mov ah,0 ; div bl ; mov dl,al ; jmp $, and a divide-error handler at 0020h:
  // mov bl,1 ; iret. The first pass records the trace up to the faulting DIV; replayed, that trace
  // ends behind the DIV (its end mark costs no tick) and the next instruction runs from its own.
  real_mode_code(0x100, 0, {0xB0, 0x01, 0xB4, 0x00, 0xF6, 0xF3, 0x88, 0xC2, 0xEB, 0xFE});
  poke(0x1020, {0xB3, 0x01, 0xCF});
  poke32(0, 0x01000020);  // vector 0: 0100:0020
  reg(ZV_32BIT_REG_EBX) = 0;
  run(6);  // mov, mov, div (faults: no tick), mov bl, iret, div, mov dl
  EXPECT_EQ(zv_cpu_c::gen_reg[2].byte.rl, 0x01);
  EXPECT_EQ(C::eip, 8u);
  C::eip = 0;
  reg(ZV_32BIT_REG_EBX) = 2;
  reg(ZV_32BIT_REG_EDX) = 0x55;
  run(4);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].word.rx, 0x0100);  // 1 / 2: quotient 0, remainder 1
  EXPECT_EQ(zv_cpu_c::gen_reg[2].byte.rl, 0x00);     // mov dl,al ran
  EXPECT_EQ(zv_cpu_c::gen_reg[3].byte.rl, 0x02);     // and nothing of the handler
  EXPECT_EQ(C::eip, 8u);
}

// Register-only instructions replay without the boundary bookkeeping; a fault in the instruction after
// them still reports its own address, and ESP and EIP are those of its start.
TEST_F(CpuTest, FaultAfterRegisterOnlyInstructionsReportsItsOwnStart) {
  // 0000: inc ax ; add bx,cx ; mov dx,[0FFFFh] (a word past the segment's end: #GP) ; hlt
  real_mode_code(0x100, 0, {0x40, 0x01, 0xCB, 0x8B, 0x16, 0xFF, 0xFF, 0xF4});
  poke32(13 * 4, 0x02000000);  // #GP -> 0200:0000: nop
  poke(0x2000, {0x90});
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);  // the first pass records the trace, the second replays it
    C::sregs[ZV_SEG_REG_CS].selector.value = 0x100;
    C::load_seg_reg(&C::sregs[ZV_SEG_REG_CS], 0x100);
    C::eip = 0;
    reg(ZV_32BIT_REG_ESP) = 0xFFF0;
    reg(ZV_32BIT_REG_EAX) = 0;
    run(3);  // inc, add, then the fault delivered (no tick) and the handler's nop
    EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 1u);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x0200);
    EXPECT_EQ(reg(ZV_32BIT_REG_ESP), 0xFFEAu);
    EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEA] | (zv_mem.vector[0x1000 + 0xFFEB] << 8), 0x0003);  // IP
    EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEC] | (zv_mem.vector[0x1000 + 0xFFED] << 8), 0x0100);  // CS
  }
}

// A memory store in a replayed trace runs without EIP set before it; a page fault in it still reports
// its own address, the ESP of its start, the faulting address and the error code, and costs no tick.
TEST_F(CpuTest, PageFaultOfAStoreInAReplayedTraceReportsItsOwnStart) {
  enter_flat_protected_mode();
  enable_identity_paging();
  // 4000: inc eax ; add ebx,ecx ; mov [esi],edx ; inc edi ; jmp 4000h
  poke(0x4000, {0x40, 0x01, 0xCB, 0x89, 0x16, 0x47, 0xEB, 0xF8});
  reg(ZV_32BIT_REG_ESI) = 0x30000;
  run(4);  // records the trace with the store to a present page
  ASSERT_EQ(C::eip, 0x4006u);
  set_pte(0x31000, 0);
  C::eip = 0x4000;
  reg(ZV_32BIT_REG_EAX) = reg(ZV_32BIT_REG_EDI) = 0;
  reg(ZV_32BIT_REG_ESI) = 0x31000;
  const Bit64u before = zv_pc_system.time_ticks();
  run(3);  // inc, add, the store's fault (no tick), the handler's first nop
  EXPECT_EQ(zv_pc_system.time_ticks() - before, 3u);
  EXPECT_EQ(C::eip, kHandlers + ZV_PF_EXCEPTION * 16 + 1);
  EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 1u);
  EXPECT_EQ(reg(ZV_32BIT_REG_EDI), 0u);
  EXPECT_EQ(C::cr2, 0x31000u);
  expect_fault_frame(2u, 0x4003u);  // supervisor write to a page that is not present
}

// A [base + disp] load or store computes its own offset in a replayed trace; on
// its slow way (a TLB miss, a page fault) it reads or faults at its own address, not at the offset an
// indexed form before it left behind, with the EIP and ESP of its start and no tick for a fault.
TEST_F(CpuTest, BaseDispFormInAReplayedTraceTakesItsSlowWayAtItsOwnAddress) {
  struct Case {
    const char *name;
    Bit8u opcode;    // 8B: mov edx,[edi+10h]; 89: mov [edi+10h],edx; 03: add edx,[edi+10h]
    bool present;    // the page of edi+10h (else the TLB only misses)
    Bit32u result;   // EDX behind the TLB miss; the page fault's error code
  } cases[] = {{"load, TLB miss", 0x8B, true, 0xA5A5A5A5},
               {"add, TLB miss", 0x03, true, 0xFB0C1D2D},
               {"load, page fault", 0x8B, false, 0},
               {"add, page fault", 0x03, false, 0},
               {"store, page fault", 0x89, false, 2}};
  enter_flat_protected_mode();
  enable_identity_paging();
  Bit32u at = 0x40000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // mov ecx,[esi+ebx*4] ; the form at edi+10h ; inc eax ; jmp back
    poke(at, {0x8B, 0x0C, 0x9E, c.opcode, 0x57, 0x10, 0x40, 0xEB, 0xF7});
    reg(ZV_32BIT_REG_ESI) = 0x30000;
    reg(ZV_32BIT_REG_EBX) = 1;
    reg(ZV_32BIT_REG_EDI) = 0x32000;
    reg(ZV_32BIT_REG_EDX) = 0x11223344;
    poke32(0x32010, 0x11223344);
    C::eip = at;
    run(4);  // records the trace
    ASSERT_EQ(C::eip, at);
    poke32(0x32010, 0xA5A5A5A5);
    if (!c.present) set_pte(0x32000, 0);
    C::TLB_flush(1);
    reg(ZV_32BIT_REG_EAX) = 0;
    reg(ZV_32BIT_REG_EDX) = 0x55667788;
    const Bit64u before = zv_pc_system.time_ticks();
    if (c.present) {
      run(3);
      EXPECT_EQ(C::eip, at + 7);
      EXPECT_EQ(reg(ZV_32BIT_REG_EDX), c.result);
      EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 1u);
    } else {
      run(2);  // the indexed load, the fault (no tick), the handler's first nop
      EXPECT_EQ(zv_pc_system.time_ticks() - before, 2u);
      EXPECT_EQ(C::eip, kHandlers + ZV_PF_EXCEPTION * 16 + 1);
      EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 0u);
      EXPECT_EQ(reg(ZV_32BIT_REG_EDX), 0x55667788u);
      EXPECT_EQ(C::cr2, 0x32010u);
      expect_fault_frame(c.result, at + 3);
      set_pte(0x32000, 0x32000 | 0x7);
      C::TLB_flush(1);
      reg(ZV_32BIT_REG_ESP) = kStackTop;
    }
    at += 0x1000;
  }
}

// Only an operand without index gets the variant that adds base and displacement itself (within 64 KB
// with 16-bit addressing); an indexed one keeps the general effective address, in a replayed trace too.
TEST_F(CpuTest, OnlyBaseDispOperandsComputeTheirOwnOffsetInAReplayedTrace) {
  struct Case {
    const char *name;
    std::vector<Bit8u> insn;  // stores EDX to, or loads EDX from, the operand
    bool store;
    bool variant;
    Bit32u replay_at;  // the operand's address with ESI = 0003FFF0h, EBX = 2010h
  } cases[] = {
      {"mov [esi+8],edx", {0x89, 0x56, 0x08}, true, true, 0x3FFF8},
      {"mov [00050000h],edx", {0x89, 0x15, 0x00, 0x00, 0x05, 0x00}, true, true, 0x50000},
      {"mov edx,[esi+8] through a SIB byte without index", {0x8B, 0x54, 0x26, 0x08}, false, true, 0x3FFF8},
      {"movzx edx,word [esi-10h]", {0x0F, 0xB7, 0x56, 0xF0}, false, true, 0x3FFE0},
      {"mov [esi+ebx*4+8],edx", {0x89, 0x54, 0x9E, 0x08}, true, false, 0x48038},
      {"movzx edx,word [esi+ebx*2]", {0x0F, 0xB7, 0x14, 0x5E}, false, false, 0x44010},
      {"a16 mov [bx+si+8],edx", {0x67, 0x89, 0x50, 0x08}, true, false, 0x2008},
      {"a16 mov edx,[si+20h]", {0x67, 0x8B, 0x54, 0x20}, false, true, 0x0010},
      {"a16 mov [0100h],edx", {0x67, 0x89, 0x16, 0x00, 0x01}, true, true, 0x0100},
  };
  enter_flat_protected_mode();
  Bit32u at = 0x60000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zvInstruction_c i;
    memset(&i, 0, sizeof(i));
    ASSERT_EQ(C::fetchDecode(c.insn.data(), &i, unsigned(c.insn.size())), 1u);
    EXPECT_TRUE(i.meta_info & ZvInPlaceBit);
    EXPECT_EQ((i.meta_info & ZvBaseDispBit) != 0, c.variant);
    // the form ; inc edi ; jmp back
    for (std::size_t k = 0; k < c.insn.size(); k++) zv_mem.vector[at + k] = c.insn[k];
    poke(at + Bit32u(c.insn.size()), {0x47, 0xEB, Bit8u(-int(c.insn.size() + 3))});
    reg(ZV_32BIT_REG_ESI) = 0x30000;
    reg(ZV_32BIT_REG_EBX) = 0x100;
    C::eip = at;
    run(3);  // records the trace
    ASSERT_EQ(C::eip, at);
    reg(ZV_32BIT_REG_ESI) = 0x3FFF0;
    reg(ZV_32BIT_REG_EBX) = 0x2010;
    const Bit32u loaded = 0x5A00 + at / 0x1000;  // fits a word, so that MOVZX loads all of it
    poke32(c.replay_at, c.store ? 0 : loaded);
    reg(ZV_32BIT_REG_EDX) = 0x11223344;
    run(1);
    EXPECT_EQ(C::eip, at + c.insn.size());
    if (c.store) {
      EXPECT_EQ(peek32(c.replay_at), 0x11223344u);
    } else {
      EXPECT_EQ(reg(ZV_32BIT_REG_EDX), loaded);
    }
    at += 0x1000;
  }
}

// A loop whose only other instructions are near branches replays them without its ESP bookkeeping;
// a branch past the code segment's limit there still faults at its own start (#GP(0)), with the ESP
// of its start and no tick for it, with and without an in-place memory form in the loop.
TEST_F(CpuTest, NearBranchPastTheLimitInAReplayedLoopFaultsAtItsOwnStart) {
  struct Case {
    const char *name;
    Bit32u at;                // a page of its own, as the decoded code of the other stays cached
    std::vector<Bit8u> body;  // ends with inc eax, whose ZF the JNZ tests
    Bit32u insns;             // in the body
  } cases[] = {{"register only", 0x4000, {0x40}, 1}, {"with add [esi],eax", 0x5000, {0x01, 0x06, 0x40}, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    enter_flat_protected_mode();
    // body ; jnz 90000h (past the limit set below) ; jmp back to the body
    const Bit32u bytes = Bit32u(c.body.size()), n = c.insns, jnz = c.at + bytes, rel = 0x90000 - (jnz + 6);
    for (Bit32u k = 0; k < bytes; k++) zv_mem.vector[c.at + k] = c.body[k];
    poke(jnz, {0x0F, 0x85, Bit8u(rel), Bit8u(rel >> 8), Bit8u(rel >> 16), Bit8u(rel >> 24), 0xEB,
               Bit8u(-int(bytes + 8))});
    C::eip = c.at;
    reg(ZV_32BIT_REG_ESI) = 0x30000;
    reg(ZV_32BIT_REG_EAX) = 0xFFFFFFFF;
    run(n + 2);  // records the loop: the JNZ not taken, the JMP back
    ASSERT_EQ(C::eip, c.at);
    C::sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled = 0x8FFFF;
    reg(ZV_32BIT_REG_EAX) = 0xFFFFFFFF;
    const Bit64u before = zv_pc_system.time_ticks();
    run(2 * n + 3);  // the loop once, the body again, the JNZ's fault (no tick), the handler's nop
    EXPECT_EQ(zv_pc_system.time_ticks() - before, 2 * n + 3);
    EXPECT_EQ(C::eip, kHandlers + ZV_GP_EXCEPTION * 16 + 1);
    EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 1u);
    expect_fault_frame(0u, jnz);
  }
}

// A replayed run of register-only instructions is charged at once only when no timer event falls
// inside it; a stop after any of them leaves exactly that many done and EIP behind the last one.
TEST_F(CpuTest, TimerEventInsideARunOfRegisterOnlyInstructionsStopsAtItsTick) {
  // 0000: inc ax ; inc cx ; inc dx ; inc bx ; inc bp ; inc si ; inc di ; jmp 0000h
  real_mode_code(0x100, 0, {0x40, 0x41, 0x42, 0x43, 0x45, 0x46, 0x47, 0xEB, 0xF7});
  const unsigned regs[7] = {0, 1, 2, 3, 5, 6, 7};
  run(8);  // records the trace
  for (Bit32u ticks = 1; ticks <= 17; ticks++) {
    SCOPED_TRACE(ticks);
    for (unsigned r : regs) reg(r) = 0;
    C::eip = 0;
    run(ticks);
    const Bit32u passes = ticks / 8, within = ticks % 8;
    for (unsigned k = 0; k < 7; k++) EXPECT_EQ(reg(regs[k]), passes + (k < within ? 1u : 0u)) << k;
    EXPECT_EQ(C::eip, within);
    EXPECT_EQ(C::prev_eip, within);
  }
}

// A loop of plain, in-place and near-branch instructions long enough to have the ticks of a pass
// charged as it leaves (when the countdown outlasts the pass): a stop after any tick, a branch out in
// the middle and a fault of either store leave exactly the ticks and the state of one tick an
// instruction.
class ChargedLoopTest : public CpuTest {
 protected:
  // 4000: inc eax ; mov [esi],edx ; inc ebx ; add [esi+1000h],eax ; inc edi ; cmp eax,ecx ; jz 4020h ;
  //       inc ebp ; jmp 4000h          4020: nops
  static constexpr Bit32u kStarts[9] = {0x4000, 0x4001, 0x4003, 0x4004, 0x400A, 0x400B, 0x400D, 0x400F, 0x4010};
  void SetUp() override {
    CpuTest::SetUp();
    enter_flat_protected_mode();
    enable_identity_paging();
    poke(0x4000, {0x40, 0x89, 0x16, 0x43, 0x01, 0x86, 0x00, 0x10, 0x00, 0x00, 0x47, 0x39, 0xC8, 0x74, 0x11,
                  0x45, 0xEB, 0xEE});
    for (Bit32u k = 0; k < 32; k++) zv_mem.vector[0x4020 + k] = 0x90;
    reg(ZV_32BIT_REG_ESI) = 0x30000;
    reg(ZV_32BIT_REG_ECX) = 0xFFFFFFFF;  // the JZ is not taken
    run(9);                              // records the loop
    EXPECT_EQ(C::eip, 0x4000u);
  }
  static void restart(void) {
    for (unsigned r : {ZV_32BIT_REG_EAX, ZV_32BIT_REG_EBX, ZV_32BIT_REG_EDI, ZV_32BIT_REG_EBP}) reg(r) = 0;
    C::eip = 0x4000;
  }
};
constexpr Bit32u ChargedLoopTest::kStarts[9];
static_assert(ZV_TRACE_CHARGE_MIN <= 9, "the loop's nine instructions are charged at once");

TEST_F(ChargedLoopTest, StopAfterAnyTickLeavesThatManyInstructionsDone) {
  // Up to 9 ticks the countdown does not outlast a pass (the last of them ends right at the pass's
  // end); from 10 on the first pass is charged as it leaves and the next one runs tick by tick.
  for (Bit32u ticks = 1; ticks <= 19; ticks++) {
    SCOPED_TRACE(ticks);
    restart();
    const Bit64u before = zv_pc_system.time_ticks();
    run(ticks);
    EXPECT_EQ(zv_pc_system.time_ticks() - before, ticks);
    const Bit32u passes = ticks / 9, within = ticks % 9;
    EXPECT_EQ(C::eip, kStarts[within]);
    EXPECT_EQ(reg(ZV_32BIT_REG_EAX), passes + (within > 0));
    EXPECT_EQ(reg(ZV_32BIT_REG_EBX), passes + (within > 2));
    EXPECT_EQ(reg(ZV_32BIT_REG_EDI), passes + (within > 4));
    EXPECT_EQ(reg(ZV_32BIT_REG_EBP), passes + (within > 7));
  }
}

TEST_F(ChargedLoopTest, BranchOutOfAChargedPassChargesWhatRan) {
  restart();
  reg(ZV_32BIT_REG_ECX) = 1;  // the JZ of the first pass is taken
  const Bit64u before = zv_pc_system.time_ticks();
  run(12);  // seven instructions of the loop, then five nops
  EXPECT_EQ(zv_pc_system.time_ticks() - before, 12u);
  EXPECT_EQ(C::eip, 0x4025u);
  EXPECT_EQ(reg(ZV_32BIT_REG_EBP), 0u);
}

TEST_F(ChargedLoopTest, FaultInAChargedPassCostsNoTickAndReportsItsOwnStart) {
  struct Case {
    Bit32u page;  // made not present
    Bit32u at;    // the store that faults
    Bit32u ran;   // instructions before it
  } cases[] = {{0x30000, 0x4001, 1}, {0x31000, 0x4004, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.at);
    set_pte(c.page, 0);
    C::TLB_flush(1);
    restart();
    const Bit64u before = zv_pc_system.time_ticks();
    run(c.ran + 12);  // the instructions before the store, its fault (no tick), twelve nops of the handler
    EXPECT_EQ(zv_pc_system.time_ticks() - before, c.ran + 12);
    EXPECT_EQ(C::eip, kHandlers + ZV_PF_EXCEPTION * 16 + 12);
    EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 1u);
    EXPECT_EQ(reg(ZV_32BIT_REG_EBX), c.ran > 2 ? 1u : 0u);
    EXPECT_EQ(reg(ZV_32BIT_REG_EDI), 0u);
    EXPECT_EQ(C::cr2, c.page);
    expect_fault_frame(2u, c.at);  // supervisor write to a page that is not present
    set_pte(c.page, c.page | 0x7);
    C::TLB_flush(1);
    reg(ZV_32BIT_REG_ESP) = kStackTop;
  }
}

TEST_F(CpuTest, InstructionAcrossAPageEndIsDecodedFromBothPagesAndNotCached) {
  // mov eax,12345678h (66 B8 imm32, 6 bytes) starting 3 bytes before the end of page 1.
  real_mode_code(0x100, 0x0FFD, {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0xB3, 0x07});
  run(1);
  EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 0x12345678u);
  EXPECT_EQ(C::eip, 0x1003u);
  EXPECT_EQ(C::icache.trace[0][0x1FFD].write_stamp, Bit32u(ZV_ICACHE_INVALID_ENTRY));
  run(1);
  EXPECT_EQ(zv_cpu_c::gen_reg[3].byte.rl, 0x07);
  // Running it again after changing the part on the second page uses the new bytes.
  poke(0x2000, {0x11, 0x22, 0x33});
  C::eip = 0x0FFD;
  run(1);
  EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 0x33221178u);
}

TEST_F(CpuTest, ThirtyTwoAndSixteenBitCodeDecodeTheSameBytesSeparately) {
  // B8 imm: 3 bytes in 16-bit code, 5 bytes in 32-bit code.
  real_mode_code(0x100, 0, {0xB8, 0x01, 0x02, 0x03, 0x04, 0x90});
  run(1);
  EXPECT_EQ(C::eip, 3u);
  C::sregs[ZV_SEG_REG_CS].cache.u.segment.d_b = 1;
  C::invalidate_prefetch_q();
  C::eip = 0;
  run(1);
  EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 0x04030201u);
  EXPECT_EQ(C::eip, 5u);
  // Each size keeps its own decoding across the switches, and a write reaches both.
  C::sregs[ZV_SEG_REG_CS].cache.u.segment.d_b = 0;
  C::invalidate_prefetch_q();
  C::eip = 0;
  reg(ZV_32BIT_REG_EAX) = 0;
  run(1);
  EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 0x0201u);
  EXPECT_EQ(C::eip, 3u);
  Bit8u v = 0x55;
  C::write_virtual_byte(ZV_SEG_REG_DS, 1, &v);
  C::sregs[ZV_SEG_REG_CS].cache.u.segment.d_b = 1;
  C::invalidate_prefetch_q();
  C::eip = 0;
  run(1);
  EXPECT_EQ(reg(ZV_32BIT_REG_EAX), 0x04030255u);
}

// A replayed trace with a 16-bit addressing form wraps its offsets within 64 KB, in 16-bit code and
// behind a 32-bit form in 32-bit code (the address-size prefix). Recorded with BX+SI inside 64 KB,
// replayed with a sum above it.
TEST_F(CpuTest, ReplayedSixteenBitAddressingWrapsItsOffset) {
  struct Case {
    bool code32;
    std::initializer_list<Bit8u> code;
    Bit32u insns;
  };
  const Case cases[] = {
      {false, {0xC6, 0x00, 0x22, 0xF4}, 1},                          // mov byte [bx+si],22h
      {true, {0xC6, 0x00, 0x11, 0x67, 0xC6, 0x00, 0x22, 0xF4}, 2},  // mov byte [eax],11h ; a16 mov
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code32 ? "32-bit code" : "16-bit code");
    for (Bit32u a : {0x1200u, 0x1300u, 0x1400u}) zv_mem.vector[a] = 0;
    real_mode_code(0x100, 0, c.code);
    poke32(13 * 4, 0x01000080);  // an offset past the segment's limit: #GP to jmp $ at 0100:0080
    poke(0x1080, {0xEB, 0xFE});
    C::sregs[ZV_SEG_REG_CS].cache.u.segment.d_b = c.code32;
    C::invalidate_prefetch_q();
    reg(ZV_32BIT_REG_EAX) = 0x400;
    reg(ZV_32BIT_REG_EBX) = 0x200;
    reg(ZV_32BIT_REG_ESI) = 0;
    run(c.insns);
    EXPECT_EQ(zv_mem.vector[0x1200], 0x22);
    C::eip = 0;
    reg(ZV_32BIT_REG_EBX) = 0xFFF0;
    reg(ZV_32BIT_REG_ESI) = 0x310;  // 0x10300: offset 0300h
    run(c.insns);
    EXPECT_EQ(zv_mem.vector[0x1300], 0x22);
    EXPECT_EQ(C::eip, c.insns == 1 ? 3u : 7u);
    if (c.code32) {
      EXPECT_EQ(zv_mem.vector[0x1400], 0x11);
    }
  }
}

// A write to a page of decoded code stales the traces whose bytes it touches; the others run on, and
// still see a later write to their own bytes.
TEST_F(CpuTest, WriteToDecodedCodeReachesTheTracesItTouches) {
  // 0000: mov al,11h ; jmp 0080h        0080: mov bl,22h ; jmp 0000h   (64-byte chunks 0 and 2)
  real_mode_code(0x100, 0, {0xB0, 0x11, 0xE9, 0x7B, 0x00});
  poke(0x1080, {0xB3, 0x22, 0xE9, 0x7B, 0xFF});
  auto round = [](Bit8u al, Bit8u bl) {
    reg(ZV_32BIT_REG_EAX) = 0;
    reg(ZV_32BIT_REG_EBX) = 0;
    run(4);
    EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, al);
    EXPECT_EQ(zv_cpu_c::gen_reg[3].byte.rl, bl);
    EXPECT_EQ(C::eip, 0u);
  };
  round(0x11, 0x22);
  Bit8u v = 0x33;
  C::write_virtual_byte(ZV_SEG_REG_DS, 0x01, &v);  // a guest store
  round(0x33, 0x22);
  v = 0x5A;
  C::write_virtual_byte(ZV_SEG_REG_DS, 0x40, &v);  // data between the two: no code there
  round(0x33, 0x22);
  v = 0x44;
  zv_mem.writePhysicalPage(&zv_cpu, 0x1081, 1, &v);  // a device write (as DMA does)
  round(0x33, 0x44);
  v = 0x66;
  C::write_virtual_byte(ZV_SEG_REG_DS, 0x01, &v);
  round(0x66, 0x44);
}

TEST_F(CpuTest, NeverFilledEntriesNeverHit) {
  // A page never fetched from keeps its initial stamp; an untouched entry must still miss.
  real_mode_code(0, 0, {0xB0, 0x5A});
  run(1);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x5A);
}

TEST_F(CpuTest, ResetWhileHaltedEndsTheWaitAndRestartsAtTheResetVector) {
  LogCapture log;
  real_mode_code(0x100, 0, {0x90});
  C::debug_trap = 0x80000000;
  C::async_event = 1;
  struct Resetter {
    static void fire(void *) { zv_cpu_c::reset(ZV_RESET_HARD); }
  };
  static int handle = zv_pc_system.register_timer_ticks(&zv_cpu, Resetter::fire, 1000, 0, 0, "reset");
  zv_pc_system.activate_timer_ticks(unsigned(handle), 1000, 0);
  Bit64u before = zv_pc_system.time_ticks();
  poke(0xFFFF0, {0xB0, 0x77});
  run(1001);
  EXPECT_TRUE(log.contains("decode: reset detected in halt state"));
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x77);
  EXPECT_EQ(zv_pc_system.time_ticks() - before, 1001u);
}

TEST_F(CpuTest, ExternalInterruptIsTakenBetweenInstructionsWhenEnabled) {
  real_mode_code(0x100, 0, {0x90, 0x90, 0x90});
  poke32(0x20 * 4, 0x02000010);  // vector 20h -> 0200:0010
  poke(0x2010, {0xB0, 0x66});
  C::eflags |= ZV_EFLAGS_IF;
  C::inhibit_mask = 1;  // as after STI: the next instruction runs first
  C::set_INTR(1);
  run(1);
  EXPECT_EQ(C::eip, 1u);
  EXPECT_EQ(pic.acks, 0);
  run(1);
  EXPECT_EQ(pic.acks, 1);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x66);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x0200);
  EXPECT_FALSE(C::eflags & ZV_EFLAGS_IF);
  // FLAGS, CS and IP of the interrupted code on the stack.
  EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEA], 0x01);
  EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEC], 0x00);
  EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFED], 0x01);
  EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEF] & 0x02, 0x02);
}

TEST_F(CpuTest, InterruptWaitsWhileIfIsClear) {
  real_mode_code(0x100, 0, {0x90, 0x90});
  C::set_INTR(1);
  run(2);
  EXPECT_EQ(pic.acks, 0);
  EXPECT_EQ(C::eip, 2u);
}

// A request raised while IF is clear is not looked at again until IF is set; each way of setting it
// takes the interrupt at the boundary after it (after the next instruction for STI).
TEST_F(CpuTest, WaitingInterruptIsTakenAsSoonAsIfIsSet) {
  struct Case {
    const char *name;
    Bit8u insn;        // at 0100:0002, after two NOPs and before two more
    Bit16u stack[3];   // at 0100:FFF0: FLAGS for POPF; IP, CS and FLAGS for IRET
    Bit32u before;     // instructions that run before the interrupt
    Bit16u return_ip;  // the IP the interrupt saves
  };
  const Case cases[] = {
      {"popf", 0x9D, {0x0202}, 3, 3},
      {"iret", 0xCF, {0x0004, 0x0100, 0x0202}, 3, 4},
      {"sti", 0xFB, {}, 4, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    C::icache.flush();  // the code is poked past the write stamps
    C::reset(ZV_RESET_HARD);
    pic.acks = 0;
    real_mode_code(0x100, 0, {0x90, 0x90, c.insn, 0x90, 0x90});
    for (unsigned k = 0; k < 3; k++) poke(0x1000 + 0xFFF0 + 2 * k, {Bit8u(c.stack[k]), Bit8u(c.stack[k] >> 8)});
    poke32(0x20 * 4, 0x02000010);  // vector 20h -> 0200:0010
    poke(0x2010, {0xB0, 0x66});
    C::set_INTR(1);
    run(c.before + 1);  // in one go: the stop of a run asks for the events itself
    EXPECT_EQ(pic.acks, 1);
    EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x66);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x0200);
    const Bit32u sp = reg(ZV_32BIT_REG_ESP) & 0xFFFF;
    EXPECT_EQ(zv_mem.vector[0x1000 + sp] | (zv_mem.vector[0x1000 + sp + 1] << 8), c.return_ip);
  }
}

// INT n and IRET in real mode, with the frame in the middle of the stack segment and wrapping at its
// bottom: FLAGS, CS and IP in that order below SP, and back. (A push and a pop first, so that the
// stack segment is known to be checked for both.)
TEST_F(CpuTest, RealModeInterruptFrameAndIret) {
  for (Bit16u sp : {Bit16u(0x0100), Bit16u(0x0004), Bit16u(0x0000)}) {
    SCOPED_TRACE(sp);
    C::icache.flush();
    C::reset(ZV_RESET_HARD);
    real_mode_code(0x100, 0, {0x50, 0x58, 0xCD, 0x20, 0x90});  // push ax ; pop ax ; int 20h ; nop
    C::load_seg_reg(&C::sregs[ZV_SEG_REG_SS], 0x300);              // the stack away from the code
    reg(ZV_32BIT_REG_ESP) = sp;
    poke32(0x20 * 4, 0x02000010);  // vector 20h -> 0200:0010: iret
    poke(0x2010, {0xCF});
    C::eflags |= ZV_EFLAGS_CF | ZV_EFLAGS_DF;
    run(3);
    const Bit16u frame = Bit16u(sp - 6);
    EXPECT_EQ(reg(ZV_32BIT_REG_ESP), frame);
    auto word = [](Bit16u off) { return zv_mem.vector[0x3000 + off] | (zv_mem.vector[0x3000 + Bit16u(off + 1)] << 8); };
    EXPECT_EQ(word(frame), 0x0004);
    EXPECT_EQ(word(Bit16u(frame + 2)), 0x0100);
    EXPECT_EQ(word(Bit16u(frame + 4)) & 0x0401, 0x0401);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x0200);
    C::eflags &= ~(ZV_EFLAGS_CF | ZV_EFLAGS_DF);
    run(1);
    EXPECT_EQ(reg(ZV_32BIT_REG_ESP), sp);
    EXPECT_EQ(C::eip, 4u);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x0100);
    EXPECT_EQ(C::eflags & 0x0401, 0x0401u);
  }
}

TEST_F(CpuTest, DmaIsServedOncePerSpinWhileHalted) {
  real_mode_code(0x100, 0, {0x90});
  poke32(0x20 * 4, 0x02000000);
  poke(0x2000, {0x90, 0x90, 0x90, 0x90});
  C::eflags |= ZV_EFLAGS_IF;
  C::debug_trap = 0x80000000;
  C::async_event = 1;
  zv_pc_system.set_HRQ(1);
  dma.remaining = 3;
  struct Raiser {
    static void fire(void *) { zv_cpu_c::set_INTR(1); }
  };
  static int handle = zv_pc_system.register_timer_ticks(&zv_cpu, Raiser::fire, 10, 0, 0, "intr");
  zv_pc_system.activate_timer_ticks(unsigned(handle), 10, 0);
  run(12);
  EXPECT_EQ(pic.acks, 1);
  ASSERT_EQ(dma.cycles.size(), 3u);
  EXPECT_EQ(dma.cycles[1] - dma.cycles[0], 1u);
  EXPECT_EQ(dma.cycles[2] - dma.cycles[1], 1u);
}

TEST_F(CpuTest, DmaIsServedBetweenInstructions) {
  real_mode_code(0x100, 0, {0x90, 0x90, 0x90, 0x90});
  zv_pc_system.set_HRQ(1);
  dma.remaining = 2;
  run(4);
  EXPECT_EQ(dma.cycles.size(), 2u);
  EXPECT_EQ(C::eip, 4u);
}

TEST_F(CpuTest, TrapFlagRaisesDebugAfterEachInstruction) {
  real_mode_code(0x100, 0, {0x90, 0x90});
  poke32(1 * 4, 0x03000000);  // #DB -> 0300:0000
  poke(0x3000, {0xB0, 0x01});
  C::writeEFlags(ZV_EFLAGS_TF, ZV_EFLAGS_TF);
  run(2);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x0300);
  EXPECT_TRUE(C::dr6 & 0x4000);
  EXPECT_FALSE(C::eflags & ZV_EFLAGS_TF);
  EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEA], 0x01);  // IP after the first NOP
}

TEST_F(CpuTest, A20ClosedFetchesWithBit20Cleared) {
  zv_pc_system.set_enable_a20(0);
  // FFFF:0010 is linear 0x100000, which wraps to 0.
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_CS], 0xFFFF);
  C::eip = 0x10;
  poke(0, {0xB0, 0x3C});
  run(1);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].byte.rl, 0x3C);
}

}  // namespace

namespace {

TEST_F(CpuTest, CodeWithoutHostMemoryStopsTheRunAfterThePanic) {
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture log;
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_CS], 0xA000);  // the VGA window
  C::eip = 0;
  zv_cpu_c::cpu_loop(1);  // returns: the loop does not run bytes it has no host view of
  EXPECT_TRUE(log.contains("prefetch: getHostMemAddr vetoed direct read, pAddr=0xa0000."));
  EXPECT_EQ(C::stop_request, 1u);
  C::stop_request = 0;
  C::load_seg_reg(&C::sregs[ZV_SEG_REG_CS], 0xF000);
  C::sregs[ZV_SEG_REG_CS].cache.u.segment.base = 0x7FFF0000;  // beyond RAM
  zv_cpu_c::cpu_loop(1);
  EXPECT_TRUE(log.contains("prefetch: running in bogus memory"));
  C::stop_request = 0;
}

}  // namespace
