// The emulated IA-32 processor: its architectural state, the decoded-instruction record, the lazy
// flags, guest memory access, exceptions and every instruction handler of the opcode tables.
//
// There is one processor, `zv_cpu`. All state and all member functions except `init` are static and
// act on that one object, so handlers and helpers reach registers without a `this` pointer. The logger
// base is per object: static code logs through `zv_cpu.info(...)`, `zv_cpu.ldebug(...)` and so on.
//
// Guest faults. `exception()` delivers the fault and then leaves the faulting instruction by throwing
// `zv_guest_fault`, the one C++ exception type used for guest faults; `cpu_loop` catches it at its top
// and restarts at the next instruction boundary. Nothing else catches it, and nothing in the processor
// catches `zv_quit_exception` (framework/quit.h), which passes through the loop to zvmain. Handlers
// must therefore read every memory operand and perform every push and pop before they change another
// register; host objects with destructors in the frames between are allowed (they unwind normally).
#pragma once

#include <cstdint>
#include <type_traits>

#include "cpu/i387_state.h"
#include "framework/logio.h"

class zv_cpu_c;
class zv_mem_c;
class zvInstruction_c;

// Thrown by zv_cpu_c::exception once a guest fault has been delivered (or the processor was reset by
// a triple fault); caught only at the top of zv_cpu_c::cpu_loop.
struct zv_guest_fault {};

typedef void (*ZvExecutePtr_t)(zvInstruction_c *);

// Segment register indices.
#define ZV_SEG_REG_ES 0
#define ZV_SEG_REG_CS 1
#define ZV_SEG_REG_SS 2
#define ZV_SEG_REG_DS 3
#define ZV_SEG_REG_FS 4
#define ZV_SEG_REG_GS 5
#define ZV_SEG_REG_NULL 7

// General register numbers.
#define ZV_32BIT_REG_EAX 0
#define ZV_32BIT_REG_ECX 1
#define ZV_32BIT_REG_EDX 2
#define ZV_32BIT_REG_EBX 3
#define ZV_32BIT_REG_ESP 4
#define ZV_32BIT_REG_EBP 5
#define ZV_32BIT_REG_ESI 6
#define ZV_32BIT_REG_EDI 7

// Exception vectors.
#define ZV_DE_EXCEPTION 0
#define ZV_DB_EXCEPTION 1
#define ZV_BP_EXCEPTION 3
#define ZV_OF_EXCEPTION 4
#define ZV_BR_EXCEPTION 5
#define ZV_UD_EXCEPTION 6
#define ZV_NM_EXCEPTION 7
#define ZV_DF_EXCEPTION 8
#define ZV_TS_EXCEPTION 10
#define ZV_NP_EXCEPTION 11
#define ZV_SS_EXCEPTION 12
#define ZV_GP_EXCEPTION 13
#define ZV_PF_EXCEPTION 14
#define ZV_MF_EXCEPTION 16

// Lazy-flags instruction codes (the `instr` field of a lazy_flags_entry).
enum {
  ZV_INSTR_ADD8 = 1, ZV_INSTR_ADD16, ZV_INSTR_ADD32,
  ZV_INSTR_SUB8, ZV_INSTR_SUB16, ZV_INSTR_SUB32,
  ZV_INSTR_ADC8, ZV_INSTR_ADC16, ZV_INSTR_ADC32,
  ZV_INSTR_SBB8, ZV_INSTR_SBB16, ZV_INSTR_SBB32,
  ZV_INSTR_CMP8, ZV_INSTR_CMP16, ZV_INSTR_CMP32,
  ZV_INSTR_INC8, ZV_INSTR_INC16, ZV_INSTR_INC32,
  ZV_INSTR_DEC8, ZV_INSTR_DEC16, ZV_INSTR_DEC32,
  ZV_INSTR_NEG8, ZV_INSTR_NEG16, ZV_INSTR_NEG32,
  ZV_INSTR_XADD8, ZV_INSTR_XADD16, ZV_INSTR_XADD32,
  ZV_INSTR_OR8, ZV_INSTR_OR16, ZV_INSTR_OR32,
  ZV_INSTR_AND8, ZV_INSTR_AND16, ZV_INSTR_AND32,
  ZV_INSTR_TEST8, ZV_INSTR_TEST16, ZV_INSTR_TEST32,
  ZV_INSTR_XOR8, ZV_INSTR_XOR16, ZV_INSTR_XOR32,
  ZV_INSTR_CMPS8, ZV_INSTR_CMPS16, ZV_INSTR_CMPS32,
  ZV_INSTR_SCAS8, ZV_INSTR_SCAS16, ZV_INSTR_SCAS32,
  ZV_INSTR_SHR8, ZV_INSTR_SHR16, ZV_INSTR_SHR32,
  ZV_INSTR_SHL8, ZV_INSTR_SHL16, ZV_INSTR_SHL32
};

// lazy_flags_status: one 4-bit field per arithmetic flag saying where it lives (0 EFLAGS, 1 oszapc,
// 2 oszap).
#define ZV_LF_MASK_CF 0x00000F
#define ZV_LF_MASK_PF 0x0000F0
#define ZV_LF_MASK_AF 0x000F00
#define ZV_LF_MASK_ZF 0x00F000
#define ZV_LF_MASK_SF 0x0F0000
#define ZV_LF_MASK_OF 0xF00000
#define ZV_LF_OSZAPC 0x111111  // status after an OSZAPC record
#define ZV_LF_OSZAP 0x222220   // status bits of an OSZAP record (CF keeps its field)

