; The parallel port as a guest prints through it: status and control after start-up, bytes strobed out
; in polling mode with the acknowledge pulse seen in the status register, then in interrupt mode with
; one IRQ 7 per byte. The runner checks that the bytes landed in the configured output file.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

irqs    equ 0x500       ; IRQ 7 handler runs
acks    equ 0x502       ; status the handler read

irq7:
        push ax
        push dx
        mov dx, 0x379
        in al, dx            ; seeing the acknowledge ends it and lowers IRQ 7
        mov [acks], al
        inc word [irqs]
        mov al, 0x20
        out 0x20, al
        pop dx
        pop ax
        iret

; Strobes out the zero-terminated text at CS:SI with control bits BL (strobe added and removed).
print:
        push ax
        push dx
.next:  cs lodsb
        test al, al
        jz .done
        mov dx, 0x378
        out dx, al
        mov al, bl
        or al, 0x01
        mov dx, 0x37A
        out dx, al
        mov al, bl
        mov dx, 0x37A
        out dx, al
        test bl, 0x10
        jnz .next               ; interrupt mode: the handler reads the status
        mov dx, 0x379
        in al, dx
        cmp al, 0x98            ; not busy, acknowledge pulse
        je .next
        PUTS "bad status "
        call puthex
        PUTS 10
        jmp .next
.done:  pop dx
        pop ax
        ret

main:
        SETUP_MACHINE
        mov word [irqs], 0
        SET_VECTOR 0x0F, irq7
        PIC_INIT 0x01, 0x7F, 0xFF       ; only IRQ 7 unmasked

        PUTS "status "
        mov dx, 0x379
        in al, dx
        call puthex
        PUTS " control "
        mov dx, 0x37A
        in al, dx
        call puthex
        PUTS 10

        mov bl, 0x0C                    ; selected, not initialising, polling mode
        mov si, polled
        call print
        mov dx, 0x379
        in al, dx
        PUTS "after printing "
        call puthex
        PUTS 10

        mov al, 0x1C                    ; interrupt mode
        mov dx, 0x37A
        out dx, al
        mov bl, 0x1C
        sti
        mov si, interrupted
        call print
        nop
        cli
        PUTS "irq 7 runs "
        mov ax, [irqs]
        call putdec
        PUTS " status seen "
        mov al, [acks]
        call puthex
        PUTS 10
        SHUTDOWN

polled:      db "Printed by the guest", 0
interrupted: db "!", 10, 0
GUEST_END
