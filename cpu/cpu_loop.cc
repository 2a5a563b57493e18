// The execution loop: events between instructions, the prefetch window, the decoded-instruction cache
// with its page write stamps, repeated string instructions and the tick charged per instruction.
#include "cpu/cpu.h"
#include "cpu/trace_compiler.h"
#include "cpu/trace_replay.h"
#include "devices/devices.h"
#include "framework/host_stop.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

// Charges one tick of emulated time; device timers fire when the countdown runs out.
static inline void zv_tick(void) {
  if (--zv_pc_system.countdown == 0) zv_pc_system.countdownEvent();
}

void zvICache_c::exhaustPage(Bit32u a20Addr) {
  Bit32u first = a20Addr & 0xFFFFF000;
  for (auto &table : trace)
    for (Bit32u k = 0; k < 4096; k++) table[(first + k) & ZV_TRACE_MASK].write_stamp = ZV_ICACHE_INVALID_ENTRY;
  pages[a20Addr >> 12] = zv_code_page_t{ZV_ICACHE_INVALID_STAMP, 0, 0, 0, {}};
  trace_stop = 1;
}

bool zvICache_c::code_written(zv_code_page_t *cp, Bit32u first, Bit32u last) {
  const Bit32u s = cp->stamp;
  if (!(s & ZV_ICACHE_COUNT_MASK)) return false;
  cp->stamp = s - 1;
  trace_stop = 1;
  // Within the first range already (a patched operand, written again and again): nothing to add.
  const unsigned n = cp->written_ranges;
  if (n != 0 && first >= cp->written[0][0] && last <= cp->written[0][1]) return true;
  // Merged with a range it overlaps or adjoins, kept as a range of its own, or, when all four are in
  // use, merged with the nearest.
  unsigned k = 0;
  Bit32u best = ~0u;
  for (unsigned j = 0; j < n; j++) {
    const Bit32u lo = cp->written[j][0], hi = cp->written[j][1];
    const Bit32u gap = first > hi ? first - hi - 1 : lo > last ? lo - last - 1 : 0;
    if (gap < best) best = gap, k = j;
  }
  if (best != 0 && n < 4) {
    k = n;
    cp->written_ranges = Bit16u(n + 1);
  } else {
    if (cp->written[k][0] < first) first = cp->written[k][0];
    if (cp->written[k][1] > last) last = cp->written[k][1];
  }
  cp->written[k][0] = Bit16u(first);
  cp->written[k][1] = Bit16u(last);
  return true;
}

void zvICache_c::charge_deferred(void) {
  const zvTrace_c *const t = deferred;
  deferred = nullptr;
  // The instructions before the one at prev_eip ran (the trace runs straight on from its start). The
  // window is the one the trace started in: its page offsets are EIP + fetch_page_bias.
  const Bit32u at = (zv_cpu_c::prev_eip + zv_cpu_c::fetch_page_bias) & 0xFFF;
  Bit32u ran = 0;
  for (Bit32u offset = t->first; ran < t->count && offset != at; ran++) offset += t->insn[ran].length;
  zv_pc_system.countdown -= ran;
}

void zvICache_c::flush(void) {
  for (auto &table : trace)
    for (zvTrace_c &t : table) t.write_stamp = ZV_ICACHE_INVALID_ENTRY;
  pool_used = 0;
  zv_trace_code_reset();
}

typedef zv_cpu_c C;

// A timer event behind a plain or an in-place instruction: EIP and prev_eip catch up first. Returns
// whether the replay must stop (the event asked for the events to be looked at).
[[gnu::noinline]] bool zv_replay_plain_tick_event(Bit32u next) {
  C::eip = C::prev_eip = next;
  zv_pc_system.countdownEvent();
  return C::icache.trace_stop != 0;
}

// A timer event behind any other instruction of a replayed trace: prev_eip catches up first.
[[gnu::noinline]] void zv_replay_other_tick_event(void) {
  C::prev_eip = C::eip;
  zv_pc_system.countdownEvent();
}

// After an instruction that asked for the events without leaving the straight line and with nothing
// to deliver (MOV SS and STI with no interrupt, trap or DMA request pending, a port write that raised
// nothing), serves them here, as the outer loop would at this boundary, and goes on with the trace
// when the window and the page's decoded code (its stamp as the trace recorded it) are as they were.
// Anything else, and a stop for another reason (a write to decoded code, the trace's end mark), is
// left to the outer loop, which serves this boundary once.
[[gnu::noinline]] bool zv_replay_events_in_trace(Bit32u next, Bit32u stamp) {
  const bool nothing_due = C::async_event == 1 && !C::stop_request && !C::debug_trap && !zv_pc_system.HRQ &&
                           !(C::eflags & ZV_EFLAGS_TF) && !(C::intr && (C::eflags & ZV_EFLAGS_IF));
  if (!nothing_due || C::eip != next || C::fetch_window_size == 0 || C::fetch_code_page->stamp != stamp)
    return false;
  // What handleAsyncEvent does when nothing is due.
  C::eflags &= ~ZV_EFLAGS_RF;
  C::inhibit_mask = 0;
  C::async_event = 0;
  C::icache.trace_stop = 0;
  return true;
}