// EFLAGS bits.
#define ZV_EFLAGS_CF 0x00000001
#define ZV_EFLAGS_PF 0x00000004
#define ZV_EFLAGS_AF 0x00000010
#define ZV_EFLAGS_ZF 0x00000040
#define ZV_EFLAGS_SF 0x00000080
#define ZV_EFLAGS_TF 0x00000100
#define ZV_EFLAGS_IF 0x00000200
#define ZV_EFLAGS_DF 0x00000400
#define ZV_EFLAGS_OF 0x00000800
#define ZV_EFLAGS_IOPL 0x00003000
#define ZV_EFLAGS_NT 0x00004000
#define ZV_EFLAGS_RF 0x00010000
#define ZV_EFLAGS_VM 0x00020000
#define ZV_EFLAGS_AC 0x00040000
#define ZV_EFLAGS_ID 0x00200000

// Decoded-instruction cache geometry: traces found by the physical address of their first
// instruction, their decoded instructions kept one after another in a pool.
// 64 K trace slots by the low 16 bits of the address: a large kernel's hot code spans more than
// 32 KB, and traces whose addresses differ by the table's size displace each other; a larger table
// buys no more and costs more cache (and every flush) on code that rewrites itself.
#define ZV_TRACE_ENTRIES 65536
#define ZV_TRACE_MASK 0xFFFF
#define ZV_TRACE_MAX 64        // instructions in one trace
#define ZV_TRACE_POOL 131072   // instructions in the pool; when it is full every trace is dropped
#define ZV_ICACHE_INVALID_STAMP 0x1FFFFFFF  // a page stamp with a full count and no code decoded
#define ZV_ICACHE_DECODED 0x20000000        // page stamp bit: code of the page has been decoded
// The stamp of a trace that is not valid: bit 30 is never set in a page stamp, so such a trace never
// matches, whatever the page's stamp is (never filled, dropped, or left by a failed decode).
#define ZV_ICACHE_INVALID_ENTRY 0x5FFFFFFF
#define ZV_ICACHE_COUNT_MASK 0x1FFFFFFF
#define ZV_MAX_INSTR_LENGTH 15
#define ZV_NO_REGISTER 8  // the effective-address register that reads zero
#define ZvRepeatableBit 0x800     // meta_info: the opcode is repeatable
#define ZvRepeatableZFBit 0x1000  // meta_info: repeatable with a ZF test
// meta_info: a plain form (cpu/plain_insns.cc): only general registers (never ESP) and flags change,
// and it cannot fault, jump, read EIP, reach memory or ports, or ask for an event. LEA, the one with a
// memory operand, computes its offset itself.
#define ZvPlainBit 0x800000
// meta_info: an in-place memory form (cpu/in_place_insns.cc): it changes memory, flags and at most a
// general register other than ESP, and leaves the straight line only by a fault or a stop request.
#define ZvInPlaceBit 0x40
// meta_info: a near branch (Jcc, JMP rel, LOOP, LOOPE, LOOPNE, JCXZ): it changes EIP and at most
// ECX, never ESP, memory or the events, and leaves the straight line only by jumping or a fault.
#define ZvNearBranchBit 0x80
// meta_info: an in-place memory form whose handler computes its [base + disp] offset itself
// (cpu/base_disp_forms.h): the replay skips the effective-address step for it.
#define ZvBaseDispBit 0x100
// meta_info bits 24-27 of a plain instruction in a trace: 0, or it leads a run of that many plain
// instructions without memory operands (itself the first, ZV_PLAIN_RUN_MIN to ZV_PLAIN_RUN_MAX), which
// the replay takes at once. Shorter runs cost less one by one.
#define ZV_PLAIN_RUN_SHIFT 24
#define ZV_PLAIN_RUN_MAX 15u
#define ZV_PLAIN_RUN_MIN 3
#define ZV_TLB_SIZE 1024
#define ZV_TLB_EMPTY 0xFFFFFFFF

// A general register with its 32-, 16- and 8-bit views (little-endian host).
union zv_gen_reg_t {
  Bit32u erx;
  struct {
    Bit16u rx;
    Bit16u word_filler;
  } word;
  struct {
    Bit8u rl;
    Bit8u rh;
    Bit16u byte_filler;
  } byte;
};

struct zv_selector_t {
  Bit16u value;  // the selector as loaded
  Bit16u index;  // value >> 3
  Bit8u ti;      // table indicator (bit 2)
  Bit8u rpl;     // requested privilege level (bits 0-1)
};

// Bits of a segment cache's `valid` beyond bit 0, set as guest memory access finds them true (and
// dropped with every load): reads (writes) through the segment need no type test, only the limit's;
// and, for a flat segment (base 0, limit 4 GB - 1, expand-up), not even that: an offset whose access
// would run past 4 GB wraps into a page that the TLB's direct test refuses.
#define ZV_SEG_READ_CHECKED 2
#define ZV_SEG_WRITE_CHECKED 4
#define ZV_SEG_FLAT_READ 8
#define ZV_SEG_FLAT_WRITE 16
// A flat segment with the B bit (SS: pushes and pops use all of ESP): the direct stack path's one test.
#define ZV_SEG_FLAT32_READ 32
#define ZV_SEG_FLAT32_WRITE 64

// 16-byte aligned, so that zv_copy_descriptor copies its 64 bytes in four moves.
struct alignas(16) zv_descriptor_t {
  Bit32u valid;  // 0 unusable, else bit 0 and the checked bits above (ZV_SEG_*)
  Bit32u p;
  Bit8u dpl;
  Bit32u segment;  // 1 code or data, 0 system
  Bit8u type;
  union {
    struct {
      Bit32u executable;
      Bit32u c_ed;  // conforming (code) or expand-down (data)
      Bit32u r_w;   // readable (code) or writable (data)
      Bit32u accessed;
      Bit32u base;
      Bit32u limit;  // raw 20-bit limit
      Bit32u limit_scaled;
      Bit32u g;
      Bit32u d_b;
      Bit32u avl;
    } segment;
    struct {
      Bit32u base;
      Bit16u limit;
    } tss286;
    struct {
      Bit32u base;
      Bit16u limit;
    } ldt;
    struct {
      Bit8u param_count;
      Bit16u dest_selector;
      Bit16u dest_offset;
    } gate286;
    struct {
      Bit16u tss_selector;
    } taskgate;
    struct {
      Bit32u base;
      Bit32u limit;
      Bit32u limit_scaled;
      Bit32u g;
      Bit32u avl;
    } tss386;
    struct {
      Bit8u param_count;
      Bit16u dest_selector;
      Bit32u dest_offset;
    } gate386;
  } u;
};

