// The execution loop: events between instructions, the prefetch window, the decoded-instruction cache
// with its page write stamps, repeated string instructions and the tick charged per instruction.
#include "cpu/cpu.h"
#include "devices/devices.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

// Charges one tick of emulated time; device timers fire when the countdown runs out.
static inline void zv_tick(void) {
  if (--zv_pc_system.countdown == 0) zv_pc_system.countdownEvent();
}

void zvICache_c::exhaustPage(Bit32u a20Addr) {
  Bit32u first = a20Addr & 0x7000;
  for (Bit32u k = 0; k < 4096; k++) entry[(first + k) & ZV_ICACHE_MASK].write_stamp = ZV_ICACHE_INVALID_ENTRY;
  page_write_stamp[a20Addr >> 12] = ZV_ICACHE_INVALID_STAMP;
}

// Repeated string instructions keep their decoded entry with this bit added to its stamp: such an
// entry never matches on the hit path, which so needs no test for a repeat prefix; the miss path
// recognises it and runs the repeat loop without decoding again. Bit 30 is never set in a page stamp,
// and the entries of a page are only marked while its stamp carries a fetch-mode tag (bit 29).
static const Bit32u zv_repeat_entry_bit = 0x40000000;

// Runs instructions until handleAsyncEvent asks to leave. A guest fault leaves by zv_guest_fault.
// The inner loop runs the instructions of one fetch window one after another while each leaves EIP
// just behind itself: the next one's window offset and physical address then follow from the length
// (no handler moves the window: only prefetch does), so they need not be computed again from EIP.
// A jump, an event or the end of the window goes back to the outer loop, which does the full checks in
// the same order as for every instruction.
static void zv_run_instructions(void) {
  typedef zv_cpu_c C;
  for (;;) {
    if (__builtin_expect(C::async_event != 0, 0) && C::handleAsyncEvent()) return;

    Bit32u b = C::eip + C::fetch_page_bias;
    if (__builtin_expect(b >= C::fetch_window_size, 0)) {
      C::prefetch();
      b = C::eip + C::fetch_page_bias;
    }
    Bit32u ip = C::eip;
    Bit32u p = C::fetch_page_paddr + b;
    Bit32u *const stamp = C::fetch_page_stamp;
    zvInstruction_c *i;
    zvInstruction_c crossing;
    for (;;) {
      zvICacheEntry_c *e = &C::icache.entry[p & ZV_ICACHE_MASK];
      i = &e->i;
      // Hit: the entry's address and stamp equal P and the page's stamp.
      if (__builtin_expect(e->paddr != p || e->write_stamp != *stamp, 0)) {
        // (A tagged stamp: a reset page's untagged stamp with bit 30 reads as an invalid entry.)
        if (e->paddr == p && (*stamp & 0x20000000) && e->write_stamp == (*stamp | zv_repeat_entry_bit)) goto repeat;
        Bit32u s = (*stamp & ZV_ICACHE_COUNT_MASK) | C::icache.fetch_mode_mask;
        *stamp = s;
        e->paddr = p;
        e->write_stamp = ZV_ICACHE_INVALID_ENTRY;
        Bit32u avail = C::fetch_window_size - b;
        if (avail > ZV_MAX_INSTR_LENGTH) avail = ZV_MAX_INSTR_LENGTH;
        if (C::fetchDecode(C::fetch_host_ptr + b, i, avail)) {
          e->write_stamp = s;
        } else {
          // Across the window's end: decoded from both pages; the window is dropped, so the inner loop
          // ends after it.
          i = &crossing;
          C::boundaryFetch(i);
        }
        // A repeat prefix (bits 9-10) on a repeatable opcode (bit 11): bits 9-11 read 5, 6 or 7.
        if ((i->meta_info & 0xE00) >= 0xA00) {
          if (i != &crossing) e->write_stamp = s | zv_repeat_entry_bit;
          goto repeat;
        }
      }

      if (i->resolve_modrm) i->resolve_modrm(i);
      const Bit32u len = i->meta_info >> 28;
      const Bit32u next = ip + len;
      C::eip = next;
      i->execute(i);
      C::prev_esp = C::gen_reg[ZV_32BIT_REG_ESP].erx;
      const Bit32u now = C::eip;
      C::prev_eip = now;
      zv_tick();
      if (__builtin_expect(((now ^ next) | C::async_event) != 0, 0)) break;
      b += len;
      if (__builtin_expect(b >= C::fetch_window_size, 0)) break;
      ip = next;
      p += len;
    }
    continue;

  repeat:
    // Repeated string instruction: one iteration per tick, resumable after an event.
    if (i->resolve_modrm) i->resolve_modrm(i);
    {
      const bool as32 = (i->meta_info & 0x20) != 0;
      Bit32u &ecx = C::gen_reg[ZV_32BIT_REG_ECX].erx;
      for (;;) {
        Bit32u count = as32 ? ecx : (ecx & 0xFFFF);
        if (i->meta_info & ZvRepeatableZFBit) {
          if (count != 0) {
            i->execute(i);
            if (as32)
              ecx--;
            else
              C::gen_reg[ZV_32BIT_REG_ECX].word.rx--;
          }
          unsigned rep = (i->meta_info >> 9) & 3;
          if (rep == 3 && !C::get_ZF()) break;
          if (rep == 2 && C::get_ZF()) break;
        } else {
          if (count == 0) break;
          i->execute(i);
          if (as32)
            ecx--;
          else
            C::gen_reg[ZV_32BIT_REG_ECX].word.rx--;
        }
        if ((as32 ? ecx : (ecx & 0xFFFF)) == 0) break;
        zv_tick();
        if (C::async_event) {
          C::fetch_window_size = 0;
          goto next_pass;
        }
      }
    }
    C::eip += i->meta_info >> 28;
    C::prev_eip = C::eip;
    C::prev_esp = C::gen_reg[ZV_32BIT_REG_ESP].erx;
    zv_tick();
  next_pass:;
  }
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
      // The fault was delivered; restart at the new instruction boundary.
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
  if (!intr && !debug_trap && !zv_pc_system.HRQ && !(eflags & ZV_EFLAGS_TF)) async_event = 0;
  return 0;
}

