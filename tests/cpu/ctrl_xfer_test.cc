// Near and far control transfers in real mode: wrap-around of 16-bit targets, the LOOP family and
// JCXZ by address size, near and far calls and returns, IRET and INT.
#include <gtest/gtest.h>

#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };
constexpr Bit32u ZF = 0x40;

TEST(CtrlXfer, Jump16WrapsWithinSegment) {
  machine_reset();
  poke(kCodeBase + 0x0010, {0xB0, 0x42, 0xE6, Bit8u(kStopPort)});  // mov al,0x42 at 0x10
  run_result r = run_at(0xFFF0, {0xE9, 0x1D, 0x00});  // jmp rel16 +0x1D from 0xFFF3 -> 0x0010
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(EAX) & 0xFF, 0x42u);
}

TEST(CtrlXfer, LoopFamily) {
  machine_reset();
  reg(ECX) = 1;
  run({0xE2, 0x02, 0x90, 0x90});  // loop +2 with CX=1 falls through
  EXPECT_EQ(reg(ECX), 0u);
  EXPECT_EQ(zv_cpu_c::eip, 6u);  // through both NOPs and the stop
  machine_reset();
  reg(ECX) = 0;
  run({0xE2, 0x00});  // loop to the next instruction with CX=0: jumps, CX wraps
  EXPECT_EQ(reg(ECX), 0xFFFFu);
  machine_reset();
  reg(ECX) = 5;
  run({0xE1, 0x00});  // loope with ZF=0: falls through
  EXPECT_EQ(reg(ECX), 4u);
  machine_reset();
  reg(ECX) = 0x00010000;
  run({0x67, 0xE2, 0x00});  // loop with 32-bit address size uses ECX
  EXPECT_EQ(reg(ECX), 0x0000FFFFu);
}

TEST(CtrlXfer, JcxzBySize) {
  machine_reset();
  reg(ECX) = 0x00010000;
  reg(EAX) = 0;
  run_result r = run({0xE3, 0x02, 0xB0, 0x01});  // jcxz over mov al,1: CX is 0
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(EAX) & 0xFF, 0u);
  machine_reset();
  reg(ECX) = 0x00010000;
  reg(EAX) = 0;
  run({0x67, 0xE3, 0x02, 0xB0, 0x01});  // jecxz: ECX is not 0
  EXPECT_EQ(reg(EAX) & 0xFF, 1u);
}

TEST(CtrlXfer, ConditionalJumps) {
  machine_reset();
  reg(EAX) = 5;
  // cmp al,5; jz +2; mov bl,1; jnz +2 (not taken); mov cl,1
  run({0x3C, 0x05, 0x74, 0x02, 0xB3, 0x01, 0x75, 0x02, 0xB1, 0x01});
  EXPECT_EQ(reg(EBX) & 0xFF, 0u);
  EXPECT_EQ(reg(ECX) & 0xFF, 1u);
  machine_reset();
  reg(EAX) = 1;
  // cmp al,2; jl (7C) +2; mov bl,1; jg rel16 (0F 8F) +3 not taken; mov cl,1
  run({0x3C, 0x02, 0x7C, 0x02, 0xB3, 0x01, 0x0F, 0x8F, 0x03, 0x00, 0xB1, 0x01});
  EXPECT_EQ(reg(EBX) & 0xFF, 0u);
  EXPECT_EQ(reg(ECX) & 0xFF, 1u);
}

// Every condition code in its four encodings (short and near, 16- and 32-bit operand size) over every
// combination of CF, PF, ZF, SF and OF: taken exactly when the condition holds.
TEST(CtrlXfer, EveryConditionInEveryEncoding) {
  const Bit32u flag_bits[5] = {0x001, 0x004, 0x040, 0x080, 0x800};  // CF PF ZF SF OF
  for (unsigned cc = 0; cc < 16; cc++) {
    for (unsigned pattern = 0; pattern < 32; pattern++) {
      Bit32u flags = 0x2;
      for (unsigned b = 0; b < 5; b++)
        if (pattern & (1u << b)) flags |= flag_bits[b];
      const bool cf = flags & 0x001, pf = flags & 0x004, zf = flags & 0x040, sf = flags & 0x080,
                 of = flags & 0x800;
      const bool base[8] = {of, cf, zf, cf || zf, sf, pf, sf != of, zf || sf != of};
      const bool taken = base[cc >> 1] != bool(cc & 1);
      const Bit8u short_op = Bit8u(0x70 + cc), near_op = Bit8u(0x80 + cc);
      const std::vector<Bit8u> forms[4] = {
          {short_op, 0x02, 0xB3, 0x01},
          {0x0F, near_op, 0x02, 0x00, 0xB3, 0x01},
          {0x66, short_op, 0x02, 0xB3, 0x01},
          {0x66, 0x0F, near_op, 0x02, 0x00, 0x00, 0x00, 0xB3, 0x01}};
      for (const std::vector<Bit8u> &code : forms) {
        machine_reset();
        zv_cpu_c::writeEFlags(flags, 0x8D5);
        run(code);
        EXPECT_EQ(reg(EBX) & 0xFF, taken ? 0u : 1u) << "cc " << cc << " flags " << std::hex << flags;
      }
    }
  }
}

