; Mode 1 (40x25 text, the BIOS's 8x16 font) written through INT 10h: cell i holds character i mod 256
; with foreground i mod 16 and background (i / 16) mod 8; the cursor is off. tools/vga_reference.py
; draws the same screen from the font source and the EGA palette.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov ax, 0x0001
        int 0x10
        mov ah, 0x01
        mov cx, 0x2000
        int 0x10
        xor si, si
.cell:  mov ax, si
        mov bl, 40
        div bl
        mov dh, al
        mov dl, ah
        mov ah, 0x02
        xor bh, bh
        int 0x10
        mov bx, si
        and bx, 0x000F                           ; BH: page 0
        mov ax, si
        shl ax, 4
        and ah, 0x07
        shl ah, 4
        or bl, ah
        mov ax, si
        mov ah, 0x09
        mov cx, 1
        int 0x10
        inc si
        cmp si, 1000
        jb .cell
        PUTS `text picture drawn\n`
        call settle
        SHUTDOWN
%include "vga_picture.inc"
GUEST_END
