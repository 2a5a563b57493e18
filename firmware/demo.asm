; The demo guest: a 64 KB ROM image loaded as the BIOS at 0xF0000. It programs the VGA itself (no BIOS
; services exist): first a 320x200x256 graphics screen with colour bands, then, after a key press or a
; few seconds, an 80x25 text screen with its own font that echoes the keys typed (also on port 0xE9).
        bits 16
        org 0

VGA_MISC_WRITE  equ 0x3C2
VGA_SEQ_INDEX   equ 0x3C4
VGA_GC_INDEX    equ 0x3CE
VGA_CRTC_INDEX  equ 0x3D4
VGA_AC_INDEX    equ 0x3C0
VGA_INSTAT1     equ 0x3DA
VGA_DAC_WRITE   equ 0x3C8
VGA_DAC_DATA    equ 0x3C9
KBD_DATA        equ 0x60
KBD_STATUS      equ 0x64
TEXT_ATTR       equ 0x1F            ; white on blue

start:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ax, cs
        mov ds, ax

        call keyboard_enable

        ; Graphics screen.
        mov si, mode13_regs
        call set_mode
        call palette_bands
        call draw_bands
        mov si, msg_graphics
        call debug_puts
        call wait_key_or_timeout

        ; Text screen.
        mov si, mode3_regs
        call set_mode
        call load_font
        call palette_text
        call clear_text
        mov si, msg_title
        mov di, 0
        call text_puts
        mov si, msg_hint
        mov di, 2 * 160
        call text_puts
        mov si, msg_text
        call debug_puts
        mov bx, 4 * 80                      ; cursor position in characters
        call set_cursor

echo_loop:
        call read_scancode
        test al, 0x80                       ; key releases are ignored
        jnz echo_loop
        cmp al, 0x1C                        ; Enter
        je .newline
        cmp al, 0x0E                        ; Backspace
        je .backspace
        movzx si, al
        mov al, [scancode_ascii + si]
        test al, al
        jz echo_loop
        out 0xE9, al
        call text_putc_at_cursor
        jmp echo_loop
.newline:
        mov al, 10
        out 0xE9, al
        mov ax, bx
        mov cl, 80
        div cl                              ; al = row
        inc al
        cmp al, 25
        jb .row_ok
        mov al, 4
.row_ok:
        mul cl
        mov bx, ax
        call set_cursor
        jmp echo_loop
.backspace:
        cmp bx, 4 * 80
        jbe echo_loop
        dec bx
        push es
        mov ax, 0xB800
        mov es, ax
        mov di, bx
        shl di, 1
        mov word [es:di], (TEXT_ATTR << 8) | ' '
        pop es
        call set_cursor
        jmp echo_loop

; ---------------------------------------------------------------------------------------------------
; Keyboard

; Enables the keyboard interface and scanning, and drains what the controller answers.
keyboard_enable:
        mov al, 0xAE
        out KBD_STATUS, al
        call kbd_wait_write
        mov al, 0xF4
        out KBD_DATA, al
        mov cx, 0x4000
.drain: in al, KBD_STATUS
        test al, 1
        jz .next
        in al, KBD_DATA
.next:  loop .drain
        ret

kbd_wait_write:
        mov cx, 0xFFFF
.wait:  in al, KBD_STATUS
        test al, 2
        jz .done
        loop .wait
.done:  ret

; Waits for a byte from the keyboard; returns it in AL.
read_scancode:
        in al, KBD_STATUS
        test al, 1
        jz read_scancode
        in al, KBD_DATA
        ret

; Returns after a key press, or after a few seconds of emulated time.
wait_key_or_timeout:
        mov dx, 60
.outer: mov cx, 0xFFFF
.inner: in al, KBD_STATUS
        test al, 1
        jnz .key
        loop .inner
        dec dx
        jnz .outer
        ret
.key:   in al, KBD_DATA
        test al, 0x80
        jnz .outer
        ret

; ---------------------------------------------------------------------------------------------------
; VGA registers

; Programs a whole mode from the table at DS:SI: misc output, 5 sequencer, 25 CRTC, 9 graphics and
; 21 attribute registers.
set_mode:
        lodsb
        mov dx, VGA_MISC_WRITE
        out dx, al
        mov dx, VGA_SEQ_INDEX
        mov cx, 5
        xor ah, ah
