// Byte-order-safe reads and writes of guest linear memory for the processor's system structures
// (descriptor tables, task state segments, stack frames read before they are popped).
#pragma once

#include <initializer_list>

#include "cpu/cpu.h"

inline Bit16u zv_linear_read16(Bit32u laddr, unsigned user) {
  Bit8u b[2];
  zv_cpu_c::access_linear(laddr, 2, user, 0, b);
  return Bit16u(b[0] | (b[1] << 8));
}

inline Bit32u zv_linear_read32(Bit32u laddr, unsigned user) {
  Bit8u b[4];
  zv_cpu_c::access_linear(laddr, 4, user, 0, b);
  return Bit32u(b[0]) | (Bit32u(b[1]) << 8) | (Bit32u(b[2]) << 16) | (Bit32u(b[3]) << 24);
}

inline void zv_linear_write16(Bit32u laddr, Bit16u value, unsigned user) {
  Bit8u b[2] = {Bit8u(value), Bit8u(value >> 8)};
  zv_cpu_c::access_linear(laddr, 2, user, 1, b);
}

inline void zv_linear_write32(Bit32u laddr, Bit32u value, unsigned user) {
  Bit8u b[4] = {Bit8u(value), Bit8u(value >> 8), Bit8u(value >> 16), Bit8u(value >> 24)};
  zv_cpu_c::access_linear(laddr, 4, user, 1, b);
}

// The linear address of offset `off` above the current stack pointer (SP wraps at 64 KB on a 16-bit
// stack).
inline Bit32u zv_stack_laddr(Bit32u off) {
  const zv_segment_reg_t &ss = zv_cpu_c::sregs[ZV_SEG_REG_SS];
  Bit32u esp = zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx;
  if (ss.cache.u.segment.d_b) return ss.cache.u.segment.base + esp + off;
  return ss.cache.u.segment.base + ((esp + off) & 0xFFFF);
}

// Stack pointer of the current stack: ESP for a 32-bit stack, SP for a 16-bit one.
inline Bit32u zv_stack_pointer(void) {
  Bit32u esp = zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx;
  return zv_cpu_c::sregs[ZV_SEG_REG_SS].cache.u.segment.d_b ? esp : (esp & 0xFFFF);
}

// Adds to the stack pointer: all of ESP on a 32-bit stack, only SP on a 16-bit one.
inline void zv_stack_add(Bit32u bytes) {
  if (zv_cpu_c::sregs[ZV_SEG_REG_SS].cache.u.segment.d_b)
    zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].erx += bytes;
  else
    zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].word.rx = Bit16u(zv_cpu_c::gen_reg[ZV_32BIT_REG_ESP].word.rx + bytes);
}

// Fetches and parses the descriptor a selector names; a fetch beyond the table raises `vector`.
inline void zv_fetch_descriptor(const zv_selector_t *sel, zv_descriptor_t *desc, Bit32u *low, Bit32u *high,
                                Bit8u vector) {
  zv_cpu_c::fetch_raw_descriptor(sel, low, high, vector);
  zv_cpu_c::parse_descriptor(*low, *high, desc);
}

// Makes sure that `bytes` bytes pushed in units of `unit` bytes below `esp` on the stack segment `desc`
// can be written without a page fault, probing in the order of the pushes, so that a transfer to an
// inner level faults on its new stack before it has loaded anything (the fault then reports the
// caller's CS, SS, EIP and ESP, and CR2 names the first push that would fail).
inline void zv_probe_stack_writes(const zv_descriptor_t &desc, Bit32u esp, Bit32u bytes, Bit32u unit,
                                  unsigned user) {
  if (!zv_cpu_c::cr0.pg) return;
  for (Bit32u k = unit; k <= bytes; k += unit) {
    for (Bit32u off : {esp - k, esp - k + unit - 1}) {
      if (!desc.u.segment.d_b) off &= 0xFFFF;
      zv_cpu_c::dtranslate_linear(desc.u.segment.base + off, user, 1);
    }
  }
}
