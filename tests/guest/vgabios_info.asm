; Information and option calls: display combination (1Ah), alternate select (12h: 10h, 20h, 30h,
; 31h, 34h, 36h), functionality/state (1Bh), save/restore state (1Ch), the VESA call (4Fh) and
; calls this BIOS does not offer.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        PUTS "dcc "
        mov ax, 0x1A00
        int 0x10
        call hex16
        mov ax, bx
        call hex16
        mov ax, 0x1A01
        mov bx, 0x0007
        int 0x10
        call hex16
        mov ax, 0x0007
        int 0x10
        mov ax, 0x1A00
        int 0x10
        mov ax, bx
        call hex16
        mov ax, 0x1200
        mov bl, 0x10
        int 0x10
        mov ax, bx
        call hex16
        mov ax, 0x0003
        int 0x10
        call newline
        PUTS "ega info "
        mov ah, 0x12
        mov bl, 0x10
        mov cx, 0xFFFF
        int 0x10
        mov ax, bx
        call hex16
        mov ax, cx
        call hex16
        call newline
        PUTS "options "
        mov si, options
.option:
        cs lodsw
        test ax, ax
        jz .options_done
        mov bl, [cs:si]
        inc si
        int 0x10
        call hex8
        SHOW_BDA8 0x87
        SHOW_BDA8 0x89
        jmp .option
.options_done:
        call newline
        ; Default palette loading off: a mode set keeps DAC entry 1 and palette register 1; on again:
        ; both are reloaded.
        PUTS "palette loading "
        mov ax, 0x1201
        mov bl, 0x31
        int 0x10
        mov ax, 0x1010
        mov bx, 1
        mov dh, 0x11
        mov cx, 0x2233
        int 0x10
        mov ax, 0x1000
        mov bx, 0x2A01
        int 0x10
        mov ax, 0x0003
        int 0x10
        call show_dac1
        mov ax, 0x1200
        mov bl, 0x31
        int 0x10
        mov ax, 0x0003
        int 0x10
        call show_dac1
        call newline
        ; Screen off and on: sequencer clocking mode bit 5.
        PUTS "screen "
        mov ax, 0x1201
        mov bl, 0x36
        int 0x10
        call hex8
        mov dx, 0x3C4
        mov al, 0x01
        call read_indexed
        call hex8
        mov ax, 0x1200
        mov bl, 0x36
        int 0x10
        mov dx, 0x3C4
        mov al, 0x01
        call read_indexed
        call hex8
        call newline
        ; Functionality/state into 0000:0600: selected bytes, then the static table it points to.
        PUTS "state "
        xor ax, ax
        mov es, ax
        mov di, 0x600
        mov ah, 0x1B
        xor bx, bx
        int 0x10
        call hex8
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [0x602]
        call hex16
        mov si, 0x604
        mov cx, 8
        call hex_bytes
        mov si, 0x622
        mov cx, 0x40 - 0x22
        call hex_bytes
        lds si, [0x600]
        mov cx, 16
        call hex_bytes
        pop ds
        call newline
        ; Save/restore state: the size for all parts, then mode 3 with changes saved, mode 13h set,
        ; and everything back.
        PUTS "state size "
        mov ax, 0x1C00
        mov cx, 7
        int 0x10
        call hex8
        mov ax, bx
        call hex16
        mov ax, 0x1C00
        mov cx, 1
        int 0x10
        mov ax, bx
        call hex16
        call newline
        PUTS "state restore "
        mov ax, 0x1000
        mov bx, 0x2A01
        int 0x10
        mov ax, 0x1010
        mov bx, 5
        mov dh, 1
        mov cx, 0x0203
        int 0x10
        mov ah, 0x02
        xor bh, bh
        mov dx, 0x0506
        int 0x10
        mov ax, 0x1C01
        mov cx, 7
        xor bx, bx
        mov es, bx
        mov bx, 0x1000
        int 0x10
        call hex8
        mov ax, 0x0013
        int 0x10
        mov ax, 0x1C02
        mov cx, 7
        mov bx, 0x1000
        int 0x10
        call hex8
        mov ah, 0x0F
        int 0x10
        call hex16
        SHOW_BDA16 0x50
        SHOW_BDA8 0x85
        mov al, 0x01
        call read_attr
        call hex8
        mov al, 0x10
        call read_attr
        call hex8
        mov bx, 5
        call show_dac_bios
        mov dx, 0x3CC
        in al, dx
        call hex8
        mov dx, 0x3C4
        mov al, 0x04
        call read_indexed
        call hex8
        mov dx, 0x3D4
        mov al, 0x09
        call read_indexed
        call hex8
        mov al, 0x11
        call read_indexed
        call hex8
        mov dx, 0x3CE
        mov al, 0x05
        call read_indexed
        call hex8
        mov al, 0x06
        call read_indexed
        call hex8
        call newline
        ; VESA: not supported; unknown and unoffered calls leave AX as it was.
        PUTS "none "
        mov ax, 0x4F00
        int 0x10
        call hex16
        mov ax, 0x4F01
        int 0x10
        call hex16
        mov ax, 0x1C03
        mov cx, 7
        int 0x10
        call hex16
        mov ax, 0x1D42
        int 0x10
        call hex16
        mov ax, 0x6F00
        int 0x10
        call hex16
        mov ax, 0x1299
        mov bl, 0x99
        int 0x10
        call hex16
        call newline
        SHUTDOWN

; DAC entry 1 and palette register 1.
show_dac1:
        mov bx, 1
        call show_dac_bios
        mov al, 0x01
        call read_attr
        call hex8
        ret

; AX, BL of AH=12h calls: scan lines 200, 350, 400 (and a bad value), print screen, cursor emulation
; off and on, grey summing on and off.
options:    dw 0x1200
            db 0x30
            dw 0x1201
            db 0x30
            dw 0x1203
            db 0x30
            dw 0x1202
            db 0x30
            dw 0x1200
            db 0x20
            dw 0x1201
            db 0x34
            dw 0x1200
            db 0x34
            dw 0x1200
            db 0x33
            dw 0x1201
            db 0x33
            dw 0
GUEST_END
