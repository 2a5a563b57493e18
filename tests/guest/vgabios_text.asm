; Text-mode services: cursor shape (01h) with and without cursor emulation, cursor position (02h/03h),
; active page (05h), character and attribute read/write (08h-0Ah), teletype (0Eh) with wrap and
; scrolling, scrolling windows (06h/07h), write string (13h), in modes 3 and 1.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        ; Cursor shape: CGA-style lines are moved down in 16-line cells; bit 5 turns it off.
        mov si, shapes
.shape: cs lodsw
        cmp ax, 0xFFFF
        je .shapes_done
        mov cx, ax
        mov ah, 0x01
        int 0x10
        PUTS "shape "
        mov ax, cx
        call hex16
        SHOW_BDA16 0x60
        SHOW_CRTC16 0x0A
        call newline
        jmp .shape
.shapes_done:
        mov ax, 0x1201                           ; cursor emulation off: lines as given
        mov bl, 0x34
        int 0x10
        mov ah, 0x01
        mov cx, 0x0607
        int 0x10
        PUTS "no emulation "
        call hex8
        SHOW_CRTC16 0x0A
        mov ax, 0x1200
        mov bl, 0x34
        int 0x10
        mov ah, 0x01
        mov cx, 0x0607
        int 0x10
        SHOW_CRTC16 0x0A
        call newline
        ; Cursor position on the active page and on page 1.
        PUTS "cursor "
        CURSOR 0, 12, 40
        CURSOR 1, 1, 2
        SHOW_BDA16 0x50
        SHOW_BDA16 0x52
        SHOW_CRTC16 0x0E
        SHOW_CURSOR 1
        call newline
        ; Active page 1: start address, page offset, the hardware cursor follows page 1's position.
        PUTS "page "
        mov ax, 0x0501
        int 0x10
        SHOW_BDA8 0x62
        SHOW_BDA16 0x4E
        SHOW_CRTC16 0x0C
        SHOW_CRTC16 0x0E
        mov ah, 0x0F
        int 0x10
        mov al, bh
        call hex8
        mov ax, 0x0500
        int 0x10
        SHOW_CRTC16 0x0C
        SHOW_CRTC16 0x0E
        call newline
        ; Write character and attribute CX times, character only, read back; on page 1 too.
        PUTS "write "
        CURSOR 0, 2, 5
        mov ax, 0x0941
        mov bx, 0x001E
        mov cx, 3
        int 0x10
        CURSOR 0, 2, 6
        mov ax, 0x0A62
        mov cx, 2
        int 0x10
        SHOW_CELL 2, 5
        SHOW_CELL 2, 6
        SHOW_CELL 2, 7
        SHOW_CELL 2, 8
        mov ah, 0x08
        xor bh, bh
        int 0x10
        call hex16
        CURSOR 1, 0, 0
        mov ax, 0x0958
        mov bx, 0x0170
        mov cx, 1
        int 0x10
        SHOW_CELL 0, 0, 0x1000
        mov ah, 0x08
        mov bh, 1
        int 0x10
        call hex16
        call newline
        ; Teletype: wrap at the right edge, CR, LF, BS, bell; the cursor after each.
        PUTS "tty "
        CURSOR 0, 4, 78
        mov si, tty_text
.tty:   cs lodsb
        test al, al
        jz .tty_done
        mov ah, 0x0E
        int 0x10
        mov ah, 0x03
        xor bh, bh
        int 0x10
        mov ax, dx
        call hex16
        jmp .tty
.tty_done:
        SHOW_CELL 4, 78
        SHOW_CELL 4, 79
        SHOW_CELL 5, 0
        SHOW_CELL 5, 1
        call newline
        ; Teletype at the bottom: the screen scrolls up, the new line takes the cursor cell's attribute.
        call fill_screen
        CURSOR 0, 24, 79
        mov ax, 0x0E21
        int 0x10
        PUTS "tty scroll "
        SHOW_CURSOR 0
        SHOW_CELL 0, 0
        SHOW_CELL 23, 0
        SHOW_CELL 23, 79
        SHOW_CELL 24, 0
        SHOW_CELL 24, 79
        call newline
        ; Scroll windows: up 2, down 3, all lines (AL=0), more lines than the window, clipped corners.
        mov si, scrolls
.scroll:
        cs lodsw
        cmp ax, 0xFFFF
        je .scrolls_done
        push ax
        call fill_screen
        pop ax
        mov bh, 0x4F
        mov cx, [cs:si]
        mov dx, [cs:si + 2]
        add si, 4
        int 0x10
        PUTS "scroll "
        SHOW_CELL 4, 10
        SHOW_CELL 5, 9
        SHOW_CELL 5, 10
        SHOW_CELL 6, 20
        SHOW_CELL 7, 15
        SHOW_CELL 9, 10
        SHOW_CELL 10, 20
        SHOW_CELL 10, 21
        SHOW_CELL 11, 10
        SHOW_CELL 24, 79
        call newline
        jmp .scroll
.scrolls_done:
        ; Write string: characters only with cursor update; with attributes without.
        mov ax, 0x0003
        int 0x10
        PUTS "string "
        push cs
        pop es
        mov ax, 0x1301
        mov bx, 0x0017
        mov cx, string1_end - string1
        mov dx, 0x0303
        mov bp, string1
        int 0x10
        SHOW_CURSOR 0
        SHOW_CELL 3, 3
        SHOW_CELL 3, 4
        SHOW_CELL 4, 0
        SHOW_CELL 4, 1
        mov ax, 0x1302
        mov cx, (string2_end - string2) / 2
        mov dx, 0x0A4E
        mov bp, string2
        int 0x10
        SHOW_CURSOR 0
        SHOW_CELL 10, 78
        SHOW_CELL 10, 79
        SHOW_CELL 11, 0
        call newline
        ; 40 columns: the teletype wraps at column 40.
        mov ax, 0x0001
        int 0x10
        PUTS "mode 1 "
        CURSOR 0, 0, 39
        mov ax, 0x0E41
        int 0x10
        mov ax, 0x0E42
        int 0x10
        SHOW_CURSOR 0
        push ds
        mov ax, 0xB800
        mov ds, ax
        mov ax, [39 * 2]
        call hex16
        mov ax, [40 * 2]
        call hex16
        pop ds
        SHOW_BDA16 0x4C
        call newline
        SHUTDOWN

; Mode 3 with row r holding characters 'a' + r in attribute r + 1.
fill_screen:
        mov ax, 0x0003
        int 0x10
        push es
        mov ax, 0xB800
        mov es, ax
        xor di, di
        mov ax, 0x0161
.row:   mov cx, 80
        rep stosw
        add ax, 0x0101
        cmp al, 'a' + 25
        jb .row
        pop es
        ret

shapes:     dw 0x0607, 0x0007, 0x0102, 0x0E0F, 0x2000, 0xFFFF
tty_text:   db "XYZ", 8, 8, 13, 10, "q", 7, 0
; AX (function, lines), CX (top-left), DX (bottom-right)
scrolls:    dw 0x0602, 0x050A, 0x0A14
            dw 0x0703, 0x050A, 0x0A14
            dw 0x0600, 0x050A, 0x0A14
            dw 0x0709, 0x050A, 0x0A14
            dw 0x0601, 0x0A14, 0x63C8
            dw 0xFFFF
string1:    db "Hi", 13, 10, "yo"
string1_end:
string2:    db "A", 0x1C, "B", 0x2D, "C", 0x3E
string2_end:
GUEST_END
