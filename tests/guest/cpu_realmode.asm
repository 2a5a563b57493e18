; Processor core in real mode: code copied into RAM and rewritten while it runs (the new bytes run),
; an instruction across a 4 KB page end, and the #UD and #DE faults with the faulting instruction's
; address on the handler's stack.
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov ds, ax
        mov es, ax
        jmp main
%include "cpu.inc"

; mov al, 11h ; retf
snippet: db 0xB0, 0x11, 0xCB
; mov eax, 12345678h ; retf (7 bytes)
crossing: db 0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0xCB

ud_handler:
        PUTS "UD@"
        push bp
        mov bp, sp
        movzx eax, word [bp + 2]
        call rm_hex32
        add word [bp + 2], 2            ; skip the two-byte UD2
        pop bp
        PUTC 10
        iret

de_handler:
        PUTS "DE@"
        push bp
        mov bp, sp
        movzx eax, word [bp + 2]
        call rm_hex32
        add word [bp + 2], 2            ; skip DIV BL
        pop bp
        PUTC 10
        iret

main:
        ; Self-modifying code: run, rewrite the immediate, run again.
        mov si, snippet
        mov di, 0x8000
        mov cx, 3
        cs rep movsb
        call 0x0000:0x8000
        movzx eax, al
        call rm_hex32
        PUTC ' '
        mov byte [0x8001], 0x22
        call 0x0000:0x8000
        movzx eax, al
        call rm_hex32
        PUTC 10

        ; An instruction that starts 3 bytes before a page end.
        mov si, crossing
        mov di, 0x8FFD
        mov cx, 7
        cs rep movsb
        xor eax, eax
        call 0x0000:0x8FFD
        call rm_hex32
        PUTC 10
        ; The same bytes rewritten on the second page only.
        mov byte [0x9000], 0x99
        call 0x0000:0x8FFD
        call rm_hex32
        PUTC 10

        ; Faults report the address of the faulting instruction.
        mov word [6 * 4], ud_handler
        mov word [6 * 4 + 2], 0xF000
        mov word [0 * 4], de_handler
        mov word [0 * 4 + 2], 0xF000
ud_here:
        ud2
        mov ax, 5
        mov bl, 0
de_here:
        div bl
        PUTS "ud at "
        mov eax, ud_here
        call rm_hex32
        PUTS " de at "
        mov eax, de_here
        call rm_hex32
        PUTC 10
        SHUTDOWN
GUEST_END