// After a 32-bit CMP the conditions come from the compared values; a DEC in between (ZF, SF, OF and PF
// on its record, CF still on the compare's) or another operation's record must not be read that way.
TEST(CtrlXfer, ConditionsAfterCompare) {
  enum Kind { CMP, CMP_DEC, ADD };
  struct Before {
    const char *what;
    std::vector<Bit8u> code;  // EAX against EBX, and what follows
    Kind kind;
  };
  const Before befores[] = {{"cmp eax,ebx", {0x66, 0x39, 0xD8}, CMP},
                            {"cmp eax,ebx; dec ecx", {0x66, 0x39, 0xD8, 0x66, 0x49}, CMP_DEC},
                            {"add eax,ebx", {0x66, 0x01, 0xD8}, ADD}};
  const Bit32u pairs[][2] = {{0, 0}, {5, 5}, {1, 2}, {2, 1}, {0x80000000, 1}, {1, 0x80000000},
                             {0x7FFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 1}, {0x7FFFFFFF, 1}};
  const Bit32u counts[] = {1, 0, 0x80000000, 0x81};
  auto parity = [](Bit32u v) { return !__builtin_parity(v & 0xFF); };
  for (const Before &bw : befores)
    for (const auto &p : pairs)
      for (Bit32u count : counts) {
        if (bw.kind != CMP_DEC && count != counts[0]) continue;
        const Bit32u a = p[0], b = p[1], r = bw.kind == ADD ? a + b : a - b;
        bool cf = bw.kind == ADD ? r < a : a < b, zf = r == 0, sf = r >> 31, pf = parity(r);
        bool of = (bw.kind == ADD ? (a ^ r) & (b ^ r) : (a ^ b) & (a ^ r)) >> 31;
        if (bw.kind == CMP_DEC) {
          const Bit32u d = count - 1;
          zf = d == 0, sf = d >> 31, of = count == 0x80000000u, pf = parity(d);
        }
        const bool base[8] = {of, cf, zf, cf || zf, sf, pf, sf != of, zf || sf != of};
        for (unsigned cc = 0; cc < 16; cc++) {
          const bool taken = base[cc >> 1] != bool(cc & 1);
          for (bool near32 : {false, true}) {
            // jcc over mov dl,1: short, or near with a 32-bit offset
            std::vector<Bit8u> code = bw.code;
            if (near32)
              code.insert(code.end(), {0x66, 0x0F, Bit8u(0x80 + cc), 0x02, 0x00, 0x00, 0x00, 0xB2, 0x01});
            else
              code.insert(code.end(), {Bit8u(0x70 + cc), 0x02, 0xB2, 0x01});
            machine_reset();
            reg(EAX) = p[0], reg(EBX) = p[1], reg(ECX) = count, reg(EDX) = 0;
            run(code);
            EXPECT_EQ(reg(EDX) & 0xFF, taken ? 0u : 1u) << bw.what << " a " << std::hex << p[0] << " b " << p[1]
                                                        << " ecx " << count << " cc " << cc
                                                        << (near32 ? " near" : " short");
          }
        }
      }
}

TEST(CtrlXfer, NearCallAndReturnWithCount) {
  machine_reset();
  // call +3 (to 6); stop... at 3: out; at 6: ret 4
  poke(kCodeBase, {0xE8, 0x03, 0x00, 0xE6, Bit8u(kStopPort), 0x90, 0xC2, 0x04, 0x00});
  zv_cpu_c::eip = 0;
  run_result r = resume();
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(zv_cpu_c::eip, 5u);
  EXPECT_EQ(reg(ESP), 0xFFF0u + 4);
}

TEST(CtrlXfer, IndirectNearCall) {
  machine_reset();
  reg(EBX) = 0x0010;
  poke(kCodeBase + 0x10, {0xE6, Bit8u(kStopPort)});
  poke(kCodeBase, {0xFF, 0xD3});  // call bx
  zv_cpu_c::eip = 0;
  run_result r = resume();
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(peek16(kStackBase + 0xFFEE), 0x0002);
}

