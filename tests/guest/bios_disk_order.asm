; Boot sector of the boot order test. Started from the floppy, it sets the CMOS boot order to CD-ROM,
; hard disk, floppy (0x3D = 23h, 0x38 bits 4-7 = 1) and calls INT 19h again; started from the hard
; disk, it reports that and ends the run. INT 19h is called from a copy at 0000:0600 after this sector
; is cleared, so that only a load from the disk brings the program back.
        bits 16
        org 0x7C00
        jmp     0:start
%include "guest.inc"
%include "pic_pit.inc"
start:  xor     ax, ax
        mov     ds, ax
        mov     es, ax
        cld
        cmp     dl, 0x80
        je      from_disk
        PUTS    {"boot order: CD-ROM, hard disk, floppy", 10}
        CMOS_WRITE 0x3D, 0x23
        CMOS_READ 0x38
        and     al, 0x0F
        or      al, 0x10
        mov     ah, al
        CMOS_WRITE 0x38, ah
        mov     si, again
        mov     di, 0x600
        mov     cx, again_end - again
        rep movsb
        jmp     0:0x600
again:  mov     di, 0x7C00
        mov     cx, 256
        xor     ax, ax
        rep stosw
        int     0x19
again_end:
from_disk:
        PUTS    "started from drive "
        mov     al, dl
        call    puthex
        PUTS    10
        SHUTDOWN
        times 510 - ($ - $$) db 0
        dw      0xAA55
