// System instructions in real mode: CPUID, RDTSC, the MSRs, control and debug registers, SMSW/LMSW,
// HLT and the invalid-opcode entries.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"
#include "tests/support/log_capture.h"

using namespace zv_test;

namespace {

Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

TEST(ProcCtrl, CpuidLeaves) {
  machine_reset();
  reg(EAX) = 0;
  run({0x0F, 0xA2});
  EXPECT_EQ(reg(EAX), 1u);
  const Bit32u vendor[3] = {reg(EBX), reg(EDX), reg(ECX)};
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(vendor), 12), "GenuineIntel");
  reg(EAX) = 1;
  run({0x0F, 0xA2});
  EXPECT_EQ(reg(EAX), 0x00000513u);
  EXPECT_EQ(reg(EBX), 0u);
  EXPECT_EQ(reg(ECX), 0u);
  EXPECT_EQ(reg(EDX), 0x00800131u);
  for (Bit32u leaf : {2u, 0x80000000u}) {
    reg(EAX) = leaf;
    reg(EBX) = reg(ECX) = reg(EDX) = 0x55;
    run({0x0F, 0xA2});
    EXPECT_EQ(reg(EAX) | reg(EBX) | reg(ECX) | reg(EDX), 0u) << leaf;
  }
}

TEST(ProcCtrl, RdtscCountsTicks) {
  machine_reset();
  // rdtsc; mov esi,eax; nop x3; rdtsc
  run({0x0F, 0x31, 0x66, 0x89, 0xC6, 0x90, 0x90, 0x90, 0x0F, 0x31});
  EXPECT_EQ(reg(EAX) - reg(ESI), 5u);
}

TEST(ProcCtrl, MsrTable) {
  machine_reset();
  // wrmsr 0x1B with EDX:EAX = 1:0xFEE00900, then rdmsr it back into fresh registers
  reg(ECX) = 0x1B;
  reg(EDX) = 1;
  reg(EAX) = 0xFEE00900;
  run({0x0F, 0x30, 0x66, 0x31, 0xC0, 0x66, 0x31, 0xD2, 0x0F, 0x32});
  EXPECT_EQ(reg(EAX), 0xFEE00900u);
  EXPECT_EQ(reg(EDX), 1u);
  // MSR 0x10 reads the time-stamp counter; a write to it is ignored.
  reg(ECX) = 0x10;
  reg(EAX) = reg(EDX) = 0;
  run({0x0F, 0x30, 0x0F, 0x32, 0x66, 0x89, 0xC6, 0x0F, 0x31});
  EXPECT_EQ(reg(EAX) - reg(ESI), 2u);
  // 0x00, 0x01 and 0x11 leave EDX:EAX unchanged.
  for (Bit32u msr : {0x00u, 0x01u, 0x11u}) {
    reg(ECX) = msr;
    reg(EAX) = 0x1234;
    reg(EDX) = 0x5678;
    run({0x0F, 0x32});
    EXPECT_EQ(reg(EAX), 0x1234u);
    EXPECT_EQ(reg(EDX), 0x5678u);
  }
}

// An MSR the processor does not model: an info-level message, then #GP(0) (no panic, no error: guests
// probe such MSRs on every boot).
TEST(ProcCtrl, UnknownMsrFaults) {
  LogCapture log;
  for (Bit8u op : {Bit8u(0x32), Bit8u(0x30)}) {
    machine_reset();
    reg(ECX) = 0x3A;
    run_result r = run({0x0F, op});
    EXPECT_EQ(r.vector, 13);
    EXPECT_EQ(r.error_code, 0);
  }
  EXPECT_TRUE(log.contains("RDMSR: Unknown register 0x3a"));
  EXPECT_TRUE(log.contains("WRMSR: Unknown register 0x3a"));
  EXPECT_FALSE(log.contains("PANIC"));
  EXPECT_FALSE(log.contains("e[CPU"));
}

