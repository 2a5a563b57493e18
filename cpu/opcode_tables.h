// Attribute bits of the opcode-table entries and the tables themselves (cpu/opcode_tables.cc).
#pragma once

#include "cpu/cpu.h"

// bits 0-3: the immediate that follows
#define ZvImmediate_Ib 0x0001    // 8-bit
// The immediate kinds are numbers in a four-bit field, not separate flags: 3 (Iv) is not a mix of
// 1 and 2. Compare the masked field as a whole.
#define ZvImmediate_sIb 0x0002   // 8-bit, sign-extended to the operand size
#define ZvImmediate_Iv 0x0003    // operand size (2 or 4 bytes)
#define ZvImmediate_Iw 0x0004    // 16-bit
// Takes 4 bytes with a 16-bit operand size and 6 bytes with a 32-bit one.
#define ZvImmediate_IvIw 0x0005  // far pointer: offset of the operand size, then a 16-bit selector
#define ZvImmediate_IwIb 0x0006  // ENTER: 16-bit, then 8-bit
// Its length follows the address size, unlike Iv, so an address-size prefix changes how many bytes
// are fetched.
#define ZvImmediate_O 0x0007     // memory offset of the address size
#define ZvImmediate_Jb 0x0008    // 8-bit displacement, sign-extended
#define ZvImmediate_Jw 0x0009    // 16-bit displacement, sign-extended
#define ZvImmediate_Jd 0x000A    // 32-bit displacement of a near branch
// Isolates the immediate kind; a masked value of 0 matches none of the kinds above. An attribute
// of 0x0103 gives 3, an operand-size immediate, together with the separate ModR/M bit.
#define ZvImmediateMask 0x000F
// bits 4-6: where to look further
#define ZvGroupN 0x0010       // by the ModR/M reg field
// Prefix tables have four entries, in the order given here, so a 66 prefix selects entry 1 and F3
// selects entry 3.
#define ZvPrefixSSE 0x0020    // by SSE prefix (none, 66, F2, F3)
// This value equals ZvGroupN | ZvPrefixSSE, so testing a single bit would confuse the three kinds;
// mask with ZvGroupMask and compare.
#define ZvSplitMod11b 0x0030  // 0 memory form, 1 register form
#define ZvFPGroup 0x0040      // x87: memory forms by nnn, register forms in ZvOpcodeInfo_FloatingPoint
// Isolates the lookup kind; 0 matches none of the kinds above. A lookup kind fits in one entry
// together with an immediate kind, as the two fields do not overlap.
#define ZvGroupMask 0x0070
// From here up each attribute is a bit of its own, outside both masks, and can be combined freely
// with the two fields below it.
#define ZvPrefix 0x0080
#define ZvAnother 0x0100  // a ModR/M byte follows
#define ZvLockable 0x0200
#define ZvRepeatable 0x0800
// A separate bit from the plain repeat: on x86 a repeated CMPS or SCAS stops on ZF as well as on
// the count, while MOVS or STOS stops on the count alone.
#define ZvRepeatableZF 0x1000

// 1024 entries are room for four full maps of 256 opcodes; the index must stay below that bound.
extern const ZvOpcodeInfo_t ZvOpcodeInfo[1024];
// 512 entries are 8 escape opcodes (D8 to DF) times the 64 ModR/M bytes C0 to FF that name a
// register form.
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FloatingPoint[512];

