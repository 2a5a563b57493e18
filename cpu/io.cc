// Port I/O: IN, OUT, INS, OUTS, the port-access operations with their permission test, and the TSS
// I/O permission bitmap. Every port access ends in the device hub.
#include <algorithm>
#include <cstring>

#include "cpu/host_pointer.h"
#include "devices/devices.h"

using namespace zvi;

namespace {

// Real mode always may; virtual-8086 mode and CPL > IOPL need the bitmap's consent.
inline void check_io(Bit16u port, unsigned len) {
  if (!zv_cpu_c::cr0.pe) return;
  if ((zv_cpu_c::eflags & F_VM) || cpl() > iopl()) {
    if (!zv_cpu_c::allow_io(port, len)) gp0();
  }
}

inline Bit32u step_of(unsigned width) { return (zv_cpu_c::eflags & F_DF) ? Bit32u(0) - width : width; }

inline void advance(const zvInstruction_c *i, unsigned reg, unsigned width) {
  if (as32(i))
    set32(reg, r32(reg) + step_of(width));
  else
    set16(reg, Bit16u(r16(reg) + step_of(width)));
}

}  // namespace

bool zv_cpu_c::allow_io(Bit16u port, unsigned len) {
  if (!tr.cache.valid || tr.cache.type != 9) {
    zv_cpu.info("allow_io(): TR doesn't point to a valid 32bit TSS");
    return false;
  }
  Bit32u limit = tr.cache.u.tss386.limit_scaled, base = tr.cache.u.tss386.base;
  // The map base at offset 102 must lie within the TSS; the bitmap is read wherever it points, also
  // inside the TSS's own fields.
  if (limit < 103) {
    zv_cpu.error("allow_io(): TR.limit < 103");
    return false;
  }
  Bit16u io_base;
  access_linear(base + 102, 2, 0, 0, &io_base);
  if (Bit32s(port / 8) >= Bit32s(limit - io_base)) {
    zv_cpu.info("allow_io(): IO addr %x (len %d) outside TSS IO permission map (base=%x, limit=%x) #GP(0)",
                unsigned(port), int(len), unsigned(io_base), unsigned(limit));
    return false;
  }
  Bit16u permission;
  access_linear(base + io_base + port / 8, 2, 0, 0, &permission);
  return ((permission >> (port & 7)) & ((1u << len) - 1)) == 0;
}

Bit8u zv_cpu_c::inp8(Bit16u port) {
  check_io(port, 1);
  return Bit8u(zv_devices.inp(port, 1));
}
Bit16u zv_cpu_c::inp16(Bit16u port) {
  check_io(port, 2);
  return Bit16u(zv_devices.inp(port, 2));
}
Bit32u zv_cpu_c::inp32(Bit16u port) {
  check_io(port, 4);
  return zv_devices.inp(port, 4);
}
void zv_cpu_c::outp8(Bit16u port, Bit8u value) {
  check_io(port, 1);
  zv_devices.outp(port, value, 1);
}
void zv_cpu_c::outp16(Bit16u port, Bit16u value) {
  check_io(port, 2);
  zv_devices.outp(port, value, 2);
}
void zv_cpu_c::outp32(Bit16u port, Bit32u value) {
  check_io(port, 4);
  zv_devices.outp(port, value, 4);
}

void zv_cpu_c::IN_ALIb(zvInstruction_c *i) { set8(0, inp8(ib(i))); }
void zv_cpu_c::IN_eAXIb(zvInstruction_c *i) {
  if (os32(i))
    set32(EAX, inp32(ib(i)));
  else
    set16(EAX, inp16(ib(i)));
}
void zv_cpu_c::OUT_IbAL(zvInstruction_c *i) { outp8(ib(i), r8(0)); }
void zv_cpu_c::OUT_IbeAX(zvInstruction_c *i) {
  if (os32(i))
    outp32(ib(i), r32(EAX));
  else
    outp16(ib(i), r16(EAX));
}
void zv_cpu_c::IN_ALDX(zvInstruction_c *) { set8(0, inp8(r16(EDX))); }
void zv_cpu_c::IN_eAXDX(zvInstruction_c *i) {
  if (os32(i))
    set32(EAX, inp32(r16(EDX)));
  else
    set16(EAX, inp16(r16(EDX)));
}
void zv_cpu_c::OUT_DXAL(zvInstruction_c *) { outp8(r16(EDX), r8(0)); }
void zv_cpu_c::OUT_DXeAX(zvInstruction_c *i) {
  if (os32(i))
    outp32(r16(EDX), r32(EAX));
  else
    outp16(r16(EDX), r16(EAX));
}

