// Effective-address functions: chosen once by the decoder, they compute the operand offset (without
// the segment base) into rm_addr just before the handler runs.
#include "cpu/resolve_tables.h"

// Turns the mod, r/m and SIB fields of an x86 memory operand into an offset, with one small
// function for each addressing form. Six tables, indexed by the r/m or SIB base number, hand out
// these functions as member pointers. Each function reads the general registers and the
// instruction's stored displacement when it is called, then leaves its result in the shared
// rm_addr. The handler must therefore use rm_addr before another operand is resolved. 16-bit forms
// wrap at 64 KB, 32-bit forms at 4 GB.
typedef zv_cpu_c C;

#define R16(n) C::gen_reg[n].word.rx
#define R32(n) C::gen_reg[n].erx
// The order is the x86 register encoding and indexes gen_reg directly. It must agree with
// zv_sib_index, which uses the encoded number without these names.
enum { AX_, CX_, DX_, BX_, SP_, BP_, SI_, DI_ };

// The sum is computed in a wider type, so the cast supplies the 16-bit wrap: BX=0xFFF0 and
// SI=0x0020 give 0x0010, not 0x10010.
void C::Resolve16Mod0Rm0(zvInstruction_c *) { rm_addr = Bit16u(R16(BX_) + R16(SI_)); }
void C::Resolve16Mod0Rm1(zvInstruction_c *) { rm_addr = Bit16u(R16(BX_) + R16(DI_)); }
void C::Resolve16Mod0Rm2(zvInstruction_c *) { rm_addr = Bit16u(R16(BP_) + R16(SI_)); }
void C::Resolve16Mod0Rm3(zvInstruction_c *) { rm_addr = Bit16u(R16(BP_) + R16(DI_)); }
void C::Resolve16Mod0Rm4(zvInstruction_c *) { rm_addr = R16(SI_); }
void C::Resolve16Mod0Rm5(zvInstruction_c *) { rm_addr = R16(DI_); }
// With mod 0, r/m 6 means a bare 16-bit displacement; BP alone can only be encoded with a
// displacement, as in Resolve16Mod1or2Rm6.
void C::Resolve16Mod0Rm6(zvInstruction_c *i) { rm_addr = i->disp.Iw; }
void C::Resolve16Mod0Rm7(zvInstruction_c *) { rm_addr = R16(BX_); }

// One function serves both displacement sizes, so a byte displacement must already be
// sign-extended in disp.Iw. For example, BX+SI=0x0010 with displacement -2 (0xFFFE) wraps to
// 0x000E.
void C::Resolve16Mod1or2Rm0(zvInstruction_c *i) { rm_addr = Bit16u(R16(BX_) + R16(SI_) + i->disp.Iw); }
void C::Resolve16Mod1or2Rm1(zvInstruction_c *i) { rm_addr = Bit16u(R16(BX_) + R16(DI_) + i->disp.Iw); }
void C::Resolve16Mod1or2Rm2(zvInstruction_c *i) { rm_addr = Bit16u(R16(BP_) + R16(SI_) + i->disp.Iw); }
void C::Resolve16Mod1or2Rm3(zvInstruction_c *i) { rm_addr = Bit16u(R16(BP_) + R16(DI_) + i->disp.Iw); }
void C::Resolve16Mod1or2Rm4(zvInstruction_c *i) { rm_addr = Bit16u(R16(SI_) + i->disp.Iw); }
void C::Resolve16Mod1or2Rm5(zvInstruction_c *i) { rm_addr = Bit16u(R16(DI_) + i->disp.Iw); }
void C::Resolve16Mod1or2Rm6(zvInstruction_c *i) { rm_addr = Bit16u(R16(BP_) + i->disp.Iw); }
void C::Resolve16Mod1or2Rm7(zvInstruction_c *i) { rm_addr = Bit16u(R16(BX_) + i->disp.Iw); }

