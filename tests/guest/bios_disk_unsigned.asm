; A floppy boot sector without the boot signature: it reports that it ran and ends the run.
        bits 16
        org 0x7C00
        jmp     start
%include "guest.inc"
%include "pic_pit.inc"
start:  PUTS    "unsigned boot sector started from drive "
        mov     al, dl
        call    puthex
        PUTS    10
        SHUTDOWN
        times 512 - ($ - $$) db 0
