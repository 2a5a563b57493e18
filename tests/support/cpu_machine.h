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
  int vector;      // -1 when the code reached its end, else the vector delivered
  bool timed_out;  // the tick budget ran out first
  Bit64u ticks;    // ticks charged during the run
  Bit16u fault_ip;  // for a vector: the IP the stub would return to (the pushed return address)
};

// Powers the machine on (once per process), resets the processor and lays out real mode.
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
// Runs on from the current CS:EIP without loading anything.
run_result resume(Bit64u max_ticks = 200000);

// Raises the INTR line with `vector` as the answer of the next interrupt acknowledge (a stand-in
// interrupt controller that lowers INTR when acknowledged).
void raise_intr(Bit8u vector);

// The EFLAGS image with every lazy flag resolved.
Bit32u flags();

}  // namespace zv_test
