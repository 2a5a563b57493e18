// The decoded-but-absent SIMD forms: the SSE, SSE2 and SSE3 forms and the later additions to MMX log
// which feature they need and raise invalid opcode without looking at CR0 or the x87 state; 66 0F 7E
// completes as a no-operation.
#include <gtest/gtest.h>

#include "tests/fpu/mmx_machine.h"
#include "tests/support/log_capture.h"

using namespace zv_test;
using namespace zv_mmx_test;

namespace {

// Runs single SIMD instructions on the emulated processor and checks that the unsupported ones end
// alike: a log line of their own, vector 6 and untouched x87 state. A table supplies the machine
// code and the expected text, and one test body serves both lists of cases. The tests first plant
// recognisable values, then run the code, then compare, so a stray side effect shows up as a
// changed value. The last test turns the expectation round and wants neither a fault nor a
// message.
struct NotBuiltCase {
  const char *name;
  std::vector<Bit8u> code;
  const char *message;
};
// GoogleTest finds this overload through the argument's type; without it a failing parameter would
// be printed as raw bytes.
void PrintTo(const NotBuiltCase &c, std::ostream *os) { *os << c.name; }

class NotBuilt : public ::testing::TestWithParam<NotBuiltCase> {};

TEST_P(NotBuilt, LogsAndRaisesInvalidOpcode) {
  const NotBuiltCase &c = GetParam();
  mmx_reset();
  // Neither CR0.EM, CR0.TS nor a pending x87 error changes the outcome, and nothing is switched to MMX.
  zv_cpu_c::cr0.em = 1;
  zv_cpu_c::cr0.ts = 1;
  zv_cpu_c::the_i387.swd = 0x0081;
  zv_cpu_c::the_i387.top = 7;
  // 0x3FFF tags register 7 valid and the others empty. A switch to MMX sets top to 0 and marks all
  // tags valid, so this word and top = 7 would both expose one.
  zv_cpu_c::the_i387.twd = 0x3FFF;
  ScopedLogAction report(ZV_LOG_INFO, ZV_ACT_REPORT);
  LogCapture log;
  run_result r = run(c.code);
  // On x86, CR0.EM alone also makes an MMX or SSE instruction raise vector 6, so the vector does
  // not prove the reason; the log text below does.
  EXPECT_EQ(r.vector, 6) << c.name;
  EXPECT_EQ(r.fault_ip, 0u) << c.name;
  // The added newline ties the match to the end of the message, so a longer text with the same
  // beginning fails.
  EXPECT_TRUE(log.contains(std::string(c.message) + "\n")) << c.name << "\n" << log.text();
  EXPECT_EQ(zv_cpu_c::the_i387.top, 7) << c.name;
  EXPECT_EQ(zv_cpu_c::the_i387.twd, 0x3FFFu) << c.name;
  EXPECT_EQ(sign_exp(1), 0x4000) << c.name;
}

// The prefix selects the form: 0F 58 alone is ADDPS, with 66 it is ADDPD. Under 0F AE the reg
// field of the next byte decides: 06 holds 0 for FXSAVE, 16 holds 2 for LDMXCSR.
INSTANTIATE_TEST_SUITE_P(
    Sse, NotBuilt,
    ::testing::Values(
        NotBuiltCase{"addps", {0x0F, 0x58, 0xC1}, "ADDPS_VpsWps: required SSE, use --enable-sse option"},
        NotBuiltCase{"addpd", {0x66, 0x0F, 0x58, 0xC1}, "ADDPD_VpdWpd: required SSE2, use --enable-sse option"},
        NotBuiltCase{"movupd logs the movups name", {0x66, 0x0F, 0x10, 0xC1},
                     "MOVUPS_VpsWps: required SSE, use --enable-sse option"},
        NotBuiltCase{"fxsave", {0x0F, 0xAE, 0x06, 0x00, 0x01},
                     "FXSAVE: required P6 support, use --enable-cpu-level=6 option"},
        NotBuiltCase{"ldmxcsr", {0x0F, 0xAE, 0x16, 0x00, 0x01}, "LDMXCSR: required SSE, use --enable-sse option"},
        NotBuiltCase{"movshdup logs movhldup", {0xF3, 0x0F, 0x16, 0xC1},
                     "MOVHLDUP_VpsWps: required PNI, use --enable-pni option"},
        NotBuiltCase{"haddpd", {0x66, 0x0F, 0x7C, 0xC1}, "HADDPD_VpdWpd: required PNI, use --enable-pni option"},
        NotBuiltCase{"paddb xmm", {0x66, 0x0F, 0xFC, 0xC1}, "PADDB_VdqWdq: required SSE2, use --enable-sse option"},
        NotBuiltCase{"psrlw xmm by immediate", {0x66, 0x0F, 0x71, 0xD1, 0x04},
                     "PSRLW_PdqIb: required SSE2, use --enable-sse option"},
        NotBuiltCase{"movd xmm, r/m32", {0x66, 0x0F, 0x6E, 0xC0}, "MOVD_VdqEd: required SSE2, use --enable-sse option"},
        NotBuiltCase{"movq xmm form F3 0F 7E", {0xF3, 0x0F, 0x7E, 0xC1},
                     "MOVQ_VqWq: required SSE2, use --enable-sse option"}));

INSTANTIATE_TEST_SUITE_P(
    MmxExtensions, NotBuilt,
    ::testing::Values(
        NotBuiltCase{"pshufw", {0x0F, 0x70, 0xCA, 0x1B}, "PSHUFW_PqQqIb: required SSE or 3DNOW, use --enable-sse or --enable-3dnow options"},
        NotBuiltCase{"pminub", {0x0F, 0xDA, 0xCA}, "PMINUB_PqQq: required SSE or 3DNOW, use --enable-sse or --enable-3dnow options"},
        NotBuiltCase{"pmovmskb", {0x0F, 0xD7, 0xC1},
                     "PMOVMSKB_GdPRq: required SSE or 3DNOW, use --enable-sse or --enable-3dnow options"},
        NotBuiltCase{"paddq", {0x0F, 0xD4, 0xCA}, "PADDQ_PqQq: required SSE2, use --enable-sse option"},
        NotBuiltCase{"pmuludq", {0x0F, 0xF4, 0xCA}, "PMULUDQ_PqQq: required SSE2, use --enable-sse option"},
        NotBuiltCase{"psubq", {0x0F, 0xFB, 0xCA}, "PSUBQ_PqQq: required SSE2, use --enable-sse option"},
        NotBuiltCase{"movntq", {0x0F, 0xE7, 0x0E, 0x00, 0x01},
                     "MOVNTQ_MqPq: required SSE or 3DNOW, use --enable-sse or --enable-3dnow options"}));

// 66 0F 7E: no message, no exception, no state change.
TEST(SseNoOperation, MovdFromXmmDoesNothing) {
  mmx_reset();
  zv_cpu_c::cr0.em = 1;
  zv_cpu_c::the_i387.twd = 0x3FFF;
  zv_cpu_c::gen_reg[0].erx = 0x12345678;
  poke32(kDataOperand, 0xA5A5A5A5);
  ScopedLogAction report(ZV_LOG_INFO, ZV_ACT_REPORT);
  LogCapture log;
  run_result r = run({0x66, 0x0F, 0x7E, 0xC0,         // movd eax, xmm0
                      0x66, 0x0F, 0x7E, 0x06, 0x00, 0x01});  // movd [0x100], xmm0
  EXPECT_EQ(r.vector, -1);
  EXPECT_EQ(zv_cpu_c::gen_reg[0].erx, 0x12345678u);
  EXPECT_EQ(peek32(kDataOperand), 0xA5A5A5A5u);
  EXPECT_EQ(zv_cpu_c::the_i387.twd, 0x3FFFu);
  // The word "required" occurs in every message of the two tables above, so its absence rules them
  // all out.
  EXPECT_FALSE(log.contains("required")) << log.text();
}

}  // namespace
