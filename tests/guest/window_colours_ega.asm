; The 16 EGA colours in the window picture test: mode 10h (640 x 350, 16 colours) through INT 10h,
; 16 bars of 40 pixels from top to bottom, bar b in colour b, written straight into the planes.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov ax, 0x0010
        int 0x10
        mov ax, 0xA000
        mov es, ax
        xor bx, bx                          ; bar
.bar:   mov dx, 0x3C4
        mov al, 0x02                        ; map mask: the planes of colour b
        mov ah, bl
        out dx, ax
        mov di, bx
        mov ax, 5
        mul di
        mov di, ax                          ; the bar's first byte
        mov bp, 350
.line:  mov al, 0xFF
        mov cx, 5
        rep stosb
        add di, 80 - 5
        dec bp
        jnz .line
        inc bx
        cmp bx, 16
        jb .bar
%include "window_screen.inc"
GUEST_END
