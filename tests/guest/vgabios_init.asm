; The VGA BIOS's entry, called as the option ROM scan does: the ROM header and checksum, registers kept
; across the far call, the interrupt vectors it installs, the BIOS data area video fields, the
; registers and memory of mode 3, and a call through the INT 10h vector it installed.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        ; Header: signature, size, and the bytes of the whole ROM summing to zero.
        PUTS "header "
        mov ax, 0xC000
        mov ds, ax
        mov ax, [0]
        call hex16
        movzx cx, byte [2]
        mov al, cl
        call hex8
        shl cx, 9
        xor si, si
        xor ah, ah
.sum:   lodsb
        add ah, al
        loop .sum
        mov al, ah
        call hex8
        call newline
        ; Registers across the far call (a second call: the first one ran in VGABIOS_BOOT).
        PUTS "kept "
        mov ax, 0x1111
        mov bx, 0x2222
        mov cx, 0x3333
        mov dx, 0x4444
        mov si, 0x5555
        mov di, 0x6666
        mov bp, 0x7777
        mov es, bx
        mov ds, cx
        call 0xC000:0x0003
        push ds
        push es
        call hex16
        mov ax, bx
        call hex16
        mov ax, cx
        call hex16
        mov ax, dx
        call hex16
        mov ax, si
        call hex16
        mov ax, di
        call hex16
        mov ax, bp
        call hex16
        pop ax
        call hex16
        pop ax
        call hex16
        mov ax, sp
        call hex16
        call newline
        ; Vectors: INT 10h, 1Fh, 43h point into the ROM; the fonts they name.
        PUTS "vectors "
        xor ax, ax
        mov ds, ax
        mov ax, [0x10 * 4 + 2]
        call hex16
        mov ax, [0x1F * 4 + 2]
        call hex16
        mov ax, [0x43 * 4 + 2]
        call hex16
        lds si, [0x43 * 4]
        add si, 'A' * 8
        mov cx, 8
        call hex_bytes
        call newline
        ; The data area, 0x449-0x466 and 0x484-0x48A, and the equipment word's video bits.
        PUTS "bda "
        mov ax, 0x40
        mov ds, ax
        mov si, 0x49
        mov cx, 0x66 - 0x49 + 1
        call hex_bytes
        call newline
        PUTS "bda "
        mov si, 0x84
        mov cx, 7
        call hex_bytes
        mov ax, [0x10]
        and ax, 0x30
        call hex16
        call newline
        ; Mode 3's registers: misc output, sequencer 1-4, CRTC 0-18h, graphics 0-8, attribute 0-14h.
        PUTS "misc "
        mov dx, 0x3CC
        in al, dx
        call hex8
        PUTS "seq "
        mov dx, 0x3C4
        mov bl, 1
.seq:   mov al, bl
        call read_indexed
        call hex8
        inc bl
        cmp bl, 5
        jb .seq
        call newline
        PUTS "crtc "
        mov dx, 0x3D4
        xor bl, bl
.crtc:  mov al, bl
        call read_indexed
        call hex8
        inc bl
        cmp bl, 25
        jb .crtc
        call newline
        PUTS "gc "
        mov dx, 0x3CE
        xor bl, bl
.gc:    mov al, bl
        call read_indexed
        call hex8
        inc bl
        cmp bl, 9
        jb .gc
        call newline
        PUTS "attr "
        xor bl, bl
.attr:  mov al, bl
        call read_attr
        call hex8
        inc bl
        cmp bl, 21
        jb .attr
        call newline
        ; DAC entries 0, 7, 20 (brown), 56, 63 of the EGA palette.
        PUTS "dac "
        mov dx, 0x3C7
        mov si, dac_entries
.dac:   cs lodsb
        cmp al, 0xFF
        je .dac_done
        mov dx, 0x3C7
        out dx, al
        mov dx, 0x3C9
        mov cx, 3
.rgb:   in al, dx
        call hex8
        loop .rgb
        jmp .dac
.dac_done:
        call newline
        ; Memory cleared to blanks with attribute 7; the font 'A' in plane 2.
        PUTS "memory "
        mov ax, 0xB800
        mov ds, ax
        mov ax, [0]
        call hex16
        mov ax, [0x7FFE]
        call hex16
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
        mov si, 'A' * 32
        mov cx, 16
        call hex_bytes
        call newline
        ; INT 10h through the installed vector: AH=0Fh.
        PUTS "get mode "
        mov ah, 0x0F
        mov bh, 0x55
        int 0x10
        call hex16
        mov al, bh
        call hex8
        call newline
        SHUTDOWN
dac_entries: db 0, 7, 20, 56, 63, 0xFF
GUEST_END