namespace {

// INS probes the destination with a write of zero before the port is read, so a faulting INS takes
// no data from the device.
template <unsigned W> void ins(zvInstruction_c *i) {
  Bit32u off = as32(i) ? r32(EDI) : r16(EDI);
  Bit16u port = r16(EDX);
  check_io(port, W / 8);
  wt<W>::wr(ZV_SEG_REG_ES, off, 0);
  typename wt<W>::T v = typename wt<W>::T(zv_devices.inp(port, W / 8));
  wt<W>::wr(ZV_SEG_REG_ES, off, v);
  advance(i, EDI, W / 8);
}

// REP INSW and REP INSD upwards into plain RAM within one page, from a device that hands over several
// reads of its port at once (the ATA data port; see zv_devices_c::bulk_host_address): the device
// copies them straight into the page and the call accounts for them as that many iterations, charging
// the ticks beyond the loop's own and leaving the count one above its final value for the loop's
// decrement. Taken only where no iteration of the block could fault: the port needs no permission
// bitmap, the segment is already checked for writes, every element lies within its limit and inside
// the page, and the page holds no decoded instructions (which single writes drop one by one). A device
// that serves the request as one read gets the per-iteration path's result in one iteration.
template <unsigned W> [[gnu::noinline]] bool ins_block(zvInstruction_c *i) {
  typedef typename wt<W * 8>::T T;
  if (zv_cpu_c::async_event || (zv_cpu_c::eflags & F_DF)) return false;
  const bool big = as32(i);
  const Bit32u count = big ? r32(ECX) : r16(ECX);
  if (count < 2) return false;
  if (zv_cpu_c::cr0.pe && ((zv_cpu_c::eflags & F_VM) || cpl() > iopl())) return false;
  const zv_descriptor_t &dd = zv_cpu_c::sregs[ZV_SEG_REG_ES].cache;
  if (!(dd.valid & ZV_SEG_WRITE_CHECKED)) return false;
  const Bit32u di = big ? r32(EDI) : r16(EDI);
  const Bit32u limit = big ? dd.u.segment.limit_scaled : std::min<Bit32u>(dd.u.segment.limit_scaled, 0xFFFF);
  if (Bit64u(di) + W - 1 > limit) return false;
  Bit32u room;
  bool code;
  Bit8u *dst = host_byte(ZV_SEG_REG_ES, di, true, &room, &code);
  if (!dst || code) return false;
  Bit32u n = Bit32u(std::min<Bit64u>(room / W, (Bit64u(limit) + 1 - di) / W));
  n = std::min(n, std::min(count, zv_pc_system.countdown));
  if (n < 2) return false;
  zv_devices.bulk_host_address = dst;
  zv_devices.bulk_units_requested = n;
  zv_devices.bulk_units_done = 0;
  const T value = T(zv_devices.inp(r16(EDX), W));
  Bit32u done = zv_devices.bulk_units_done;
  zv_devices.bulk_units_requested = 0;
  if (done == 0) {
    memcpy(dst, &value, W);
    done = 1;
  }
  zv_pc_system.countdown -= done - 1;
  if (big) {
    set32(ECX, count - done + 1);
    set32(EDI, di + done * W);
  } else {
    set16(ECX, Bit16u(count - done + 1));
    set16(EDI, Bit16u(di + done * W));
  }
  return true;
}

template <unsigned W> void outs(zvInstruction_c *i) {
  Bit32u off = as32(i) ? r32(ESI) : r16(ESI);
  Bit16u port = r16(EDX);
  check_io(port, W / 8);
  typename wt<W>::T v = wt<W>::rd(seg_or_ds(i), off);
  zv_devices.outp(port, v, W / 8);
  advance(i, ESI, W / 8);
}

}  // namespace

void zv_cpu_c::INSB_YbDX(zvInstruction_c *i) { ins<8>(i); }
// The block path is out of line and entered only with a repeat prefix.
void zv_cpu_c::INSW_YvDX(zvInstruction_c *i) {
  if (os32(i)) {
    if (!(rep(i) && ins_block<4>(i))) ins<32>(i);
  } else {
    if (!(rep(i) && ins_block<2>(i))) ins<16>(i);
  }
}
void zv_cpu_c::OUTSB_DXXb(zvInstruction_c *i) { outs<8>(i); }
void zv_cpu_c::OUTSW_DXXv(zvInstruction_c *i) {
  if (os32(i))
    outs<32>(i);
  else
    outs<16>(i);
}
