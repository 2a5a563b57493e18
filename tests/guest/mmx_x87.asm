; MMX and x87 code sharing one register file: an MMX instruction sets the stack top to 0 and tags
; every register valid, EMMS empties the tags, an MMX write is seen by x87 code as a register with
; sign and exponent all ones, and a pending x87 error stops an MMX instruction with exception 16.
%include "guest.inc"
%include "insn.inc"
GUEST_BEGIN
        REAL_SETUP
        mov word [0x10*4], mf_handler
        mov word [0x10*4+2], 0xF000
        mov byte [0x500], 0

        fninit
        fld1
        fnstenv [0x700]
        CHECK word [0x704], 0x3FFF, "fld1 tags register 7"
        mov ax, [0x702]
        shr ax, 11
        and ax, 7
        CHECK ax, 7, "fld1 leaves the stack top at 7"

        paddb mm0, mm1
        fnstenv [0x700]
        CHECK word [0x704], 0, "an mmx instruction tags every register valid"
        mov ax, [0x702]
        shr ax, 11
        and ax, 7
        CHECK ax, 0, "an mmx instruction sets the stack top to 0"

        emms
        fnstenv [0x700]
        CHECK word [0x704], 0xFFFF, "emms empties every tag"
        mov ax, [0x702]
        shr ax, 11
        and ax, 7
        CHECK ax, 0, "emms keeps the stack top at 0"

        mov eax, 0x12345678
        movd mm2, eax
        fnsave [0x720]                     ; 14-byte environment, then ST(0) to ST(7)
        CHECK dword [0x720+14+20], 0x12345678, "mm2 is the significand of register 2"
        CHECK dword [0x720+14+24], 0, "movd clears the high significand"
        CHECK word [0x720+14+28], 0xFFFF, "an mmx write sets sign and exponent"

        ; an unmasked invalid operation stays pending until the next MMX instruction
        fninit
        mov word [0x710], 0x037E
        fldcw [0x710]
        fld1
        fchs
        fsqrt
        paddb mm0, mm1
        CHECK byte [0x500], 1, "a pending x87 error gives exception 16"
        emms
        SHUTDOWN

mf_handler:
        fnclex
        inc byte [0x500]
        iret
GUEST_END
