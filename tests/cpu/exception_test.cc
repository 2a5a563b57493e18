// Exceptions: rollback of the faulting instruction, the real-mode frame, EXT in error codes, the
// double-fault rules, the third fault that resets the processor, and RF in the pushed EFLAGS.
#include "tests/cpu/cpu_fixture.h"

namespace {

typedef zv_cpu_c C;

TEST_F(CpuTest, RealModeFaultRollsBackAndPushesSixBytes) {
  // mov word [0FFFFh],1234h: a word at the limit of DS raises #GP(0).
  real_mode_code(0x100, 0x10, {0xC7, 0x06, 0xFF, 0xFF, 0x34, 0x12});
  poke32(13 * 4, 0x03000000);
  poke(0x3000, {0x90});
  run(1);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x0300);
  EXPECT_EQ(C::eip, 1u);  // delivery costs no tick: the handler's first instruction ran
  EXPECT_EQ(C::gen_reg[4].word.rx, 0xFFF0 - 6);
  EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEA], 0x10);  // IP of the faulting instruction
  EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEC], 0x00);  // CS
  EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFED], 0x01);
  EXPECT_EQ(zv_mem.vector[0xFFFF + 0x1000], 0);  // nothing written
}

// An instruction longer than 15 bytes (here 15 operand-size prefixes and a NOP) raises #GP(0), in a
// page and across a page end.
TEST_F(CpuTest, OverlongInstructionRaisesGeneralProtection) {
  for (Bit16u at : {Bit16u(0x10), Bit16u(0x0FF8)}) {
    real_mode_code(0x100, at, {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                               0x66, 0x66, 0x90});
    poke32(13 * 4, 0x03000000);
    poke(0x3000, {0x90});
    run(1);
    EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0x0300) << at;
    EXPECT_EQ(zv_mem.vector[0x1000 + 0xFFEA] | zv_mem.vector[0x1000 + 0xFFEB] << 8, at);
  }
}

class ExceptionTest : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    enter_flat_protected_mode();
  }
  static void raise(unsigned vector, Bit16u code) {
    EXPECT_THROW(C::exception(vector, code, 0), zv_guest_fault);
  }
};

TEST_F(ExceptionTest, GeneralProtectionPushesItsCodeAndRf) {
  reg(ZV_32BIT_REG_ESP) = 0x8800;  // changed by the instruction: rolled back
  raise(ZV_GP_EXCEPTION, 0x28);
  EXPECT_EQ(entered_vector(), ZV_GP_EXCEPTION);
  EXPECT_EQ(reg(ZV_32BIT_REG_ESP), kStackTop - 16);
  EXPECT_EQ(stack_dword(0), 0x28u);
  EXPECT_EQ(stack_dword(1), 0x4000u);  // EIP of the instruction
  EXPECT_EQ(stack_dword(2), 0x08u);
  EXPECT_TRUE(stack_dword(3) & ZV_EFLAGS_RF);
}

TEST_F(ExceptionTest, BreakpointFramesHaveNoRf) {
  C::interrupt(3, 1, 0, 0);
  EXPECT_EQ(entered_vector(), ZV_BP_EXCEPTION);
  EXPECT_FALSE(stack_dword(2) & ZV_EFLAGS_RF);
}

TEST_F(ExceptionTest, GeneralProtectionDuringGeneralProtectionIsADoubleFault) {
  set_gate(ZV_GP_EXCEPTION, 0x0E00);  // not present: #NP while delivering #GP
  raise(ZV_GP_EXCEPTION, 0);
  EXPECT_EQ(entered_vector(), ZV_DF_EXCEPTION);
  EXPECT_EQ(stack_dword(0), 0u);
  EXPECT_EQ(stack_dword(1), 0x4000u);
}

