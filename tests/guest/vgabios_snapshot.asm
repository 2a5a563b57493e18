; A text screen written through INT 10h for the text-snapshot check: 30 lines by teletype (the
; screen scrolls six times), then a string at the bottom row with AH=13h. The check compares the
; screen with vgabios_snapshot/snapchk.txt and ends the run (exit code 101) when they match.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov ax, 0x0003
        int 0x10
        xor cx, cx
.line:  mov si, line_text
.char:  cs lodsb
        test al, al
        jz .number
        mov ah, 0x0E
        int 0x10
        jmp .char
.number:
        mov ax, cx
        mov bl, 10
        div bl
        add ax, '00'
        push ax
        mov ah, 0x0E
        int 0x10
        pop ax
        mov al, ah
        mov ah, 0x0E
        int 0x10
        mov ax, 0x0E0D
        int 0x10
        mov ax, 0x0E0A
        int 0x10
        inc cx
        cmp cx, 30
        jb .line
        push cs
        pop es
        mov ax, 0x1301
        mov bx, 0x001F
        mov cx, bottom_end - bottom
        mov dx, 0x1800
        mov bp, bottom
        int 0x10
        AWAIT_SNAPSHOT_CHECK
line_text:  db "teletype line ", 0
bottom:     db "written with INT 10h AH=13h"
bottom_end:
%include "vga_picture.inc"
GUEST_END