namespace {

// Runs one decoded instruction that starts at ip and charges its tick; returns the address just
// behind it (where EIP is unless it jumped). Between instructions prev_eip and prev_esp hold the state
// a fault goes back to (and a trap reports): EIP and ESP at the boundary.
template <bool MEMORY = true> inline Bit32u zv_execute(zvInstruction_c *i, Bit32u ip) {
  if (MEMORY && i->has_memory_operand()) i->resolve();
  const Bit32u next = ip + i->length;
  C::eip = next;
  i->execute(i);
  C::prev_esp = C::gen_reg[ZV_32BIT_REG_ESP].erx;
  C::prev_eip = C::eip;
  zv_tick();
  return next;
}

// Whether the loop can go on with the next instruction of the same window: the last one did not
// jump, write to a page of decoded code, drop the window or ask for the events to be looked at (each of
// the last three sets trace_stop).
inline bool zv_straight_on(Bit32u next) { return ((C::eip ^ next) | C::icache.trace_stop) == 0; }

// A repeat prefix (bits 9-10) on a repeatable opcode (bit 11): bits 9-11 read 5, 6 or 7.
inline bool zv_is_repeated(const zvInstruction_c *i) { return (i->meta_info & 0xE00) >= 0xA00; }

// Repeated string instruction at EIP: one iteration per tick, resumable after an event.
void zv_run_repeat(zvInstruction_c *i) {
  if (i->has_memory_operand()) i->resolve();
  const bool as32 = (i->meta_info & 0x20) != 0;
  zv_gen_reg_t &counter = C::gen_reg[ZV_32BIT_REG_ECX];
  // The count register by address size: ECX, or CX within its 16 bits.
  auto count = [&] { return as32 ? counter.erx : Bit32u(counter.word.rx); };
  auto count_down = [&] { as32 ? void(counter.erx--) : void(counter.word.rx--); };
  for (;;) {
    if (i->meta_info & ZvRepeatableZFBit) {
      if (count() != 0) {
        i->execute(i);
        count_down();
      }
      unsigned rep = (i->meta_info >> 9) & 3;
      if (rep == 3 && !C::get_ZF()) break;
      if (rep == 2 && C::get_ZF()) break;
    } else {
      if (count() == 0) break;
      i->execute(i);
      count_down();
    }
    if (count() == 0) break;
    zv_tick();
    if (C::async_event) {
      C::invalidate_prefetch_q();
      return;
    }
  }
  C::eip += i->length;
  C::prev_eip = C::eip;
  C::prev_esp = C::gen_reg[ZV_32BIT_REG_ESP].erx;
  zv_tick();
}

// The instruction behind the last of every trace: it ends a replay that went straight through. Its
// length is 0, so EIP stays behind the trace, and the countdown it raises the loop's tick takes back,
// so that it costs no tick. With it, replay tests no instruction count.
void zv_trace_end(zvInstruction_c *) {
  zv_pc_system.countdown++;
  C::icache.trace_stop = 1;
}

inline void zv_put_trace_end(zvInstruction_c *i) {
  *i = zvInstruction_c{};
  i->execute = zv_trace_end;
}

template <bool BRANCHES> [[gnu::noinline]] void zv_run_trace_with_runs(const zvTrace_c *t);

// A loop back to the trace's start counts as a replay too: the one that makes it due for host code
// leaves the replay (EIP at the start), so that the dispatch, counting it again, gives the code.
inline bool zv_due_for_code(const zvTrace_c *t) {
  if (__builtin_expect(++t->replays != zv_trace_compile_after, 1)) return false;
  --t->replays;
  return true;
}

// Runs a valid trace from its first instruction (at EIP) while execution goes straight on. A jump
// back to the trace's own start (a loop) runs it again at once while nothing asked to stop: the same
// window, no write to decoded code and no event pending (a trace starts with none, and every request
// for one sets trace_stop). MEMORY false: no instruction of the trace has a memory operand.
// A plain instruction (ZvPlainBit) runs with its tick alone: it cannot fault, jump, stop the replay
// or change ESP (so prev_esp stays right), and it leaves EIP and prev_eip behind. Every other
// instruction sets prev_eip to its own start before it runs (what a fault goes back to), every
// timer event sets it to where EIP is then, and the loop sets it again behind the replay. An
// in-place memory form (ZvInPlaceBit) leaves EIP behind too (a fault goes back to prev_eip and
// prev_esp, and nothing it reaches reads EIP) and then looks at trace_stop: a write to decoded code
// or an event a device raised, with EIP set then.
// BRANCHES: every instruction that is neither plain nor in-place is a near branch (ZvNearBranchBit)
// or the end mark: none changes ESP (so prev_esp stays right), and a branch asks for nothing (so only
// the end mark or a timer event behind it sets trace_stop); a fault leaves the state the others leave.
// RUNS: the trace holds plain runs, each taken at once when the countdown outlasts it: no timer
// event falls inside, and none of its instructions can fault or look at the time, so their ticks are
// charged once behind the last.
// ONE_PASS: a jump back to the start returns instead (EIP at the start), for the host code of a
// charged trace whose countdown runs out within a pass (it takes the next pass itself).
template <bool MEMORY, bool RUNS = false, bool BRANCHES = false, bool ONE_PASS = false>
[[gnu::always_inline]] inline void zv_run_trace(const zvTrace_c *const t) {
  zvInstruction_c *const begin = t->insn;
  zvInstruction_c *i = begin;
  const Bit32u start = C::eip;
  Bit32u ip = start;
  C::icache.trace_stop = 0;
  for (;;) {
    if (i->meta_info & ZvPlainBit) {
      if (RUNS && (i->meta_info & (ZV_PLAIN_RUN_MAX << ZV_PLAIN_RUN_SHIFT))) {
        const Bit32u run = i->meta_info >> ZV_PLAIN_RUN_SHIFT & ZV_PLAIN_RUN_MAX;
        if (__builtin_expect(zv_pc_system.countdown > run, 1)) {
          zv_pc_system.countdown -= run;
          ip += i->ea.plain_run_bytes;
          zvInstruction_c *const end = i + run;
          for (zvInstruction_c *k = i; k != end; ++k) k->execute(k);
          i = end;
          continue;
        }
        // The countdown runs out inside: the instructions before the one that takes it to zero run
        // at once, that one below with the timer event behind it, the rest of the run one by one.
        for (Bit32u k = zv_pc_system.countdown - 1; k != 0; k--, i++) {
          ip += i->length;
          i->execute(i);
        }
        zv_pc_system.countdown = 1;
        const Bit32u last = ip + i->length;
        i->execute(i);
        if (--zv_pc_system.countdown == 0 && zv_replay_plain_tick_event(last)) return;
        ++i;
        ip = last;
        continue;
      }
      i->execute(i);
      ip += i->length;
      if (__builtin_expect(--zv_pc_system.countdown == 0, 0) && zv_replay_plain_tick_event(ip)) return;
      ++i;
      continue;
    }
    C::prev_eip = ip;
    const Bit32u next = ip + i->length;
    if (MEMORY && (i->meta_info & ZvInPlaceBit)) {
      // An in-place form always has a memory operand; a base + disp variant computes its offset itself.
      if (__builtin_expect(!(i->meta_info & ZvBaseDispBit), 1)) i->resolve();
      i->execute(i);
      if (__builtin_expect(--zv_pc_system.countdown == 0, 0) && zv_replay_plain_tick_event(next)) return;
      if (__builtin_expect(C::icache.trace_stop != 0, 0)) {
        C::eip = next;
        if (!zv_replay_events_in_trace(next, t->write_stamp)) return;
      }
      ++i;
      ip = next;
      continue;
    }
    if (BRANCHES) {
      C::eip = next;
      i->execute(i);
      if (__builtin_expect(--zv_pc_system.countdown == 0, 0)) {
        zv_replay_other_tick_event();
      } else if (__builtin_expect(C::icache.trace_stop == 0, 1)) {
        const Bit32u to = C::eip;
        if (to == next) {
          ++i;
          ip = next;
          continue;
        }
        if (to != start || ONE_PASS || zv_due_for_code(t)) return;
        if (!MEMORY && !RUNS && t->runs) return zv_run_trace_with_runs<true>(t);
        i = begin;
        ip = start;
        continue;
      }
    } else {
      if (MEMORY && i->has_memory_operand()) i->resolve();
      C::eip = next;
      i->execute(i);
      C::prev_esp = C::gen_reg[ZV_32BIT_REG_ESP].erx;
      if (__builtin_expect(--zv_pc_system.countdown == 0, 0)) zv_replay_other_tick_event();
    }
    if (__builtin_expect(!zv_straight_on(next), 0)) {
      if (C::eip == next) {
        if (!zv_replay_events_in_trace(next, t->write_stamp)) return;
      } else {
        if (((C::eip ^ start) | C::icache.trace_stop) != 0 || ONE_PASS || zv_due_for_code(t)) return;
        if (!MEMORY && !RUNS && t->runs) return zv_run_trace_with_runs<BRANCHES>(t);
        i = begin;
        ip = start;
        continue;
      }
    }
    ++i;
    ip = next;
  }
}

// Charges the ticks of the instructions of a deferred pass that ran, from begin to behind the last (the
// end mark, which raises the countdown by one, counts as one when it ran).
inline void zv_charge_pass(const zvInstruction_c *begin, const zvInstruction_c *behind) {
  zv_pc_system.countdown -= Bit32u(behind - begin);
}

// A branch trace (see zv_run_trace's BRANCHES) replayed with the ticks of its instructions charged as
// it leaves, as the countdown outlasts the whole trace: no timer event falls inside. None of its
// instructions can look at the time: a plain form reaches no memory or port, an in-place form only
// memory (RAM, the ROM area and the VGA window, whose handlers never read the time), a near branch
// neither. A fault charges the instructions before the one that faults (zvICache_c::charge_deferred),
// so that the count is the one of one tick per instruction. A jump back to its start runs the next
// pass the same way when the countdown outlasts it too, else leaves it to the dispatch, which runs it
// tick by tick.
template <bool MEMORY> [[gnu::always_inline]] inline void zv_run_deferred(const zvTrace_c *const t) {
  zvInstruction_c *const begin = t->insn;
  zvInstruction_c *i = begin;
  const Bit32u start = C::eip;
  Bit32u ip = start;
  C::icache.trace_stop = 0;
  C::icache.deferred = t;
  for (;;) {
    // A loop of its own, closed by the test of the next instruction's class.
    if (i->meta_info & ZvPlainBit) {
      do {
        i->execute(i);
        ip += i->length;
        ++i;
      } while (i->meta_info & ZvPlainBit);
    }
    C::prev_eip = ip;
    const Bit32u next = ip + i->length;
    if (MEMORY && (i->meta_info & ZvInPlaceBit)) {
      // An in-place form always has a memory operand; a base + disp variant computes its offset itself.
      if (__builtin_expect(!(i->meta_info & ZvBaseDispBit), 1)) i->resolve();
      i->execute(i);
      ++i;
      if (__builtin_expect(C::icache.trace_stop != 0, 0)) {
        C::eip = next;
        C::icache.deferred = nullptr;
        return zv_charge_pass(begin, i);
      }
      ip = next;
      continue;
    }
    C::eip = next;
    i->execute(i);
    ++i;
    const Bit32u to = C::eip;
    // Only the end mark sets trace_stop here.
    if (__builtin_expect((C::icache.trace_stop | (to ^ next)) == 0, 1)) {
      ip = next;
      continue;
    }
    zv_charge_pass(begin, i);
    if (C::icache.trace_stop == 0 && to == start && !zv_due_for_code(t)) {
      if (!MEMORY && t->runs) {
        C::icache.deferred = nullptr;
        return zv_run_trace_with_runs<true>(t);
      }
      if (zv_pc_system.countdown > t->count) {
        i = begin;
        ip = start;
        continue;
      }
    }
    C::icache.deferred = nullptr;
    return;
  }
}

// A branch trace: its ticks charged as it leaves when the countdown outlasts it, else tick by tick.
template <bool MEMORY> inline void zv_run_branch_trace(const zvTrace_c *const t) {
  if (__builtin_expect(zv_pc_system.countdown > t->count, 1))
    zv_run_deferred<MEMORY>(t);
  else
    zv_run_trace<MEMORY, false, true>(t);
}

// A loop with plain runs (and no memory operand), from its second pass on: out of line, so that the
// replay of the others keeps its registers.
template <bool BRANCHES> void zv_run_trace_with_runs(const zvTrace_c *t) { zv_run_trace<false, true, BRANCHES>(t); }

// Decodes and runs the one instruction at EIP (window offset b) without keeping it: the window ends at
// the code segment's limit inside the page.
void zv_run_uncached(Bit32u b) {
  Bit32u avail = C::fetch_window_size - b;
  if (avail > ZV_MAX_INSTR_LENGTH) avail = ZV_MAX_INSTR_LENGTH;
  zvInstruction_c decoded;
  if (!C::fetchDecode(C::fetch_host_ptr + b, &decoded, avail)) C::boundaryFetch(&decoded);
  if (zv_is_repeated(&decoded))
    zv_run_repeat(&decoded);
  else
    zv_execute(&decoded, C::eip);
}

// Sets up t as the trace at physical address p whose first instruction is insn.
inline void zv_begin_trace(zvTrace_c *t, Bit32u p, Bit32u write_stamp, zvInstruction_c *insn, bool repeat) {
  t->paddr = p;
  t->write_stamp = write_stamp;
  t->count = repeat ? 1 : 0;
  // Only near branches leave the straight line until recording meets an instruction of another class.
  t->kind = repeat ? ZV_TRACE_REPEAT : 0;
  t->runs = 0;
  t->replays = 0;
  t->code = nullptr;
  t->insn = insn;
  t->first = Bit16u(p & 0xFFF);
  t->last = t->first;
}

// Marks the plain runs of the recorded trace t: in each run of plain instructions without memory
// operands, every ZV_PLAIN_RUN_MAX-th instruction from its first on leads the next part of it, with
// the count and bytes of that part, when the part holds ZV_PLAIN_RUN_MIN or more. Returns whether
// it marked any.
[[gnu::noinline]] Bit32u zv_mark_runs(zvTrace_c *t) {
  Bit32u marked = 0, length = 0, bytes = 0;
  zvInstruction_c *leader = nullptr;
  for (zvInstruction_c *i = t->insn, *const end = t->insn + t->count; i != end; ++i) {
    if (!(i->meta_info & ZvPlainBit) || i->has_memory_operand()) {
      length = 0;
      continue;
    }
    if (length % ZV_PLAIN_RUN_MAX == 0) {
      leader = i;
      bytes = 0;
    }
    length++;
    bytes += i->length;
    const Bit32u n = (length - 1) % ZV_PLAIN_RUN_MAX + 1;
    if (n >= ZV_PLAIN_RUN_MIN) {
      leader->meta_info = (leader->meta_info & ~(ZV_PLAIN_RUN_MAX << ZV_PLAIN_RUN_SHIFT)) | (n << ZV_PLAIN_RUN_SHIFT);
      leader->ea.plain_run_bytes = Bit8u(bytes);
      marked = 1;
    }
  }
  return marked;
}

// Adds the bytes of an instruction (len bytes at physical address p) to the trace t and to its page's
// decoded code, before it runs: a write of the instruction itself to them then stales the trace.
inline void zv_cover(zvTrace_c *t, zv_code_page_t *cp, Bit32u p, Bit32u len) {
  const Bit32u first = p & 0xFFF, last = first + len - 1;
  t->last = Bit16u(last);
  cp->code |= zv_code_chunks(first, last);
}

// Whether any of the bytes first to last (offsets) of the page were written since its code was last
// dropped.
inline bool zv_was_written(const zv_code_page_t *cp, Bit32u first, Bit32u last) {
  for (unsigned k = 0; k < cp->written_ranges; k++)
    if (cp->written[k][0] <= last && first <= cp->written[k][1]) return true;
  return false;
}

// No valid trace starts at EIP (window offset b, physical address p): decodes and runs instructions
// one after another and records them as the trace t, until execution leaves the straight line, the
// page ends or the trace is full. An instruction across the page's end is run alone and not kept; a
// repeated string instruction is kept as a trace of its own. The trace's end mark follows its last
// instruction from the first one on, so that a fault in the middle leaves a complete trace.
[[gnu::always_inline]] inline void zv_record_trace(zvTrace_c *t, Bit32u p, Bit32u b, zv_code_page_t *cp) {
  if (cp == &C::no_window_page) {
    zv_run_uncached(b);
    return;
  }
  zvICache_c &ic = C::icache;
  // Room for a full trace and its end mark, or a shorter one, its end mark and a repeated instruction.
  if (ic.pool_used > ZV_TRACE_POOL - (ZV_TRACE_MAX + 2)) ic.flush();
  const Bit32u s = cp->stamp | ZV_ICACHE_DECODED;
  cp->stamp = s;
  ic.trace_stop = 0;
  zvInstruction_c *i = &ic.pool[ic.pool_used];  // where the next instruction goes
  zv_begin_trace(t, p, ZV_ICACHE_INVALID_ENTRY, i, false);  // valid once it holds an instruction
  const Bit32u start = C::eip;
  Bit32u ip = start;
  for (;;) {
    Bit32u avail = C::fetch_window_size - b;
    if (avail > ZV_MAX_INSTR_LENGTH) avail = ZV_MAX_INSTR_LENGTH;
    zvInstruction_c decoded;
    if (!C::fetchDecode(C::fetch_host_ptr + b, &decoded, avail)) {
      // Across the window's end: decoded from both pages; the window is dropped.
      zvInstruction_c crossing;
      C::boundaryFetch(&crossing);
      if (zv_is_repeated(&crossing))
        zv_run_repeat(&crossing);
      else
        zv_execute(&crossing, ip);
      return;
    }
    // Bytes written since the page's code was decoded (such as the vector of an INT that a loader
    // patches before every call) start a trace of their own, so that the next write there stales
    // only that one.
    if (t->count != 0 && zv_was_written(cp, p & 0xFFF, (p & 0xFFF) + decoded.length - 1)) return;
    if (zv_is_repeated(&decoded)) {
      // A trace of its own, behind the end mark of the one recorded so far.
      zvTrace_c *r = t;
      if (t->count != 0) {
        r = &C::fetch_traces[p & ZV_TRACE_MASK];
        i++;
      }
      *i = decoded;
      ic.pool_used = Bit32u(i + 1 - ic.pool);
      zv_begin_trace(r, p, s, i, true);
      zv_cover(r, cp, p, i->length);
      zv_run_repeat(i);
      return;
    }
    *i = decoded;
    zv_put_trace_end(i + 1);
    ic.pool_used = Bit32u(i + 2 - ic.pool);
    if (t->count++ == 0) t->write_stamp = s;
    if (t->count == ZV_TRACE_CHARGE_MIN) t->kind |= ZV_TRACE_LONG_BIT;
    if (i->has_memory_operand()) t->kind |= ZV_TRACE_MEMORY_BIT;
    if (!(i->meta_info & (ZvPlainBit | ZvInPlaceBit | ZvNearBranchBit))) t->kind |= ZV_TRACE_OTHERS_BIT;
    zv_cover(t, cp, p, i->length);
    const Bit32u next = zv_execute(i, ip);
    if (!zv_straight_on(next) || C::async_event) {
      // Only a loop without memory operands (a trace that jumps back to its own start) takes its
      // runs at once: elsewhere the call into that replay costs more than the runs save.
      if (C::eip == start && !(t->kind & ZV_TRACE_MEMORY_BIT)) t->runs = zv_mark_runs(t);
      if (!zv_replay_events_in_trace(next, s)) return;
    }
    if (t->count == ZV_TRACE_MAX) return;
    const Bit32u len = next - ip;
    b += len;
    if (b >= C::fetch_window_size) return;
    p += len;
    ip = next;
    i++;
  }
}

// A trace whose page's stamp moved on since it was recorded, through writes to decoded code none of
// which touched its bytes, is valid still: it takes the page's stamp again. (A trace from before the
// page's code was last dropped, or one dropped itself, has another tag and never comes back.)
[[gnu::noinline]] bool zv_still_valid(zvTrace_c *t, const zv_code_page_t *cp) {
  if (((t->write_stamp ^ cp->stamp) & ~Bit32u(ZV_ICACHE_COUNT_MASK)) != 0 || zv_was_written(cp, t->first, t->last))
    return false;
  t->write_stamp = cp->stamp;
  return true;
}

// The trace slot for EIP: fetches the window when EIP left it, and gives the physical address (p), the
// window offset (b) and the page's decoded-code record (cp) a trace there is checked against.
inline zvTrace_c *zv_trace_at_eip(Bit32u &p, Bit32u &b, zv_code_page_t *&cp) {
  b = C::eip + C::fetch_page_bias;
  if (__builtin_expect(b >= C::fetch_window_size, 0)) {
    C::prefetch();
    b = C::eip + C::fetch_page_bias;
  }
  p = C::fetch_page_paddr + b;
  cp = C::fetch_code_page;
  return &C::fetch_traces[p & ZV_TRACE_MASK];
}

inline bool zv_trace_valid(zvTrace_c *t, Bit32u p, zv_code_page_t *cp) {
  return t->paddr == p && (t->write_stamp == cp->stamp || zv_still_valid(t, cp));
}

// Replays the valid trace t at EIP: one jump by kind (see zvTrace_c::kind).
inline void zv_replay(const zvTrace_c *t) {
  switch (t->kind) {
    case 0: zv_run_trace<false, false, true>(t); break;
    case ZV_TRACE_MEMORY_BIT: zv_run_trace<true, false, true>(t); break;
    case ZV_TRACE_LONG_BIT: zv_run_branch_trace<false>(t); break;
    case ZV_TRACE_LONG_BIT | ZV_TRACE_MEMORY_BIT: zv_run_branch_trace<true>(t); break;
    case ZV_TRACE_OTHERS_BIT:
    case ZV_TRACE_OTHERS_BIT | ZV_TRACE_LONG_BIT: zv_run_trace<false>(t); break;
    case ZV_TRACE_OTHERS_BIT | ZV_TRACE_MEMORY_BIT:
    case ZV_TRACE_OTHERS_BIT | ZV_TRACE_MEMORY_BIT | ZV_TRACE_LONG_BIT: zv_run_trace<true>(t); break;
    case ZV_TRACE_REPEAT: zv_run_repeat(t->insn); break;
    default: __builtin_unreachable();
  }
}

// A trace replayed often enough gets its host code and runs it; a full code area drops every trace
// (the loop then records the one at EIP again). Returns whether it ran or dropped it.
[[gnu::noinline]] bool zv_give_code(zvTrace_c *t) {
  if (t->kind == ZV_TRACE_REPEAT || zv_trace_compile_after == 0) return false;
  if (!zv_trace_code_room(t->count)) {
    C::icache.flush();
    return true;
  }
  t->code = zv_compile_trace(t);
  if (!t->code) return false;
  t->code(t);
  return true;
}

// One boundary with an event the handler left pending (one it cannot deliver yet): the instruction at
// EIP runs alone (a repeated one until the event can be looked at again), so that the events are
// looked at behind it.
[[gnu::noinline]] void zv_run_one_with_event_pending(void) {
  Bit32u p, b;
  zv_code_page_t *cp;
  zvTrace_c *const t = zv_trace_at_eip(p, b, cp);
  if (zv_trace_valid(t, p, cp)) {
    if (t->kind == ZV_TRACE_REPEAT)
      zv_run_repeat(t->insn);
    else
      zv_execute(t->insn, C::eip);
  } else {
    zv_record_trace(t, p, b, cp);
  }
}

// Runs instructions until handleAsyncEvent asks to leave. A guest fault leaves by zv_guest_fault.
// Each pass checks for events, fetches the window when EIP left it, and runs the trace that starts at
// EIP, or records a new one.
void zv_run_instructions(void) {
  for (;;) {
    // A replay leaves prev_eip behind (a plain instruction does not set it): at a boundary it is EIP.
    C::prev_eip = C::eip;
    if (__builtin_expect(C::async_event != 0, 0)) {
      if (C::handleAsyncEvent()) return;
      if (C::async_event != 0) {
        zv_run_one_with_event_pending();
        continue;
      }
    }
    Bit32u p, b;
    zv_code_page_t *cp;
    zvTrace_c *const t = zv_trace_at_eip(p, b, cp);
    if (__builtin_expect(zv_trace_valid(t, p, cp), 1)) {
      if (t->code) {
        t->code(t);
        continue;
      }
      if (__builtin_expect(++t->replays == zv_trace_compile_after, 0) && zv_give_code(t)) continue;
      zv_replay(t);
    } else {
      zv_record_trace(t, p, b, cp);
    }
  }
}

}  // namespace