void C::Resolve32Mod0Rm0(zvInstruction_c *) { rm_addr = R32(AX_); }
void C::Resolve32Mod0Rm1(zvInstruction_c *) { rm_addr = R32(CX_); }
void C::Resolve32Mod0Rm2(zvInstruction_c *) { rm_addr = R32(DX_); }
void C::Resolve32Mod0Rm3(zvInstruction_c *) { rm_addr = R32(BX_); }
// The slot EBP would have here is an absolute 32-bit address; [EBP] needs a zero displacement and
// goes through Resolve32Mod1or2Rm5.
void C::Resolve32Mod0Rm5(zvInstruction_c *i) { rm_addr = i->disp.Id; }
void C::Resolve32Mod0Rm6(zvInstruction_c *) { rm_addr = R32(SI_); }
void C::Resolve32Mod0Rm7(zvInstruction_c *) { rm_addr = R32(DI_); }

// No cast is needed: unsigned 32-bit addition wraps by itself, so EAX=0x10 plus 0xFFFFFFFC gives
// 0x0C.
void C::Resolve32Mod1or2Rm0(zvInstruction_c *i) { rm_addr = R32(AX_) + i->disp.Id; }
void C::Resolve32Mod1or2Rm1(zvInstruction_c *i) { rm_addr = R32(CX_) + i->disp.Id; }
void C::Resolve32Mod1or2Rm2(zvInstruction_c *i) { rm_addr = R32(DX_) + i->disp.Id; }
void C::Resolve32Mod1or2Rm3(zvInstruction_c *i) { rm_addr = R32(BX_) + i->disp.Id; }
void C::Resolve32Mod1or2Rm5(zvInstruction_c *i) { rm_addr = R32(BP_) + i->disp.Id; }
void C::Resolve32Mod1or2Rm6(zvInstruction_c *i) { rm_addr = R32(SI_) + i->disp.Id; }
void C::Resolve32Mod1or2Rm7(zvInstruction_c *i) { rm_addr = R32(DI_) + i->disp.Id; }

// The scaled index of a SIB byte; index 4 means none.
static inline Bit32u zv_sib_index(const zvInstruction_c *i) {
  unsigned index = i->sibIndex();
  // Number 4 would be ESP, which x86 cannot use as an index, so it adds nothing whatever the
  // scale. Otherwise the scale is a shift count: ESI=0x10 with scale 2 gives 0x40.
  return index == 4 ? 0 : (C::gen_reg[index].erx << i->sibScale());
}

void C::Resolve32Mod0Base0(zvInstruction_c *i) { rm_addr = R32(AX_) + zv_sib_index(i); }
void C::Resolve32Mod0Base1(zvInstruction_c *i) { rm_addr = R32(CX_) + zv_sib_index(i); }
void C::Resolve32Mod0Base2(zvInstruction_c *i) { rm_addr = R32(DX_) + zv_sib_index(i); }
void C::Resolve32Mod0Base3(zvInstruction_c *i) { rm_addr = R32(BX_) + zv_sib_index(i); }
// ESP is reachable as a base only through a SIB byte, since r/m 4 announces that byte.
void C::Resolve32Mod0Base4(zvInstruction_c *i) { rm_addr = R32(SP_) + zv_sib_index(i); }
// Base 5 with mod 0 drops the base register and takes a 32-bit displacement instead, which suits
// table lookups such as [ESI*4+disp].
void C::Resolve32Mod0Base5(zvInstruction_c *i) { rm_addr = zv_sib_index(i) + i->disp.Id; }
void C::Resolve32Mod0Base6(zvInstruction_c *i) { rm_addr = R32(SI_) + zv_sib_index(i); }
void C::Resolve32Mod0Base7(zvInstruction_c *i) { rm_addr = R32(DI_) + zv_sib_index(i); }

