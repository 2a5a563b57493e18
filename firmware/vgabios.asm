; The VGA BIOS: an option ROM at C000:0000. The system BIOS far-calls offset 3 in real mode; the entry
; installs INT 10h and the font vectors, sets up the video fields of the BIOS data area and mode 3,
; and returns. Everything it keeps lives in the BIOS data area: the ROM is read-only.
        bits 16
        cpu 386
        org 0

%include "vgabios/defs.inc"

rom_start:
        db 0x55, 0xAA                            ; option ROM signature
        db ROM_BLOCKS                            ; size in 512-byte blocks
        jmp init
        times 0x1E - ($ - $$) db 0
        db "VGA"                                 ; adapter type at offset 1Eh, as software looks for
        db 0
banner: db "Zelva VGA BIOS 1.0", 10, 0

; Option ROM entry: far call, all registers kept.
init:
        pushf
        pusha
        push ds
        push es
        cld
        mov dx, VGA_GC_INDEX                     ; the adapter answers: an index reads back
        mov al, 0x05
        out dx, al
        in al, dx
        and al, 0x0F
        cmp al, 0x05
        je .present
        PANIC "VGA BIOS: no VGA adapter answers at port 3CEh"
.present:
        xor ax, ax
        mov ds, ax
        mov word [0x10 * 4], int10_handler
        mov [0x10 * 4 + 2], cs
        mov word [0x1F * 4], vga_font8x8 + 128 * 8
        mov [0x1F * 4 + 2], cs
        mov word [0x43 * 4], vga_font8x8
        mov [0x43 * 4 + 2], cs
        mov ax, BDA_SEG
        mov ds, ax
        mov byte [BDA_VIDEO_CTRL], 0x60          ; 256 KB, cursor emulation on
        mov byte [BDA_SWITCHES], 0xF9
        mov byte [BDA_VGA_FLAGS], 0x51           ; VGA active, 400-line text, default palettes
        mov byte [BDA_DCC_INDEX], 0x0B
        mov si, banner
        call info_puts
        mov ax, 0x0003
        int 0x10
        pop es
        pop ds
        popa
        popf
        retf

; Writes the zero-terminated string CS:SI to the VGA BIOS info port.
info_puts:
        push ax
        push dx
        mov dx, INFO_PORT
.next:  cs lodsb
        test al, al
        jz .done
        out dx, al
        jmp .next
.done:  pop dx
        pop ax
        ret

; INT 10h: the caller's registers stay in a frame on the stack (see R_* in defs.inc); a service reads
; its arguments from the registers as they were and returns values by changing the frame.
int10_handler:
        sti
        cld
        pusha
        push ds
        push es
        mov bp, sp
        sub sp, LOCALS_SIZE
        mov si, BDA_SEG
        mov ds, si
        cmp ah, 0x4F
        je .vbe
        cmp ah, (int10_functions_end - int10_functions) / 2
        jae .done
        movzx si, ah
        shl si, 1
        call [cs:int10_functions + si]
.done:  mov sp, bp
        pop es
        pop ds
        popa
        iret
.vbe:   call int10_vbe
        jmp .done

int10_functions:
        dw set_mode, int10_set_cursor_shape, int10_set_cursor_position, int10_get_cursor
        dw int10_light_pen, int10_set_page, int10_scroll, int10_scroll
        dw int10_read_char, int10_write_char_attr, int10_write_char, int10_cga_palette
        dw int10_write_pixel, int10_read_pixel, int10_teletype, int10_get_mode
        dw int10_palette, int10_font, int10_alternate, int10_write_string
        dw int10_none, int10_none, int10_none, int10_none
        dw int10_none, int10_none, int10_display_combination, int10_state_info
int10_functions_end:

; AH=0Fh: AL = mode (bit 7: memory was kept), AH = columns, BH = active page.
int10_get_mode:
        mov al, [BDA_VIDEO_CTRL]
        and al, 0x80
        or al, [BDA_MODE]
        mov ah, [BDA_COLUMNS]
        mov [bp + R_AX], ax
        mov al, [BDA_ACTIVE_PAGE]
        mov [bp + R_BH], al
int10_none:
        ret

%include "vgabios/modes.inc"
%include "vgabios/setmode.inc"
%include "vgabios/cursor.inc"
%include "vgabios/text.inc"
%include "vgabios/graphics.inc"
%include "vgabios/palette.inc"
%include "vgabios/fonts.inc"
%include "vgabios/info.inc"

%include "vgabios/font8x8.inc"
%include "vgabios/font8x14.inc"
%include "vgabios/font8x16.inc"

; Padding to whole blocks; the build sets the last byte so the ROM sums to zero.
ROM_BLOCKS equ ($ - $$ + 1 + 511) / 512
        times ROM_BLOCKS * 512 - ($ - $$) db 0
