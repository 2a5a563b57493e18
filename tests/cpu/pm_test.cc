// Protected and virtual-8086 mode: port I/O through IOPL and the TSS permission map, privileged
// instructions at CPL 3, the descriptor-table instructions.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"
#include "tests/support/log_capture.h"

using namespace zv_test;

namespace {

Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };
constexpr Bit32u ZF = 0x40;

TEST(PortIo, RealModeIgnoresIopl) {
  machine_reset();
  reg(EDX) = kTestPort + 1;
  run_result r = run({0xEC, 0xB0, 0x77, 0xEE});  // in al,dx; mov al,0x77; out dx,al
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(test_port_reads(), 1u);
  EXPECT_EQ(test_port_last_write(), 0x77u);
}

TEST(PortIo, InWordKeepsUpperHalf) {
  machine_reset();
  reg(EAX) = 0x12345678;
  reg(EDX) = kTestPort + 2;
  run({0xED});  // in ax,dx
  EXPECT_EQ(reg(EAX), 0x1234A2A2u);
}

TEST(PortIo, Cpl3UsesBitmap) {
  machine_reset();
  enter_protected_mode(3);
  reg(EDX) = kTestPort;
  run_result r = run({0xEC});  // allowed by the map
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(test_port_reads(), 1u);
  deny_port(kTestPort + 1);
  reg(EDX) = kTestPort;
  r = run({0x66, 0xED});  // 2 bytes at 0x300 include the denied 0x301
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(r.error_code, 0u);
  EXPECT_EQ(test_port_reads(), 1u);
}

TEST(PortIo, Cpl0NeedsNoBitmap) {
  machine_reset();
  enter_protected_mode(0);
  deny_port(kTestPort);
  reg(EDX) = kTestPort;
  run_result r = run({0xEC});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(test_port_reads(), 1u);
}

TEST(PortIo, Virtual8086ConsultsBitmapEvenWithIopl3) {
  machine_reset();
  enter_v8086_mode(3);
  reg(EDX) = kTestPort;
  run_result r = run({0xEC});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(test_port_reads(), 1u);
  deny_port(kTestPort);
  r = run({0xEC});
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(test_port_reads(), 1u);
}

TEST(PortIo, BitmapWordAcrossBytesAndLimit) {
  machine_reset();
  enter_protected_mode(3);
  // IN of 4 bytes at 0x3FE needs bits 6-9 of the word at map + 0x7F.
  EXPECT_TRUE(zv_cpu_c::allow_io(0x3FE, 4));
  deny_port(0x401);
  EXPECT_FALSE(zv_cpu_c::allow_io(0x3FE, 4));
  EXPECT_TRUE(zv_cpu_c::allow_io(0x3FE, 2));
  // A port whose map byte is the last one inside the limit is outside the map (the word read would
  // pass the limit).
  LogCapture log;
  EXPECT_FALSE(zv_cpu_c::allow_io(Bit16u((0x2067 - 0x68) * 8), 1));
  EXPECT_TRUE(log.contains("outside TSS IO permission map"));
}

// A map base at or below 103 points into the TSS's own fields, and the bitmap is read there.
TEST(PortIo, MapBaseInsideTheTssFields) {
  machine_reset();
  enter_protected_mode(3);
  poke16(kTssBase + 0x66, 0x40);
  poke(kTssBase + 0x40 + kTestPort / 8, {0x00, 0x00});
  EXPECT_TRUE(zv_cpu_c::allow_io(kTestPort, 1));
  poke(kTssBase + 0x40 + kTestPort / 8, {0x01});
  EXPECT_FALSE(zv_cpu_c::allow_io(kTestPort, 1));
}

TEST(PortIo, Tss286RefusesBitmapAccess) {
  machine_reset();
  enter_protected_mode(3);
  zv_cpu_c::tr.cache.type = 1;
  LogCapture log;
  EXPECT_FALSE(zv_cpu_c::allow_io(kTestPort, 1));
  EXPECT_TRUE(log.contains("TR doesn't point to a valid 32bit TSS"));
}

