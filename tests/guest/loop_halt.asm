; Halts with interrupts off for ever (in RAM: a halt in the BIOS ROM ends the run), once it has said so.
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov es, ax
        mov di, 0x8000
        mov si, halt
        mov cx, 3
        cs rep movsb
        PUTS `looping\n`
        jmp 0x0000:0x8000
halt:   hlt
        jmp halt
GUEST_END
