// The instruction decoder: turns the bytes of one instruction into a zvInstruction_c, driven by the
// opcode tables (prefixes, ModR/M and SIB, groups, immediates).
#include "cpu/opcode_tables.h"
#include "cpu/cpu.h"

namespace {

inline Bit16u read16(const Bit8u *p) { return Bit16u(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift. As a plain int, a top byte of 0x80 or more shifted by 24
// would not fit.
inline Bit32u read32(const Bit8u *p) {
  return Bit32u(p[0]) | (Bit32u(p[1]) << 8) | (Bit32u(p[2]) << 16) | (Bit32u(p[3]) << 24);
}

// No prefix 0, 0x66 1, F2 2, F3 3; two or more of them -1.
const int sse_prefix_index[8] = {0, 1, 2, -1, 3, -1, -1, -1};

}  // namespace

// Returns 1 with the record complete, or 0 when the n bytes end inside the instruction or a table
// entry is of an unknown kind; after 0 the record is only partly filled. The caller must supply at
// least one byte, since bytes[0] is read unchecked. The steps depend on order: prefixes fix the
// operand and address sizes, ModR/M supplies mod and nnn for the groups, and the groups settle the
// attributes that choose the immediate.
unsigned zv_cpu_c::fetchDecode(const Bit8u *bytes, zvInstruction_c *i, unsigned n) {
  const unsigned cs_d_b = sregs[ZV_SEG_REG_CS].cache.u.segment.d_b ? 1 : 0;
  unsigned os32 = cs_d_b, lock = 0, sse_prefix = 0;
  unsigned pos = 1;
  unsigned b1 = bytes[0];
  // Zero until a ModR/M byte is read. An opcode without one jumps to lock_check, where mod 0
  // leaves the LOCK decision to the attributes alone.
  unsigned mod = 0, nnn = 0, rm = 0;
  // meta_info starts with no segment chosen in bits 0-2, and with the code segment's default size
  // as operand size (bit 4) and address size (bit 5), where 1 means 32-bit.
  i->meta_info = ZV_SEG_REG_NULL | (cs_d_b << 4) | (cs_d_b << 5);
  i->ea.used = 0;
  i->ea.index = ZV_NO_REGISTER;
  i->ea.scale = 0;

  const ZvOpcodeInfo_t *entry;
  unsigned attr;
  for (;;) {
    // The table has 512 entries for each operand size: one-byte opcodes at 0-0xFF, those after
    // 0x0F at 0x100-0x1FF. The lookup is repeated after each prefix, so a 0x66 affects the entry
    // chosen for the opcode that follows.
    entry = &ZvOpcodeInfo[b1 + 512 * os32];
    attr = entry->Attr;
    i->meta_info |= attr & (ZvRepeatable | ZvRepeatableZF);
    if (!(attr & ZvAnother)) {
      i->execute = entry->ExecutePtr;
      // Without ModR/M, the low three opcode bits serve as the register number: 0x53 gives rm_num
      // 3.
      i->modrm_data = b1 & 7;
      i->rm_num = Bit8u(b1 & 7);
      i->nnn_num = 0;
      goto lock_check;
    }
    if (attr & ZvPrefix) {
      switch (b1) {
        case 0x26: case 0x2E: case 0x36: case 0x3E:
          // Bits 3-4 of the prefix are the segment number: 0x26 gives 0, 0x2E 1, 0x36 2 and 0x3E
          // 3. The field is cleared first, so the last override wins.
          i->meta_info = (i->meta_info & ~7u) | ((b1 >> 3) & 3);
          break;
        case 0x64: case 0x65:
          i->meta_info = (i->meta_info & ~7u) | (4 + (b1 & 1));
          break;
        case 0x66:
          // Set from the segment default instead of toggled, so a repeated 0x66 has the same
          // effect as one.
          os32 = !cs_d_b;
          i->meta_info = (i->meta_info & ~0x10u) | (os32 << 4);
          sse_prefix |= 1;
          break;
        case 0x67:
          i->meta_info = (i->meta_info & ~0x20u) | (unsigned(!cs_d_b) << 5);
          break;
        case 0xF0: lock = 1; break;
        case 0xF2:
          // Bits 9-10 hold 2 for F2 or 3 for F3, and the later prefix replaces the earlier.
          // sse_prefix instead accumulates both, which lets the SSE lookup refuse the combination.
          i->meta_info = (i->meta_info & ~0x600u) | (2u << 9);
          sse_prefix |= 2;
          break;
        case 0xF3:
          i->meta_info = (i->meta_info & ~0x600u) | (3u << 9);
          sse_prefix |= 4;
          break;
        default:
          zv_cpu.panic("fetch_decode: prefix default = 0x%02x", b1);
          return 0;
      }
      if (pos >= n) return 0;
      b1 = bytes[pos++];
      continue;
    }
    if (pos >= n) return 0;
    unsigned b2 = bytes[pos++];
    if (b1 == 0x0F) {
      // 0F AF becomes opcode 0x1AF and goes round the loop again for its own entry and, if needed,
      // its ModR/M byte.
      b1 = 0x100 + b2;
      continue;
    }
    mod = b2 & 0xC0;
    nnn = (b2 >> 3) & 7;
    rm = b2 & 7;
    // Packs rm in bits 0-2, mod in 6-7, nnn in 8-10 and the whole byte from bit 20. The gaps at 4,
    // 12 and 16 receive scale, base and index if a SIB byte follows.
    i->modrm_data = mod | (b2 << 20) | (nnn << 8) | rm;
    i->rm_num = Bit8u(rm);
    i->nnn_num = Bit8u(nnn);
    break;
  }

  // Addressing forms: the offset's base, index, scale and displacement, and the default segment.
  if (mod == 0xC0) {
    i->meta_info |= 1u << 22;
  } else if (i->meta_info & 0x20) {
    unsigned seg;
    i->ea.used = 1;
    i->ea.size_shift = 0;
    i->disp.Id = 0;
    if (rm != 4) {
      i->ea.base = Bit8u(rm);
      if (mod == 0x00) {
        seg = ZV_SEG_REG_DS;
        // With mod 0, rm 5 means a bare 32-bit displacement, not EBP, so the base is dropped.
        if (rm == 5) {
          if (pos + 4 > n) return 0;
          i->ea.base = ZV_NO_REGISTER;
          i->disp.Id = read32(bytes + pos);
          pos += 4;
        }
      } else if (mod == 0x40) {
        seg = sreg_mod01_rm32[rm];
        if (pos >= n) return 0;
        // The byte is sign-extended: 0xFC becomes 0xFFFFFFFC, which is -4.
        i->disp.Id = Bit32u(Bit32s(Bit8s(bytes[pos++])));
      } else {
        seg = sreg_mod10_rm32[rm];
        if (pos + 4 > n) return 0;
        i->disp.Id = read32(bytes + pos);
        pos += 4;
      }
    } else {
      if (pos >= n) return 0;
      unsigned sib = bytes[pos++];
      // For 0x98 this gives base 0, index 3 and scale 2, so the address is EAX + EBX*4. Index 4
      // means no index, because ESP cannot be one.
      unsigned base = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
      i->modrm_data |= (scale << 4) | (base << 12) | (index << 16);
      i->ea.base = Bit8u(base);
      i->ea.index = Bit8u(index == 4 ? ZV_NO_REGISTER : index);
      i->ea.scale = Bit8u(scale);
      if (mod == 0x00) {
        seg = sreg_mod0_base32[base];
        if (base == 5) {
          if (pos + 4 > n) return 0;
          i->ea.base = ZV_NO_REGISTER;
          i->disp.Id = read32(bytes + pos);
          pos += 4;
        }
      } else {
        seg = sreg_mod1or2_base32[base];
        if (mod == 0x40) {
          if (pos >= n) return 0;
          i->disp.Id = Bit32u(Bit32s(Bit8s(bytes[pos++])));
        } else {
          if (pos + 4 > n) return 0;
          i->disp.Id = read32(bytes + pos);
          pos += 4;
        }
      }
    }
    // The default applies only if no override prefix has filled the field.
    if ((i->meta_info & 7) == ZV_SEG_REG_NULL) i->meta_info = (i->meta_info & ~7u) | seg;
  } else {
    // The base and index registers of the eight 16-bit forms ([BX+SI] ... [BX]).
    static const Bit8u base16[8] = {3, 3, 5, 5, 6, 7, 5, 3};
    static const Bit8u index16[8] = {6, 7, 6, 7, ZV_NO_REGISTER, ZV_NO_REGISTER, ZV_NO_REGISTER,
                                     ZV_NO_REGISTER};
    unsigned seg;
    i->ea.used = 1;
    // The nonzero value also marks 16-bit addressing for zv_memory_form_bits, which then picks the
    // 16-bit variant.
    i->ea.size_shift = 16;
    i->ea.base = base16[rm];
    i->ea.index = index16[rm];
    i->disp.Id = 0;
    if (mod == 0x00) {
      seg = sreg_mod00_rm16[rm];
      // The encoding of [BP] without displacement is taken by a bare 16-bit address.
      if (rm == 6) {
        if (pos + 2 > n) return 0;
        i->ea.base = ZV_NO_REGISTER;
        i->disp.Iw = read16(bytes + pos);
        pos += 2;
      }
    } else if (mod == 0x40) {
      seg = sreg_mod01_rm16[rm];
      if (pos >= n) return 0;
      i->disp.Iw = Bit16u(Bit16s(Bit8s(bytes[pos++])));
    } else {
      seg = sreg_mod10_rm16[rm];
      if (pos + 2 > n) return 0;
      i->disp.Iw = read16(bytes + pos);
      pos += 2;
    }
    if ((i->meta_info & 7) == ZV_SEG_REG_NULL) i->meta_info = (i->meta_info & ~7u) | seg;
  }

  // The opcode is final here; record it now so that a refusal below reports it.
  i->meta_info |= (b1 & 0x1FF) << 13;

  // Groups.
  while (attr & ZvGroupMask) {
    const ZvOpcodeInfo_t *sub = entry->AnotherArray;
    switch (attr & ZvGroupMask) {
      case ZvGroupN: entry = &sub[nnn]; break;
      case ZvPrefixSSE: {
        int k = sse_prefix_index[sse_prefix];
        if (k < 0) {
          zv_cpu.info("fetchdecode: SSE opcode with two or more prefixes");
          UndefinedOpcode(i);
        }
        entry = &sub[k];
        break;
      }
      case ZvSplitMod11b: entry = &sub[mod == 0xC0 ? 1 : 0]; break;
      case ZvFPGroup:
        if (mod != 0xC0)
          entry = &sub[nnn];
        else
          entry = &ZvOpcodeInfo_FloatingPoint[((b1 - 0xD8) & 7) * 64 + (i->modrm() & 0x3F)];
        break;
      default:
        zv_cpu.panic("fetchdecode: Unknown opcode group");
        return 0;
    }
    attr = (attr & ~unsigned(ZvGroupMask)) | entry->Attr;
  }
  i->execute = entry->ExecutePtr;
  i->meta_info |= entry->Attr & (ZvRepeatable | ZvRepeatableZF);

lock_check:
  // LOCK needs a lockable opcode and a memory operand, so a register form is refused even where
  // its memory form is allowed.
  if (lock && (mod == 0xC0 || !(attr & ZvLockable))) {
    // Opcodes that jumped here from the loop have not had their number recorded yet.
    if (!(i->meta_info & (0x1FFu << 13))) i->meta_info |= (b1 & 0x1FF) << 13;
    zv_cpu.info("LOCK prefix unallowed (op1=0x%x, attr=0x%x, mod=0x%x, nnn=%u)", b1, attr, mod, nnn);
    UndefinedOpcode(i);
  }

  // Immediates.
  {
    const unsigned os = (i->meta_info >> 4) & 1;
    switch (attr & ZvImmediateMask) {
      case 0: break;
      case ZvImmediate_Ib:
        if (pos >= n) return 0;
        i->imm.Ib = bytes[pos++];
        break;
      case ZvImmediate_sIb:
        if (pos >= n) return 0;
        if (os)
          i->imm.Id = Bit32u(Bit32s(Bit8s(bytes[pos++])));
        else
          i->imm.Iw = Bit16u(Bit16s(Bit8s(bytes[pos++])));
        break;
      case ZvImmediate_Iv:
      case ZvImmediate_IvIw:
        if (os) {
          if (pos + 4 > n) return 0;
          i->imm.Id = read32(bytes + pos);
          pos += 4;
        } else {
          if (pos + 2 > n) return 0;
          i->imm.Iw = read16(bytes + pos);
          pos += 2;
        }
        if ((attr & ZvImmediateMask) == ZvImmediate_IvIw) {
          if (pos + 2 > n) return 0;
          // The second immediate is stored in disp, as in the IwIb form, so an opcode using either
          // must not also have a memory displacement.
          i->disp.Iw = read16(bytes + pos);
          pos += 2;
        }
        break;
      case ZvImmediate_Iw:
        if (pos + 2 > n) return 0;
        i->imm.Iw = read16(bytes + pos);
        pos += 2;
        break;
      case ZvImmediate_IwIb:
        if (pos + 3 > n) return 0;
        i->imm.Iw = read16(bytes + pos);
        i->disp.Ib = bytes[pos + 2];
        pos += 3;
        break;
      case ZvImmediate_O:
        // The operand is an offset, so its length follows the address size, not the operand size.
        // A 16-bit offset is zero-extended.
        if (i->meta_info & 0x20) {
          if (pos + 4 > n) return 0;
          i->imm.Id = read32(bytes + pos);
          pos += 4;
        } else {
          if (pos + 2 > n) return 0;
          i->imm.Id = read16(bytes + pos);
          pos += 2;
        }
        break;
      // The displacements: only the near branches and CALL rel16 have them, so the branches are
      // marked here (ZvNearBranchBit), with no lookup for any other instruction.
      case ZvImmediate_Jb:
        if (pos >= n) return 0;
        i->imm.Id = Bit32u(Bit32s(Bit8s(bytes[pos++])));
        i->meta_info |= ZvNearBranchBit;
        break;
      case ZvImmediate_Jw:
        if (pos + 2 > n) return 0;
        i->imm.Id = Bit32u(Bit32s(Bit16s(read16(bytes + pos))));
        pos += 2;
        if (b1 != 0xE8) i->meta_info |= ZvNearBranchBit;
        break;
      case ZvImmediate_Jd:
        if (pos + 4 > n) return 0;
        i->imm.Id = read32(bytes + pos);
        pos += 4;
        i->meta_info |= ZvNearBranchBit;
        break;
      default:
        zv_cpu.info("b1 was %x", b1);
        zv_cpu.panic("fetchdecode: imm_mode = %u", attr & ZvImmediateMask);
        break;
    }
  }

  // The length goes in the top four bits, which hold at most 15.
  i->meta_info = (i->meta_info & ~((0x1FFu << 13) | (0xFu << 28))) | ((b1 & 0x1FF) << 13) | (pos << 28);
  i->length = Bit8u(pos);
  if (i->has_memory_operand())
    i->meta_info |= zv_memory_form_bits(i);
  else if (zv_plain_form(i))
    i->meta_info |= ZvPlainBit;
  return 1;
}