// Sub-tables.
extern const ZvOpcodeInfo_t opcodesADD_EwIw[2];
// Two-entry tables fit the ZvSplitMod11b lookup: ModR/M byte 0x41 has mod 01 and takes entry 0,
// while 0xC1 has mod 11 and takes entry 1.
extern const ZvOpcodeInfo_t opcodesADD_EdId[2];
extern const ZvOpcodeInfo_t opcodesADD_GwEw[2];
extern const ZvOpcodeInfo_t opcodesADD_GdEd[2];
extern const ZvOpcodeInfo_t opcodesMOV_GbEb[2];
extern const ZvOpcodeInfo_t opcodesMOV_GwEw[2];
extern const ZvOpcodeInfo_t opcodesMOV_GdEd[2];
// In x86 operand notation the destination comes first, so these are the stores and the three
// tables before them the loads.
extern const ZvOpcodeInfo_t opcodesMOV_EbGb[2];
extern const ZvOpcodeInfo_t opcodesMOV_EwGw[2];
extern const ZvOpcodeInfo_t opcodesMOV_EdGd[2];
// Four entries, one for each SSE prefix state. An opcode that also needs its ModR/M reg field
// decoded takes two steps, an eight-entry table and then one of these.
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1202[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1204[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1206[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1302[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1304[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1306[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1402[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1403[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1406[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_G1407[4];
// The prefix can change the instruction entirely: on x86, 0F 10 is MOVUPS with no prefix, MOVUPD
// with 66, MOVSD with F2 and MOVSS with F3, so the order of the entries matters.
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f10[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f11[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f12[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f13[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f14[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f15[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f16[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f17[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f28[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f29[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f2a[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f2b[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f2c[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f2d[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f2e[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f2f[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f50[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f51[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f52[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f53[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f54[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f55[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f56[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f57[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f58[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f59[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f5a[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f5b[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f5c[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f5d[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f5e[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f5f[4];
// For most x86 integer opcodes from here on, no prefix means the MMX registers and 66 the XMM
// registers. F2 and F3 often have no instruction, but their entries are still needed because the
// prefix alone forms the index.
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f60[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f61[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f62[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f63[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f64[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f65[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f66[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f67[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f68[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f69[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f6a[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f6b[4];
// On x86, 0F 6C and 0F 6D exist with the 66 prefix only.
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f6c[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f6d[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f6e[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f6f[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f70[4];
// The sequence skips 0F 71 to 0F 73: on x86 those are shift groups, which the reg field must
// divide before the prefix can.
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f74[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f75[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f76[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f7c[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f7d[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f7e[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0f7f[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fc2[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fc3[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fc4[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fc5[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fc6[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd0[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd1[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd2[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd3[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd4[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd5[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd6[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd7[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd8[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fd9[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fda[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fdb[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fdc[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fdd[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fde[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fdf[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe0[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe1[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe2[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe3[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe4[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe5[4];
// On x86, 0F E6 has no form without a prefix; 66, F2 and F3 select three different conversions.
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe6[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe7[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe8[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fe9[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fea[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0feb[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fec[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fed[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fee[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0fef[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff0[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff1[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff2[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff3[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff4[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff5[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff6[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff7[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff8[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ff9[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ffa[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ffb[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ffc[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ffd[4];
extern const ZvOpcodeInfo_t ZvOpcodeGroupSSE_0ffe[4];
// Eight entries, one for each value of ModR/M bits 3 to 5. In the x86 bytes 80 E8 05, ModR/M E8
// has reg 5, which is SUB in this group.
extern const ZvOpcodeInfo_t ZvOpcodeInfoG1EbIb[8];
// The word and doubleword forms have separate tables because operand size is settled before the
// reg field is looked up; a byte operand does not depend on it.
extern const ZvOpcodeInfo_t ZvOpcodeInfoG1Ew[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG1Ed[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG2Eb[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG2Ew[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG2Ed[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG3Eb[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG3Ew[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG3Ed[8];
// x86 defines only reg 0 and 1 (INC and DEC) for opcode FE, yet all eight entries are needed, as a
// guest can encode any reg value.
extern const ZvOpcodeInfo_t ZvOpcodeInfoG4[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG11Eb[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG11Ew[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG11Ed[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG1Aw[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG1Ad[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG5w[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG5d[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG6[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG7[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG8EvIb[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG9[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG12[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG13[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG14[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG15[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfoG16[8];
// Indexed by nnn for memory operands: D8 with ModR/M 0x05 has mod 00 and reg 0, so it takes entry
// 0. D8 C1 has mod 11 and is looked up in ZvOpcodeInfo_FloatingPoint instead.
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FPGroupD8[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FPGroupD9[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FPGroupDA[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FPGroupDB[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FPGroupDC[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FPGroupDD[8];
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FPGroupDE[8];
// With this table the eight escape opcodes have 8 * 8 = 64 memory-form entries; a memory form
// needs no more, since its r/m field only helps to form the address.
extern const ZvOpcodeInfo_t ZvOpcodeInfo_FPGroupDF[8];
