// The decimal adjusts DAA, DAS, AAA, AAS, AAM and AAD. They write the flags they define straight into
// EFLAGS and leave the lazy state of the others alone.
#include "cpu/insn_util.h"

using namespace zvi;

namespace {

// SF, ZF and PF of the final AL for DAA, DAS and AAM.
inline void set_szp(Bit8u al) {
  setSF(al & 0x80);
  setZF(al == 0);
  setPF(parity(al));
}

}  // namespace

// Example: 0x45 + 0x38 leaves AL 0x7D; the low digit exceeds 9, so 6 is added, giving 0x83 with CF
// clear.
void zv_cpu_c::DAA(zvInstruction_c *) {
  Bit8u old_al = r8(0), al = old_al;
  bool old_cf = CF();
  if ((al & 0x0F) > 9 || AF()) {
    al = Bit8u(al + 6);
    setAF(true);
  } else {
    setAF(false);
  }
  // Tests the AL from before the low-digit step, which may have wrapped: 0xFA + 6 is 0x00, yet the
  // high digit still needs its 0x60.
  if (old_al > 0x99 || old_cf) {
    al = Bit8u(al + 0x60);
    setCF(true);
  } else {
    setCF(false);
  }
  set8(0, al);
  set_szp(al);
}

void zv_cpu_c::DAS(zvInstruction_c *) {
  Bit8u old_al = r8(0), al = old_al;
  bool old_cf = CF(), cf = false;
  if ((al & 0x0F) > 9 || AF()) {
    setAF(true);
    // Subtracting 6 borrows when AL is below 6: AL 0x03 with AF set and CF clear becomes 0xFD with
    // CF set.
    cf = al < 6 || old_cf;
    al = Bit8u(al - 6);
  } else {
    setAF(false);
  }
  if (old_al > 0x99 || old_cf) {
    al = Bit8u(al - 0x60);
    cf = true;
  }
  setCF(cf);
  set8(0, al);
  set_szp(al);
}

void zv_cpu_c::AAA(zvInstruction_c *) {
  Bit8u al = r8(0), ah = r8(4);
  bool adjust = (al & 0x0F) > 9 || AF();
  if (adjust) {
    // The extra 1 is the carry out of AL + 6: with AH 0, AL 0xFA gives AH 2 and AL 0.
    ah = Bit8u(ah + 1 + (al > 0xF9 ? 1 : 0));
    al = Bit8u((al + 6) & 0x0F);
  } else {
    al &= 0x0F;
  }
  set8(0, al);
  set8(4, ah);
  setAF(adjust);
  setCF(adjust);
}

void zv_cpu_c::AAS(zvInstruction_c *) {
  Bit8u al = r8(0), ah = r8(4);
  bool adjust = (al & 0x0F) > 9 || AF();
  if (adjust) {
    // Likewise the borrow from AL - 6: AH 5, AL 3 with AF set gives AH 3, AL 0x0D.
    ah = Bit8u(ah - 1 - (al < 6 ? 1 : 0));
    al = Bit8u((al - 6) & 0x0F);
  } else {
    al &= 0x0F;
  }
  set8(0, al);
  set8(4, ah);
  setAF(adjust);
  setCF(adjust);
}

void zv_cpu_c::AAM(zvInstruction_c *i) {
  Bit8u base = ib(i);
  // A zero divisor raises the divide error before AL or AH is written.
  if (base == 0) {
    exception(0, 0, 0);
    return;
  }
  Bit8u al = r8(0);
  // With base 10, AL 75 gives AH 7 and AL 5.
  set8(4, Bit8u(al / base));
  set8(0, Bit8u(al % base));
  setCF(false);
  setAF(false);
  set_szp(r8(0));
}

void zv_cpu_c::AAD(zvInstruction_c *i) {
  Bit8u old_al = r8(0);
  Bit16u p = Bit16u(r8(4) * ib(i));
  Bit16u s = Bit16u(p + old_al);
  Bit8u al = Bit8u(s);
  set8(0, al);
  set8(4, 0);
  Bit32u f = zv_cpu.eflags & ~(F_CF | F_PF | F_AF | F_ZF | F_SF | F_OF);
  if (s > 0xFF) f |= F_CF;
  if ((p ^ s) & 0x08) f |= F_AF;
  if ((al ^ old_al) & 0x80) f |= F_OF;
  if (al & 0x80) f |= F_SF;
  if (al == 0) f |= F_ZF;
  if (parity(al)) f |= F_PF;
  zv_cpu.eflags = f;
  // All six arithmetic flags now stand in EFLAGS; a status left non-zero would send the getters to
  // an older record instead.
  zv_cpu.lazy_flags_status = 0;
}
