; INT 10h AH=00h for every mode: what AH=0Fh and the BIOS data area say afterwards, the key registers
; the mode table programs, and the cleared memory; then keeping memory with AL bit 7, an unsupported
; mode, and the 256-colour palette of mode 13h.
%include "guest.inc"
%include "vgabios.inc"
GUEST_BEGIN
        VGABIOS_BOOT
        mov si, modes
.mode:  cs lodsb
        cmp al, 0xFF
        je .modes_done
        push si
        push ax
        call dirty_memory
        pop ax
        push ax
        xor ah, ah
        int 0x10
        pop ax
        call hex8
        PUTS ": "
        mov ah, 0x0F
        int 0x10
        call hex16
        mov al, bh
        call hex8
        mov ax, 0x40
        mov ds, ax
        mov si, bda_fields
        mov cx, bda_fields_end - bda_fields
.field: cs lodsb
        movzx bx, al
        mov al, [bx]
        call hex8
        loop .field
        PUTS "| "
        mov dx, 0x3CC
        in al, dx
        call hex8
        mov dx, 0x3C4
        mov si, seq_regs
        call show_regs
        mov dx, [0x63]
        mov si, crtc_regs
        call show_regs
        mov dx, 0x3CE
        mov si, gc_regs
        call show_regs
        mov al, 0x10
        call read_attr
        call hex8
        mov al, 0x01
        call read_attr
        call hex8
        PUTS "| "
        call show_memory
        call newline
        pop si
        jmp .mode
.modes_done:
        ; AL bit 7 keeps the memory and shows in AH=0Fh and the data area.
        mov ax, 0x0003
        int 0x10
        mov ax, 0xB800
        mov es, ax
        mov word [es:0], 0x1E58
        mov ax, 0x0083
        int 0x10
        PUTS "keep "
        mov ax, [es:0]
        call hex16
        mov ah, 0x0F
        int 0x10
        call hex16
        SHOW_BDA8 0x87
        mov ax, 0x0003
        int 0x10
        mov ax, [es:0]
        call hex16
        SHOW_BDA8 0x87
        call newline
        ; An unsupported mode changes nothing.
        PUTS "unsupported "
        mov ax, 0x006A
        int 0x10
        mov ah, 0x0F
        int 0x10
        call hex16
        call newline
        ; Mode 13h's DAC: CGA colours, the grey ramp, the colour cube, black at the end.
        mov ax, 0x0013
        int 0x10
        PUTS "dac13"
        mov si, dac_entries
.dac:   cs lodsb
        cmp al, 0xFF
        je .dac_done
        PUTS " "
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
        SHUTDOWN

; Fills A0000-BFFFF (all planes) with 0x5A so that a mode set has something to clear.
dirty_memory:
        mov dx, 0x3C4
        mov ax, 0x0F02
        out dx, ax
        mov ax, 0xA000
        mov es, ax
        xor di, di
        mov ax, 0x5A5A
        mov cx, 0x8000
        rep stosw
        mov ax, 0xB000
        mov es, ax
        xor di, di
        mov cx, 0x8000
        rep stosw
        ret

; Prints the registers listed at CS:SI (0xFF ends) of the index/data pair DX.
show_regs:
        cs lodsb
        cmp al, 0xFF
        je .done
        call read_indexed
        call hex8
        jmp show_regs
.done:  ret

; The first and last words of the mode's memory (text: B800/B000, CGA: B800, else A000 plane 0, 3).
show_memory:
        push ds
        mov ax, 0x40
        mov ds, ax
        mov al, [0x49]
        mov bx, 0xB800
        cmp al, 7
        jb .seg
        mov bx, 0xB000
        je .seg
        mov bx, 0xA000
.seg:   mov ds, bx
        mov ax, [0]
        call hex16
        mov ax, [0x3FFE]
        call hex16
        cmp bx, 0xA000
        jne .done
        mov dx, 0x3CE
        mov ax, 0x0304                           ; planar modes: plane 3 too
        out dx, ax
        mov ax, [0x7FFE]
        call hex16
        mov ax, 0x0004
        out dx, ax
.done:  pop ds
        ret

modes:      db 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0xFF
bda_fields: db 0x4A, 0x4C, 0x4D, 0x62, 0x63, 0x64, 0x65, 0x66, 0x84, 0x85, 0x87, 0x10
bda_fields_end:
seq_regs:   db 0x01, 0x02, 0x04, 0xFF
crtc_regs:  db 0x01, 0x09, 0x12, 0x13, 0x17, 0xFF
gc_regs:    db 0x05, 0x06, 0xFF
dac_entries: db 0x00, 0x06, 0x0F, 0x10, 0x1F, 0x20, 0x24, 0x2C, 0x38, 0x48, 0x68, 0x8F, 0xF7, 0xF8, 0xFF
GUEST_END