// Stops the run from a state the loop cannot fetch from (after a panic whose action continues).
[[noreturn]] static void zv_stop_unfetchable(void) {
  zv_cpu_c::stop_request = 1;
  zv_cpu_c::async_event = 1;
  zv_cpu_c::fetch_window_size = 0;
  throw zv_guest_fault{};
}

void zv_cpu_c::prefetch(void) {
  const zv_segment_reg_t &cs = sregs[ZV_SEG_REG_CS];
  Bit32u laddr = cs.cache.u.segment.base + eip;
  if (eip > cs.cache.u.segment.limit_scaled) {
    zv_cpu.error("prefetch: RIP > CS.limit");
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
  // The fetch-mode tag always follows the code segment in use, also when CS was set up directly.
  icache.fetch_mode_mask = (cs.cache.u.segment.d_b ? 0x80000000u : 0u) | 0x20000000u;
  Bit32u paddr;
  if (!cr0.pg)
    paddr = laddr & zv_pc_system.a20_addr_mask;
  else
    paddr = itranslate_linear(laddr, cs.selector.rpl == 3) & zv_pc_system.a20_addr_mask;
  fetch_page_bias = (laddr & 0xFFF) - eip;
  fetch_window_size = 4096;
  fetch_page_paddr = paddr & 0xFFFFF000;
  fetch_host_ptr = mem->getHostMemAddr(&zv_cpu, fetch_page_paddr, 0);
  if (!fetch_host_ptr) {
    if (paddr < mem->len)
      zv_cpu.panic("prefetch: getHostMemAddr vetoed direct read, pAddr=0x%x.", paddr);
    else
      zv_cpu.panic("prefetch: running in bogus memory");
    zv_stop_unfetchable();
  }
  // Every page with a host read pointer lies below the RAM size and so has a stamp.
  fetch_page_stamp = &icache.page_write_stamp[fetch_page_paddr >> 12];
  Bit32u s = *fetch_page_stamp;
  if ((s & 0xE0000000) != icache.fetch_mode_mask)
    *fetch_page_stamp = (s & ZV_ICACHE_COUNT_MASK) | icache.fetch_mode_mask;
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
  eip += remaining;
  prefetch();
  if (fetch_window_size <= 14) zv_cpu.panic("fetch_decode: small window size after prefetch");
  Bit32u start = eip + fetch_page_bias;
  for (Bit32u k = remaining, j = 0; k < ZV_MAX_INSTR_LENGTH && start + j < fetch_window_size; k++, j++)
    buf[k] = fetch_host_ptr[start + j];
  unsigned ok = fetchDecode(buf, i, ZV_MAX_INSTR_LENGTH);
  eip = prev_eip;
  fetch_window_size = 0;
  if (!ok) {
    zv_cpu.error("fetchDecode: instruction across a page longer than %u bytes",
                 unsigned(ZV_MAX_INSTR_LENGTH));
    exception(ZV_GP_EXCEPTION, 0, 0);
  }
}
