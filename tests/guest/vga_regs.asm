; The VGA adapter as a guest sees it through ports and the display memory window: register read-back,
; the attribute flip-flop, the DAC, planar latches and write mode 1, colour compare, chain-four and the
; text window at B8000. Each line prints what the guest read back, in hex.
%include "guest.inc"
GUEST_BEGIN
        jmp main

; Prints AL as two hex digits.
hex8:
        push ax
        push cx
        mov ah, al
        mov cl, 4
        shr al, cl
        call .digit
        mov al, ah
        and al, 0x0F
        call .digit
        pop cx
        pop ax
        ret
.digit: add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'a' - '0' - 10
.out:   out 0xE9, al
        ret

space:  mov al, ' '
        out 0xE9, al
        ret

newline:
        mov al, 10
        out 0xE9, al
        ret

; Prints the byte at ES:DI, then a space.
peek:   mov al, [es:di]
        call hex8
        jmp space

main:
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ax, 0xA000
        mov es, ax

        PUTS "misc "
        mov dx, 0x3CC
        in al, dx
        call hex8
        call newline

        ; Word write to the sequencer: index 2 (map mask) and its value in one OUT.
        PUTS "seq "
        mov dx, 0x3C4
        mov ax, 0x0A02
        out dx, ax
        inc dx
        in al, dx
        call hex8
        call newline

        ; Attribute controller: index then data; reading input status returns to the index phase.
        PUTS "attr "
        mov dx, 0x3DA
        in al, dx
        mov dx, 0x3C0
        mov al, 0x21
        out dx, al
        mov al, 0x3E
        out dx, al
        mov al, 0x21
        out dx, al
        inc dx
        in al, dx
        call hex8
        call newline

        ; DAC: three components of entry 7, then read them back.
        PUTS "dac "
        mov dx, 0x3C8
        mov al, 7
        out dx, al
        inc dx
        mov al, 0x11
        out dx, al
        mov al, 0x22
        out dx, al
        mov al, 0x33
        out dx, al
        mov dx, 0x3C7
        mov al, 7
        out dx, al
        in al, dx
        call hex8
        call space
        mov dx, 0x3C9
        mov cx, 3
.dac:   in al, dx
        call hex8
        call space
        loop .dac
        call newline

        ; Graphics mode, memory map 1 (A0000, 64 KB), all planes, write mode 0.
        mov dx, 0x3CE
        mov ax, 0x0506
        out dx, ax
        mov ax, 0xFF08
        out dx, ax
        mov ax, 0x0005
        out dx, ax
        mov dx, 0x3C4
        mov ax, 0x0F02
        out dx, ax
        mov ax, 0x0604
        out dx, ax

        ; One byte into each plane through the map mask, then read each plane back.
        PUTS "planes "
        mov bl, 0x01
        mov bh, 0x10
.plane: mov dx, 0x3C4
        mov al, 2
        mov ah, bl
        out dx, ax
        mov byte [es:0x20], bh
        shl bl, 1
        add bh, 0x10
        cmp bl, 0x10
        jb .plane
        mov dx, 0x3C4
        mov ax, 0x0F02
        out dx, ax
        xor bl, bl
.read:  mov dx, 0x3CE
        mov al, 4
        mov ah, bl
        out dx, ax
        mov di, 0x20
        call peek
        inc bl
        cmp bl, 4
        jb .read
        call newline

        ; Write mode 1 copies the latches loaded by the last read.
        PUTS "latch "
        mov al, [es:0x20]
        mov dx, 0x3CE
        mov ax, 0x0105
        out dx, ax
        mov byte [es:0x40], 0x99
        mov ax, 0x0005
        out dx, ax
        xor bl, bl
.latch: mov dx, 0x3CE
        mov al, 4
        mov ah, bl
        out dx, ax
        mov di, 0x40
        call peek
        inc bl
        cmp bl, 4
        jb .latch
        call newline

        ; Colour compare against colour 0 in every plane: 1 where no plane of 0x10, 0x20, 0x30, 0x40 has a bit.
        PUTS "compare "
        mov dx, 0x3CE
        mov ax, 0x0002
        out dx, ax
        mov ax, 0x0F07
        out dx, ax
        mov ax, 0x0805
        out dx, ax
        mov di, 0x20
        call peek
        mov ax, 0x0005
        out dx, ax
        call newline

        ; Chain-four: consecutive bytes go to consecutive planes.
        PUTS "chain4 "
        mov dx, 0x3C4
        mov ax, 0x0E04
        out dx, ax
        mov byte [es:0x0005], 0x5A
        mov di, 0x0005
        call peek
        mov ax, 0x0604
        out dx, ax
        mov dx, 0x3CE
        mov ax, 0x0104
        out dx, ax
        mov di, 0x0004
        call peek
        call newline

        ; Text mode in memory map 3: B8000 reads back, A0000 is outside the window.
        PUTS "text "
        mov dx, 0x3CE
        mov ax, 0x0E06
        out dx, ax
        mov ax, 0x1005
        out dx, ax
        mov ax, 0x0004
        out dx, ax
        mov dx, 0x3C4
        mov ax, 0x0302
        out dx, ax
        mov ax, 0xB800
        mov es, ax
        mov word [es:0x0000], 0x1F41
        xor di, di
        call peek
        inc di
        call peek
        mov ax, 0xA000
        mov es, ax
        xor di, di
        call peek
        call newline

        SHUTDOWN
GUEST_END
