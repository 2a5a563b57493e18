; Mode 0x12, 640x480 in 16 colours over four planes: pixel (x, y) has colour (x / 40 + y / 30) mod 16.
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov si, mode12_regs
        call set_mode
        call set_palette
        mov ax, 0xA000
        mov es, ax
        mov bp, 0                           ; plane
.plane: mov dx, VGA_SEQ_INDEX
        mov ax, 0x0102
        mov cx, bp
        shl ah, cl                          ; map mask: this plane only
        out dx, ax
        xor di, di
        xor si, si                          ; y
.row:   mov ax, si
        mov bl, 30
        div bl
        mov bh, al                          ; y / 30
        xor dx, dx                          ; byte column
.byte:  mov ax, dx
        mov bl, 5
        div bl                              ; x / 40 = column / 5
        add al, bh
        mov cx, bp
        shr al, cl
        and al, 1
        neg al                              ; 0x00 or 0xFF
        stosb
        inc dx
        cmp dx, 80
        jb .byte
        inc si
        cmp si, 480
        jb .row
        inc bp
        cmp bp, 4
        jb .plane
        mov dx, VGA_SEQ_INDEX
        mov ax, 0x0F02
        out dx, ax
        call settle
        PUTS `planar picture drawn\n`
        SHUTDOWN
%include "vga_picture.inc"
GUEST_END