// The copy of a descriptor on the hot paths (segment loads, far jumps): four 16-byte moves, where
// the compiler's own copy of the structure is a string move.
inline void zv_copy_descriptor(zv_descriptor_t *to, const zv_descriptor_t *from) {
  typedef long long zv_block_t __attribute__((vector_size(16), may_alias));
  static_assert(sizeof(zv_descriptor_t) == 4 * sizeof(zv_block_t), "a descriptor is four blocks");
  const zv_block_t *src = reinterpret_cast<const zv_block_t *>(from);
  zv_block_t *dst = reinterpret_cast<zv_block_t *>(to);
  const zv_block_t a = src[0], b = src[1], c = src[2], d = src[3];
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
  dst[3] = d;
}

// The flat bits (ZV_SEG_FLAT_READ, ZV_SEG_FLAT_WRITE, and with the B bit ZV_SEG_FLAT32_READ,
// ZV_SEG_FLAT32_WRITE) that go with the checked bits `checked` of a present expand-up segment with
// base 0 and limit 4 GB - 1, else 0.
inline Bit32u zv_flat_bits(const zv_descriptor_t &d, Bit32u checked) {
  static_assert(ZV_SEG_FLAT32_READ == ZV_SEG_FLAT_READ << 2 && ZV_SEG_FLAT32_WRITE == ZV_SEG_FLAT_WRITE << 2);
  if (d.u.segment.base != 0 || d.u.segment.limit_scaled != 0xFFFFFFFF || d.u.segment.c_ed || !d.p) return 0;
  const Bit32u flat =
      (checked & ZV_SEG_READ_CHECKED ? ZV_SEG_FLAT_READ : 0) | (checked & ZV_SEG_WRITE_CHECKED ? ZV_SEG_FLAT_WRITE : 0);
  return d.u.segment.d_b ? flat | flat << 2 : flat;
}

// 128-byte aligned: sregs[s] is then found with a shift.
struct alignas(128) zv_segment_reg_t {
  zv_selector_t selector;
  zv_descriptor_t cache;
};

struct zv_global_segment_reg_t {
  Bit32u base;
  Bit16u limit;
};

struct zv_cr0_t {
  Bit32u val32;  // the image; ET (bit 4) always set
  Bit32u pg, cd, nw, am, wp, ne, ts, em, mp, pe;
};

// A recorded operation. The operands and result are kept sign-extended from the operation's width to
// 32 bits, so that one field serves every width: the low bits are the narrow value.
struct lazy_flags_entry {
  Bit32u op1_32, op2_32, result_32;
  Bit32u prev_CF;
  Bit32u instr;
};

struct zv_code_page_t;

// One cache line per entry, so that finding an entry is one shift.
struct alignas(64) zv_tlb_entry_t {
  Bit32u lin_page = ZV_TLB_EMPTY;  // linear page, ZV_TLB_EMPTY when empty
  Bit32u phys_page = 0;            // physical page (not A20-masked)
  Bit32u access_bits = 0;          // bit (write * 2 + user): access allowed without a walk
  // By access index (write * 2 + user): lin_page when that access may go straight to the host view, else
  // ZV_TLB_EMPTY. The direct path compares it with the page of an access's last byte, so that one
  // compare tests the page, the permission, the host view and that the access stays in the page.
  Bit32u direct_page[4] = {ZV_TLB_EMPTY, ZV_TLB_EMPTY, ZV_TLB_EMPTY, ZV_TLB_EMPTY};
  // The host view of the page (for reads; writes only as direct_page allows) less lin_page: the host
  // address of a linear address in the page is host_base + the address, with no masking of the offset.
  std::uintptr_t host_base = 0;
  zv_code_page_t *code_page = nullptr;  // the decoded-instruction cache's record of that physical page; set with a host view

  void invalidate(void) {
    lin_page = ZV_TLB_EMPTY;
    for (Bit32u &d : direct_page) d = ZV_TLB_EMPTY;
  }
};

// Where the operand of the last read-modify-write read lives, for its write-back.
struct zv_rmw_paddr_t {
  Bit32u paddress1, paddress2;
  Bit32u len1, len2;
  Bit32u pages;  // 0: host_addr on the direct path; 1 or 2: physical parts from access_linear
  Bit8u *host_addr;
};

// One decoded instruction.
class zvInstruction_c {
 public:
  // The memory operand's offset, decided at decoding as base + (index << scale) + displacement within
  // the address size; register numbers 0-7, ZV_NO_REGISTER for none (it reads as zero).
  struct {
    Bit8u base, index, scale;
    Bit8u used;  // the instruction has a memory operand
    union {
      Bit8u size_shift;  // 16 for 16-bit addressing, else 0: the offset is masked by ~0u >> size_shift
      // Without a memory operand, in a trace: the bytes of the plain run it leads (meta_info bits
      // 24-27 count its instructions).
      Bit8u plain_run_bytes;
    };
  } ea;
  // The rm and nnn fields of modrm_data as bytes, for the handlers' register operands.
  Bit8u rm_num, nnn_num;
  Bit8u length;  // bytes, as in meta_info bits 28-31
  ZvExecutePtr_t execute;  // the instruction handler
  // bits 0-2 segment, 4 os32, 5 as32, 6 in-place memory form (ZvInPlaceBit), 7 near branch
  // (ZvNearBranchBit), 8 computes its own offset (ZvBaseDispBit), 9-10 repeat prefix, 11 repeatable,
  // 12 repeat with ZF test, 13-21 opcode (0x100 + second byte after 0F), 22 register form, 23 plain
  // (ZvPlainBit), 24-27 the plain run it leads in a trace (ZV_PLAIN_RUN_SHIFT), 28-31 length (a shift
  // reads it).
  Bit32u meta_info;
  // bits 0-3 rm (or opcode & 7 without ModR/M), 4-5 SIB scale, 6-7 mod (in place), 8-11 nnn,
  // 12-15 SIB base, 16-19 SIB index, 20-27 the whole ModR/M byte.
  Bit32u modrm_data;
  union {
    Bit32u Id;
    Bit16u Iw;
    Bit8u Ib;
  } imm;
  union {
    Bit32u Id;
    Bit16u Iw;
    Bit8u Ib;
  } disp;

