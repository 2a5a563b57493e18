// Lazy flags: each getter's formula for the recorded operation, the inline readers and the whole-EFLAGS
// reader against the getters, and the whole-EFLAGS writers.
#include "cpu/insn_util.h"
#include "tests/cpu/cpu_fixture.h"

namespace {

typedef zv_cpu_c C;

struct FlagCase {
  const char *what;
  unsigned entry;  // 1 OSZAPC, 2 OSZAP
  Bit32u instr, op1, op2, result, prev_cf;
  Bit32u eflags_before;
  // Expected flags; -1 means "not checked".
  int cf, pf, af, zf, sf, of;
};

void record(const FlagCase &c) {
  lazy_flags_entry &e = c.entry == 1 ? C::oszapc : C::oszap;
  e.op1_32 = c.op1;
  e.op2_32 = c.op2;
  e.result_32 = c.result;
  e.prev_CF = c.prev_cf;
  e.instr = c.instr;
  C::eflags = c.eflags_before;
  C::lazy_flags_status = c.entry == 1 ? ZV_LF_OSZAPC : ZV_LF_OSZAP;
}

class LazyFlagsTest : public CpuTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(LazyFlagsTest, Getters) {
  const FlagCase &c = GetParam();
  record(c);
  if (c.cf >= 0) {
    EXPECT_EQ(C::get_CF() != 0, c.cf == 1) << c.what << " CF";
  }
  if (c.pf >= 0) {
    EXPECT_EQ(C::get_PF() != 0, c.pf == 1) << c.what << " PF";
  }
  if (c.af >= 0) {
    EXPECT_EQ(C::get_AF() != 0, c.af == 1) << c.what << " AF";
  }
  if (c.zf >= 0) {
    EXPECT_EQ(C::get_ZF() != 0, c.zf == 1) << c.what << " ZF";
  }
  if (c.sf >= 0) {
    EXPECT_EQ(C::get_SF() != 0, c.sf == 1) << c.what << " SF";
  }
  if (c.of >= 0) {
    EXPECT_EQ(C::get_OF() != 0, c.of == 1) << c.what << " OF";
  }
  // Everything read lives in EFLAGS now, and agrees with the getters.
  Bit32u fl = C::read_eflags();
  EXPECT_EQ(C::lazy_flags_status, 0u) << c.what;
  if (c.cf >= 0) {
    EXPECT_EQ((fl & ZV_EFLAGS_CF) != 0, c.cf == 1) << c.what;
  }
}

const int N = -1;
INSTANTIATE_TEST_SUITE_P(
    Cases, LazyFlagsTest,
    testing::Values(
        FlagCase{"ADD AL,1 with AL=FF", 1, ZV_INSTR_ADD8, 0xFF, 1, 0x00, 0, 2, 1, 1, 1, 1, 0, 0},
        FlagCase{"INC AL=7F after STC keeps CF", 2, ZV_INSTR_INC8, 0, 0, 0x80, 0, 2 | ZV_EFLAGS_CF, 1, 0, 1, 0, 1, 1},
        FlagCase{"ADC AL,0 with AL=FF, CF=1", 1, ZV_INSTR_ADC8, 0xFF, 0, 0x00, 1, 2, 1, N, 1, 1, N, 0},
        FlagCase{"SBB AL,FF with AL=5, CF=1", 1, ZV_INSTR_SBB8, 5, 0xFF, 5, 1, 2, 1, N, N, 0, N, N},
        FlagCase{"NEG EAX=0", 1, ZV_INSTR_NEG32, 0, 0, 0, 0, 2, 0, N, 0, 1, N, 0},
        FlagCase{"NEG EAX=80000000", 1, ZV_INSTR_NEG32, 0x80000000, 0, 0x80000000, 0, 2, 1, N, 0, 0, 1, 1},
        FlagCase{"SHL AL,9", 1, ZV_INSTR_SHL8, 0xFF, 9, 0, 0, 2, 0, N, 0, N, N, N},
        FlagCase{"SHR 81h,1", 1, ZV_INSTR_SHR8, 0x81, 1, 0x40, 0, 2, 1, N, 0, 0, 0, 1},
        FlagCase{"SHL EAX,2 keeps OF", 1, ZV_INSTR_SHL32, 0x40000000, 2, 0, 0, 2 | ZV_EFLAGS_OF, 1, N, N, 1, N, 1},
        FlagCase{"SHL EAX,1 into the sign", 1, ZV_INSTR_SHL32, 0x40000000, 1, 0x80000000, 0, 2, 0, N, N, 0, 1, 1},
        FlagCase{"SUB 0-1", 1, ZV_INSTR_SUB32, 0, 1, 0xFFFFFFFF, 0, 2, 1, 1, 1, 0, 1, 0},
        FlagCase{"SUB 80h-1 overflows", 1, ZV_INSTR_SUB8, 0x80, 1, 0x7F, 0, 2, 0, 0, 1, 0, 0, 1},
        FlagCase{"CMP equal", 1, ZV_INSTR_CMP16, 0x1234, 0x1234, 0, 0, 2, 0, 1, 0, 1, 0, 0},
        FlagCase{"ADD 7FFF+1 overflows", 1, ZV_INSTR_ADD16, 0x7FFF, 1, 0x8000, 0, 2, 0, 1, 1, 0, 1, 1},
        FlagCase{"DEC to 7FFF", 2, ZV_INSTR_DEC16, 0, 0, 0x7FFF, 0, 2, 0, 1, 1, 0, 0, 1},
        FlagCase{"XOR clears CF and OF", 1, ZV_INSTR_XOR32, 5, 5, 0, 0, 2 | ZV_EFLAGS_CF | ZV_EFLAGS_OF, 0, 1, 0, 1, 0, 0},
        FlagCase{"parity of the low byte only", 1, ZV_INSTR_OR16, 0, 0x0103, 0x0103, 0, 2, 0, 1, 0, 0, 0, 0}));

// The inline readers against the getters: every code, recorded by the handlers' record helpers at its
// width, over operands and results around the sign bits and zero (any triple, not only the one the
// operation gives), with CF and OF set and clear beforehand. Then INC and DEC over a pending OSZAPC
// record, which keeps CF there.
template <unsigned W> void record_code(Bit32u code, Bit32u a, Bit32u b, Bit32u r) {
  typedef typename zvi::wt<W>::T T;
  const unsigned base = code - zvi::wt<W>::idx;
  if (code >= ZV_INSTR_INC8 && code <= ZV_INSTR_DEC32)
    zvi::record_oszap<W>(base, T(r));
  else if (code >= ZV_INSTR_OR8 && code <= ZV_INSTR_XOR32)
    zvi::record_logic<W>(base, T(r));
  else
    zvi::record_oszapc<W>(base, T(a), T(b), T(r));
}

void record_any(Bit32u code, Bit32u a, Bit32u b, Bit32u r) {
  switch ((code - 1) % 3) {
    case 0: record_code<8>(code, a, b, r); break;
    case 1: record_code<16>(code, a, b, r); break;
    default: record_code<32>(code, a, b, r); break;
  }
}

// What the getters say, each read on its own state (a getter settles its flag).
struct GetterFlags {
  bool cf, zf, sf, pf, of;
};

TEST_F(CpuTest, InlineReadersAgreeWithTheGetters) {
  const Bit32u values[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000,
                           0xFFFF, 0x12345678, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  unsigned checked = 0;
  for (Bit32u code = ZV_INSTR_ADD8; code <= ZV_INSTR_SHL32; code++) {
    const bool incdec = code >= ZV_INSTR_INC8 && code <= ZV_INSTR_DEC32;
    for (Bit32u a : values)
      for (Bit32u b : values)
        for (Bit32u r : values)
          for (Bit32u before : {0u, Bit32u(ZV_EFLAGS_CF | ZV_EFLAGS_OF)}) {
            if (incdec && (a != 0 || b != 0)) continue;  // INC and DEC record the result only
            auto start = [&] {
              C::eflags = 2 | before;
              C::lazy_flags_status = 0;
              C::oszapc.prev_CF = before & 1;
              if (incdec) zvi::record_oszapc<32>(ZV_INSTR_SUB8, a, r, Bit32u(a - r));  // CF stays on it
              record_any(code, a, b, r);
              if (code >= ZV_INSTR_ADC8 && code <= ZV_INSTR_SBB32) C::oszapc.prev_CF = before & 1;
            };
            start();
            const int cf = zvi::lazy::cf(), of = zvi::lazy::of();
            const bool zf = zvi::lazy::zf(), sf = zvi::lazy::sf(), pf = zvi::lazy::pf();
            int cond[16];
            for (unsigned cc = 0; cc < 16; cc++) cond[cc] = zvi::lazy::condition(cc);
            GetterFlags g;
            start();
            g.cf = C::get_CF() != 0;
            start();
            g.zf = C::get_ZF() != 0;
            start();
            g.sf = C::get_SF() != 0;
            start();
            g.pf = C::get_PF() != 0;
            start();
            g.of = C::get_OF() != 0;
            start();
            const bool af = C::get_AF() != 0;
            // The whole-EFLAGS reader, which settles every flag at once, agrees with them too.
            start();
            const Bit32u whole = C::read_eflags();
            const Bit32u want_flags = (g.cf ? ZV_EFLAGS_CF : 0) | (g.pf ? ZV_EFLAGS_PF : 0) |
                                      (af ? ZV_EFLAGS_AF : 0) | (g.zf ? ZV_EFLAGS_ZF : 0) |
                                      (g.sf ? ZV_EFLAGS_SF : 0) | (g.of ? ZV_EFLAGS_OF : 0);
            const bool want[16] = {g.of, !g.of, g.cf, !g.cf, g.zf, !g.zf, g.cf || g.zf, !g.cf && !g.zf,
                                   g.sf, !g.sf, g.pf, !g.pf, g.sf != g.of, g.sf == g.of,
                                   g.zf || g.sf != g.of, !g.zf && g.sf == g.of};
            const std::string what = "code " + std::to_string(code) + " a " + std::to_string(a) + " b " +
                                     std::to_string(b) + " r " + std::to_string(r) + " before " +
                                     std::to_string(before);
            ASSERT_EQ(cf, int(g.cf)) << what;
            ASSERT_EQ(of, int(g.of)) << what;
            ASSERT_EQ(zf, g.zf) << what;
            ASSERT_EQ(sf, g.sf) << what;
            ASSERT_EQ(pf, g.pf) << what;
            ASSERT_EQ(whole & 0x8D5, want_flags) << what;
            ASSERT_EQ(C::lazy_flags_status, 0u) << what;
            for (unsigned cc = 0; cc < 16; cc++) ASSERT_EQ(cond[cc], int(want[cc])) << what << " cc " << cc;
            checked++;
          }
  }
  EXPECT_GT(checked, 0u);
}

// A record the readers do not know goes to the getters, which report it: -1 from the inline readers,
// and the condition of Jcc hands it to the getters before it decides.
TEST_F(CpuTest, UnknownRecordIsLeftToTheGetters) {
  LogCapture log;
  zvi::record_oszapc<32>(ZV_INSTR_ADD8, 1, 2, 3);
  C::oszapc.instr = ZV_INSTR_SHL32 + 1;
  EXPECT_EQ(zvi::lazy::cf(), -1);
  EXPECT_EQ(zvi::lazy::of(), -1);
  EXPECT_ANY_THROW(zvi::condition(0x2));  // the panic ends the run
  EXPECT_TRUE(log.contains("get_CF: OSZAPC: unknown instr")) << log.text();
}

TEST_F(CpuTest, WholeFlagsWritersKeepTheirMasks) {
  C::writeEFlags(0, 0xFFFFFFFF);
  EXPECT_EQ(C::eflags, 0x00000002u);  // bit 1 is not writable
  C::eflags = 0x00040002;             // AC set
  C::write_flags(0xFFFF, 0, 0);       // 16-bit POPF without IOPL and IF rights
  EXPECT_EQ(C::eflags & ZV_EFLAGS_AC, ZV_EFLAGS_AC);
  EXPECT_EQ(C::eflags & (ZV_EFLAGS_IOPL | ZV_EFLAGS_IF), 0u);
  EXPECT_EQ(C::eflags & 0xFFFF, 0x4DD7u);
  C::write_eflags(0xFFFFFFFF, 1, 1, 0, 0);
  EXPECT_EQ(C::eflags & (ZV_EFLAGS_VM | ZV_EFLAGS_RF), 0u);
  EXPECT_EQ(C::eflags & ZV_EFLAGS_ID, ZV_EFLAGS_ID);
  EXPECT_EQ(C::async_event, 1u);  // TF was set
  EXPECT_TRUE(C::real_mode);      // real mode: the mode flags do not follow VM
}

TEST_F(CpuTest, VmInProtectedModeSwitchesTheModeFlags) {
  C::cr0.pe = 1;
  C::real_mode = 0;
  C::writeEFlags(ZV_EFLAGS_VM, ZV_EFLAGS_VM);
  EXPECT_TRUE(C::v8086_mode);
  EXPECT_FALSE(C::protected_mode);
  EXPECT_EQ(C::eflags_vm, Bit32u(ZV_EFLAGS_VM));
  C::writeEFlags(0, ZV_EFLAGS_VM);
  EXPECT_FALSE(C::v8086_mode);
  EXPECT_TRUE(C::protected_mode);
}

TEST_F(CpuTest, RegisterDumpShowsResolvedFlags) {
  LogCapture log;
  record(FlagCase{"", 1, ZV_INSTR_ADD8, 0xFF, 1, 0, 0, 2, N, N, N, N, N, N});
  C::debug(0);
  EXPECT_TRUE(log.contains("| IOPL=0 NV UP DI PL ZR AC PE CY")) << log.text();
  EXPECT_EQ(C::lazy_flags_status, 0u);
  EXPECT_TRUE(log.contains("|  CS:f000( 0000| 0|  0) 000f0000 0000ffff 0 0"));
}

TEST_F(CpuTest, SanityChecksPass) {
  LogCapture log;
  C::sanity_checks();
  EXPECT_FALSE(log.contains("problems using"));
}

}  // namespace
