// Variants of the hottest in-place memory forms for a [base + disp] operand (no index), with A the
// address size, 32 or 16 (zvi::ea): each computes its offset from the base register and the
// displacement itself, so that the replay runs it without the effective-address step (ZvBaseDispBit).
// Decoding gives them (cpu/in_place_insns.cc); their bodies are the general handlers' (an
// offset-source template parameter). A load or ALU variant that leaves its direct path stores the
// offset into rm_addr, where the checked path reads it; a store's slow ways take it as an argument.
#pragma once

#include "cpu/cpu.h"

namespace zv_base_disp {
template <unsigned A> void MOV_EEbGb(zvInstruction_c *i);
template <unsigned A> void MOV_EEwGw(zvInstruction_c *i);
template <unsigned A> void MOV_EEdGd(zvInstruction_c *i);
template <unsigned A> void MOV_GbEEb(zvInstruction_c *i);
template <unsigned A> void MOV_GwEEw(zvInstruction_c *i);
template <unsigned A> void MOV_GdEEd(zvInstruction_c *i);
template <unsigned A> void MOVZX_GdEb(zvInstruction_c *i);
template <unsigned A> void MOVZX_GdEw(zvInstruction_c *i);
template <unsigned A> void MOVSX_GdEb(zvInstruction_c *i);
template <unsigned A> void MOVSX_GdEw(zvInstruction_c *i);
// cpu/base_disp_alu.cc
template <unsigned A> void ADD_GdEEd(zvInstruction_c *i);
template <unsigned A> void OR_GdEd(zvInstruction_c *i);
template <unsigned A> void ADC_GdEd(zvInstruction_c *i);
template <unsigned A> void SBB_GdEd(zvInstruction_c *i);
template <unsigned A> void AND_GdEd(zvInstruction_c *i);
template <unsigned A> void SUB_GdEd(zvInstruction_c *i);
template <unsigned A> void XOR_GdEd(zvInstruction_c *i);
template <unsigned A> void CMP_GdEd(zvInstruction_c *i);
}  // namespace zv_base_disp