  bool has_memory_operand(void) const { return ea.used != 0; }
  // The memory operand's offset within the address size, and resolve() storing it into rm_addr
  // (both defined after zv_cpu_c).
  inline Bit32u effective_offset(void) const;
  inline void resolve(void) const;

  unsigned seg(void) const { return meta_info & 7; }
  unsigned operand_size_32(void) const { return (meta_info >> 4) & 1; }
  unsigned address_size_32(void) const { return (meta_info >> 5) & 1; }
  unsigned os32L(void) const { return (meta_info >> 4) & 1; }
  unsigned as32L(void) const { return (meta_info >> 5) & 1; }
  unsigned repUsedL(void) const { return (meta_info >> 9) & 3; }
  unsigned repUsedValue(void) const { return (meta_info >> 9) & 3; }
  unsigned repeatableL(void) const { return (meta_info >> 11) & 1; }
  unsigned repeatableZFL(void) const { return (meta_info >> 12) & 1; }
  unsigned b1(void) const { return (meta_info >> 13) & 0x1FF; }  // 9-bit opcode
  unsigned opcode_byte(void) const { return (meta_info >> 13) & 0xFF; }
  unsigned register_form(void) const { return (meta_info >> 22) & 1; }
  unsigned modC0(void) const { return (meta_info >> 22) & 1; }
  unsigned ilen(void) const { return meta_info >> 28; }

  unsigned modrm(void) const { return (modrm_data >> 20) & 0xFF; }
  unsigned mod(void) const { return modrm_data & 0xC0; }
  unsigned nnn(void) const { return nnn_num; }
  unsigned rm(void) const { return rm_num; }
  unsigned modrm_reg(void) const { return nnn_num; }
  unsigned modrm_rm(void) const { return rm_num; }
  unsigned sibScale(void) const { return (modrm_data >> 4) & 3; }
  unsigned sibBase(void) const { return (modrm_data >> 12) & 0xF; }
  unsigned sibIndex(void) const { return (modrm_data >> 16) & 0xF; }

  Bit8u Ib(void) const { return imm.Ib; }
  Bit16u Iw(void) const { return imm.Iw; }
  Bit32u Id(void) const { return imm.Id; }
  Bit8u Ib2(void) const { return disp.Ib; }   // ENTER nesting level
  Bit16u Iw2(void) const { return disp.Iw; }  // far pointer selector
  Bit16u displ16u(void) const { return disp.Iw; }
  Bit32u displ32u(void) const { return disp.Id; }
};

// A trace: instructions of one page decoded one after another from a start address, as they ran when
// they were decoded. It stays valid while the page's write stamp is the one it recorded, and again
// after writes to the page that touched none of its bytes.
// Traces keep their instructions one after another: two to a 64-byte cache line.
static_assert(sizeof(zvInstruction_c) == 32, "a decoded instruction fills 32 bytes");

// zvTrace_c::kind, the replay the dispatch jumps to: bit 0 set when some instruction has a memory
// operand (clear: no effective address to compute), bit 1 set when some instruction is neither a
// plain nor an in-place form nor a near branch (ZvNearBranchBit; clear: the replay runs the trace
// without looking at ESP), bit 2 set when the trace holds ZV_TRACE_CHARGE_MIN instructions or more (a
// branch trace that long has its ticks charged as it leaves, see zv_run_deferred). A single repeated
// string instruction, run by the repeat loop, has a kind of its own.
enum {
  ZV_TRACE_MEMORY_BIT = 1,
  ZV_TRACE_OTHERS_BIT = 2,
  ZV_TRACE_LONG_BIT = 4,
  ZV_TRACE_REPEAT = 8
};
#define ZV_TRACE_CHARGE_MIN 9
struct zvTrace_c;
// A trace's host code (cpu/trace_compiler.h), called with the trace at EIP.
typedef void (*zv_trace_code_t)(const zvTrace_c *);
struct zvTrace_c {
  Bit32u paddr;        // physical address of the first instruction
  Bit32u write_stamp;  // the page's stamp at decoding, or ZV_ICACHE_INVALID_ENTRY
  Bit32u count;        // instructions
  Bit32u kind;         // the ZV_TRACE_*_BIT bits, or ZV_TRACE_REPEAT
  zvInstruction_c *insn;
  Bit16u first, last;  // offsets in the page of its first and last byte
  // 1: a loop (it jumped back to its start as it was recorded) without memory operands in which some
  // instruction leads a plain run (ZV_PLAIN_RUN_SHIFT); from its second pass on its runs run at once
  Bit32u runs;
  mutable Bit32u replays; // times replayed (dispatched, or run again by a loop back) without host code
  zv_trace_code_t code;   // its host code, or null
};

// The 64-byte chunks of a page that bytes first to last (offsets in the page) touch, as a mask.
inline Bit64u zv_code_chunks(Bit32u first, Bit32u last) {
  return (~Bit64u(0) << (first >> 6)) & (~Bit64u(0) >> (63 - (last >> 6)));
}

