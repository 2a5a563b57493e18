; Information and option calls: display combination (1Ah), alternate select (12h: 10h, 20h, 30h,
; 31h, 34h, 36h), functionality/state (1Bh), the VESA call (4Fh) and calls this BIOS does not offer.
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
        ; Default palette loading off: a mode set keeps DAC entry 1; on again: it is reloaded.
        PUTS "palette loading "
        mov ax, 0x1201
        mov bl, 0x31
        int 0x10
        mov ax, 0x1010
        mov bx, 1
        mov dh, 0x11
        mov cx, 0x2233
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
        ; VESA: not supported; unknown and unoffered calls leave AX as it was.
        PUTS "none "
        mov ax, 0x4F00
        int 0x10
        call hex16
        mov ax, 0x4F01
        int 0x10
        call hex16
        mov ax, 0x1C00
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

show_dac1:
        mov ax, 0x1015
        mov bx, 1
        int 0x10
        mov al, dh
        call hex8
        mov al, ch
        call hex8
        mov al, cl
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
