; A text screen for the text-snapshot regression check: two lines of text, the rest blank. The guest
; keeps it for about four seconds of emulated time, then ends the run through the shutdown port.
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov si, mode3_regs
        call set_mode
        mov ax, 0xB800
        mov es, ax
        xor di, di
        mov ax, 0x0720
        mov cx, 80 * 25
        rep stosw
        mov si, line1
        xor di, di
        call puttext
        mov si, line2
        mov di, 160
        call puttext
        AWAIT_SNAPSHOT_CHECK

puttext:
        cs lodsb
        test al, al
        jz .done
        mov ah, 0x07
        stosw
        jmp puttext
.done:  ret

line1:  db "SNAPSHOT CHECK", 0
line2:  db "line two", 0
%include "vga_picture.inc"
GUEST_END
