; The interrupt-controller pair as a guest programs it: masks after start-up and after ICW1, the
; request register, the in-service register inside a handler, specific and automatic end of
; interrupt, the cascade on line 2, a higher-priority line preempting a lower one, and poll.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

; Prints the master's in-service register (OCW3 selects it for reading, then the request register
; again).
%macro PRINT_MASTER_ISR 0
        mov al, 0x0B
        out 0x20, al
        in al, 0x20
        call puthex
        mov al, 0x0A
        out 0x20, al
%endmacro

count0  equ 0x500       ; IRQ 0 handler runs
isr0    equ 0x502       ; master ISR as the IRQ 0 handler saw it
eoi0    equ 0x503       ; the IRQ 0 handler's EOI command (0 for none)
count8  equ 0x504       ; IRQ 8 handler runs
isr8m   equ 0x506       ; master and slave ISR inside the IRQ 8 handler
isr8s   equ 0x507
nested  equ 0x508       ; IRQ 0 runs seen while the IRQ 8 handler waited

irq0:
        push ax
        mov al, 0x0B
        out 0x20, al
        in al, 0x20
        mov [isr0], al
        mov al, 0x0A
        out 0x20, al
        inc word [count0]
        in al, 0x21         ; one run per test step: mask the line again
        or al, 0x01
        out 0x21, al
        mov al, [eoi0]
        test al, al
        jz .done
        out 0x20, al
.done:  pop ax
        iret

irq8:
        push ax
        push cx
        mov al, 0x0B
        out 0x20, al
        in al, 0x20
        mov [isr8m], al
        mov al, 0x0B
        out 0xA0, al
        in al, 0xA0
        mov [isr8s], al
        mov al, 0x0A
        out 0x20, al
        out 0xA0, al
        CMOS_WRITE 0x0B, 0x02   ; periodic interrupt off
        CMOS_READ 0x0C          ; lowers IRQ 8
        inc word [count8]
        ; IRQ 0 has the higher priority: it preempts this handler.
        mov ax, [count0]
        in al, 0x21
        and al, 0xFE
        out 0x21, al
        sti
        mov cx, 0xFFFF
.wait:  cmp word [count0], 0
        jne .seen
        loop .wait
        jmp .eoi
.seen:  mov byte [nested], 1
.eoi:   cli
        mov al, 0x20
        out 0xA0, al
        out 0x20, al
        pop cx
        pop ax
        iret

main:
        SETUP_MACHINE
        SET_VECTOR 0x08, irq0
        SET_VECTOR 0x70, irq8
        mov word [count0], 0
        mov byte [eoi0], 0x20
        mov word [count8], 0
        mov byte [nested], 0

        PUTS "masks after start-up "
        in al, 0x21
        call puthex
        in al, 0xA1
        call puthex
        PUTS 10

        mov al, 0x11
        out 0x20, al
        PUTS "master mask after ICW1 "
        in al, 0x21
        call puthex
        PUTS 10
        PIC_INIT 0x01, 0xFA, 0xFE
        PUTS "masks written "
        in al, 0x21
        call puthex
        in al, 0xA1
        call puthex
        PUTS 10
        mov al, 0xFF
        out 0x21, al

        ; Counter 0 in mode 2, count 1000: with line 0 masked its request waits in the IRR.
        mov al, 0x34
        out 0x43, al
        mov al, 0xE8
        out 0x40, al
        mov al, 0x03
        out 0x40, al
        mov cx, 2000
.idle:  loop .idle
        PUTS "masked request in IRR "
        in al, 0x20
        and al, 0x01
        call puthex
        PUTS 10

        ; Unmasked, the request is taken; the handler sees its line in service.
        mov al, 0xFE
        out 0x21, al
        sti
.w1:    cmp word [count0], 1
        jb .w1
        cli
        PUTS "ISR in handler "
        mov al, [isr0]
        call puthex
        PUTS " after EOI "
        PRINT_MASTER_ISR
        PUTS 10

        ; Specific EOI for line 0.
        mov byte [eoi0], 0x60
        in al, 0x21
        and al, 0xFE
        out 0x21, al
        sti
.w2:    cmp word [count0], 2
        jb .w2
        cli
        PUTS "specific EOI leaves ISR "
        PRINT_MASTER_ISR
        PUTS 10

        ; Without an EOI line 0 stays in service and blocks its next request.
        mov byte [eoi0], 0
        in al, 0x21
        and al, 0xFE
        out 0x21, al
        sti
.w3:    cmp word [count0], 3
        jb .w3
        in al, 0x21
        and al, 0xFE
        out 0x21, al
        mov cx, 0x4000
.w4:    loop .w4
        cli
        PUTS "runs without EOI "
        mov ax, [count0]
        call putdec
        PUTS 10
        ; Poll: returns the line and ends the highest interrupt in service.
        mov al, 0x0C
        out 0x20, al
        in al, 0x20
        PUTS "poll "
        call puthex
        PUTS " ISR after poll "
        PRINT_MASTER_ISR
        PUTS 10
        ; The poll's service run signalled line 0 again: let that request through with an EOI.
        mov byte [eoi0], 0x20
        mov al, 0xFF
        out 0x21, al
        sti
        mov cx, 0x100
.drain: loop .drain
        cli

        ; The CMOS periodic interrupt arrives through the slave on master line 2 at vector 0x70.
        mov word [count0], 0
        mov al, 0xFA
        out 0x21, al
        CMOS_WRITE 0x0A, 0x26
        CMOS_WRITE 0x0B, 0x42
        sti
.w5:    cmp word [count8], 1
        jb .w5
        cli
        PUTS "cascade ISR master "
        mov al, [isr8m]
        call puthex
        PUTS " slave "
        mov al, [isr8s]
        call puthex
        PUTS 10
        PUTS "IRQ 0 preempts IRQ 8 "
        mov al, [nested]
        call puthex
        PUTS 10

        ; Automatic EOI: nothing stays in service.
        PIC_INIT 0x03, 0xFE, 0xFF
        mov byte [eoi0], 0
        mov word [count0], 0
        sti
.w6:    cmp word [count0], 1
        jb .w6
        cli
        PUTS "auto EOI ISR in handler "
        mov al, [isr0]
        call puthex
        PUTS 10
        SHUTDOWN
GUEST_END
