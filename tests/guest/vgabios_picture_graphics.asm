; Mode 13h through INT 10h with the default 256-colour palette: pixels (x, y) of the top 96 lines in
; colour (x / 2 + y) mod 256 (AH=0Ch), and below them 13 rows of 8x8 characters (AH=09h), cell i
; holding character i mod 256 in colour 32 + i mod 216. tools/vga_reference.py draws the same screen.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov ax, 0x0013
        int 0x10
        xor dx, dx
.line:  xor cx, cx
.pixel: mov ax, cx
        shr ax, 1
        add ax, dx
        mov ah, 0x0C
        xor bh, bh
        int 0x10
        inc cx
        cmp cx, 320
        jb .pixel
        inc dx
        cmp dx, 96
        jb .line
        xor si, si
.cell:  mov ax, si
        mov bl, 40
        div bl
        add al, 12
        mov dh, al
        mov dl, ah
        mov ah, 0x02
        xor bh, bh
        int 0x10
        mov ax, si
        xor dx, dx
        mov bx, 216
        div bx
        add dl, 32
        mov bl, dl
        mov ax, si
        mov ah, 0x09
        mov cx, 1
        int 0x10
        inc si
        cmp si, 13 * 40
        jb .cell
        PUTS `graphics picture drawn\n`
        call settle
        SHUTDOWN
%include "vga_picture.inc"
GUEST_END