TEST(PortIo, InsbFaultConsumesNoDeviceData) {
  machine_reset();
  reg(EDX) = kTestPort;
  reg(EDI) = 0xFFFF;
  run_result r = run({0x66, 0x6D});  // insd to ES:0xFFFF crosses the limit
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(test_port_reads(), 0u);
}

TEST(PortIo, RepInswReadsOncePerIteration) {
  machine_reset();
  reg(EDX) = kTestPort + 3;
  reg(ECX) = 3;
  reg(EDI) = 0x100;
  run_result r = run({0xF3, 0x6D});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(test_port_reads(), 3u);
  EXPECT_EQ(peek16(kDataBase + 0x104), 0xA3A3);
  EXPECT_EQ(reg(EDI), 0x106u);
}

TEST(PortIo, OutswWithCsPrefix) {
  machine_reset();
  reg(EDX) = kTestPort;
  reg(ESI) = 0;
  run({0x2E, 0x66, 0x6F});  // outsd from CS:0
  EXPECT_EQ(test_port_last_write(), peek32(kCodeBase));
}

TEST(Privileged, Cpl3Faults) {
  for (std::vector<Bit8u> code : {std::vector<Bit8u>{0xF4}, {0xFA}, {0x0F, 0x22, 0xC0}, {0x0F, 0x06},
                                  {0x0F, 0x32}, {0x0F, 0x01, 0x16, 0, 0, 0, 0}}) {
    machine_reset();
    enter_protected_mode(3);
    run_result r = run(code);
    EXPECT_EQ(r.vector, 13) << int(code[0]) << " " << int(code[1 % code.size()]);
  }
}

TEST(Privileged, PopfAtCpl3KeepsIfAndIopl) {
  machine_reset();
  enter_protected_mode(3);
  zv_cpu_c::eflags |= 0x200;
  run_result r = run({0x6A, 0x00, 0x9D});  // push 0; popf
  ASSERT_EQ(r.vector, -1);
  EXPECT_TRUE(zv_cpu_c::eflags & 0x200);
}

TEST(Privileged, PopfAtCpl0ChangesIoplNotVm) {
  machine_reset();
  enter_protected_mode(0);
  reg(EAX) = 0x00023202;
  run_result r = run({0x50, 0x9D});  // push eax; popfd
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(zv_cpu_c::eflags & 0x23200, 0x3200u);
  EXPECT_TRUE(zv_cpu_c::protected_mode);
}

// Only CPL 0 returns to virtual-8086 mode: at CPL 3 the VM bit of the popped image is ignored and
// IRETD returns within protected mode.
TEST(Privileged, IretdAtCpl3IgnoresVm) {
  machine_reset();
  enter_protected_mode(3);
  const Bit32u target = kCodeBase + 13;
  run_result r = run({0x68, 0x02, 0x00, 0x02, 0x00, 0x6A, 0x1B, 0x68, Bit8u(target), Bit8u(target >> 8),
                      Bit8u(target >> 16), Bit8u(target >> 24), 0xCF});  // push eflags, cs, eip; iretd
  ASSERT_EQ(r.vector, -1);
  EXPECT_FALSE(zv_cpu_c::eflags & 0x20000);
  EXPECT_FALSE(zv_cpu_c::v8086_mode);
  EXPECT_EQ(zv_cpu_c::sregs[ZV_SEG_REG_CS].selector.value, gdt::kCode3);
}

TEST(Privileged, SoftwareInterruptInV86NeedsIopl3) {
  machine_reset();
  enter_v8086_mode(0);
  run_result r = run({0xCD, 0x21});
  EXPECT_EQ(r.vector, 13);
  machine_reset();
  enter_v8086_mode(3);
  r = run({0xCD, 0x21});
  EXPECT_EQ(r.vector, 0x21);
}

