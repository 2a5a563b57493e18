// Software interrupts and BOUND, the far-pointer loads LES, LDS, LSS, LFS, LGS, and CPUID.
#include "cpu/insn_util.h"

using namespace zvi;

// Software interrupts hand a fixed or immediate vector to interrupt(), while BOUND and the
// far-pointer loads read two adjacent memory items and then test or commit them, with the operand
// size choosing 16- or 32-bit halves. CPUID answers from constants. In virtual-8086 mode INT n
// needs IOPL 3, so gp0() is raised before the interrupt is delivered.
void zv_cpu_c::INT_Ib(zvInstruction_c *i) {
  if (v8086_mode && iopl() < 3) gp0();
  interrupt(ib(i), 1, 0, 0);
}

void zv_cpu_c::INT3(zvInstruction_c *) { interrupt(3, 1, 0, 0); }
void zv_cpu_c::INT1(zvInstruction_c *) { interrupt(1, 1, 0, 0); }

void zv_cpu_c::INTO(zvInstruction_c *) {
  // Not IOPL-sensitive: in virtual-8086 mode it goes through the IDT like INT3.
  if (OF()) interrupt(4, 1, 0, 0);
}

// Both bounds are inclusive and signed, the lower one first in memory. With 16-bit operands,
// bounds 0xFFFE (-2) and 5 accept index 0xFFFF (-1) and 5, while 6 raises exception 5.
void zv_cpu_c::BOUND_GvMa(zvInstruction_c *i) {
  if (regform(i)) {
    zv_cpu.error("bound: op2 must be memory reference");
    UndefinedOpcode(i);
  }
  bool fails;
  if (os32(i)) {
    Bit32u lo, hi;
    read_virtual_dword(seg(i), ea(), &lo);
    read_virtual_dword(seg(i), ea() + 4, &hi);
    Bit32s idx = Bit32s(r32(nnn(i)));
    fails = idx < Bit32s(lo) || idx > Bit32s(hi);
  } else {
    Bit16u lo, hi;
    read_virtual_word(seg(i), ea(), &lo);
    read_virtual_word(seg(i), ea() + 2, &hi);
    Bit16s idx = Bit16s(r16(nnn(i)));
    fails = idx < Bit16s(lo) || idx > Bit16s(hi);
  }
  if (fails) {
    zv_cpu.info("BOUND: fails bounds test");
    exception(5, 0, 0);
  }
}

namespace {

// Both parts of the pointer are read before the segment load, which may fault; the general register
// changes last.
void load_far_pointer(zvInstruction_c *i, unsigned s, const char *name) {
  // A register form has no address to read, so UndefinedOpcode must not come back here.
  if (regform(i)) {
    zv_cpu.info("invalid use of %s, must use memory reference!", name);
    zv_cpu_c::UndefinedOpcode(i);
  }
  Bit32u offset;
  Bit16u selector;
  if (os32(i)) {
    zv_cpu_c::read_virtual_dword(seg(i), ea(), &offset);
    zv_cpu_c::read_virtual_word(seg(i), ea() + 4, &selector);
  } else {
    Bit16u o;
    zv_cpu_c::read_virtual_word(seg(i), ea(), &o);
    zv_cpu_c::read_virtual_word(seg(i), ea() + 2, &selector);
    offset = o;
  }
  // LDS may itself be addressed through DS, so both reads have to use the old segment before this
  // load replaces it.
  zv_cpu_c::load_seg_reg(&zv_cpu_c::sregs[s], selector);
  if (os32(i))
    set32(nnn(i), offset);
  else
    set16(nnn(i), Bit16u(offset));
}

}  // namespace

void zv_cpu_c::LES_GvMp(zvInstruction_c *i) { load_far_pointer(i, ZV_SEG_REG_ES, "LES"); }
void zv_cpu_c::LDS_GvMp(zvInstruction_c *i) { load_far_pointer(i, ZV_SEG_REG_DS, "LDS"); }
void zv_cpu_c::LSS_GvMp(zvInstruction_c *i) { load_far_pointer(i, ZV_SEG_REG_SS, "LSS"); }
void zv_cpu_c::LFS_GvMp(zvInstruction_c *i) { load_far_pointer(i, ZV_SEG_REG_FS, "LFS"); }
void zv_cpu_c::LGS_GvMp(zvInstruction_c *i) { load_far_pointer(i, ZV_SEG_REG_GS, "LGS"); }

// Stepping 3, model 1, family 5.
Bit32u zv_cpu_c::get_cpu_version_information(void) { return 0x00000513; }
// FPU, TSC, MSR, CX8 and MMX.
Bit32u zv_cpu_c::get_std_cpuid_features(void) { return 0x00800131; }
Bit32u zv_cpu_c::get_extended_cpuid_features(void) { return 0; }

void zv_cpu_c::CPUID(zvInstruction_c *) {
  drop_prefetch();
  // EAX is both the leaf number and an output, so it is read once here before a case overwrites
  // it.
  switch (r32(EAX)) {
    case 0:
      set32(EAX, 1);
      set32(EBX, 0x756E6547);  // "Genu"
      set32(EDX, 0x49656E69);  // "ineI"
      set32(ECX, 0x6C65746E);  // "ntel"
      break;
    case 1:
      set32(EAX, get_cpu_version_information());
      set32(EBX, 0);
      set32(ECX, get_extended_cpuid_features());
      // 0x00800131 sets bits 0, 4, 5, 8 and 23.
      set32(EDX, get_std_cpuid_features());
      break;
    // Leaves above 1, the maximum reported by leaf 0, return zeros instead of faulting.
    default:
      set32(EAX, 0);
      set32(EBX, 0);
      set32(ECX, 0);
      set32(EDX, 0);
      break;
  }
}
