; A coprocessor error without CR0.NE raises IRQ 13; the system BIOS's handler clears the busy latch
; (port F0h), acknowledges the interrupt controllers and passes the error on as INT 02h, where the
; program's handler (hooked by this option ROM) clears the coprocessor's exception.
%define ROM_BLOCKS 1
%include "bios_rom.inc"

CALLS               equ 0x04F0

int02_hook:
        push    ds
        push    0
        pop     ds
        inc     word [CALLS]
        fnclex
        pop     ds
        iret

control_word:
        dw      0x037B                    ; every exception masked except division by zero

main:
        push    0
        pop     ds
        mov     word [CALLS], 0
        mov     word [0x02 * 4], int02_hook
        mov     [0x02 * 4 + 2], cs
        fninit
        fldcw   [cs:control_word]
        fld1
        fldz
        fdivp   st1, st0
        fld1                              ; reports the pending error (WAIT would raise exception 16)
        mov     cx, 4
.wait:  sti
        hlt
        loop    .wait
        SHOW16  "INT 02h calls after a division by zero: ", [CALLS]
        fninit
        fld1
        fld1
        mov     cx, 4
.again: sti
        hlt
        loop    .again
        SHOW16  "after a clean instruction: ", [CALLS]
        SHUTDOWN

        OPTROM_END