TEST(Privileged, Int3InV86IgnoresIopl) {
  machine_reset();
  enter_v8086_mode(0);
  run_result r = run({0xCC});
  EXPECT_EQ(r.vector, 3);
}

// The block path of REP STOSB never writes past a protected-mode segment limit: the single
// iterations fault at the first offset beyond it.
TEST(PmString, RepStosbStopsAtSegmentLimit) {
  machine_reset();
  enter_protected_mode(3);
  reg(EAX) = gdt::kSmallData3;
  reg(ECX) = 0x1000;
  reg(EDI) = 0x10;
  run_result r = run({0x8E, 0xC0, 0xB0, 0x99, 0xF3, 0xAA});  // mov es,ax; mov al,0x99; rep stosb
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(reg(EDI), 0x100u);
  EXPECT_EQ(reg(ECX), 0x1000u - 0xF0);
  EXPECT_EQ(peek8(0xFF), 0x99);
  EXPECT_NE(peek8(0x100), 0x99);
}

TEST(DescTable, LgdtSixteenBitDropsTopByte) {
  machine_reset();
  poke(kDataBase + 0x10, {0xFF, 0x00, 0x11, 0x22, 0x33, 0x44});
  run({0x0F, 0x01, 0x16, 0x10, 0x00, 0x0F, 0x01, 0x06, 0x20, 0x00});  // lgdt [0x10]; sgdt [0x20]
  EXPECT_EQ(zv_cpu_c::gdtr.base, 0x00332211u);
  EXPECT_EQ(zv_cpu_c::gdtr.limit, 0xFFu);
  EXPECT_EQ(peek32(kDataBase + 0x22), 0x00332211u);
  machine_reset();
  poke(kDataBase + 0x10, {0xFF, 0x00, 0x11, 0x22, 0x33, 0x44});
  run({0x66, 0x0F, 0x01, 0x1E, 0x10, 0x00});  // lidt (32-bit)
  EXPECT_EQ(zv_cpu_c::idtr.base, 0x44332211u);
}

TEST(DescTable, RealModeRefusesSldt) {
  machine_reset();
  run_result r = run({0x0F, 0x00, 0xC0});
  EXPECT_EQ(r.vector, 6);
}

TEST(DescTable, LtrMarksBusyAndRefusesSecondLoad) {
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  machine_reset();
  enter_protected_mode(0);
  reg(EAX) = gdt::kTss;
  run_result r = run({0x0F, 0x00, 0xD8});  // ltr ax
  ASSERT_EQ(r.vector, -1);
  EXPECT_TRUE(peek32(kGdtBase + gdt::kTss + 4) & 0x200);
  EXPECT_EQ(zv_cpu_c::tr.cache.type, 9);
  r = run({0x0F, 0x00, 0xD8});
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(r.error_code, gdt::kTss);
}

TEST(DescTable, LldtNullAndLoad) {
  machine_reset();
  enter_protected_mode(0);
  reg(EAX) = 0;
  run({0x0F, 0x00, 0xD0});  // lldt ax
  EXPECT_EQ(zv_cpu_c::ldtr.cache.valid, 0u);
  reg(EAX) = gdt::kLdt;
  run_result r = run({0x0F, 0x00, 0xD0, 0x0F, 0x00, 0xC3});  // lldt ax; sldt bx
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(zv_cpu_c::ldtr.cache.valid, 1u);
  EXPECT_EQ(zv_cpu_c::ldtr.cache.u.ldt.base, 0x7000u);
  EXPECT_EQ(reg(EBX) & 0xFFFF, gdt::kLdt);
}

