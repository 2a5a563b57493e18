// The guest mouse service on port 0xFE: a guest driver pushes all registers with the 32-bit push-all,
// puts a function number in the saved AX and arguments in BX, CX and DX, and reads the port; the
// service reads and writes the saved frame, so the guest's pop delivers the results.
#include "cpu/cpu.h"
#include "cpu/cpu_regs.h"
#include "gui/win32.h"

void zv_win32_mouse_service(Bit16u *ax, Bit16u *bx, Bit16u *cx, Bit16u *dx) {
  // The user-interface thread writes the position and buttons under the same lock.
  EnterCriticalSection(&stInfo.mouse_lock);
  switch (*ax) {
    case 0:
      *ax = 0xFFFF;
      *bx = 2;
      break;
    case 3:
      *cx = Bit16u(MouseX);
      *dx = Bit16u(MouseY);
      *bx = Bit16u(PrevMouseButtons);
      PrevMouseButtons = MouseButtons;
      break;
    case 4:
      MouseX = *cx;
      MouseY = *dx;
      break;
    case 5:
    case 6:
      *bx = (PrevMouseButtons & *bx) ? 1 : 0;
      *cx = Bit16u(MouseX);
      *dx = Bit16u(MouseY);
      PrevMouseButtons = MouseButtons;
      break;
    case 7:
      MouseMinX = *cx;
      MouseMaxX = *dx;
      break;
    case 8:
      MouseMinY = *cx;
      MouseMaxY = *dx;
      break;
  }
  LeaveCriticalSection(&stInfo.mouse_lock);
}

Bit32u zv_win32_mouse_port_read(void *, Bit32u, unsigned) {
  // The frame lies at ESP on a 32-bit stack and at SP (wrapping at 64 KB) on a 16-bit one.
  bool big = zv_cpu_c::sregs[ZV_SEG_REG_SS].cache.u.segment.d_b != 0;
  Bit32u sp = big ? ESP : (ESP & 0xFFFF);
  auto at = [big, sp](Bit32u offset) { return big ? sp + offset : (sp + offset) & 0xFFFF; };
  Bit16u ax, bx, cx, dx;
  zv_cpu_c::read_virtual_word(ZV_SEG_REG_SS, at(0x1C), &ax);
  zv_cpu_c::read_virtual_word(ZV_SEG_REG_SS, at(0x10), &bx);
  zv_cpu_c::read_virtual_word(ZV_SEG_REG_SS, at(0x18), &cx);
  zv_cpu_c::read_virtual_word(ZV_SEG_REG_SS, at(0x14), &dx);
  zv_win32_mouse_service(&ax, &bx, &cx, &dx);
  zv_cpu_c::write_virtual_word(ZV_SEG_REG_SS, at(0x1C), &ax);
  zv_cpu_c::write_virtual_word(ZV_SEG_REG_SS, at(0x10), &bx);
  zv_cpu_c::write_virtual_word(ZV_SEG_REG_SS, at(0x18), &cx);
  zv_cpu_c::write_virtual_word(ZV_SEG_REG_SS, at(0x14), &dx);
  return 0;
}
