; Mode 0x13, 320x200 in 256 colours, chain four: pixel (x, y) has colour (x + 2y) mod 256.
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov si, mode13_regs
        call set_mode
        call set_palette
        mov ax, 0xA000
        mov es, ax
        xor di, di
        xor dx, dx                          ; y
.row:   mov ax, dx
        shl ax, 1                           ; colour of x = 0
        mov cx, 320
.col:   stosb
        inc al
        loop .col
        inc dx
        cmp dx, 200
        jb .row
        call settle
        PUTS `chain-four picture drawn\n`
        SHUTDOWN
%include "vga_picture.inc"
GUEST_END