TEST(DescTable, LarLslVerrVerw) {
  machine_reset();
  enter_protected_mode(3);
  auto lar = [](Bit16u sel, Bit32u *out) {
    reg(EBX) = sel;
    reg(EAX) = 0;
    run({0x0F, 0x02, 0xC3});  // lar eax,bx
    *out = reg(EAX);
    return (zv_cpu_c::read_eflags() & ZF) != 0;
  };
  Bit32u v;
  EXPECT_TRUE(lar(gdt::kSmallData3, &v));
  EXPECT_EQ(v, 0x0040F200u);
  EXPECT_FALSE(lar(gdt::kData0, &v));     // DPL 0 from CPL 3
  EXPECT_FALSE(lar(gdt::kIntGate, &v));   // type 14 is not accepted
  EXPECT_FALSE(lar(0, &v));
  EXPECT_FALSE(lar(0x7F8, &v));           // an empty GDT slot is no valid descriptor
  reg(EBX) = gdt::kGranular;
  run({0x0F, 0x03, 0xC3});  // lsl eax,bx
  EXPECT_TRUE(zv_cpu_c::read_eflags() & ZF);
  EXPECT_EQ(reg(EAX), 0xFFFFFFFFu);
  reg(EBX) = gdt::kCodeNoRead;
  run({0x0F, 0x00, 0xE3});  // verr bx: execute-only code
  EXPECT_FALSE(zv_cpu_c::read_eflags() & ZF);
  reg(EBX) = gdt::kSmallData3;
  run({0x0F, 0x00, 0xEB});  // verw bx
  EXPECT_TRUE(zv_cpu_c::read_eflags() & ZF);
  machine_reset();
  enter_protected_mode(0);
  reg(EBX) = gdt::kReadOnlyData;
  LogCapture log;
  run({0x0F, 0x00, 0xEB});
  EXPECT_FALSE(zv_cpu_c::read_eflags() & ZF);
  EXPECT_TRUE(log.contains("VERW: data seg not writable"));
}

TEST(DescTable, ArplAdjustsRpl) {
  machine_reset();
  enter_protected_mode(0);
  reg(EAX) = 0;
  reg(EBX) = 3;
  run({0x63, 0xD8});  // arpl ax,bx (32-bit code: 32-bit operand size)
  EXPECT_EQ(reg(EAX), 0xFF3F0003u);
  EXPECT_TRUE(zv_cpu_c::read_eflags() & ZF);
}

}  // namespace

namespace {

// Identity paging for the first 4 MB with one read-only page; CR0.WP makes it read-only at CPL 0 too.
void enable_paging_with_read_only_page(Bit32u ro_page) {
  const Bit32u pd = 0x100000, pt = 0x101000;
  std::vector<Bit8u> dir(4096, 0), table(4096);
  Bit32u pde = pt | 3;
  for (unsigned k = 0; k < 4; k++) dir[k] = Bit8u(pde >> (8 * k));
  for (Bit32u n = 0; n < 1024; n++) {
    Bit32u pte = (n << 12) | ((n << 12) == ro_page ? 1 : 3);
    for (unsigned k = 0; k < 4; k++) table[4 * n + k] = Bit8u(pte >> (8 * k));
  }
  poke(pd, dir);
  poke(pt, table);
  zv_cpu_c::CR3_change(pd);
  zv_cpu_c::SetCR0(zv_cpu_c::cr0.val32 | 0x80010000u);
}

// CMPXCHG8B stores nothing unless both halves can be written: with the low half on a read-only page
// and the high half on a writable one, the page fault leaves both halves as they were.
TEST(PmAlu, Cmpxchg8bWithReadOnlyLowHalfWritesNothing) {
  machine_reset();
  enter_protected_mode(0);
  enable_paging_with_read_only_page(0x30000);
  poke32(0x30FFC, 0x11111111);
  poke32(0x31000, 0x22222222);
  reg(EAX) = 0x11111111;
  reg(EDX) = 0x22222222;
  reg(EBX) = 0xBBBBBBBB;
  reg(ECX) = 0xCCCCCCCC;
  run_result r = run({0x0F, 0xC7, 0x0D, 0xFC, 0x0F, 0x03, 0x00});  // cmpxchg8b [0x30FFC]
  EXPECT_EQ(r.vector, 14);
  EXPECT_EQ(zv_cpu_c::cr2, 0x30FFCu);
  EXPECT_EQ(peek32(0x30FFC), 0x11111111u);
  EXPECT_EQ(peek32(0x31000), 0x22222222u);
  EXPECT_EQ(reg(EAX), 0x11111111u);
}

TEST(PmAlu, Cmpxchg8bAcrossPagesWhenBothWritable) {
  machine_reset();
  enter_protected_mode(0);
  enable_paging_with_read_only_page(0x50000);
  poke32(0x30FFC, 0x11111111);
  poke32(0x31000, 0x22222222);
  reg(EAX) = 0x11111111;
  reg(EDX) = 0x22222222;
  reg(EBX) = 0xBBBBBBBB;
  reg(ECX) = 0xCCCCCCCC;
  run_result r = run({0x0F, 0xC7, 0x0D, 0xFC, 0x0F, 0x03, 0x00});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek32(0x30FFC), 0xBBBBBBBBu);
  EXPECT_EQ(peek32(0x31000), 0xCCCCCCCCu);
  EXPECT_TRUE(zv_cpu_c::read_eflags() & ZF);
}

}  // namespace

