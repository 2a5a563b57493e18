; A 256-colour DAC ramp in the window picture test: mode 13h (320 x 200, shown as 640 x 400) through
; INT 10h; DAC entry i = (i / 4, i mod 64, 37 i mod 64) and a 16 x 16 grid of blocks 20 pixels wide,
; pixel (x, y) in colour 16 (16 y / 200) + x / 20.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov ax, 0x0013
        int 0x10
        mov dx, 0x3C8
        xor al, al
        out dx, al
        inc dx
        xor bx, bx
.entry: mov al, bl
        shr al, 2
        out dx, al
        mov al, bl
        and al, 63
        out dx, al
        mov al, bl
        mov ah, 37
        mul ah
        and al, 63
        out dx, al
        inc bx
        cmp bx, 256
        jb .entry
        mov ax, 0xA000
        mov es, ax
        xor di, di
        xor si, si                          ; row
.row:   mov ax, si
        shl ax, 4
        mov bl, 200
        div bl
        shl al, 4
        mov ah, al                          ; the row's first colour
        mov dx, 16
.block: mov al, ah
        mov cx, 20
        rep stosb
        inc ah
        dec dx
        jnz .block
        inc si
        cmp si, 200
        jb .row
%include "window_screen.inc"
GUEST_END