void C::Resolve32Mod1or2Base0(zvInstruction_c *i) { rm_addr = R32(AX_) + zv_sib_index(i) + i->disp.Id; }
void C::Resolve32Mod1or2Base1(zvInstruction_c *i) { rm_addr = R32(CX_) + zv_sib_index(i) + i->disp.Id; }
void C::Resolve32Mod1or2Base2(zvInstruction_c *i) { rm_addr = R32(DX_) + zv_sib_index(i) + i->disp.Id; }
void C::Resolve32Mod1or2Base3(zvInstruction_c *i) { rm_addr = R32(BX_) + zv_sib_index(i) + i->disp.Id; }
void C::Resolve32Mod1or2Base4(zvInstruction_c *i) { rm_addr = R32(SP_) + zv_sib_index(i) + i->disp.Id; }
// With a displacement, base 5 is EBP again, unlike the mod 0 form.
void C::Resolve32Mod1or2Base5(zvInstruction_c *i) { rm_addr = R32(BP_) + zv_sib_index(i) + i->disp.Id; }
void C::Resolve32Mod1or2Base6(zvInstruction_c *i) { rm_addr = R32(SI_) + zv_sib_index(i) + i->disp.Id; }
void C::Resolve32Mod1or2Base7(zvInstruction_c *i) { rm_addr = R32(DI_) + zv_sib_index(i) + i->disp.Id; }

// Leaves rm_addr untouched and is in none of the tables below.
void C::ZvResolveError(zvInstruction_c *i) { zv_cpu.panic("ZvResolveError: instruction with op1=0x%x", i->b1()); }

// Position is the r/m value, so entries cannot be reordered.
const ZvExecutePtr_t ZvResolve16Mod0[8] = {&C::Resolve16Mod0Rm0, &C::Resolve16Mod0Rm1, &C::Resolve16Mod0Rm2,
                                           &C::Resolve16Mod0Rm3, &C::Resolve16Mod0Rm4, &C::Resolve16Mod0Rm5,
                                           &C::Resolve16Mod0Rm6, &C::Resolve16Mod0Rm7};
const ZvExecutePtr_t ZvResolve16Mod1or2[8] = {
    &C::Resolve16Mod1or2Rm0, &C::Resolve16Mod1or2Rm1, &C::Resolve16Mod1or2Rm2, &C::Resolve16Mod1or2Rm3,
    &C::Resolve16Mod1or2Rm4, &C::Resolve16Mod1or2Rm5, &C::Resolve16Mod1or2Rm6, &C::Resolve16Mod1or2Rm7};
// Slot 4 is null because r/m 4 means a SIB byte follows; the function must then come from
// ZvResolve32Mod0Base, and the null must not be called.
const ZvExecutePtr_t ZvResolve32Mod0[8] = {&C::Resolve32Mod0Rm0, &C::Resolve32Mod0Rm1, &C::Resolve32Mod0Rm2,
                                           &C::Resolve32Mod0Rm3, nullptr,           &C::Resolve32Mod0Rm5,
                                           &C::Resolve32Mod0Rm6, &C::Resolve32Mod0Rm7};
// Slot 4 is null here too; its SIB forms are in ZvResolve32Mod1or2Base.
const ZvExecutePtr_t ZvResolve32Mod1or2[8] = {
    &C::Resolve32Mod1or2Rm0, &C::Resolve32Mod1or2Rm1, &C::Resolve32Mod1or2Rm2, &C::Resolve32Mod1or2Rm3,
    nullptr,                 &C::Resolve32Mod1or2Rm5, &C::Resolve32Mod1or2Rm6, &C::Resolve32Mod1or2Rm7};
// Indexed by the SIB base field, not r/m, so all eight slots are filled, including 4 for ESP.
const ZvExecutePtr_t ZvResolve32Mod0Base[8] = {
    &C::Resolve32Mod0Base0, &C::Resolve32Mod0Base1, &C::Resolve32Mod0Base2, &C::Resolve32Mod0Base3,
    &C::Resolve32Mod0Base4, &C::Resolve32Mod0Base5, &C::Resolve32Mod0Base6, &C::Resolve32Mod0Base7};
const ZvExecutePtr_t ZvResolve32Mod1or2Base[8] = {
    &C::Resolve32Mod1or2Base0, &C::Resolve32Mod1or2Base1, &C::Resolve32Mod1or2Base2, &C::Resolve32Mod1or2Base3,
    &C::Resolve32Mod1or2Base4, &C::Resolve32Mod1or2Base5, &C::Resolve32Mod1or2Base6, &C::Resolve32Mod1or2Base7};