namespace {

// Near branches in protected mode test their target against the CS limit; a refused CALL pushes
// nothing and a jump that is not taken tests nothing.
TEST(PmBranch, TargetsAboveCsLimit) {
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture log;
  machine_reset();
  enter_protected_mode(0);
  zv_cpu_c::sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled = kCodeBase + 0x40;
  reg(EAX) = 1;
  run_result r = run({0x3C, 0x02, 0x74, 0x7F, 0x3C, 0x01, 0x74, 0x7F});  // cmp al,2; jz (not taken); cmp al,1; jz
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(r.fault_ip, kCodeBase + 6);
  EXPECT_TRUE(log.contains("jo_routine: offset outside of CS limits"));
  machine_reset();
  enter_protected_mode(0);
  zv_cpu_c::sregs[ZV_SEG_REG_CS].cache.u.segment.limit_scaled = kCodeBase + 0x40;
  Bit32u esp = reg(ESP);
  r = run({0xE8, 0x00, 0x01, 0x00, 0x00});  // call +0x100
  EXPECT_EQ(r.vector, 13);
  // Only the exception frame (error code, EIP, CS, EFLAGS) is on the stack.
  EXPECT_EQ(reg(ESP), esp - 16);
}

}  // namespace

namespace {

// Flat segments (base 0, limit 4 GB - 1) take their accesses, and a flat 32-bit stack its pushes and
// pops, without a limit or room test; an access, push or pop whose bytes would run past 4 GB still
// faults, with the page of the top of memory in the TLB (read first) and the segment already checked.
TEST(FlatSegments, AccessesPastFourGigabytesFault) {
  struct Case {
    const char *what;
    std::vector<Bit8u> code;
    Bit32u esp;
    int vector;
    Bit32u esp_after;  // when it does not fault
  };
  const Case cases[] = {
      {"dword read at 4G-2", {0xA1, 0xFE, 0xFF, 0xFF, 0xFF}, 0x8000, 13, 0},
      {"word read at 4G-1", {0x66, 0xA1, 0xFF, 0xFF, 0xFF, 0xFF}, 0x8000, 13, 0},
      {"dword write at 4G-3", {0xA3, 0xFD, 0xFF, 0xFF, 0xFF}, 0x8000, 13, 0},
      {"dword read at 4G-4", {0xA1, 0xFC, 0xFF, 0xFF, 0xFF}, 0x8000, -1, 0x8000},
      {"SS read at 4G-2", {0x36, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF}, 0x8000, 12, 0},
      {"push at ESP 2", {0x50}, 2, 12, 0},
      {"call at ESP 3", {0xE8, 0, 0, 0, 0}, 3, 12, 0},
      {"push at ESP 0", {0x50}, 0, -1, 0xFFFFFFFC},
      {"pop at ESP 4G-2", {0x58}, 0xFFFFFFFE, 12, 0},
      {"ret at ESP 4G-3", {0xC3}, 0xFFFFFFFD, 12, 0},
      {"pop at ESP 4G-4", {0x58}, 0xFFFFFFFC, -1, 0},
  };
  for (const Case &c : cases) {
    machine_reset();
    enter_protected_mode(3);
    // Paging: the low 4 MB identity-mapped, the top page of linear memory on RAM at 0x60000.
    constexpr Bit32u kDir = 0x50000, kLow = 0x51000, kHigh = 0x52000;
    poke(kDir, std::vector<Bit8u>(0x3000, 0));
    poke32(kDir, kLow | 7);
    poke32(kDir + 0x3FF * 4, kHigh | 7);
    for (Bit32u k = 0; k < 1024; k++) poke32(kLow + 4 * k, (k << 12) | 7);
    poke32(kHigh + 0x3FF * 4, 0x60000 | 7);
    zv_cpu_c::CR3_change(kDir);
    zv_cpu_c::SetCR0(zv_cpu_c::cr0.val32 | 0x80000000);
    // Warm up: a push, a pop and a read at the top page through the direct path.
    ASSERT_EQ(run({0x50, 0x58, 0xA1, 0x00, 0xF0, 0xFF, 0xFF}).vector, -1) << c.what;
    ASSERT_TRUE(zv_cpu_c::sregs[ZV_SEG_REG_SS].cache.valid & ZV_SEG_FLAT_WRITE) << c.what;
    ASSERT_TRUE(zv_cpu_c::sregs[ZV_SEG_REG_DS].cache.valid & ZV_SEG_FLAT_READ) << c.what;
    reg(ESP) = c.esp;
    run_result r = run(c.code);
    EXPECT_EQ(r.vector, c.vector) << c.what;
    if (c.vector >= 0)
      EXPECT_EQ(r.fault_ip, kCodeBase) << c.what;
    else
      EXPECT_EQ(reg(ESP), c.esp_after) << c.what;
  }
}

// A flat segment without the B bit is no 32-bit stack: pushes and pops through it take SP, not ESP,
// also once its accesses are checked and the page ESP names is in the TLB (a read of it first).
TEST(FlatSegments, SixteenBitFlatStackUsesSp) {
  constexpr Bit32u kEspPage = 0x17000, kSpDword = 0x7FFC;
  struct Case {
    const char *what;
    Bit8u op;
    Bit32u esp, esp_after;
  };
  const Case cases[] = {
      {"push eax", 0x50, 0x18000, 0x17FFC},
      {"pop ebx", 0x5B, 0x17FFC, 0x18000},
  };
  for (const Case &c : cases) {
    machine_reset();
    enter_protected_mode(3);
    zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[ZV_SEG_REG_SS], gdt::kGranular | 3);  // base 0, 4 GB, B clear
    reg(ESP) = 0x8000;
    ASSERT_EQ(run({0x50, 0x58}).vector, -1) << c.what;
    poke32(kSpDword, 0x11223344);
    poke32(kEspPage + 0xFFC, 0x55667788);
    reg(EAX) = 0xA5A5A5A5;
    reg(EBX) = 0;
    reg(ESP) = c.esp;
    run_result r = run({0x8B, 0x0D, 0x00, 0x70, 0x01, 0x00, c.op});  // mov ecx,[0x17000]; push or pop
    ASSERT_EQ(r.vector, -1) << c.what;
    EXPECT_EQ(reg(ESP), c.esp_after) << c.what;
    EXPECT_EQ(peek32(kEspPage + 0xFFC), 0x55667788u) << c.what;
    if (c.op == 0x50)
      EXPECT_EQ(peek32(kSpDword), 0xA5A5A5A5u) << c.what;
    else
      EXPECT_EQ(reg(EBX), 0x11223344u) << c.what;
  }
}

}  // namespace