TEST_F(ExceptionTest, GeneralProtectionDuringPageFaultIsADoubleFault) {
  set_descriptor(kIdt, ZV_PF_EXCEPTION, 0, 0x00008000);  // present but not a gate: #GP
  raise(ZV_PF_EXCEPTION, 2);
  EXPECT_EQ(entered_vector(), ZV_DF_EXCEPTION);
}

TEST_F(ExceptionTest, PageFaultDuringGeneralProtectionIsDelivered) {
  // The IDT straddles a page end: gates 0-13 on a page that is not present, 14 and up present.
  const Bit32u idt = 0x40000 - 14 * 8;
  memcpy(zv_mem.vector + idt, zv_mem.vector + kIdt, 256 * 8);
  C::idtr.base = idt;
  enable_identity_paging();
  set_pte(0x3F000, 0);
  raise(ZV_GP_EXCEPTION, 0);
  EXPECT_EQ(entered_vector(), ZV_PF_EXCEPTION);
  EXPECT_EQ(C::cr2, idt + 13 * 8);
  EXPECT_EQ(stack_dword(0), 0u);  // supervisor read of a not-present page
}

TEST_F(ExceptionTest, PageFaultDuringPageFaultIsADoubleFault) {
  const Bit32u idt = 0x40000 - 14 * 8;
  memcpy(zv_mem.vector + idt, zv_mem.vector + kIdt, 256 * 8);
  C::idtr.base = idt;
  enable_identity_paging();
  set_pte(0x40000, 0);  // gates 14 and up not present
  raise(ZV_PF_EXCEPTION, 0);
  EXPECT_EQ(entered_vector(), ZV_DF_EXCEPTION);
}

TEST_F(ExceptionTest, FaultWhileDeliveringTheDoubleFaultResetsTheProcessor) {
  LogCapture log;
  set_gate(ZV_GP_EXCEPTION, 0x0E00);
  set_gate(ZV_DF_EXCEPTION, 0x0E00);
  raise(ZV_GP_EXCEPTION, 0);
  EXPECT_TRUE(log.contains("exception(): 3rd (11) exception with no resolution, shutdown status is 0ah, resetting"))
      << log.text();
  EXPECT_TRUE(C::real_mode);
  EXPECT_EQ(C::eip, 0xFFF0u);
  EXPECT_EQ(C::sregs[ZV_SEG_REG_CS].selector.value, 0xF000);
}

TEST_F(ExceptionTest, ExternalInterruptFaultsCarryExt) {
  // Vector 0x20 lies beyond the IDT limit: #GP with the IDT error code and EXT set.
  C::idtr.limit = 0x20 * 8 - 1;
  C::eflags |= ZV_EFLAGS_IF;
  C::set_INTR(1);
  poke(0x4000, {0x90});
  run(1);
  EXPECT_EQ(entered_vector(), -1);  // ran one NOP in the #GP handler
  EXPECT_EQ(C::eip, kHandlers + ZV_GP_EXCEPTION * 16 + 1);
  EXPECT_EQ(stack_dword(0), 0x20u * 8 + 3);
  // A fault in the handler's own code afterwards has EXT clear.
  EXPECT_EQ(C::ext, 0u);
}

TEST_F(ExceptionTest, SoftwareInterruptThroughAGateAboveCplFaults) {
  set_gate(0x80, 0x8E00);  // DPL 0
  C::sregs[ZV_SEG_REG_CS].selector.rpl = 3;
  C::note_cpl();
  EXPECT_THROW(C::interrupt(0x80, 1, 0, 0), zv_guest_fault);
  EXPECT_EQ(entered_vector(), ZV_GP_EXCEPTION);
  EXPECT_EQ(stack_dword(0), 0x402u);
  EXPECT_EQ(C::get_CPL(), 0u);
  EXPECT_EQ(reg(ZV_32BIT_REG_ESP), kStackTop - 0x800 - 24);  // ring-0 stack: SS, ESP, EFLAGS, CS, EIP, code
}

}  // namespace
