; Graphics-mode services in the CGA, planar and 256-colour modes: pixel write and read (0Ch/0Dh)
; with XOR, the memory layout they use, characters drawn (09h, teletype 0Eh) and read back (08h),
; scrolling by character rows with a fill colour (06h/07h), and a pixel on display page 1.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov si, modes
.mode:  cs lodsb
        cmp al, 0xFF
        je .done
        push si
        mov [0x500], al                          ; the mode, kept in scratch RAM
        xor ah, ah
        int 0x10
        mov al, [0x500]
        call hex8
        PUTS ": "
        mov ax, 0x40
        mov es, ax
        movzx ax, byte [es:0x4A]                 ; [0x502] = width - 1, [0x504] = height - 1
        shl ax, 3
        dec ax
        mov [0x502], ax
        movzx ax, byte [es:0x84]
        inc ax
        mul word [es:0x85]
        dec ax
        mov [0x504], ax
        ; Pixels: top-left in the top colour, (5, 1) in colour 2, bottom-right in 1, then XOR 1.
        mov al, [0x500]
        mov bl, 0x0F
        cmp al, 0x13
        jne .top_colour
        mov bl, 0xC8
.top_colour:
        cmp al, 0x06
        ja .pixels
        mov bl, 0x01
        je .pixels
        mov bl, 0x03
.pixels:
        mov al, bl
        mov ah, 0x0C
        xor bh, bh
        xor cx, cx
        xor dx, dx
        int 0x10
        mov ax, 0x0C02
        mov cx, 5
        mov dx, 1
        int 0x10
        mov ax, 0x0C01
        mov cx, [0x502]
        mov dx, [0x504]
        int 0x10
        call read_pixels
        mov ax, 0x0C81                           ; XOR 1 (mode 13h: colour 81h)
        mov cx, 5
        mov dx, 1
        int 0x10
        call read_pixels
        call show_memory
        PUTS "| "
        ; Characters: 'A' at row 1, column 1 in colour 3; teletype "Hi" at the cursor (row 3) in colour 1.
        mov ah, 0x02
        xor bh, bh
        mov dx, 0x0101
        int 0x10
        mov ax, 0x0941
        mov bx, 0x0003
        mov cx, 1
        int 0x10
        mov ah, 0x02
        mov dx, 0x0300
        int 0x10
        mov ax, 0x0E48
        mov bl, 0x01
        int 0x10
        mov ax, 0x0E69
        int 0x10
        mov dx, 0x0101
        call read_char
        mov dx, 0x0301
        call read_char
        mov dx, 0x0102
        call read_char
        call count_cell                          ; the 'A': its lit pixels and their colour
        PUTS "| "
        ; Scroll the whole screen up one row: 'A' moves to row 0; down two: to row 2.
        mov ax, 0x0601
        xor bh, bh
        xor cx, cx
        mov dx, 0xFFFF
        int 0x10
        mov dx, 0x0001
        call read_char
        mov dx, 0x0101
        call read_char
        mov ax, 0x0702
        xor bh, bh
        xor cx, cx
        mov dx, 0xFFFF
        int 0x10
        mov dx, 0x0201
        call read_char
        ; Clear a window in colour 1: its pixels take colour 1, the ones beside it stay 0.
        mov ax, 0x0600
        mov bh, 0x01
        mov cx, 0x0505
        mov dx, 0x0606
        int 0x10
        mov ax, 0x40
        mov es, ax
        mov dx, [es:0x85]
        mov ax, 5
        mul dx
        mov dx, ax
        push dx
        mov cx, 5 * 8
        call read_pixel
        pop dx
        mov cx, 5 * 8 - 1
        call read_pixel
        call newline
        pop si
        jmp .mode
.done:
        ; Mode 0Dh: a pixel on page 1 lands 2000h bytes further and reads back on page 1 only.
        mov ax, 0x000D
        int 0x10
        PUTS "page 1 "
        mov ax, 0x0C05
        mov bh, 1
        xor cx, cx
        xor dx, dx
        int 0x10
        mov ah, 0x0D
        int 0x10
        call hex8
        mov ah, 0x0D
        xor bh, bh
        int 0x10
        call hex8
        mov ax, 0xA000
        mov es, ax
        mov al, [es:0x2000]
        call hex8
        call newline
        SHUTDOWN

; Prints how many pixels of the cell at row 1, column 1 are not colour 0, and the colour of the last.
count_cell:
        mov ax, 0x40
        mov es, ax
        mov dx, [es:0x85]                        ; first scan line of row 1
        mov di, dx
        add di, dx                               ; end
        xor bx, bx                               ; BL = count, BH = colour
.line:  mov cx, 8
.pixel: push bx
        mov ah, 0x0D
        xor bh, bh
        int 0x10
        pop bx
        test al, al
        jz .next
        inc bl
        mov bh, al
.next:  inc cx
        cmp cx, 16
        jb .pixel
        inc dx
        cmp dx, di
        jb .line
        mov al, bl
        call hex8
        mov al, bh
        call hex8
        ret

; Prints the colours of pixels (0, 0), (5, 1), (1, 0) and the bottom-right one.
read_pixels:
        xor cx, cx
        xor dx, dx
        call read_pixel
        mov cx, 5
        mov dx, 1
        call read_pixel
        mov cx, 1
        xor dx, dx
        call read_pixel
        mov cx, [0x502]
        mov dx, [0x504]
        call read_pixel
        ret

; Prints the colour of pixel CX, DX on page 0.
read_pixel:
        mov ah, 0x0D
        xor bh, bh
        int 0x10
        call hex8
        ret

; Prints the character INT 10h AH=08h finds at row DH, column DL of page 0.
read_char:
        mov ah, 0x02
        xor bh, bh
        int 0x10
        mov ah, 0x08
        int 0x10
        call hex16
        ret

; The bytes the pixels went to: CGA B800:0000 and 2000h (line 1); planar planes 0-3 of A000:0000;
; mode 13h A000:0000 and A000:0145 (pixel 5, 1).
show_memory:
        mov al, [0x500]
        cmp al, 0x06
        ja .a000
        mov ax, 0xB800
        mov es, ax
        mov al, [es:0]
        call hex8
        mov al, [es:0x2000]
        call hex8
        mov al, [es:0x2001]
        call hex8
        ret
.a000:  mov ax, 0xA000
        mov es, ax
        cmp byte [0x500], 0x13
        jne .planes
        mov al, [es:0]
        call hex8
        mov al, [es:0x145]
        call hex8
        ret
.planes:
        mov dx, 0x3CE
        xor ah, ah
.plane: mov al, 0x04
        out dx, ax
        mov al, [es:0]
        call hex8
        inc ah
        cmp ah, 4
        jb .plane
        mov ax, 0x0004
        out dx, ax
        ret

modes:  db 0x04, 0x06, 0x0D, 0x0E, 0x10, 0x12, 0x11, 0x13, 0xFF
GUEST_END
