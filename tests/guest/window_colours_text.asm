; The 16 text colours in the window picture test: mode 3 (720 x 400) through INT 10h with intensity
; instead of blinking and no cursor; the 80 columns are 16 bands of 5 cells, band b in colour b: rows
; 0-11 blanks on background b, row 12 black, rows 13-24 full blocks in foreground b on black.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov ax, 0x0003
        int 0x10
        mov ax, 0x1003
        xor bl, bl                          ; attribute bit 7: intensity
        int 0x10
        mov ah, 0x01
        mov cx, 0x2000
        int 0x10
        mov ax, 0xB800
        mov es, ax
        xor di, di
        xor dx, dx                          ; row
.row:   xor cx, cx                          ; column
.cell:  mov ax, cx
        mov bl, 5
        div bl                              ; AL = band
        cmp dx, 12
        jb .back
        je .black
        mov ah, al                          ; full block in foreground b
        mov al, 0xDB
        jmp .put
.back:  mov ah, al                          ; blank on background b
        shl ah, 4
        mov al, ' '
        jmp .put
.black: mov ax, 0x0020
.put:   stosw
        inc cx
        cmp cx, 80
        jb .cell
        inc dx
        cmp dx, 25
        jb .row
%include "window_screen.inc"
GUEST_END