TEST(CtrlXfer, FarJumpLoadsRealModeCs) {
  machine_reset();
  poke(0x12350, {0xE6, Bit8u(kStopPort)});
  run_result r = run({0xEA, 0x10, 0x00, 0x34, 0x12});  // jmp 1234:0010
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(zv_cpu_c::sregs[ZV_SEG_REG_CS].selector.value, 0x1234);
  EXPECT_EQ(zv_cpu_c::sregs[ZV_SEG_REG_CS].cache.u.segment.base, 0x12340u);
  EXPECT_EQ(zv_cpu_c::eip, 0x12u);
}

TEST(CtrlXfer, FarCallAndReturn) {
  machine_reset();
  poke(0x12340, {0xCA, 0x02, 0x00});  // retf 2 at 1234:0000
  reg(ESP) = 0xFFF0;
  run_result r = run({0x9A, 0x00, 0x00, 0x34, 0x12});  // call 1234:0000
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(zv_cpu_c::sregs[ZV_SEG_REG_CS].selector.value, kCodeSeg);
  EXPECT_EQ(peek16(kStackBase + 0xFFEC), 0x0005);  // the pushed IP
  EXPECT_EQ(peek16(kStackBase + 0xFFEE), kCodeSeg);
  EXPECT_EQ(reg(ESP), 0xFFF2u);
}

TEST(CtrlXfer, FarJumpThroughMemory) {
  machine_reset();
  poke(kDataBase + 0x80, {0x20, 0x00, 0x34, 0x12});
  poke(0x12360, {0xE6, Bit8u(kStopPort)});
  run_result r = run({0xFF, 0x2E, 0x80, 0x00});  // jmp far [0x80]
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(zv_cpu_c::sregs[ZV_SEG_REG_CS].selector.value, 0x1234);
}

TEST(CtrlXfer, IntAndIretRealMode) {
  machine_reset();
  // Vector 0x80 -> 0000:0x0900: inc ax; iret
  poke32(0x80 * 4, 0x00000900);
  poke(0x900, {0x40, 0xCF});
  reg(EAX) = 1;
  zv_cpu_c::eflags |= 0x200;
  run_result r = run({0xCD, 0x80, 0x40});  // int 0x80; inc ax
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(EAX), 3u);
  EXPECT_TRUE(zv_cpu_c::eflags & 0x200);  // IRET restored IF
  EXPECT_EQ(reg(ESP), 0xFFF0u);
}

TEST(CtrlXfer, IretChangesIoplInRealMode) {
  machine_reset();
  poke16(kStackBase + 0xFFF0, 0x0010);   // IP
  poke16(kStackBase + 0xFFF2, kCodeSeg);  // CS
  poke16(kStackBase + 0xFFF4, 0x3202);   // FLAGS: IOPL 3, IF
  poke(kCodeBase + 0x10, {0xE6, Bit8u(kStopPort)});
  run_result r = run({0xCF});
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(zv_cpu_c::eflags & 0x3200, 0x3200u);
}

TEST(CtrlXfer, IntoOnlyWithOverflow) {
  machine_reset();
  reg(EAX) = 0x7F;
  run_result r = run({0xCE, 0x04, 0x01, 0xCE, 0x90});  // into; add al,1; into
  EXPECT_EQ(r.vector, 4);
  EXPECT_EQ(r.fault_ip, 4u);  // the return address is after the INTO
}

TEST(CtrlXfer, BoundFailsSigned) {
  machine_reset();
  poke16(kDataBase + 0x90, 0);
  poke16(kDataBase + 0x92, 10);
  reg(EAX) = 0xFFFF;
  run_result r = run({0x62, 0x06, 0x90, 0x00});  // bound ax,[0x90]
  EXPECT_EQ(r.vector, 5);
  machine_reset();
  poke16(kDataBase + 0x90, 0);
  poke16(kDataBase + 0x92, 10);
  reg(EAX) = 10;
  r = run({0x62, 0x06, 0x90, 0x00});
  EXPECT_EQ(r.vector, -1);
}

TEST(CtrlXfer, LdsLoadsPointer) {
  machine_reset();
  poke(kDataBase + 0xA0, {0x78, 0x56, 0x00, 0x50});
  run_result r = run({0xC5, 0x36, 0xA0, 0x00});  // lds si,[0xA0]
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(ESI) & 0xFFFF, 0x5678u);
  EXPECT_EQ(zv_cpu_c::sregs[ZV_SEG_REG_DS].cache.u.segment.base, 0x50000u);
}

TEST(CtrlXfer, ZeroFlagJumpAfterLazyDec) {
  machine_reset();
  reg(ECX) = 3;
  reg(EAX) = 0;
  run({0x40, 0x49, 0x75, 0xFC});  // inc ax; dec cx; jnz -4
  EXPECT_EQ(reg(EAX), 3u);
  EXPECT_TRUE(zv_cpu_c::read_eflags() & ZF);
}

}  // namespace