// What the decoded-instruction cache knows about one 4 KB page of RAM.
struct zv_code_page_t {
  // Bits 0-28 a countdown of the writes that reached decoded code, bit 29 set once code of the page
  // has been decoded (without it a write needs no further look).
  Bit32u stamp;
  Bit16u written_ranges;  // ranges in use in `written`
  Bit16u unused;
  Bit64u code;  // the 64-byte chunks that hold bytes of decoded instructions
  // The bytes of decoded code written since the page's code was last dropped: up to four ranges of
  // offsets (first, last), merged when there are more.
  Bit16u written[4][2];
};

// The decoded-instruction cache: traces found by the physical address of their first instruction, one
// table for each code-segment size (the same bytes decode differently), and one zv_code_page_t per
// 4 KB page of RAM. A write that reaches a chunk of decoded code counts the page's stamp down, which
// stales every trace of the page; a stale trace none of whose bytes was written since runs again once
// it is found to be so. Writes to other chunks of a page with code change nothing.
class zvICache_c {
 public:
  zvTrace_c trace[2][ZV_TRACE_ENTRIES];  // by CS.D
  zvInstruction_c pool[ZV_TRACE_POOL];
  Bit32u pool_used;
  zv_code_page_t *pages;
  Bit32u page_count;  // entries in pages
  // Non-zero: the trace being replayed stops after the current instruction. Set when the fetch window
  // is dropped and when a write reaches decoded code; cleared as a trace starts, so that the replay
  // loop tests one word for every reason to stop.
  Bit32u trace_stop;
  // The branch trace being replayed with the ticks of its instructions charged as it leaves, or null.
  const zvTrace_c *deferred;

  // A fault (the instruction at prev_eip) inside the deferred trace: charges the ticks of the
  // instructions before it, as the instruction that faults costs no tick, and ends the deferral.
  void charge_deferred(void);
  // A write to the bytes first to last (offsets) of a page, a chunk of which holds decoded code:
  // stales the page's traces. Returns false, changing nothing, when the page's count is used up
  // (decWriteStamp then resets the page).
  bool code_written(zv_code_page_t *cp, Bit32u first, Bit32u last);
  // The write hook: called with the A20-masked physical address and the length (1 or more) of a write
  // to RAM within one page.
  void decWriteStamp(zv_cpu_c *cpu, Bit32u a20Addr, Bit32u len) {
    (void)cpu;
    const Bit32u page = a20Addr >> 12;
    if (page >= page_count) return;
    zv_code_page_t *const cp = &pages[page];
    if (!(cp->stamp & ZV_ICACHE_DECODED)) return;
    const Bit32u first = a20Addr & 0xFFF;
    const Bit32u last = len > 0x1000 - first ? 0xFFF : first + len - 1;
    if ((cp->code & zv_code_chunks(first, last)) && !code_written(cp, first, last)) exhaustPage(a20Addr);
  }
  void exhaustPage(Bit32u a20Addr);
  // Drops every trace and empties the pool.
  void flush(void);
};

// One opcode-table entry.
struct ZvOpcodeInfo_t {
  Bit16u Attr;
  ZvExecutePtr_t ExecutePtr;
  const ZvOpcodeInfo_t *AnotherArray;
};

class __attribute__((visibility("hidden"))) zv_cpu_c : public logfunctions {
 public:
  zv_cpu_c();
  ~zv_cpu_c();

  // ---- state (in the order of the processor's data model) ----
  static char name[64];
  static Bit32u cpu_id;
  // The eight general registers, then one that always reads zero: the missing base or index of an
  // effective address.
  static zv_gen_reg_t gen_reg[9];
  static Bit32u eip, prev_eip;
  static Bit32u lazy_flags_status;
  static Bit32u eflags;
  static Bit32u eflags_vm;
  static lazy_flags_entry oszapc, oszap;
  static Bit32u prev_esp;
  static Bit32u inhibit_mask;
  static zv_segment_reg_t sregs[6];
  static zv_global_segment_reg_t gdtr, idtr;
  static zv_segment_reg_t ldtr, tr;
  static Bit32u dr0, dr1, dr2, dr3, dr6, dr7;
  static zv_cr0_t cr0;
  static Bit32u protected_mode, v8086_mode, real_mode;
  static Bit32u cr2, cr3, pdbr, cr4;
  static Bit64u msr_apicbase;
  static i387_t the_i387;
  static zv_mem_c *mem;
  static Bit32u ext, exception_nesting, debug_trap, async_event, intr, stop_request;
  static Bit32u sreg_mod00_rm16[8], sreg_mod01_rm16[8], sreg_mod10_rm16[8], sreg_mod01_rm32[8],
      sreg_mod10_rm32[8], sreg_mod0_base32[8], sreg_mod1or2_base32[8];
  static Bit8u curr_exception[2];
  static zv_segment_reg_t save_cs, save_ss;
  static Bit32u save_eip, save_esp;
  static Bit32u fetch_page_bias, fetch_window_size;
  static const Bit8u *fetch_host_ptr;
  static Bit32u fetch_page_paddr;
  static zv_code_page_t *fetch_code_page;  // the cache's record of the window's page, or &no_window_page
  static zv_code_page_t no_window_page;    // stamp 0: no trace matches it
  static zvTrace_c *fetch_traces;          // the trace table of the window's code-segment size
  static zv_tlb_entry_t tlb[ZV_TLB_SIZE];
  static zvICache_c icache;
  static Bit32u rm_addr;
  static Bit32u cpl_user;  // see user_pl()
  static zv_rmw_paddr_t rmw_paddr;

  static const Bit32u is_exception_OK[3][3];

