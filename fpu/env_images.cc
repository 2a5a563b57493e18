// FNSTENV, FLDENV, FNSAVE and FRSTOR: the 14- or 28-byte environment image and the 80-byte register
// image. The state changes of a store (all exceptions masked, the reset of FNSAVE) happen only after
// every write succeeded, so an instruction restarted after a page fault stores the same image.
#include "fpu/x87_ops.h"

namespace {

constexpr Bit8u kModeReal = 1, kModeProt32 = 4, kModeProt16 = 5;

bool sixteen_bit_image(FPU_addr_mode m) {
  if (m.mode == kModeReal) return true;
  if (m.mode == kModeProt16) return m.operand_size_prefix == 0;
  if (m.mode == kModeProt32) return m.operand_size_prefix != 0;
  return false;
}

// The tag of physical register n from its contents, for a register FLDENV makes non-empty.
int tag_from_contents(int n) { return FPU_tagof(fpu_register(n)); }

Bit32u store_environment(FPU_addr_mode m, Bit32u d) {
  if (sixteen_bit_image(m)) {
    fpu_verify_area(FPU_WRITE, d, 14);
    Bit32u sw = status_word();
    fpu_put_user(I387.cwd & ~0xE080u, d, 4);
    fpu_put_user(sw, d + 2, 2);
    fpu_put_user(I387.twd & 0xFFFF, d + 4, 2);
    fpu_put_user(I387.fip & 0xFFFF, d + 6, 2);
    fpu_put_user(I387.foo & 0xFFFF, d + 10, 2);
    if (m.mode == kModeReal) {
      fpu_put_user((I387.fip & 0xF0000) >> 4, d + 8, 2);
      fpu_put_user((I387.foo & 0xF0000) >> 4, d + 12, 2);
    } else {
      fpu_put_user(I387.fcs & 0xFFFF, d + 8, 2);
      fpu_put_user(I387.fos & 0xFFFF, d + 12, 2);
    }
    return d + 14;
  }
  fpu_verify_area(FPU_WRITE, d, 28);
  Bit32u cw = (I387.cwd & ~0xE080u) | 0xFFFF0040;
  Bit32u sw = status_word() | 0xFFFF0000;
  Bit32u tw = I387.twd | 0xFFFF0000;
  Bit32u cs = I387.fcs & 0x07FFFFFF;
  Bit32u os = I387.fos | 0xFFFF0000;
  fpu_put_user(cw, d, 4);
  fpu_put_user(sw, d + 4, 4);
  fpu_put_user(tw, d + 8, 4);
  fpu_put_user(I387.fip, d + 12, 4);
  fpu_put_user(cs, d + 16, 4);
  fpu_put_user(I387.foo, d + 20, 4);
  fpu_put_user(os, d + 24, 4);
  I387.cwd = cw;
  I387.swd = sw;
  I387.twd = tw;
  I387.fcs = cs;
  I387.fos = os;
  return d + 28;
}

void mask_after_store(void) {
  I387.cwd |= CW_Exceptions;
  I387.swd &= ~Bit32u(SW_Summary | SW_Backward);
}

}  // namespace

Bit32u fstenv(FPU_addr_mode addr_modes, Bit32u d) {
  Bit32u end = store_environment(addr_modes, d);
  mask_after_store();
  return end;
}

Bit32u fldenv(FPU_addr_mode addr_modes, Bit32u s) {
  Bit32u cw, sw, tw, ip, cs, oo, os, opcode = 0, end;
  bool sixteen = sixteen_bit_image(addr_modes);
  if (sixteen) {
    fpu_verify_area(FPU_READ, s, 14);
    cw = fpu_get_user(s, 2);
    sw = fpu_get_user(s + 2, 2);
    tw = fpu_get_user(s + 4, 2);
    ip = fpu_get_user(s + 6, 2);
    cs = fpu_get_user(s + 8, 2);
    oo = fpu_get_user(s + 10, 2);
    os = fpu_get_user(s + 12, 2);
    if (addr_modes.mode == kModeReal) {
      ip += (cs & 0xF000) << 4;
      oo += (os & 0xF000) << 4;
    }
    end = s + 14;
  } else {
    fpu_verify_area(FPU_READ, s, 28);
    cw = fpu_get_user(s, 2);
    sw = fpu_get_user(s + 4, 2);
    tw = fpu_get_user(s + 8, 2);
    ip = fpu_get_user(s + 12, 4);
    cs = fpu_get_user(s + 16, 2);
    opcode = fpu_get_user(s + 18, 2) & 0x7FF;
    oo = fpu_get_user(s + 20, 4);
    os = fpu_get_user(s + 24, 4) & 0xFFFF;
    end = s + 28;
  }
  // Everything is read; only now does the state change.
  I387.cwd = cw & ~0xE080u;
  I387.swd = sw;
  I387.top = Bit8u((sw >> 11) & 7);
  I387.fip = ip;
  I387.foo = oo;
  if (sixteen)
    I387.fcs = (I387.fcs & ~0xFFFFu) | cs;
  else
    I387.fcs = cs | (opcode << 16);
  I387.fos = (I387.fos & ~0xFFFFu) | os;
  if (I387.swd & ~I387.cwd & CW_Exceptions)
    I387.swd |= SW_Summary | SW_Backward;
  else
    I387.swd &= ~Bit32u(SW_Summary | SW_Backward);
  for (int n = 0; n < 8; n++) {
    int t = (tw >> (2 * n)) & 3;
    if (t == TAG_Empty)
      FPU_settag(n, TAG_Empty);
    else if (FPU_gettag(n) == TAG_Empty)
      FPU_settag(n, tag_from_contents(n));
  }
  return end;
}

void fsave(FPU_addr_mode addr_modes, Bit32u d) {
  // The environment store changes the state only after its writes; the register image is checked
  // and written from the state as it was, so the masking and the reset come last.
  int top = I387.top;
  Bit32u regs = store_environment(addr_modes, d);
  fpu_verify_area(FPU_WRITE, regs, 80);
  for (int i = 0; i < 8; i++) {
    const FPU_register &r = *fpu_register(top + i);
    Bit32u a = regs + Bit32u(i) * 10;
    fpu_put_user(r.sig_lo, a, 4);
    fpu_put_user(r.sig_hi, a + 4, 4);
    fpu_put_user(r.sign_exp, a + 8, 2);
  }
  mask_after_store();
  finit();
}

void frstor(FPU_addr_mode addr_modes, Bit32u s) {
  // The register image is read into a temporary first, so a fault leaves the registers alone.
  Bit32u regs_addr = sixteen_bit_image(addr_modes) ? s + 14 : s + 28;
  fpu_verify_area(FPU_READ, s, sixteen_bit_image(addr_modes) ? 14 : 28);
  fpu_verify_area(FPU_READ, regs_addr, 80);
  FPU_register image[8];
  for (int i = 0; i < 8; i++) {
    Bit32u a = regs_addr + Bit32u(i) * 10;
    image[i].sig_lo = fpu_get_user(a, 4);
    image[i].sig_hi = fpu_get_user(a + 4, 4);
    image[i].sign_exp = Bit16u(fpu_get_user(a + 8, 2));
  }
  fldenv(addr_modes, s);
  for (int i = 0; i < 8; i++) {
    FPU_register &r = st(i);
    r.sig_lo = image[i].sig_lo;
    r.sig_hi = image[i].sig_hi;
    r.sign_exp = image[i].sign_exp;
    if (FPU_gettagi(i) != TAG_Empty) FPU_settagi(i, FPU_tagof(&r));
  }
}
