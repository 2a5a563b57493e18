; Palette services: attribute controller registers (AH=10h AL=00h-03h, 07h-09h, 13h, 1Ah), DAC
; entries and blocks (10h, 12h, 15h, 17h), PEL mask (18h/19h), grey summing (1Bh and through
; AH=12h BL=33h), and the CGA colour functions (AH=0Bh) in modes 4 and 3.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        push cs
        pop es
        PUTS "register "
        mov ax, 0x1000
        mov bx, 0x2A05
        int 0x10
        mov ax, 0x1007
        mov bx, 0x0005
        int 0x10
        mov al, bh
        call hex8
        mov al, 0x05
        call read_attr
        call hex8
        mov ax, 0x1001
        mov bh, 0x11
        int 0x10
        mov ax, 0x1008
        xor bh, bh
        int 0x10
        mov al, bh
        call hex8
        call newline
        PUTS "all "
        mov ax, 0x1002
        mov dx, palette17
        int 0x10
        xor ax, ax
        mov es, ax
        mov ax, 0x1009
        mov dx, 0x600
        int 0x10
        push ds
        xor ax, ax
        mov ds, ax
        mov si, 0x600
        mov cx, 17
        call hex_bytes
        pop ds
        call newline
        PUTS "blink "
        mov ax, 0x1003
        xor bl, bl
        int 0x10
        mov al, 0x10
        call read_attr
        call hex8
        mov ax, 0x1003
        mov bl, 1
        int 0x10
        mov al, 0x10
        call read_attr
        call hex8
        call newline
        PUTS "dac "
        mov ax, 0x1010
        mov bx, 0x0020
        mov dh, 0x01
        mov cx, 0x0203
        int 0x10
        mov ax, 0x1015
        mov bx, 0x0020
        xor cx, cx
        xor dx, dx
        int 0x10
        mov al, dh
        call hex8
        mov al, ch
        call hex8
        mov al, cl
        call hex8
        push cs
        pop es
        mov ax, 0x1012
        mov bx, 0x0030
        mov cx, 2
        mov dx, dac_block
        int 0x10
        xor ax, ax
        mov es, ax
        mov ax, 0x1017
        mov bx, 0x0030
        mov cx, 2
        mov dx, 0x600
        int 0x10
        push ds
        xor ax, ax
        mov ds, ax
        mov si, 0x600
        mov cx, 6
        call hex_bytes
        pop ds
        call newline
        PUTS "mask "
        mov ax, 0x1018
        mov bl, 0x0F
        int 0x10
        mov ax, 0x1019
        xor bl, bl
        int 0x10
        mov al, bl
        call hex8
        mov ax, 0x1018
        mov bl, 0xFF
        int 0x10
        call newline
        PUTS "grey "
        mov ax, 0x101B
        mov bx, 0x0030
        mov cx, 1
        int 0x10
        mov ax, 0x1015
        mov bx, 0x0030
        int 0x10
        mov al, dh
        call hex8
        mov al, ch
        call hex8
        mov al, cl
        call hex8
        mov ax, 0x1200                           ; summing on: DAC writes become grey
        mov bl, 0x33
        int 0x10
        call hex8
        SHOW_BDA8 0x89
        mov ax, 0x1010
        mov bx, 0x0021
        mov dh, 63
        mov cx, 0x3F00
        int 0x10
        mov ax, 0x1015
        mov bx, 0x0021
        int 0x10
        mov al, dh
        call hex8
        mov al, ch
        call hex8
        mov al, cl
        call hex8
        mov ax, 0x1201
        mov bl, 0x33
        int 0x10
        SHOW_BDA8 0x89
        call newline
        PUTS "page "
        mov ax, 0x1013
        mov bx, 0x0100                           ; 16 pages of 16 colours
        int 0x10
        mov ax, 0x1013
        mov bx, 0x0501                           ; page 5
        int 0x10
        mov ax, 0x101A
        int 0x10
        mov ax, bx
        call hex16
        mov al, 0x14
        call read_attr
        call hex8
        mov ax, 0x1013
        mov bx, 0x0000                           ; 4 pages of 64
        int 0x10
        mov ax, 0x1013
        mov bx, 0x0201
        int 0x10
        mov ax, 0x101A
        int 0x10
        mov ax, bx
        call hex16
        mov al, 0x14
        call read_attr
        call hex8
        call newline
        ; AH=0Bh in mode 4: background colour 1; palette 0 then 1 (intensity from the data area).
        mov ax, 0x0004
        int 0x10
        PUTS "cga "
        mov ah, 0x0B
        mov bx, 0x0001
        int 0x10
        mov ah, 0x0B
        mov bx, 0x0100
        int 0x10
        call show_cga
        mov ah, 0x0B
        mov bx, 0x0101
        int 0x10
        call show_cga
        call newline
        ; Mode 3: the border.
        mov ax, 0x0003
        int 0x10
        PUTS "border "
        mov ah, 0x0B
        mov bx, 0x0004
        int 0x10
        mov al, 0x11
        call read_attr
        call hex8
        mov al, 0x00
        call read_attr
        call hex8
        SHOW_BDA8 0x66
        call newline
        SHUTDOWN

; Attribute registers 0-3 and 11h, and the data area's CGA palette byte.
show_cga:
        xor bl, bl
.next:  mov al, bl
        call read_attr
        call hex8
        inc bl
        cmp bl, 4
        jb .next
        mov al, 0x11
        call read_attr
        call hex8
        SHOW_BDA8 0x66
        ret

palette17:  db 0x3F, 0x3E, 0x3D, 0x3C, 0x3B, 0x3A, 0x39, 0x38, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x22
dac_block:  db 63, 0, 0, 10, 20, 30
GUEST_END
