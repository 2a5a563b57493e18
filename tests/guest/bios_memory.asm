; The system BIOS's equipment and memory services, called from an option ROM during POST: INT 11h,
; INT 12h, INT 15h 88h, E801h, E820h (the whole map, and a call without the 'SMAP' signature), C0h,
; the A20 gate (2400h-2403h, shown by the wrap-around at 1 MB) and the 87h block move to 2 MB and back.
%define ROM_BLOCKS 4
%include "bios_rom.inc"

BUFFER              equ 0x0600        ; E820 entries
GDT                 equ 0x1000        ; the block move's descriptor table
SOURCE              equ 0x0800
BACK                equ 0x0900

main:
        xor     ax, ax
        mov     ds, ax
        int     0x11
        SHOW16  "int11 equipment=", ax
        int     0x12
        SHOW16  "int12 base KB=", ax
        mov     ah, 0x88
        int     0x15
        call    save_cf
        PUTS    "int15 88h extended KB="
        call    hex16
        call    putcf
        call    putc_newline
        mov     ax, 0xE801
        int     0x15
        call    save_cf
        PUTS    "int15 E801h ax bx cx dx="
        call    hex16
        call    putc_space
        mov     ax, bx
        call    hex16
        call    putc_space
        mov     ax, cx
        call    hex16
        call    putc_space
        mov     ax, dx
        call    hex16
        call    putcf
        call    putc_newline

        ; The memory map, entry by entry.
        xor     ebx, ebx
        mov     si, 10                    ; at most this many entries
.e820:  push    ds
        pop     es
        mov     di, BUFFER
        mov     eax, 0xE820
        mov     edx, 0x534D4150
        mov     ecx, 20
        int     0x15
        jc      .e820_fail
        cmp     eax, 0x534D4150
        jne     .e820_fail
        PUTS    "e820 base="
        mov     eax, [BUFFER + 4]
        call    hex32
        mov     eax, [BUFFER]
        call    hex32
        PUTS    " length="
        mov     eax, [BUFFER + 12]
        call    hex32
        mov     eax, [BUFFER + 8]
        call    hex32
        PUTS    " type="
        mov     eax, [BUFFER + 16]
        call    hex32
        PUTS    " size="
        mov     al, cl
        call    hex8
        call    putc_newline
        test    ebx, ebx
        jz      .e820_end
        dec     si
        jnz     .e820
.e820_fail:
        PUTS    {"e820 failed", 10}
.e820_end:
        mov     eax, 0xE820
        xor     edx, edx
        xor     ebx, ebx
        mov     ecx, 20
        int     0x15
        call    save_cf
        PUTS    "e820 without SMAP: ah="
        mov     al, ah
        call    hex8
        call    putcf
        call    putc_newline

        mov     ah, 0xC0
        int     0x15
        PUTS    "int15 C0h table: length="
        mov     ax, [es:bx]
        call    hex16
        PUTS    " model="
        mov     al, [es:bx + 2]
        call    hex8
        PUTS    " features="
        mov     al, [es:bx + 5]
        call    hex8
        call    putc_newline

        ; A20: 2403h supported ways, then on and off, each shown by the byte at 0:0700 and FFFF:0710.
        mov     ax, 0x2403
        int     0x15
        PUTS    "a20 support bx="
        mov     ax, bx
        call    hex16
        call    putc_newline
        mov     ax, 0x2401
        call    a20_show
        mov     ax, 0x2400
        call    a20_show

        ; Block move: 16 bytes to 2 MB and back to another buffer.
        push    ds
        pop     es
        mov     di, GDT
        mov     cx, 24
        xor     ax, ax
        rep     stosw
        mov     si, move_text
        mov     di, SOURCE
        mov     cx, 16
        cs rep  movsb
        mov     eax, SOURCE
        mov     ebx, 0x00200000
        call    block_move
        mov     eax, 0x00200000
        mov     ebx, BACK
        call    block_move
        PUTS    "block move back: "
        mov     si, BACK
        mov     cx, 16
.show:  lodsb
        out     0xE9, al
        loop    .show
        call    putc_newline
        mov     ax, 0x2402
        int     0x15
        PUTS    "a20 after the move al="
        call    hex8
        call    putc_newline
        SHUTDOWN

move_text:
        db      "block move 2 MB!"

; Calls INT 15h with AX (2400h or 2401h), then 2402h, and shows the state and whether 1 MB wraps.
a20_show:
        int     0x15
        call    save_cf
        PUTS    "a20 set: ah="
        mov     al, ah
        call    hex8
        call    putcf
        mov     ax, 0x2402
        int     0x15
        PUTS    " state al="
        call    hex8
        push    es
        mov     ax, 0xFFFF
        mov     es, ax
        mov     byte [0x0700], 0x11
        mov     byte [es:0x0710], 0x22
        pop     es
        PUTS    " byte at 0:0700="
        mov     al, [0x0700]
        call    hex8
        call    putc_newline
        ret

; Copies 8 words from linear EAX to linear EBX with INT 15h 87h.
block_move:
        mov     [GDT + 0x10 + 2], eax
        mov     word [GDT + 0x10], 0xFFFF
        mov     byte [GDT + 0x10 + 5], 0x93
        mov     [GDT + 0x18 + 2], ebx
        mov     word [GDT + 0x18], 0xFFFF
        mov     byte [GDT + 0x18 + 5], 0x93
        push    ds
        pop     es
        mov     si, GDT
        mov     cx, 8
        mov     ah, 0x87
        int     0x15
        call    save_cf
        PUTS    "block move: ah="
        mov     al, ah
        call    hex8
        call    putcf
        call    putc_newline
        ret

        OPTROM_END