void zv_replay_without_code(const zvTrace_c *t) { zv_replay(t); }

void zv_replay_one_pass(const zvTrace_c *t) {
  if (t->kind & ZV_TRACE_MEMORY_BIT)
    zv_run_trace<true, false, true, true>(t);
  else
    zv_run_trace<false, false, true, true>(t);
}

void zv_cpu_c::cpu_loop(int) {
  for (;;) {
    prev_eip = eip;
    prev_esp = gen_reg[ZV_32BIT_REG_ESP].erx;
    exception_nesting = 0;
    ext = 0;
    try {
      zv_run_instructions();
      return;
    } catch (const zv_guest_fault &) {
      // exception() has charged the ticks of a deferred pass already, before delivering the fault;
      // were a pass left by another throw, its ticks are charged here.
      if (icache.deferred) icache.charge_deferred();
      // The fault was delivered; restart at the new instruction boundary. Faults that repeat without an
      // instruction completing let no emulated time pass, so a request to end the run is looked at here.
      if (zv_host_stop_requested.load(std::memory_order_relaxed)) zv_serve_host_stop();
    }
  }
}

int zv_cpu_c::handleAsyncEvent(void) {
  if (Bit32s(debug_trap) < 0) {
    inhibit_mask = 0;
    debug_trap = 0;
    // Halted: time runs on until an enabled interrupt or a reset. Without a DMA request nothing can
    // change between two ticks except through the device timers, so the wait jumps straight to the
    // next timer event; the tick count is the same as spinning one tick at a time.
    while (!(intr && (eflags & ZV_EFLAGS_IF)) && async_event != 2) {
      if (zv_pc_system.HRQ) {
        zv_devices.dma->raise_HLDA();
        zv_tick();
      } else {
        // Under real-time pacing the host clock catches up first, which may raise an interrupt.
        zv_pc_system.pace_halt();
        if (intr && (eflags & ZV_EFLAGS_IF)) break;
        zv_pc_system.countdown = 1;
        zv_tick();
      }
    }
    if (async_event == 2) zv_cpu.info("decode: reset detected in halt state");
  }
  if (stop_request) return 1;

  if (debug_trap & 0x8000) {
    dr6 |= debug_trap;
    exception(ZV_DB_EXCEPTION, 0, 0);
  } else if (debug_trap && !(inhibit_mask & 2)) {
    dr6 |= debug_trap;
    exception(ZV_DB_EXCEPTION, 0, 0);
  }

  if (!(inhibit_mask & 1)) {
    if (intr && (eflags & ZV_EFLAGS_IF)) {
      Bit8u vector = Bit8u(zv_devices.pic->IAC());
      ext = 1;
      exception_nesting = 0;
      interrupt(vector, 0, 0, 0);
      prev_eip = eip;
      prev_esp = gen_reg[ZV_32BIT_REG_ESP].erx;
      exception_nesting = 0;
      ext = 0;
    } else if (zv_pc_system.HRQ) {
      zv_devices.dma->raise_HLDA();
    }
  }

  if (eflags & ZV_EFLAGS_TF) debug_trap |= 0x4000;
  eflags &= ~ZV_EFLAGS_RF;
  inhibit_mask = 0;
  // An interrupt request that IF masks is not looked at again until IF is set: every way of setting
  // it (STI, and writeEFlags for POPF, IRET and task switches) asks for the events again. Code that
  // runs with interrupts off and a request pending then runs its traces, not one instruction at a time.
  const bool interrupt_due = intr && (eflags & ZV_EFLAGS_IF);
  if (!interrupt_due && !debug_trap && !zv_pc_system.HRQ && !(eflags & ZV_EFLAGS_TF)) async_event = 0;
  return 0;
}

