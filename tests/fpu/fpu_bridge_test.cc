// The bridge and the dispatcher on the processor test machine: reset state, the pending-error
// delivery (exception 16 or interrupt request 13), the instruction and operand pointers, the
// operand checks made before an operation runs, and the guest-memory callbacks.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "fpu/fpu_emu.h"
#include "tests/support/cpu_machine.h"
#include "tests/support/log_capture.h"

namespace {

// An interrupt controller that records the lines raised.
struct recording_pic : zv_pic_stub_c {
  int raised = -1;
  void raise_irq(unsigned irq) override { raised = (int)irq; }
};

// A decoded x87 instruction as the decoder would hand it over.
zvInstruction_c x87(Bit8u opcode_byte, Bit8u modrm, unsigned seg = ZV_SEG_REG_DS) {
  zvInstruction_c i{};
  i.meta_info = seg | ((Bit32u)opcode_byte << 13) | ((modrm >= 0xC0) ? (1u << 22) : 0);
  i.modrm_data = ((Bit32u)modrm << 20) | ((modrm >> 3) & 7) << 8 | (modrm & 7) | (modrm & 0xC0);
  i.rm_num = Bit8u(modrm & 7);
  i.nnn_num = Bit8u((modrm >> 3) & 7);
  return i;
}

class FpuBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    zv_test::machine_reset();
    if (!genlog) genlog = new logfunctions(io);
  }
  void TearDown() override { zv_test::machine_reset(); }
  i387_state &s = zv_cpu_c::the_i387;

  void execute(const zvInstruction_c &insn, Bit32u eip = 0x0123, Bit32u ea = 0) {
    zvInstruction_c i = insn;
    zv_cpu_c::prev_eip = eip;
    zv_cpu_c::rm_addr = ea;
    zv_cpu_c::fpu_execute(&i);
  }
};

TEST_F(FpuBridge, ResetOfEitherKindLeavesTheFinitState) {
  for (unsigned kind : {ZV_RESET_HARD, ZV_RESET_SOFT}) {
    s.cwd = 0x0000;
    s.swd = 0x80FF;
    s.twd = 0x1234;
    s.top = 5;
    s.fip = s.fcs = s.foo = s.fos = 0xFFFFFFFF;
    zv_cpu_c::reset(kind);
    EXPECT_EQ(s.cwd, 0x037Fu);
    EXPECT_EQ(s.swd, 0u);
    EXPECT_EQ(s.twd, 0xFFFFu);
    EXPECT_EQ(s.top, 0);
    EXPECT_EQ(s.fip | s.fcs | s.foo | s.fos, 0u);
    EXPECT_EQ(current_i387, &zv_cpu_c::the_i387);
  }
}

TEST_F(FpuBridge, RegisterFormOnAnEmptyStackRecordsPointersAndTheIndefinite) {
  execute(x87(0xD8, 0xC1, ZV_SEG_REG_NULL));  // FADD ST(0), ST(1), decoded without a segment
  EXPECT_EQ(s.fip, 0x0123u);
  EXPECT_EQ(s.fcs, (Bit32u)zv_test::kCodeSeg | (0x0C1u << 16));
  EXPECT_EQ(s.foo, 0u);
  EXPECT_EQ(s.fos & 0xFFFF, (Bit32u)zv_test::kDataSeg);
  EXPECT_EQ(s.swd, 0x0041u);
  EXPECT_EQ(s.regs[0].sign_exp, 0xFFFF);
  EXPECT_EQ(s.regs[0].sig_hi, 0xC0000000u);
  EXPECT_EQ((s.twd & 3), (Bit32u)TAG_Special);

  // FMULP ST(1), ST(0) with ST(1) empty: the indefinite goes to ST(1) and the stack pops.
  execute(x87(0xDE, 0xC9));
  EXPECT_EQ(s.top & 7, 1);
  EXPECT_EQ(s.regs[1].sign_exp, 0xFFFF);
  EXPECT_EQ(FPU_gettag(0), TAG_Empty);
}

TEST_F(FpuBridge, MemoryFormOnAnEmptyStackDoesNotReadItsOperand) {
  // DC 0C 24: FMUL qword [esp]; the opcode field is ((0xDC & 7) << 8) | 0x0C.
  execute(x87(0xDC, 0x0C, ZV_SEG_REG_SS), 0x0040, 0xFFF8);
  EXPECT_EQ(s.fcs >> 16, 0x40Cu);
  EXPECT_EQ(s.foo, 0xFFF8u);
  EXPECT_EQ(s.fos & 0xFFFF, (Bit32u)zv_test::kStackSeg);
  EXPECT_EQ(s.swd, 0x0041u);
}

