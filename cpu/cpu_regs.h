// Short register names for processor sources (not for other subsystems: the names are macros).
#pragma once

#include "cpu/cpu.h"

// Gives processor code register names that expand to the static gen_reg and eip members of
// zv_cpu_c, so that a name can be read or assigned. The names of one register share storage: a
// write through AX, AL or AH changes part of EAX.
#define EAX zv_cpu_c::gen_reg[0].erx
#define ECX zv_cpu_c::gen_reg[1].erx
#define EDX zv_cpu_c::gen_reg[2].erx
#define EBX zv_cpu_c::gen_reg[3].erx
#define ESP zv_cpu_c::gen_reg[4].erx
#define EBP zv_cpu_c::gen_reg[5].erx
#define ESI zv_cpu_c::gen_reg[6].erx
#define EDI zv_cpu_c::gen_reg[7].erx
#define AX zv_cpu_c::gen_reg[0].word.rx
#define CX zv_cpu_c::gen_reg[1].word.rx
#define DX zv_cpu_c::gen_reg[2].word.rx
#define BX zv_cpu_c::gen_reg[3].word.rx
#define SP zv_cpu_c::gen_reg[4].word.rx
#define BP zv_cpu_c::gen_reg[5].word.rx
#define SI zv_cpu_c::gen_reg[6].word.rx
#define DI zv_cpu_c::gen_reg[7].word.rx
#define AL zv_cpu_c::gen_reg[0].byte.rl
#define CL zv_cpu_c::gen_reg[1].byte.rl
#define DL zv_cpu_c::gen_reg[2].byte.rl
#define BL zv_cpu_c::gen_reg[3].byte.rl
#define AH zv_cpu_c::gen_reg[0].byte.rh
#define CH zv_cpu_c::gen_reg[1].byte.rh
#define DH zv_cpu_c::gen_reg[2].byte.rh
#define BH zv_cpu_c::gen_reg[3].byte.rh
#define EIP zv_cpu_c::eip

// An 8-bit register number can't index gen_reg directly: on x86 the numbers 4 to 7 are AH, CH, DH
// and BH, which live in entries 0 to 3.
#define ZV_READ_8BIT_REGx(index) zv_cpu_c::read_8bit_reg(index)
#define ZV_WRITE_8BIT_REGx(index, val) zv_cpu_c::write_8bit_reg(index, val)
#define ZV_READ_16BIT_REG(index) zv_cpu_c::gen_reg[index].word.rx
#define ZV_WRITE_16BIT_REG(index, val) (zv_cpu_c::gen_reg[index].word.rx = (val))
#define ZV_READ_32BIT_REG(index) zv_cpu_c::gen_reg[index].erx
#define ZV_WRITE_32BIT_REGZ(index, val) (zv_cpu_c::gen_reg[index].erx = (val))