// Stops the run from a state the loop cannot fetch from (after a panic whose action continues).
[[noreturn]] static void zv_stop_unfetchable(void) {
  zv_cpu_c::stop_request = 1;
  zv_cpu_c::signal_async_event();
  throw zv_guest_fault{};
}

void zv_cpu_c::prefetch(void) {
  const zv_segment_reg_t &cs = sregs[ZV_SEG_REG_CS];
  Bit32u laddr = cs.cache.u.segment.base + eip;
  if (eip > cs.cache.u.segment.limit_scaled) {
    zv_cpu.error("prefetch: RIP > CS.limit");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  // The trace table follows the code segment in use, also when CS was set up directly.
  fetch_traces = icache.trace[cs.cache.u.segment.d_b ? 1 : 0];
  Bit32u paddr;
  if (!cr0.pg)
    paddr = laddr & zv_pc_system.a20_addr_mask;
  else
    paddr = itranslate_linear(laddr, cs.selector.rpl == 3) & zv_pc_system.a20_addr_mask;
  fetch_page_bias = (laddr & 0xFFF) - eip;
  // The window ends at the page end or behind the last byte the code segment allows, whichever comes
  // first: an EIP past the limit then falls outside the window and comes back here for its #GP, and an
  // instruction that runs past the limit takes the boundary fetch, which finds it.
  const Bit64u to_limit = Bit64u(laddr & 0xFFF) + (cs.cache.u.segment.limit_scaled - eip) + 1;
  fetch_window_size = to_limit < 4096 ? Bit32u(to_limit) : 4096;
  fetch_page_paddr = paddr & 0xFFFFF000;
  bool writable;
  fetch_host_ptr = mem->host_page_view(fetch_page_paddr, &writable);
  if (!fetch_host_ptr) {
    if (paddr < mem->len)
      zv_cpu.panic("prefetch: getHostMemAddr vetoed direct read, pAddr=0x%x.", paddr);
    else
      zv_cpu.panic("prefetch: running in bogus memory");
    zv_stop_unfetchable();
  }
  // Every page with a host read pointer lies below the RAM size and so has a record. A trace of this
  // page may have been recorded under a code segment that reached further, so in a window cut short
  // by the limit no trace matches (and none is recorded): its instructions run one by one.
  fetch_code_page = fetch_window_size == 4096 ? &icache.pages[fetch_page_paddr >> 12] : &no_window_page;
}

void zv_cpu_c::boundaryFetch(zvInstruction_c *i) {
  Bit8u buf[16];
  Bit32u remaining = fetch_window_size - (eip + fetch_page_bias);
  // With the whole longest instruction in the page the decode failed for want of bytes: the
  // instruction is longer than the processor allows.
  if (remaining >= ZV_MAX_INSTR_LENGTH) {
    zv_cpu.error("fetch_decode: instruction longer than %u bytes", unsigned(ZV_MAX_INSTR_LENGTH));
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  for (Bit32u k = 0; k < remaining; k++) buf[k] = fetch_host_ptr[eip + fetch_page_bias + k];
  // When the window ended at the code segment's limit, this prefetch raises the #GP; otherwise it maps
  // the next page, whose window may itself end at the limit after a few bytes.
  eip += remaining;
  prefetch();
  Bit32u start = eip + fetch_page_bias;
  Bit32u have = remaining;
  for (; have < ZV_MAX_INSTR_LENGTH && start + (have - remaining) < fetch_window_size; have++)
    buf[have] = fetch_host_ptr[start + (have - remaining)];
  unsigned ok = fetchDecode(buf, i, have);
  eip = prev_eip;
  invalidate_prefetch_q();
  if (!ok) {
    if (have < ZV_MAX_INSTR_LENGTH) {
      zv_cpu.error("prefetch: RIP > CS.limit");
    } else {
      zv_cpu.error("fetchDecode: instruction across a page longer than %u bytes", unsigned(ZV_MAX_INSTR_LENGTH));
    }
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
}