.seq:   lodsb
        xchg al, ah
        out dx, al
        inc dx
        xchg al, ah
        out dx, al
        dec dx
        inc ah
        loop .seq
        ; Unlock CRTC registers 0-7 (bit 7 of register 0x11) before writing them.
        mov dx, VGA_CRTC_INDEX
        mov al, 0x11
        out dx, al
        inc dx
        in al, dx
        and al, 0x7F
        out dx, al
        dec dx
        mov cx, 25
        xor ah, ah
.crtc:  lodsb
        xchg al, ah
        out dx, al
        inc dx
        xchg al, ah
        out dx, al
        dec dx
        inc ah
        loop .crtc
        mov dx, VGA_GC_INDEX
        mov cx, 9
        xor ah, ah
.gc:    lodsb
        xchg al, ah
        out dx, al
        inc dx
        xchg al, ah
        out dx, al
        dec dx
        inc ah
        loop .gc
        mov dx, VGA_INSTAT1
        in al, dx                           ; attribute controller to its index state
        mov dx, VGA_AC_INDEX
        mov cx, 21
        xor ah, ah
.ac:    mov al, ah
        out dx, al
        lodsb
        out dx, al
        inc ah
        loop .ac
        mov al, 0x20                        ; palette address source: display on
        out dx, al
        ret

; Standard 64-colour palette of the text attributes: bits 0-2 blue, green, red at 2/3, bits 3-5 at 1/3.
palette_text:
        mov dx, VGA_DAC_WRITE
        xor al, al
        out dx, al
        inc dx
        xor bx, bx
.next:  mov al, bl
        shr al, 2
        mov ah, bl
        shr ah, 5
        call dac_component                  ; red
        mov al, bl
        shr al, 1
        mov ah, bl
        shr ah, 4
        call dac_component                  ; green
        mov al, bl
        mov ah, bl
        shr ah, 3
        call dac_component                  ; blue
        inc bx
        cmp bx, 64
        jb .next
        ret

; Writes (AL bit 0) * 42 + (AH bit 0) * 21 to the DAC data port.
dac_component:
        and al, 1
        and ah, 1
        mov cl, 42
        mul cl
        mov cl, al
        mov al, ah
        mov ah, 21
        mul ah
        add al, cl
        out dx, al
        ret

; Four bands of 64 shades: red, green, blue, grey.
palette_bands:
        mov dx, VGA_DAC_WRITE
        xor al, al
        out dx, al
        inc dx
        xor bx, bx
.next:  mov al, bl
        and al, 63
        mov ah, bl
        shr ah, 6                           ; band
        xor cl, cl
        cmp ah, 0
        je .red
        cmp ah, 1
        je .green
        cmp ah, 2
        je .blue
        out dx, al
        out dx, al
        out dx, al
        jmp .done
.red:   out dx, al
        xchg al, cl
        out dx, al
        out dx, al
        jmp .done
.green: xchg al, cl
        out dx, al
        xchg al, cl
        out dx, al
        xchg al, cl
        out dx, al
        jmp .done
.blue:  xchg al, cl
        out dx, al
        out dx, al
        xchg al, cl
        out dx, al
.done:  inc bx
        cmp bx, 256
        jb .next
        ret

; 320x200 chain-four: row y, column x gets colour (y / 50) * 64 + x / 5.
draw_bands:
        push es
        mov ax, 0xA000
        mov es, ax
        xor di, di
        xor dx, dx                          ; y
.row:   mov ax, dx
        mov cl, 50
        div cl
        mov bh, al
        shl bh, 6                           ; band base colour
        xor si, si                          ; x
.col:   mov ax, si
        mov cl, 5
        div cl
        add al, bh
        stosb
        inc si
        cmp si, 320
        jb .col
        inc dx
        cmp dx, 200
        jb .row
        pop es
        ret

