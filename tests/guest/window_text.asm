; The known text screen of the window picture test: mode 3 (720 x 400, 9-dot cells) through INT 10h,
; the cursor hidden, and window_text.txt written into the cells in light grey on black, one line per
; row, as a DOS program shows a file.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov ax, 0x0003
        int 0x10
        mov ah, 0x01
        mov cx, 0x2000                      ; no cursor
        int 0x10
        mov ax, 0xB800
        mov es, ax
        mov si, text
        xor bx, bx                          ; the row's first cell
.row:   mov di, bx
.char:  cmp si, text_end
        jae .done
        cs lodsb
        cmp al, 10
        je .next
        mov ah, 0x07
        stosw
        jmp .char
.next:  add bx, 160
        jmp .row
.done:
%include "window_screen.inc"
text:   incbin "window_text.txt"
text_end:
GUEST_END