TEST(ProcCtrl, Cr4AcceptsOnlyZero) {
  machine_reset();
  reg(EAX) = 0;
  run_result r = run({0x0F, 0x22, 0xE0});  // mov cr4,eax
  EXPECT_EQ(r.vector, -1);
  reg(EAX) = 0x10;
  r = run({0x0F, 0x22, 0xE0});
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(zv_cpu_c::cr4, 0u);
}

TEST(ProcCtrl, DebugRegisterMasks) {
  machine_reset();
  reg(EAX) = 0x00000001;
  reg(EBX) = 0xFFFFFFFF;
  // mov dr7,eax; mov dr6,ebx; mov ecx,dr7; mov edx,dr6; mov esi,dr4 (alias of dr6)
  run({0x0F, 0x23, 0xF8, 0x0F, 0x23, 0xF3, 0x0F, 0x21, 0xF9, 0x0F, 0x21, 0xF2, 0x0F, 0x21, 0xE6});
  EXPECT_EQ(reg(ECX), 0x00000401u);
  EXPECT_EQ(reg(EDX), (0xFFFF0FF0u & 0xFFFF0FF0u) | 0xE00Fu);
  EXPECT_EQ(reg(ESI), reg(EDX));
}

TEST(ProcCtrl, SmswAndLmsw) {
  machine_reset();
  reg(EAX) = 0xFFFE;  // LMSW with bit 0 clear in real mode: MP, EM, TS set, PE stays clear
  reg(EBX) = 0x12340000;
  run({0x0F, 0x01, 0xF0, 0x0F, 0x01, 0xE3});  // lmsw ax; smsw bx
  // SMSW gives the low word of CR0 as MOV from CR0 reads it, ET included.
  EXPECT_EQ(reg(EBX), 0x1234001Eu);
  EXPECT_EQ(zv_cpu_c::cr0.val32 & 0xFFFFFFF0u, 0x60000010u);
  run({0x66, 0x0F, 0x01, 0xE1, 0x0F, 0x01, 0x26, 0x00, 0x01});  // smsw ecx; smsw [0x100]
  EXPECT_EQ(reg(ECX), zv_cpu_c::cr0.val32);
  EXPECT_EQ(peek32(kDataBase + 0x100) & 0xFFFF, 0x001Eu);
  machine_reset();
  run({0x0F, 0x06, 0x0F, 0x01, 0xE3});  // clts; smsw bx
  EXPECT_EQ(reg(EBX) & 0xF, 0u);
}

TEST(ProcCtrl, MovFromCr0) {
  machine_reset();
  run({0x0F, 0x20, 0xC3});  // mov ebx,cr0
  EXPECT_EQ(reg(EBX), 0x60000010u);
}

TEST(ProcCtrl, InvalidOpcodes) {
  for (std::vector<Bit8u> code : {std::vector<Bit8u>{0x0F, 0x0B}, {0x0F, 0xB9, 0xC0}, {0x0F, 0x18, 0x06, 0, 0},
                                  {0x0F, 0x24, 0xC0}, {0x0F, 0x40, 0xC0}, {0x0F, 0xA6, 0xC0},
                                  // LOADALL, RSM outside SMM, MOV from CR1 and to CR5
                                  {0x0F, 0x05}, {0x0F, 0xAA}, {0x0F, 0x20, 0xC8}, {0x0F, 0x22, 0xE8}}) {
    machine_reset();
    run_result r = run(code);
    EXPECT_EQ(r.vector, 6) << int(code[1]);
  }
}

// HLT waits until an interrupt arrives and then runs its handler with the return address after HLT.
TEST(ProcCtrl, HltEndsOnInterrupt) {
  machine_reset();
  zv_cpu_c::eflags |= 0x200;
  schedule_intr(50, 0x50);
  run_result r = run({0x90, 0xF4, 0x90});
  EXPECT_EQ(r.vector, 0x50);
  EXPECT_EQ(r.fault_ip, 2u);
  EXPECT_GE(r.ticks, 50u);
}

}  // namespace