  // ---- construction, reset, dumps ----
  void init(zv_mem_c *memory);
  static void reset(unsigned type);
  static void set_INTR(unsigned value);
  static void sanity_checks(void);
  static void debug(unsigned);
  static void atexit(void);
  static Bit32u get_instruction_pointer(void) { return prev_eip; }
  static void fpu_init(void);
  // The floating-point unit's bridge (fpu/fpu_glue.cc): one x87 instruction, and a dump of the x87
  // state to standard error.
  static void fpu_execute(zvInstruction_c *i);
  static void print_state_FPU(void);
  // MMX entry checks (CR0.EM, CR0.TS, a pending x87 error) and the switch of the x87 state to MMX
  // use; a register dump for debugging.
  static void prepareMMX(void);
  static void prepareFPU2MMX(void);
  static void print_state_MMX(void);

  // ---- register access ----
  static Bit32u get_CPL(void) { return sregs[ZV_SEG_REG_CS].selector.rpl; }
  static Bit32u get_IOPL(void) { return (eflags >> 12) & 3; }
  // 1 at CPL 3, else 0: the user bit of a memory access's TLB tag. Kept in cpl_user, so that the
  // access fast path loads it instead of testing CS's RPL; whatever sets CS's RPL calls note_cpl().
  static Bit32u user_pl(void) {
    const Bit32u user = cpl_user;
    if (user > 1) __builtin_unreachable();
    return user;
  }
  static void note_cpl(void) { cpl_user = sregs[ZV_SEG_REG_CS].selector.rpl == 3; }
  // 8-bit registers 0-3 are the low bytes of registers 0-3, 4-7 their second bytes: the byte's offset
  // in gen_reg, by table (little-endian host).
  static Bit8u *byte_reg(unsigned n) {
    static constexpr Bit8u offset[8] = {0, 4, 8, 12, 1, 5, 9, 13};
    return reinterpret_cast<Bit8u *>(gen_reg) + offset[n & 7];
  }
  static Bit8u read_8bit_reg(unsigned n) { return *byte_reg(n); }
  static void write_8bit_reg(unsigned n, Bit8u v) { *byte_reg(n) = v; }
  static Bit16u read_16bit_reg(unsigned n) { return gen_reg[n].word.rx; }
  static void write_16bit_reg(unsigned n, Bit16u v) { gen_reg[n].word.rx = v; }
  static Bit32u read_32bit_reg(unsigned n) { return gen_reg[n].erx; }
  static void write_32bit_reg(unsigned n, Bit32u v) { gen_reg[n].erx = v; }
  // Drops the fetch window; the page record then is one whose stamp no trace matches, and a trace being
  // replayed stops after the instruction that dropped it.
  static void invalidate_prefetch_q(void) {
    fetch_window_size = 0;
    fetch_code_page = &no_window_page;
    icache.trace_stop = 1;
  }
  // Asks for handleAsyncEvent before the next instruction. A replayed trace tests no event flag of its
  // own: the stop flag ends it after the instruction (or timer event) that raised the request. The
  // fetch window stays: an event that moves EIP elsewhere (an interrupt, a reset) drops it itself.
  static void signal_async_event(void) {
    async_event = 1;
    icache.trace_stop = 1;
  }

  // ---- execution loop, prefetch, decoder ----
  static void cpu_loop(int);
  static int handleAsyncEvent(void);
  static void prefetch(void);
  static void boundaryFetch(zvInstruction_c *i);
  static unsigned fetchDecode(const Bit8u *bytes, zvInstruction_c *i, unsigned n);

  // ---- lazy flags and EFLAGS ----
  static Bit32u get_CFLazy(void);
  static Bit32u get_PFLazy(void);
  static Bit32u get_AFLazy(void);
  static Bit32u get_ZFLazy(void);
  static Bit32u get_SFLazy(void);
  static Bit32u get_OFLazy(void);
  static Bit32u get_CF(void) { return (lazy_flags_status & ZV_LF_MASK_CF) ? get_CFLazy() : (eflags & ZV_EFLAGS_CF); }
  static Bit32u get_PF(void) { return (lazy_flags_status & ZV_LF_MASK_PF) ? get_PFLazy() : (eflags & ZV_EFLAGS_PF); }
  static Bit32u get_AF(void) { return (lazy_flags_status & ZV_LF_MASK_AF) ? get_AFLazy() : (eflags & ZV_EFLAGS_AF); }
  static Bit32u get_ZF(void) { return (lazy_flags_status & ZV_LF_MASK_ZF) ? get_ZFLazy() : (eflags & ZV_EFLAGS_ZF); }
  static Bit32u get_SF(void) { return (lazy_flags_status & ZV_LF_MASK_SF) ? get_SFLazy() : (eflags & ZV_EFLAGS_SF); }
  static Bit32u get_OF(void) { return (lazy_flags_status & ZV_LF_MASK_OF) ? get_OFLazy() : (eflags & ZV_EFLAGS_OF); }
  // Direct setters: write the EFLAGS bit and take the flag out of the lazy status.
  static void set_flag_direct(Bit32u eflags_bit, Bit32u lf_mask, bool value) {
    lazy_flags_status &= lf_mask ^ 0x00FFFFFF;
    if (value)
      eflags |= eflags_bit;
    else
      eflags &= ~eflags_bit;
  }
  static void set_CF(bool v) { set_flag_direct(ZV_EFLAGS_CF, ZV_LF_MASK_CF, v); }
  static void set_PF(bool v) { set_flag_direct(ZV_EFLAGS_PF, ZV_LF_MASK_PF, v); }
  static void set_AF(bool v) { set_flag_direct(ZV_EFLAGS_AF, ZV_LF_MASK_AF, v); }
  static void set_ZF(bool v) { set_flag_direct(ZV_EFLAGS_ZF, ZV_LF_MASK_ZF, v); }
  static void set_SF(bool v) { set_flag_direct(ZV_EFLAGS_SF, ZV_LF_MASK_SF, v); }
  static void set_OF(bool v) { set_flag_direct(ZV_EFLAGS_OF, ZV_LF_MASK_OF, v); }
  static Bit32u read_eflags(void);
  static Bit16u read_flags(void);
  static void writeEFlags(Bit32u value, Bit32u changeMask);
  static void write_flags(Bit16u flags, unsigned changeIOPL, unsigned changeIF);
  static void write_eflags(Bit32u value, unsigned changeIOPL, unsigned changeIF, unsigned changeVM,
                           unsigned changeRF);

