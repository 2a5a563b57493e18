// Host code for hot traces: a trace replayed often enough gets a host function that calls the handlers
// of its instructions one after another, with every boundary's bookkeeping (prev_eip, EIP, the tick,
// the tests that stop the replay) written out for that instruction, so that the replay loop's own
// work (the class tests, the instruction pointer's arithmetic, the indirect calls) falls away. What the
// function does is what the replay loop does with the same trace, tick for tick.
// Made on x86-64 Linux hosts; elsewhere, or when the code area cannot be had, traces are replayed.
#pragma once

#include "cpu/cpu.h"

// Replays of a trace before it gets host code; 0 leaves every trace to the replay loop.
extern Bit32u zv_trace_compile_after;

// Makes the host code of the valid trace t (not a repeated string instruction). Returns null when the
// code area has no room for it (zv_trace_code_reset makes room; the caller drops every trace with
// it) or host code cannot be made here.
zv_trace_code_t zv_compile_trace(const zvTrace_c *t);

// Whether host code can be made here (x86-64 Linux, with its code area in place).
bool zv_trace_code_available(void);

// Whether the code area has room for the host code of a trace of `count` instructions.
bool zv_trace_code_room(Bit32u count);

// Drops all host code; called when every trace is dropped.
void zv_trace_code_reset(void);
