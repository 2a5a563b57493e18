// What a replayed trace calls at its boundaries, shared by the replay loop (cpu_loop.cc) and the host
// code made for hot traces (trace_compiler.cc), so that both stop, serve events and charge ticks alike.
#pragma once

#include "cpu/cpu.h"

// A timer event behind a plain or an in-place instruction: EIP and prev_eip catch up to next first.
// Returns whether the replay must stop (the event asked for the events to be looked at).
bool zv_replay_plain_tick_event(Bit32u next);

// A timer event behind any other instruction of a replayed trace: prev_eip catches up first.
void zv_replay_other_tick_event(void);

// After an instruction that asked for the events without leaving the straight line: serves them when
// nothing is due and goes on (true) while the window and the page's decoded code (the trace's stamp)
// are as they were; anything else is left to the outer loop (false).
bool zv_replay_events_in_trace(Bit32u next, Bit32u stamp);

// Replays the valid trace t at EIP as the loop does without host code (its code was made for another
// EIP).
void zv_replay_without_code(const zvTrace_c *t);

// Replays one pass of the valid branch trace t (no instruction but plain and in-place forms and near
// branches) tick by tick: a jump back to its start returns with EIP there.
void zv_replay_one_pass(const zvTrace_c *t);