; Loads the 256-glyph font into plane 2 (32 bytes per glyph, 16 used), then restores text addressing.
load_font:
        mov dx, VGA_SEQ_INDEX
        mov ax, 0x0402                      ; map mask: plane 2
        out dx, ax
        mov ax, 0x0704                      ; memory mode: sequential, extended memory
        out dx, ax
        mov dx, VGA_GC_INDEX
        mov ax, 0x0204                      ; read map: plane 2
        out dx, ax
        mov ax, 0x0005                      ; write mode 0, no odd/even
        out dx, ax
        mov ax, 0x0406                      ; A0000 for 64 KB, no odd/even
        out dx, ax
        push es
        mov ax, 0xA000
        mov es, ax
        mov si, font8x16
        xor di, di
        mov bx, 256
.glyph: mov cx, 16
        rep movsb
        add di, 16
        dec bx
        jnz .glyph
        pop es
        mov dx, VGA_SEQ_INDEX
        mov ax, 0x0302                      ; map mask: planes 0 and 1
        out dx, ax
        mov ax, 0x0304                      ; memory mode: odd/even
        out dx, ax
        mov dx, VGA_GC_INDEX
        mov ax, 0x0004                      ; read map: plane 0
        out dx, ax
        mov ax, 0x1005                      ; odd/even
        out dx, ax
        mov ax, 0x0E06                      ; B8000 for 32 KB, odd/even
        out dx, ax
        ret

clear_text:
        push es
        mov ax, 0xB800
        mov es, ax
        xor di, di
        mov ax, (TEXT_ATTR << 8) | ' '
        mov cx, 80 * 25
        rep stosw
        pop es
        ret

; Writes the zero-terminated text at DS:SI to the text screen at byte offset DI.
text_puts:
        push es
        mov ax, 0xB800
        mov es, ax
        mov ah, TEXT_ATTR
.next:  lodsb
        test al, al
        jz .done
        stosw
        jmp .next
.done:  pop es
        ret

; Writes AL at the cursor (BX, in characters) and moves the cursor on.
text_putc_at_cursor:
        push es
        push di
        mov di, 0xB800
        mov es, di
        mov di, bx
        shl di, 1
        mov ah, TEXT_ATTR
        stosw
        pop di
        pop es
        inc bx
        cmp bx, 80 * 25
        jb .ok
        mov bx, 4 * 80
.ok:    call set_cursor
        ret

; Moves the hardware cursor to character position BX.
set_cursor:
        mov dx, VGA_CRTC_INDEX
        mov al, 0x0E
        mov ah, bh
        out dx, ax
        mov al, 0x0F
        mov ah, bl
        out dx, ax
        ret

; Writes the zero-terminated text at DS:SI to port 0xE9.
debug_puts:
.next:  lodsb
        test al, al
        jz .done
        out 0xE9, al
        jmp .next
.done:  ret

; ---------------------------------------------------------------------------------------------------
; Data

msg_graphics:   db "Zelva demo: graphics screen", 10, 0
msg_text:       db "Zelva demo: text screen", 10, 0
msg_title:      db "Zelva demo guest", 0
msg_hint:       db "Type on the keyboard: the keys appear below. Close the window to end.", 0

;               misc  sequencer                     CRTC 0-24
mode3_regs:     db 0x67, 0x03, 0x00, 0x03, 0x00, 0x02
                db 0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00
                db 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF
                db 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF
                db 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D
                db 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00

mode13_regs:    db 0x63, 0x03, 0x01, 0x0F, 0x00, 0x0E
                db 0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00
                db 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF
                db 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF
                db 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D
                db 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00

; Set-1 scan codes to ASCII (unshifted US layout); 0 = no character.
scancode_ascii:
        db 0, 27, "1234567890-=", 8, 9          ; 0x00-0x0F
        db "qwertyuiop[]", 13, 0, "as"          ; 0x10-0x1F
        db "dfghjkl;'`", 0, "\zxcv"             ; 0x20-0x2F
        db "bnm,./", 0, "*", 0, " ", 0, 0, 0, 0, 0, 0 ; 0x30-0x3F
        times 0x80 - ($ - scancode_ascii) db 0

%include "font8x16.inc"

        times 0xFFF0 - ($ - $$) db 0xFF
        jmp 0xF000:start
        times 0x10000 - ($ - $$) db 0xFF
