; The option ROM scan: every 2 KB from C0000h to DFFFFh, an image that starts 55h AAh, whose length
; (byte 2, in 512-byte blocks) fits the area and whose bytes add up to zero is far-called at offset 3.

OPTROM_FIRST_SEG    equ 0xC000
OPTROM_VIDEO_END    equ 0xC800        ; the video ROM is looked for below this
OPTROM_END_SEG      equ 0xE000

; Scans from segment BX up to segment DX (exclusive) and calls every valid image; with CF set on entry
; it stops after the first one. Returns in BX the segment after the last image called.
optrom_scan:
        pushf
        pop     ax
        and     ax, 0x0001
        push    bp
        mov     bp, ax                    ; BP = 1: one image only
.next:  cmp     bx, dx
        jae     .done
        mov     es, bx
        cmp     word [es:0], 0xAA55
        jne     .step
        movzx   cx, byte [es:2]           ; length in 512-byte blocks
        jcxz    .step
        mov     ax, cx
        shl     ax, 5                     ; in paragraphs
        add     ax, bx
        jc      .step
        cmp     ax, dx
        ja      .step
        call    optrom_checksum
        jnz     .bad_sum
        push    dx
        push    ax
        call    optrom_call
        pop     bx                        ; the image's end, rounded up to 2 KB
        add     bx, 0x7F
        and     bx, 0xFF80
        pop     dx
        test    bp, bp
        jz      .next
        jmp     .done
.bad_sum:
        mov     si, optrom_bad_sum_msg
        call    bios_print
        mov     ax, bx
        call    bios_print_hex16
        mov     al, 10
        call    bios_putc
.step:  add     bx, 0x80
        jmp     .next
.done:  pop     bp
        ret

; ZF set when the CX blocks of 512 bytes at ES:0 add up to zero.
optrom_checksum:
        push    es
        push    cx
        push    ax
        xor     al, al
.block: xor     si, si
        push    cx
        mov     cx, 512
.byte:  add     al, [es:si]
        inc     si
        loop    .byte
        pop     cx
        mov     si, es
        add     si, 0x20
        mov     es, si
        loop    .block
        test    al, al
        pop     ax
        pop     cx
        pop     es
        ret

; Far-calls offset 3 of the image at segment BX and sets the machine's own state up again after it.
optrom_call:
        mov     si, optrom_found_msg
        call    bios_log
        mov     ax, bx
        call    bios_log_hex16
        mov     al, 10
        call    bios_log_char
        push    bx
        push    bp
        mov     ax, EBDA_SEG
        mov     ds, ax
        mov     word [EBDA_OPTROM_ENTRY], 3
        mov     [EBDA_OPTROM_ENTRY + 2], bx
        call    far [EBDA_OPTROM_ENTRY]
        cld
        pop     bp
        pop     bx
        sti
        ret

optrom_found_msg:   db "Option ROM at segment ", 0
optrom_bad_sum_msg: db "Option ROM with a bad checksum at segment ", 0