TEST_F(FpuBridge, ComparisonWithAnEmptyStackSetsUnorderedAndPopsWhenMasked) {
  s.swd = SW_C1;
  execute(x87(0xD8, 0x1E), 0x10, 0x0200);  // FCOMP dword [x]
  EXPECT_EQ(s.swd, (Bit32u)(SW_C3 | SW_C2 | SW_C0 | 0x41));
  EXPECT_EQ(s.top & 7, 1);

  zv_cpu_c::reset(ZV_RESET_HARD);
  s.cwd = 0x037E;
  execute(x87(0xD8, 0x1E), 0x10, 0x0200);
  EXPECT_EQ(s.swd, (Bit32u)(SW_C3 | SW_C2 | SW_C0 | 0x41 | 0x8080));
  EXPECT_EQ(s.top & 7, 0);
}

TEST_F(FpuBridge, PendingErrorRaisesException16WithNumericErrorReporting) {
  zv_cpu_c::cr0.ne = 1;
  s.swd = 0x8081;  // IE unmasked earlier, ES pending
  s.cwd = 0x037E;
  EXPECT_THROW(execute(x87(0xD8, 0xC1)), zv_guest_fault);
  EXPECT_EQ(s.swd, 0x8081u);  // the instruction did not run
  EXPECT_EQ(s.fip, 0u);
}

TEST_F(FpuBridge, PendingErrorWithoutNumericErrorReportingRaisesIrq13AndCompletes) {
  recording_pic pic;
  zv_pic_stub_c *saved = zv_devices.pic;
  zv_devices.pic = &pic;
  zv_cpu_c::cr0.ne = 0;
  s.swd = 0x8081;
  s.cwd = 0x037E;
  LogCapture log;
  execute(x87(0xD8, 0xC1));
  zv_devices.pic = saved;
  EXPECT_EQ(pic.raised, 13);
  EXPECT_TRUE(log.contains("math_abort: MSDOS compatibility FPU exception"));
  EXPECT_EQ(s.fip, 0x0123u);                       // the instruction completed
  EXPECT_EQ(s.swd, (Bit32u)(0x8080 | 0x41));      // its stack underflow recorded, ES still set
}

TEST_F(FpuBridge, IllegalRegisterFormsPanicAndRaiseInvalidOpcode) {
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture log;
  EXPECT_THROW(execute(x87(0xDB, 0xF1)), zv_guest_fault);  // FCOMI ST(0), ST(1)
  EXPECT_TRUE(log.contains("math_abort: SIGILL not implemented yet."));
  EXPECT_EQ(s.fip, 0u);
  EXPECT_EQ(s.fos & 0xFFFF, (Bit32u)zv_test::kDataSeg);  // the register-form operand pointer was set
}

TEST_F(FpuBridge, MemoryCallbacksUseTheInstructionsSegment) {
  zvInstruction_c i = x87(0xD9, 0x06, ZV_SEG_REG_ES);
  fpu_iptr = &i;
  fpu_verify_area(1, 0x0100, 10);
  fpu_put_user(0xA1B2C3D4, 0x0100, 4);
  fpu_put_user(0xBEEF, 0x0104, 2);
  fpu_put_user(0x77, 0x0106, 1);
  EXPECT_EQ(zv_test::peek32(zv_test::kDataBase + 0x100), 0xA1B2C3D4u);
  EXPECT_EQ(zv_test::peek16(zv_test::kDataBase + 0x104), 0xBEEFu);
  EXPECT_EQ(fpu_get_user(0x0100, 4), 0xA1B2C3D4u);
  EXPECT_EQ(fpu_get_user(0x0104, 2), 0xBEEFu);
  EXPECT_EQ(fpu_get_user(0x0106, 1), 0x77u);

  // A 10-byte operand whose last byte lies beyond the 64 KB limit faults before anything is written.
  EXPECT_THROW(fpu_verify_area(1, 0xFFF8, 10), zv_guest_fault);

  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture log;
  fpu_put_user(0x12345678, 0x0100, 3);
  EXPECT_TRUE(log.contains("fpu_put_user: len=3"));
  EXPECT_EQ(zv_test::peek32(zv_test::kDataBase + 0x100), 0xA1B2C3D4u);
  fpu_get_user(0x0100, 8);
  EXPECT_TRUE(log.contains("fpu_get_user: len=8"));

  fpu_set_ax(0x4321);
  EXPECT_EQ(zv_cpu_c::read_16bit_reg(ZV_32BIT_REG_EAX), 0x4321);
  EXPECT_EQ(fpu_get_ds(), zv_test::kDataSeg);
}

}  // namespace