  // ---- guest virtual memory ----
  static void write_virtual_checks(zv_segment_reg_t *seg, Bit32u offset, unsigned length);
  static void read_virtual_checks(zv_segment_reg_t *seg, Bit32u offset, unsigned length);
  static const char *strseg(zv_segment_reg_t *seg);
  // The byte to qword accesses take their direct path inline (cpu/access_inline.h) and fall back to
  // the checked path out of line.
  static inline void read_virtual_byte(unsigned s, Bit32u offset, Bit8u *data);
  static inline void read_virtual_word(unsigned s, Bit32u offset, Bit16u *data);
  static inline void read_virtual_dword(unsigned s, Bit32u offset, Bit32u *data);
  static inline void read_virtual_qword(unsigned s, Bit32u offset, Bit64u *data);
  static inline void write_virtual_byte(unsigned s, Bit32u offset, Bit8u *data);
  static inline void write_virtual_word(unsigned s, Bit32u offset, Bit16u *data);
  static inline void write_virtual_dword(unsigned s, Bit32u offset, Bit32u *data);
  static inline void write_virtual_qword(unsigned s, Bit32u offset, Bit64u *data);
  static inline void read_RMW_virtual_byte(unsigned s, Bit32u offset, Bit8u *data);
  static inline void read_RMW_virtual_word(unsigned s, Bit32u offset, Bit16u *data);
  static inline void read_RMW_virtual_dword(unsigned s, Bit32u offset, Bit32u *data);
  static inline void read_RMW_virtual_qword(unsigned s, Bit32u offset, Bit64u *data);
  static Bit64u read_virtual_slow(unsigned s, Bit32u offset, unsigned len);
  // An N-byte write at seg:offset that the direct path refused: write_virtual_slow when the segment
  // is not checked for it or the write not within its limit; write_linear_miss, from the linear
  // address and laddr's TLB entry t, when it is (usually a TLB miss that the page's walk record serves).
  // (A value of up to four bytes comes as 32 bits, so that a caller passes it as it holds it.)
  template <unsigned N>
  using write_value_t = typename std::conditional<N == 8, Bit64u, Bit32u>::type;
  template <unsigned N>
  static void write_virtual_slow(unsigned s, Bit32u offset, write_value_t<N> value);
  template <unsigned N>
  static void write_linear_miss(unsigned s, Bit32u laddr, write_value_t<N> value, zv_tlb_entry_t *t);
  static Bit64u read_RMW_virtual_slow(unsigned s, Bit32u offset, unsigned len);
  // The write half of a read-modify-write: straight to the host view the read found, or through
  // physical memory (write_RMW_slow) when the read went that way.
  static void write_RMW_virtual_byte(Bit8u value);
  static void write_RMW_virtual_word(Bit16u value);
  static void write_RMW_virtual_dword(Bit32u value);
  static void write_RMW_virtual_qword(Bit64u value);
  static void write_RMW_slow(unsigned len, Bit64u value);
  // A write of len (at most 8) bytes at laddr that the direct path refused only because it reaches a
  // chunk of decoded code: made through the host view, staling the decoded code when the bytes
  // change. False when the TLB entry does not serve the access (access index) directly, or the page's
  // write count is used up: the write then goes through physical memory.
  static bool write_to_code(Bit32u laddr, unsigned len, unsigned access, Bit64u value);
  static void read_virtual_dqword(unsigned s, Bit32u offset, Bit8u *data);  // 16 bytes
  static void write_virtual_dqword(unsigned s, Bit32u offset, Bit8u *data);
  static void read_virtual_dqword_aligned(unsigned s, Bit32u offset, Bit8u *data);
  static void write_virtual_dqword_aligned(unsigned s, Bit32u offset, Bit8u *data);

  // ---- paging and TLB ----
  static void TLB_init(void);
  static void TLB_flush(unsigned invalidateGlobal);
  static void pagingCR0Changed(Bit32u oldCR0, Bit32u newCR0);
  static void pagingCR4Changed(Bit32u oldCR4, Bit32u newCR4);
  static void CR3_change(Bit32u value);
  static void pagingA20Changed(void);
  static Bit32u dtranslate_linear(Bit32u laddr, unsigned user, unsigned rw);
  static Bit32u itranslate_linear(Bit32u laddr, unsigned user) { return dtranslate_linear(laddr, user, 0); }
  static void access_linear(Bit32u laddr, unsigned len, unsigned user, unsigned rw, void *data);

  // ---- exceptions and interrupts ----
  [[noreturn]] static void exception(unsigned vector, Bit16u error_code, unsigned unused);
  static void interrupt(Bit8u vector, unsigned is_INT, unsigned is_error_code, Bit16u error_code);
  static int int_number(zv_segment_reg_t *seg);
  static void shutdown_cpu(void);

  // ---- segments and descriptors ----
  static void parse_selector(Bit16u raw, zv_selector_t *out);
  static void parse_descriptor(Bit32u low, Bit32u high, zv_descriptor_t *out);
  static void fetch_raw_descriptor(const zv_selector_t *sel, Bit32u *low, Bit32u *high, Bit8u vector);
  static unsigned fetch_raw_descriptor2(const zv_selector_t *sel, Bit32u *low, Bit32u *high);
  static void load_seg_reg(zv_segment_reg_t *seg, Bit16u raw);
  static void load_seg_reg_protected(zv_segment_reg_t *seg, Bit16u raw);
  static void load_seg_reg_checked(zv_segment_reg_t *seg, Bit16u raw, bool is_ss);
  static void parse_descriptor_fields(Bit32u low, Bit32u high, zv_descriptor_t *out);
  static void load_cs(const zv_selector_t *sel, const zv_descriptor_t *desc, Bit8u cpl);
  static void load_ss(const zv_selector_t *sel, const zv_descriptor_t *desc, Bit8u rpl);
  static void load_ldtr(const zv_selector_t *sel, const zv_descriptor_t *desc);
  static void enter_protected_mode(void);
  static void enter_real_mode(void);

