; Runs a NOP at F000:FFFF over and over: each fetch behind it raises #GP (and a log line), whose
; handler goes back to the NOP. After 20000 rounds it says so and goes on for ever.
%include "guest.inc"
COUNT equ 0x600
GUEST_BEGIN
        REAL_MODE_STACK
        mov ds, ax
        mov dword [COUNT], 0
        mov word [13 * 4], gp_handler
        mov word [13 * 4 + 2], 0xF000
        jmp 0xF000:0xFFFF
gp_handler:
        inc dword [COUNT]
        cmp dword [COUNT], 20000
        jne .again
        PUTS `looping\n`
.again: mov bp, sp
        mov word [bp], 0xFFFF           ; return to the NOP
        iret

        times 0xFFF0-($-$$) db 0xFF
        jmp 0xF000:start
        times 0xFFFF-($-$$) db 0xFF
        nop
