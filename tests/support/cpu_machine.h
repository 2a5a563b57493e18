// A small machine for processor tests: guest memory, a real-mode layout, code loading and a run of the
// real execution loop that ends at an OUT to the stop port or when a tick budget runs out. Every
// interrupt vector points at a stub that reports its vector and stops, so a guest exception ends the
// run with the vector it raised.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/cpu.h"

namespace zv_test {

// Real-mode layout after machine_reset(): CS 0x1000 (code at physical 0x10000), SS 0x2000 with SP
// 0xFFF0, DS and ES 0x3000, FS and GS 0x4000.
constexpr Bit16u kCodeSeg = 0x1000, kStackSeg = 0x2000, kDataSeg = 0x3000, kExtraSeg = 0x4000;
constexpr Bit32u kCodeBase = 0x10000, kStackBase = 0x20000, kDataBase = 0x30000, kExtraBase = 0x40000;
// Port writes that stop the run: the stop port ends it normally, the fault port is the vector stubs'.
constexpr Bit16u kStopPort = 0xE0, kFaultPort = 0xE1;
// The vector stubs live at physical 0x600 + 2 * vector.
constexpr Bit32u kStubBase = 0x600;

struct run_result {
  int vector;       // -1 when the code reached its end, else the vector delivered
  bool timed_out;   // the tick budget ran out first
  Bit64u ticks;     // ticks charged during the run
  Bit32u fault_ip;  // for a vector: the pushed return address (IP, or EIP in protected mode)
  Bit32u error_code;  // protected mode: the pushed error code of vectors that have one
};

// Protected-mode layout after enter_protected_mode(): flat 32-bit segments, code at linear
// kCodeBase, ESP 0x9000 (0x8000 at CPL 3), a 386 TSS at 0x3000 (limit 0x2067, ring-0 stack 0x10:0x9000,
// I/O map at offset 0x68 with every port allowed) in TR, and every vector on a ring-0 stub.
namespace gdt {
constexpr Bit16u kCode0 = 0x08, kData0 = 0x10, kCode3 = 0x1B, kData3 = 0x23, kTss = 0x28,
                 kReadOnlyData = 0x30, kTss286 = 0x38, kSmallData3 = 0x43, kLdt = 0x48, kIntGate = 0x50,
                 kConforming = 0x58, kCodeNoRead = 0x60, kGranular = 0x68;
}
constexpr Bit32u kGdtBase = 0x1000, kIdtBase = 0x2000, kTssBase = 0x3000, kPmStubBase = 0x6000;
void enter_protected_mode(unsigned cpl = 0);
// Sets the permission bit of one port in the TSS I/O map.
void deny_port(Bit16u port);
// Enters virtual-8086 mode directly (EFLAGS.VM, the real-mode style segments with CPL 3).
void enter_v8086_mode(unsigned iopl);

// A test device on ports 0x300-0x307: reads answer 0xA0 + (port & 7) in every byte, writes are kept.
constexpr Bit16u kTestPort = 0x300;
unsigned test_port_reads();
Bit32u test_port_last_write();

// Powers the machine on (once per process), resets the processor, lays out real mode and clears the
// stack, data and extra segments.
void machine_reset();
// Writes bytes to guest physical memory through the physical write path.
void poke(Bit32u paddr, const std::vector<Bit8u> &bytes);
void poke16(Bit32u paddr, Bit16u v);
void poke32(Bit32u paddr, Bit32u v);
std::vector<Bit8u> peek(Bit32u paddr, unsigned n);
Bit8u peek8(Bit32u paddr);
Bit16u peek16(Bit32u paddr);
Bit32u peek32(Bit32u paddr);
// Loads code at CS:0 (the stop instruction is appended) and runs it from IP 0.
run_result run(const std::vector<Bit8u> &code, Bit64u max_ticks = 200000);
// Loads code at CS:offset (in real mode) and runs it from there.
run_result run_at(Bit16u offset, const std::vector<Bit8u> &code);
// The bytes of `first` followed by those of `then`.
std::vector<Bit8u> concat(const std::vector<Bit8u> &first, const std::vector<Bit8u> &then);
// Runs on from the current CS:EIP without loading anything.
run_result resume(Bit64u max_ticks = 200000);

// Raises the INTR line with `vector` as the answer of the next interrupt acknowledge (a stand-in
// interrupt controller that lowers INTR when acknowledged).
void raise_intr(Bit8u vector);
// Raises INTR with `vector` once `ticks` ticks have passed (a device timer), e.g. to wake a halt.
void schedule_intr(Bit64u ticks, Bit8u vector);

// The EFLAGS image with every lazy flag resolved.
Bit32u flags();

}  // namespace zv_test