  // ---- stack primitives ----
  static void push_16(Bit16u value);
  static void push_32(Bit32u value);
  static void pop_16(Bit16u *value);
  static void pop_32(Bit32u *value);
  // Three 16-bit pushes (or pops, in the order given) outside protected mode on a 16-bit stack in one
  // go, as an interrupt and IRET make them, when all six bytes take the direct path without wrapping;
  // false, having changed nothing, when they must go one by one.
  static bool push_16x3(Bit16u first, Bit16u second, Bit16u third);
  static bool pop_16x3(Bit16u *first, Bit16u *second, Bit16u *third);
  // Whether `bytes` can be pushed below `esp` on the stack segment `desc`, or popped from the current
  // stack. The usual case (a valid, present, expand-up segment with room) is decided inline; the rest,
  // with its messages, out of line.
  static unsigned can_push(const zv_descriptor_t *desc, Bit32u esp, Bit32u bytes) {
    const Bit32u p = desc->u.segment.d_b ? esp : (esp & 0xFFFF);
    if (!real_mode && desc->valid && desc->p && !desc->u.segment.c_ed && desc->u.segment.limit_scaled != 0 &&
        p >= bytes && p - 1 <= desc->u.segment.limit_scaled)
      return 1;
    return can_push_checked(desc, esp, bytes);
  }
  static unsigned can_pop(Bit32u bytes) {
    const zv_descriptor_t &d = sregs[ZV_SEG_REG_SS].cache;
    const Bit32u p = d.u.segment.d_b ? gen_reg[ZV_32BIT_REG_ESP].erx : gen_reg[ZV_32BIT_REG_ESP].word.rx;
    if (!real_mode && d.valid && d.p && !d.u.segment.c_ed && d.u.segment.limit_scaled != 0 &&
        p != (d.u.segment.d_b ? 0xFFFFFFFFu : 0xFFFFu) && p <= d.u.segment.limit_scaled &&
        Bit64u(d.u.segment.limit_scaled) - p + 1 >= bytes)
      return 1;
    return can_pop_checked(bytes);
  }
  static unsigned can_push_checked(const zv_descriptor_t *desc, Bit32u esp, Bit32u bytes);
  static unsigned can_pop_checked(Bit32u bytes);

  // ---- protected-mode transfers, task switch, virtual-8086 transitions ----
  static void jump_protected(zvInstruction_c *i, Bit16u cs, Bit32u disp);
  static void call_protected(zvInstruction_c *i, Bit16u cs, Bit32u disp);
  static void return_protected(zvInstruction_c *i, Bit16u pop_bytes);
  static void iret_protected(zvInstruction_c *i);
  static void iret32_real(zvInstruction_c *i);
  static void validate_seg_regs(void);
  static void stack_return_to_v86(Bit32u new_eip, Bit32u raw_cs, Bit32u flags32);
  static void stack_return_from_v86(zvInstruction_c *i);
  static void init_v8086_mode(void);
  static void task_switch(zv_selector_t *selector, zv_descriptor_t *descriptor, unsigned source,
                          Bit32u dword1, Bit32u dword2);
  static void get_SS_ESP_from_TSS(unsigned pl, Bit16u *ss, Bit32u *esp);

  // ---- port access and I/O permission ----
  static Bit8u inp8(Bit16u port);
  static Bit16u inp16(Bit16u port);
  static Bit32u inp32(Bit16u port);
  static void outp8(Bit16u port, Bit8u value);
  static void outp16(Bit16u port, Bit16u value);
  static void outp32(Bit16u port, Bit32u value);
  static bool allow_io(Bit16u port, unsigned len);

  // ---- processor identity (CPUID) ----
  static Bit32u get_cpu_version_information(void);
  static Bit32u get_std_cpuid_features(void);
  static Bit32u get_extended_cpuid_features(void);

  // ---- control registers ----
  static void SetCR0(Bit32u val_32);
  static void SetCR4(Bit32u val_32);

  // The x87 entry check (fpu/x87_handlers.cc): exception 7 while CR0.EM or CR0.TS is set.
  static void prepareFPU(void);

  // ---- instruction handlers (every name the opcode tables use) ----
#define ZV_HANDLER(name) static void name(zvInstruction_c *i);
#include "cpu/handler_list.h"
#undef ZV_HANDLER
};

extern zv_cpu_c zv_cpu;

// Whether the decoded instruction is a plain form (ZvPlainBit); gives the register forms that have
// handlers of their own those handlers.
bool zv_plain_form(zvInstruction_c *i);
// The class of a decoded instruction with a memory operand: ZvInPlaceBit for an in-place memory form,
// ZvPlainBit for LEA (given a handler that computes its own offset), else 0.
Bit32u zv_memory_form_bits(zvInstruction_c *i);
// LEA r32 as that plain form.
void zv_lea_plain_32(zvInstruction_c *i);

inline Bit32u zvInstruction_c::effective_offset(void) const {
  const Bit32u offset = zv_cpu_c::gen_reg[ea.base].erx + (zv_cpu_c::gen_reg[ea.index].erx << ea.scale) + disp.Id;
  // 16-bit addressing wraps within 64 KB. A test rather than the mask: it follows the mode the code
  // runs in (a protected-mode kernel never takes it), and the 32-bit forms skip the mask altogether.
  return __builtin_expect(ea.size_shift != 0, 0) ? Bit16u(offset) : offset;
}

inline void zvInstruction_c::resolve(void) const { zv_cpu_c::rm_addr = effective_offset(); }

#include "cpu/access_inline.h"
