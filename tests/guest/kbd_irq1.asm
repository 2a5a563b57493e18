; A keyboard reply reaches the output buffer at one controller tick and raises IRQ 1 at the next: the
; guest sees the byte waiting before its interrupt handler runs, and the handler reads it.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "kbd.inc"

irq1:
        push ax
        in al, 0x60
        mov [0x0601], al
        mov byte [0x0600], 1
        mov al, 0x20
        out 0x20, al
        pop ax
        iret

main:
        SETUP_STACK
        ; Master PIC: vectors 0x08-0x0F, only IRQ 1 unmasked.
        mov al, 0x11
        out 0x20, al
        mov al, 0x08
        out 0x21, al
        mov al, 0x04
        out 0x21, al
        mov al, 0x01
        out 0x21, al
        mov al, 0xFD
        out 0x21, al
        mov word [0x09 * 4], irq1
        mov word [0x09 * 4 + 2], 0xF000
        mov byte [0x0600], 0
        sti

        mov al, 0xEE          ; echo: one byte through the keyboard queue
        out 0x60, al
        mov cx, 0xFFFF
.wait_byte:
        in al, 0x64
        test al, 0x01
        jnz .loaded
        loop .wait_byte
        PUTS {"no byte", 10}
        SHUTDOWN
.loaded:
        cmp byte [0x0600], 0
        jne .early
        PUTS {"byte waiting, no interrupt yet", 10}
        mov cx, 0xFFFF
.wait_irq:
        cmp byte [0x0600], 0
        jne .taken
        loop .wait_irq
        PUTS {"no interrupt", 10}
        SHUTDOWN
.early:
        PUTS {"interrupt came with the byte", 10}
        SHUTDOWN
.taken:
        PUTS "interrupt read "
        mov al, [0x0601]
        call puthex
        PUTS 10
        in al, 0x64
        PUTS "status after read "
        call puthex
        PUTS 10
        SHUTDOWN
GUEST_END