namespace {

// The TLB tags of an access follow CPL through every transfer between the rings: a supervisor page
// read at CPL 0 faults at CPL 3 after IRETD or a far return to user mode (the supervisor tag the
// read left must not serve it), and an interrupt from user mode reads it at CPL 0 again.
TEST(CplTags, TransfersBetweenRingsSwitchTheAccessTags) {
  constexpr Bit32u kSupervisorPage = 0x70000, kValue = kSupervisorPage + 0x10, kDir = 0x100000, kTable = 0x101000;
  const auto imm32 = [](Bit32u v) {
    return std::vector<Bit8u>{Bit8u(v), Bit8u(v >> 8), Bit8u(v >> 16), Bit8u(v >> 24)};
  };
  struct Case {
    const char *what;
    std::vector<Bit8u> pushes;  // below SS, ESP: what the transfer pops before them but CS and EIP
    Bit8u transfer;
  };
  const Case cases[] = {
      {"iretd", {0x68, 0x02, 0x00, 0x00, 0x00}, 0xCF},  // push eflags; ...; iretd
      {"far return", {}, 0xCB},                          // retf
  };
  for (const Case &c : cases) {
    machine_reset();
    enter_protected_mode(0);
    // The low 4 MB identity-mapped for user mode but for one supervisor page.
    poke(kDir, std::vector<Bit8u>(0x1000, 0));
    poke32(kDir, kTable | 7);
    for (Bit32u n = 0; n < 1024; n++) poke32(kTable + 4 * n, (n << 12) | ((n << 12) == kSupervisorPage ? 3 : 7));
    poke32(kValue, 0x5A5A1234);
    zv_cpu_c::CR3_change(kDir);
    zv_cpu_c::SetCR0(zv_cpu_c::cr0.val32 | 0x80000000);

    // CPL 0: DS to a DPL 3 segment (it stays loaded at CPL 3), the supervisor read, then to user mode
    // (push ss; push esp; the case's pushes; push cs; push eip; the transfer).
    std::vector<Bit8u> code = concat({0x66, 0xB8, 0x23, 0x00, 0x8E, 0xD8, 0xA1}, imm32(kValue));
    code = concat(code, concat({0x6A, 0x23, 0x68, 0x00, 0x80, 0x00, 0x00}, c.pushes));
    const Bit32u user_entry = kCodeBase + Bit32u(code.size()) + 2 + 5 + 1;
    code = concat(code, concat(concat({0x6A, 0x1B, 0x68}, imm32(user_entry)), {c.transfer}));
    // CPL 3: INT 80h (its handler reads the page at CPL 0 into EBX and returns), then the same read.
    const Bit32u user_read = user_entry + 2;
    code = concat(code, concat(concat({0xCD, 0x80, 0xA1}, imm32(kValue)), {0xEB, 0x07}));  // ...; jmp over
    const Bit32u handler = kCodeBase + Bit32u(code.size());
    code = concat(code, concat(concat({0x8B, 0x1D}, imm32(kValue)), {0xCF}));  // mov ebx,[value]; iretd
    poke32(kIdtBase + 0x80 * 8, (Bit32u(gdt::kCode0) << 16) | (handler & 0xFFFF));
    poke32(kIdtBase + 0x80 * 8 + 4, (handler & 0xFFFF0000u) | 0xEE00);

    reg(EBX) = 0;
    run_result r = run(code);
    EXPECT_EQ(r.vector, 14) << c.what;
    EXPECT_EQ(r.error_code, 5u) << c.what;  // a user-mode read of a present page
    EXPECT_EQ(r.fault_ip, user_read) << c.what;
    EXPECT_EQ(zv_cpu_c::cr2, kValue) << c.what;
    EXPECT_EQ(reg(EBX), 0x5A5A1234u) << c.what;  // the handler's read at CPL 0
  }
}

}  // namespace
