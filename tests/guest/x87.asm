; The x87 unit through the real program: arithmetic with every kind of memory operand, rounding by
; the control word, comparisons into AX, packed BCD, the state image, a transcendental result, and an
; unmasked error delivered as exception 16 at the next x87 instruction and at WAIT.
%include "guest.inc"
%include "insn.inc"
GUEST_BEGIN
        REAL_SETUP
        mov word [16*4], mf_handler
        mov word [16*4+2], 0xF000
        mov byte [0x500], 0
        mov eax, cr0
        or eax, 0x20                    ; NE: errors as exception 16
        and eax, ~0x0C                  ; EM and TS clear
        mov cr0, eax

        fninit
        fnstcw [0x600]
        CHECK word [0x600], 0x037F, "fninit control word"

        fld1
        fldpi
        faddp st1, st0
        fistp dword [0x604]
        CHECK dword [0x604], 4, "1 + pi rounds to 4"

        mov dword [0x608], 7
        mov word [0x60C], 2
        fild dword [0x608]
        fidiv word [0x60C]
        fstp qword [0x610]
        CHECK dword [0x614], 0x400C0000, "7 / 2 as a double"

        mov word [0x618], 0x0F7F        ; round toward zero
        fldcw [0x618]
        mov dword [0x61C], 0x40600000   ; 3.5
        fld dword [0x61C]
        fistp word [0x620]
        CHECK word [0x620], 3, "3.5 toward zero is 3"
        fldcw [0x600]

        mov dword [0x624], 2
        fild dword [0x624]
        fsqrt
        fstp qword [0x628]
        CHECK dword [0x628], 0x667F3BCD, "square root of 2, low half"
        CHECK dword [0x62C], 0x3FF6A09E, "square root of 2, high half"

        fild dword [0x624]              ; 2
        fld dword [0x61C]               ; 3.5
        fcomp st1
        fnstsw ax
        and ax, 0x4700
        CHECK ax, 0x0000, "3.5 compares greater than 2"
        fcom dword [0x61C]
        fnstsw ax
        and ax, 0x4700
        CHECK ax, 0x0100, "2 compares less than 3.5"
        fstp st0

        mov dword [0x630], 12345
        fild dword [0x630]
        fchs
        fbstp [0x640]
        CHECK dword [0x640], 0x00012345, "bcd digits"
        CHECK byte [0x649], 0x80, "bcd sign"

        mov dword [0x650], 0x3F000000   ; 0.5
        fld dword [0x650]
        fsin
        fstp qword [0x658]
        CHECK dword [0x658], 0x744B05F0, "sin 0.5, low half"
        CHECK dword [0x65C], 0x3FDEAEE8, "sin 0.5, high half"

        fld1
        fld1
        fpatan                          ; pi/4
        fld1
        fadd st0, st0
        fadd st0, st0                   ; 4
        fmulp st1, st0
        fstp qword [0x660]
        CHECK dword [0x664], 0x400921FB, "4 atan 1 is pi"

        ; state image round trip
        fld1
        fldpi
        fnsave [0x700]
        fnstcw [0x600]
        CHECK word [0x600], 0x037F, "fnsave resets the unit"
        frstor [0x700]
        fistp word [0x670]
        fistp word [0x672]
        CHECK word [0x670], 3, "frstor brings back pi"
        CHECK word [0x672], 1, "frstor brings back one"

        ; an unmasked invalid operation is reported at the next x87 instruction and at WAIT
        mov word [0x618], 0x037E
        fldcw [0x618]
        fld1
        fchs
        fsqrt                           ; invalid, unmasked: nothing raised yet
        CHECK byte [0x500], 0, "the error waits for the next instruction"
        fld1                            ; exception 16; the handler clears it and FLD1 runs again
        CHECK byte [0x500], 1, "exception 16 at the next x87 instruction"
        fstp st0
        fsqrt
        wait
        CHECK byte [0x500], 2, "exception 16 at wait"
        fninit
        SHUTDOWN

mf_handler:
        fnclex
        inc byte [0x500]
        iret
GUEST_END
