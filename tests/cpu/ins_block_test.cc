// REP INSW and REP INSD through the execution loop from a device that hands over several reads at once
// (as the ATA data port does): memory, ECX, EDI, the device's position and the tick count must come
// out as single iterations leave them, where the block path runs, where it must stop (the page end,
// the tick countdown, the end of what the device offers) and where it must not run at all (DF set,
// decoded code in the page, a denied port), and faults must come at the same iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "devices/devices.h"
#include "framework/pc_system.h"
#include "tests/support/cpu_machine.h"

using namespace zv_test;

namespace {

Bit32u &reg(unsigned n) { return zv_cpu_c::gen_reg[n].erx; }
enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

constexpr Bit16u kStreamPort = 0x318;

// A device whose port gives the bytes of a numbered stream one read after another, and serves a bulk
// request with at most `offer` reads (0: none, every read alone), as a device whose buffer ends.
struct stream_device {
  Bit32u pos = 0;
  Bit32u offer = 0;
  unsigned calls = 0;
  std::vector<Bit8u> script;  // bytes to give first, then the numbered stream
  Bit8u byte(Bit32u p) const { return p < script.size() ? script[p] : Bit8u(p * 7 + (p >> 8) + 1); }
  static Bit32u read(void *self, Bit32u, unsigned len) {
    stream_device &d = *static_cast<stream_device *>(self);
    d.calls++;
    const Bit32u n = std::min(zv_devices.bulk_units_requested, d.offer);
    if (n) {
      for (Bit32u k = 0; k < n * len; k++) zv_devices.bulk_host_address[k] = d.byte(d.pos + k);
      d.pos += n * len;
      zv_devices.bulk_units_done = n;
      return 0;
    }
    Bit32u v = 0;
    for (unsigned k = 0; k < len; k++) v |= Bit32u(d.byte(d.pos + k)) << (8 * k);
    d.pos += len;
    return v;
  }
};
stream_device stream;

void reset_with_stream(Bit32u offer) {
  machine_reset();
  static bool registered = false;
  if (!registered)
    registered = zv_devices.register_io_read_handler(&stream, stream_device::read, kStreamPort, "stream", 7);
  stream = stream_device{};
  stream.offer = offer;
  reg(EDX) = kStreamPort;
}

struct ins_case {
  const char *name;
  unsigned width;  // 2 or 4
  bool down;       // DF set
  Bit16u di, count;
  Bit32u offer;
};

TEST(InsBlock, MatchesSingleIterations) {
  const ins_case cases[] = {
      {"words across a page end", 2, false, 0x0FF0, 700, 4096},
      {"dwords across two page ends", 4, false, 0x1FFC, 2100, 4096},
      {"words with an odd offset across a page end", 2, false, 0x2FF9, 40, 4096},
      {"a device that offers 7 reads a step", 2, false, 0x100, 100, 7},
      {"a device that offers none", 4, false, 0x100, 50, 0},
      {"words downwards across a page start", 2, true, 0x4010, 300, 4096},
      {"words up to the 16-bit wrap", 2, false, 0xFF00, 0x80, 4096},
      {"one word", 2, false, 0x500, 1, 4096},
  };
  for (const ins_case &c : cases) {
    SCOPED_TRACE(c.name);
    reset_with_stream(c.offer);
    std::vector<Bit8u> before = peek(kDataBase, 0x10000);
    reg(EDI) = 0x12340000u | c.di;
    reg(ECX) = 0x55550000u | c.count;
    std::vector<Bit8u> code;
    if (c.down) code.push_back(0xFD);  // std
    if (c.width == 4) code.push_back(0x66);
    code.push_back(0xF3);
    code.push_back(0x6D);
    if (c.down) code.push_back(0xFC);  // cld
    run_result r = run(code, 1000000);
    ASSERT_EQ(r.vector, -1);
    ASSERT_FALSE(r.timed_out);
    // The model: each iteration stores the next width bytes at DI and steps DI within 16 bits.
    std::vector<Bit8u> model = before;
    Bit16u di = c.di;
    for (Bit32u n = 0, p = 0; n < c.count; n++) {
      for (unsigned k = 0; k < c.width; k++) model[Bit16u(di + k)] = stream.byte(p++);
      di = Bit16u(c.down ? di - c.width : di + c.width);
    }
    EXPECT_EQ(reg(ECX), 0x55550000u);
    EXPECT_EQ(reg(EDI), 0x12340000u | di);
    EXPECT_EQ(stream.pos, Bit32u(c.count) * c.width);
    EXPECT_EQ(r.ticks, Bit64u(c.count) + (c.down ? 2 : 0) + 1);
    EXPECT_TRUE(peek(kDataBase, 0x10000) == model);
  }
}

// The words overwrite decoded instructions behind the REP INSW (inc ax; inc ax, run once on the first
// pass with a count of 0), which on the second pass run as written: mov ax,1234h; nop.
TEST(InsBlock, WordsOverDecodedCodeRunAsWritten) {
  reset_with_stream(4096);
  stream.script = {0xB8, 0x34, 0x12, 0x90};
  reg(EAX) = reg(EBX) = reg(ECX) = 0;
  reg(EDI) = 4;
  run_result r = run({0x0E, 0x07,                    // push cs; pop es
                      0xF3, 0x6D,                    // rep insw (to CS:4)
                      0x40, 0x40, 0x90, 0x90,        // inc ax; inc ax; nop; nop
                      0x85, 0xDB, 0x75, 0x07,        // test bx,bx; jnz end
                      0x43, 0xB9, 0x02, 0x00,        // inc bx; mov cx,2
                      0xEB, 0xF0, 0x90});            // jmp to the rep insw; nop
  ASSERT_EQ(r.vector, -1);
  EXPECT_EQ(reg(EAX) & 0xFFFF, 0x1234u);
  EXPECT_EQ(stream.pos, 4u);
}

// A timer due in the middle: the repeat stops at that tick with the remaining count and resumes, for
// the same total charge and the same bytes.
TEST(InsBlock, TimerInTheMiddleStopsAtItsTick) {
  reset_with_stream(4096);
  reg(EDI) = 0x1000;
  reg(ECX) = 1500;
  run_result r = run({0xF3, 0x6D}, 1000);
  ASSERT_TRUE(r.timed_out);
  EXPECT_EQ(r.ticks, 1000u);
  EXPECT_EQ(reg(ECX), 500u);
  EXPECT_EQ(reg(EDI), 0x1000u + 2000);
  EXPECT_EQ(stream.pos, 2000u);
  EXPECT_EQ(zv_cpu_c::eip, 0u);
  run_result rest = resume();
  ASSERT_EQ(rest.vector, -1);
  EXPECT_EQ(reg(ECX), 0u);
  EXPECT_EQ(r.ticks + rest.ticks, 1500u + 1);
  EXPECT_EQ(peek16(kDataBase + 0x1000 + 2 * 1499), Bit16u(stream.byte(2998) | stream.byte(2999) << 8));
}

// With 32-bit addresses in real mode the dword that crosses the 64 KB limit (in the middle of a page:
// ES 3010h) faults at its own iteration, after every earlier one, and before the device gives it.
TEST(InsBlock, FaultAtTheLimitAfterTheEarlierElements) {
  reset_with_stream(4096);
  reg(EDI) = 0xFF02;
  reg(ECX) = 0x100;
  run_result r = run({0xB8, 0x10, 0x30, 0x8E, 0xC0, 0x67, 0x66, 0xF3, 0x6D});  // mov es,3010h; rep insd
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(r.fault_ip, 5u);
  EXPECT_EQ(reg(ECX), 0x100u - 63);
  EXPECT_EQ(reg(EDI), 0xFFFEu);
  EXPECT_EQ(stream.pos, 63u * 4);
  EXPECT_EQ(peek32(0x30100 + 0xFFFA), Bit32u(stream.byte(248) | stream.byte(249) << 8 |
                                             stream.byte(250) << 16 | Bit32u(stream.byte(251)) << 24));
}

// A destination page that is not present faults at the first dword in it (32-bit code), with CR2 at
// its start.
TEST(InsBlock, PageFaultAtTheFirstDwordOfAnAbsentPage) {
  reset_with_stream(4096);
  enter_protected_mode(0);
  const Bit32u dir = 0x50000, table = 0x51000;
  poke32(dir, table | 0x7);
  for (Bit32u k = 0; k < 1024; k++) poke32(table + 4 * k, (k << 12) | 0x7);
  poke32(table + 4 * 0x31, 0);  // 0x31000 is absent
  zv_cpu_c::CR3_change(dir);
  const Bit32u old = zv_cpu_c::cr0.val32;
  zv_cpu_c::cr0.pg = 1;
  zv_cpu_c::cr0.val32 |= 0x80000000;
  zv_cpu_c::pagingCR0Changed(old, zv_cpu_c::cr0.val32);
  reg(EDX) = kStreamPort;
  reg(EDI) = 0x30F00;
  reg(ECX) = 300;
  run_result r = run({0xF3, 0x6D});
  EXPECT_EQ(r.vector, 14);
  EXPECT_EQ(r.error_code, 2u);  // a supervisor write to an absent page
  EXPECT_EQ(zv_cpu_c::cr2, 0x31000u);
  EXPECT_EQ(reg(ECX), 300u - 64);
  EXPECT_EQ(reg(EDI), 0x31000u);
  EXPECT_EQ(stream.pos, 256u);
}

// At CPL 3 above IOPL a denied port faults at the first iteration and the device gives nothing.
TEST(InsBlock, DeniedPortFaultsBeforeAnyRead) {
  reset_with_stream(4096);
  enter_protected_mode(3);
  deny_port(kStreamPort);
  deny_port(kStreamPort + 1);
  reg(EDX) = kStreamPort;
  reg(EDI) = 0x30000;
  reg(ECX) = 100;
  run_result r = run({0xF3, 0x6D});
  EXPECT_EQ(r.vector, 13);
  EXPECT_EQ(reg(ECX), 100u);
  EXPECT_EQ(stream.calls, 0u);
}

}  // namespace
