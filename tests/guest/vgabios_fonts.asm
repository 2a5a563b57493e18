; The character generator (AH=11h): font information (30h) for every table, ROM fonts loaded with
; and without the screen set for them (01h/02h/04h, 11h/12h/14h: 28, 50 and 25 lines), a user font
; (00h/10h), the block specifier (03h) and the graphics font vectors (20h-24h).
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        ; AX=1130h: ES:BP, CX (height), DL (rows - 1), and the first glyph bytes of 'A' (upper half:
        ; of 0C9h) in each table.
        xor bh, bh
.info:  push bx
        PUTS "info "
        mov al, bh
        call hex8
        mov ax, 0x1130
        int 0x10
        mov ax, es
        call hex16
        mov ax, cx
        call hex16
        mov al, dl
        call hex8
        pop bx
        push bx
        cmp bh, 5
        je .no_glyph
        cmp bh, 7
        je .alternate
        movzx ax, cl
        mov dx, 'A'
        cmp bh, 4
        jne .glyph
        mov dx, 0xC9 - 0x80
.glyph: cmp bh, 1
        ja .rom_height
        mov cx, 8                                ; the vectors point at 8x8 tables
        jmp .offset
.rom_height:
        mov cx, 14
        cmp bh, 2
        je .offset
        mov cx, 8
        cmp bh, 6
        jne .offset
        mov cx, 16
.offset:
        mov ax, cx
        mul dx
        add bp, ax
        push ds
        push es
        pop ds
        mov si, bp
        mov cx, 8
        call hex_bytes
        pop ds
        jmp .no_glyph
.alternate:
        mov al, [es:bp]
        call hex8
.no_glyph:
        call newline
        pop bx
        inc bh
        cmp bh, 8
        jb .info
        ; Loading with the screen set: rows, height, CRTC height, display end, page size, cursor.
        mov si, loads
.load:  cs lodsw
        test ax, ax
        jz .loads_done
        push si
        mov bx, [cs:si]
        mov cx, 256
        xor dx, dx
        push cs
        pop es
        mov bp, user_font
        int 0x10
        PUTS "load "
        call show_text_screen
        call newline
        pop si
        add si, 2
        jmp .load
.loads_done:
        ; A user font for two characters at 41h, 16 bytes each, into block 0: plane 2 holds it.
        mov ax, 0x0003
        int 0x10
        mov ax, 0x1100
        mov bx, 0x1000
        mov cx, 2
        mov dx, 0x41
        push cs
        pop es
        mov bp, user_font
        int 0x10
        PUTS "user "
        mov si, 0x41 * 32
        call show_plane2
        mov si, 0x42 * 32
        call show_plane2
        mov si, 0x43 * 32
        call show_plane2
        SHOW_BDA8 0x84
        call newline
        ; 8x8 into block 1 (at 4000h of plane 2), and the block specifier.
        PUTS "block "
        mov ax, 0x1102
        mov bl, 1
        int 0x10
        mov si, 0x4000 + 'A' * 32
        call show_plane2
        mov ax, 0x1103
        mov bl, 0x05
        int 0x10
        mov dx, 0x3C4
        mov al, 0x03
        call read_indexed
        call hex8
        call newline
        ; Graphics font vectors: INT 1Fh from ES:BP, INT 43h from ES:BP with 25 rows, ROM 8x14 with
        ; 43 rows, ROM 8x8 with DL rows.
        PUTS "vectors "
        mov ax, 0x1120
        mov bp, 0x1234
        int 0x10
        mov ax, 0x1121
        mov bp, 0x5678
        mov bl, 2
        mov cx, 16
        int 0x10
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [0x1F * 4]
        call hex16
        mov ax, [0x43 * 4]
        call hex16
        mov ax, [0x43 * 4 + 2]
        call hex16
        pop ds
        SHOW_BDA8 0x84
        SHOW_BDA16 0x85
        mov ax, 0x1122
        mov bl, 3
        int 0x10
        SHOW_BDA8 0x84
        SHOW_BDA16 0x85
        mov ax, 0x1123
        xor bl, bl
        mov dl, 30
        int 0x10
        SHOW_BDA8 0x84
        SHOW_BDA16 0x85
        mov ax, 0x1130
        mov bh, 1
        int 0x10
        mov ax, 0x1130
        mov bh, 3
        push bp
        int 0x10
        pop ax
        cmp ax, bp
        sete al
        call hex8                                ; INT 43h now names the ROM 8x8 table
        call newline
        SHUTDOWN

; Rows - 1, height, CRTC 09h, 12h, 0Ah, 0Bh, page size, and the 'A' of plane 2.
show_text_screen:
        SHOW_BDA8 0x84
        SHOW_BDA16 0x85
        mov dx, 0x3D4
        mov si, crtc_regs
.reg:   cs lodsb
        cmp al, 0xFF
        je .regs_done
        call read_indexed
        call hex8
        jmp .reg
.regs_done:
        SHOW_BDA16 0x4C
        mov si, 'A' * 32
        call show_plane2
        ret

; Prints 16 bytes of plane 2 from offset SI (opening it as a font load does, then text mode again).
show_plane2:
        push ds
        mov dx, 0x3C4
        mov ax, 0x0402
        out dx, ax
        mov ax, 0x0704
        out dx, ax
        mov dx, 0x3CE
        mov ax, 0x0204
        out dx, ax
        mov ax, 0x0005
        out dx, ax
        mov ax, 0x0406
        out dx, ax
        mov ax, 0xA000
        mov ds, ax
        mov cx, 16
        call hex_bytes
        mov dx, 0x3C4
        mov ax, 0x0302
        out dx, ax
        mov ax, 0x0304
        out dx, ax
        mov dx, 0x3CE
        mov ax, 0x0004
        out dx, ax
        mov ax, 0x1005
        out dx, ax
        mov ax, 0x0E06
        out dx, ax
        pop ds
        ret

; AX (function) and BX (BH bytes a character, BL block) of each load; 1110h loads user_font with 10
; lines a character.
loads:      dw 0x1111, 0x0000, 0x1112, 0x0000, 0x1114, 0x0000, 0x1110, 0x0A00, 0x1101, 0x0000, 0
crtc_regs:  db 0x09, 0x12, 0x0A, 0x0B, 0xFF
user_font:  times 16 db 0x81
            db 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01
            times 254 * 16 db 0x18
GUEST_END
