; Mode 3 text with the guest's own font in plane 2: glyph c, scan line r is (c + 0x25 r) mod 256; cell i
; holds character i mod 256 with foreground i mod 16 and background (i / 16) mod 8.
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov si, mode3_regs
        call set_mode
        call set_palette
        ; Font into plane 2, 32 bytes per glyph, 16 scan lines used.
        mov dx, VGA_SEQ_INDEX
        mov ax, 0x0402                      ; map mask: plane 2
        out dx, ax
        mov ax, 0x0704                      ; sequential addressing
        out dx, ax
        mov dx, VGA_GC_INDEX
        mov ax, 0x0005                      ; write mode 0, no odd/even
        out dx, ax
        mov ax, 0x0406                      ; A0000 for 64 KB
        out dx, ax
        mov ax, 0xA000
        mov es, ax
        xor di, di
        xor bx, bx                          ; character
.glyph: mov al, bl
        mov cx, 16
.line:  stosb
        add al, 0x25
        loop .line
        add di, 16
        inc bx
        cmp bx, 256
        jb .glyph
        mov dx, VGA_SEQ_INDEX               ; back to text addressing
        mov ax, 0x0302
        out dx, ax
        mov ax, 0x0304
        out dx, ax
        mov dx, VGA_GC_INDEX
        mov ax, 0x1005
        out dx, ax
        mov ax, 0x0E06
        out dx, ax
        ; The screen.
        mov ax, 0xB800
        mov es, ax
        xor di, di
        xor bx, bx
.cell:  mov al, bl
        mov ah, bl
        shr ah, 4
        and ah, 7
        shl ah, 4
        mov cl, bl
        and cl, 15
        or ah, cl
        stosw
        inc bx
        cmp bx, 80 * 25
        jb .cell
        call settle
        PUTS `text picture drawn\n`
        SHUTDOWN
%include "vga_picture.inc"
GUEST_END
