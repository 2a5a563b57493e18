; Text output of the system BIOS: to the screen through INT 10h teletype and, as a log line, to the BIOS
; info port 0x402. Every routine keeps all registers and flags it does not return.

BIOS_INFO_PORT      equ 0x402

; Prints the zero-terminated string at CS:SI.
bios_print:
        pushf
        push    ax
        push    bx
        push    dx
        push    si
        mov     dx, BIOS_INFO_PORT
.next:  cs lodsb
        test    al, al
        jz      .done
        call    bios_putc_dx
        jmp     .next
.done:  pop     si
        pop     dx
        pop     bx
        pop     ax
        popf
        ret

; Writes the zero-terminated string at CS:SI to the info port only (progress lines of POST).
bios_log:
        pushf
        push    ax
        push    dx
        push    si
        mov     dx, BIOS_INFO_PORT
.next:  cs lodsb
        test    al, al
        jz      .done
        out     dx, al
        jmp     .next
.done:  pop     si
        pop     dx
        pop     ax
        popf
        ret

; Prints the character in AL.
bios_putc:
        push    dx
        mov     dx, BIOS_INFO_PORT
        call    bios_putc_dx
        pop     dx
        ret

; Prints AL on the screen and writes it to port DX (the info port). A line feed on the screen is
; preceded by a carriage return; a carriage return is not sent to the port, whose lines end at a line feed.
bios_putc_dx:
        push    ax
        push    bx
        cmp     al, 13
        je      .screen
        out     dx, al
        cmp     al, 10
        jne     .screen
        push    ax
        mov     ax, 0x0E0D
        xor     bx, bx
        int     0x10
        pop     ax
.screen:
        mov     ah, 0x0E
        xor     bx, bx
        int     0x10
        pop     bx
        pop     ax
        ret

; Prints AX as an unsigned decimal number.
bios_print_dec:
        pushf
        push    ax
        push    cx
        push    dx
        push    bx
        mov     bx, 10
        xor     cx, cx
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        test    ax, ax
        jnz     .div
.out:   pop     ax
        add     al, '0'
        call    bios_putc
        loop    .out
        pop     bx
        pop     dx
        pop     cx
        pop     ax
        popf
        ret

; Prints AX as four hexadecimal digits; bios_log_hex16 writes them to the info port only.
bios_print_hex16:
        push    dx
        mov     dx, bios_putc
        call    hex16_through
        pop     dx
        ret

bios_log_hex16:
        push    dx
        mov     dx, bios_log_char
        call    hex16_through
        pop     dx
        ret

; Writes the character in AL to the info port.
bios_log_char:
        push    dx
        mov     dx, BIOS_INFO_PORT
        out     dx, al
        pop     dx
        ret

; Hands the four hexadecimal digits of AX, one by one in AL, to the routine at DX.
hex16_through:
        pushf
        push    ax
        push    cx
        mov     cx, 4
.dig:   rol     ax, 4
        push    ax
        and     al, 0x0F
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   call    dx
        pop     ax
        loop    .dig
        pop     cx
        pop     ax
        popf
        ret
