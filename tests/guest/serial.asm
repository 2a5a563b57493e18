; COM1 in loopback mode as an interrupt-driven guest uses it: each byte comes back on IRQ 4 with the
; interrupt identification of received data, without and with FIFOs; a transmitter-empty interrupt;
; the modem status inputs following the outputs; and a received byte that waits behind a clear OUT2
; until OUT2 is set.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

irqs    equ 0x500       ; IRQ 4 handler runs
iirs    equ 0x502       ; IIR values the handler saw, one per run (up to 8)
rxbuf   equ 0x510       ; bytes the handler received
rxlen   equ 0x530

COM     equ 0x3F8

; IRQ 4: note IIR; drain the receiver while LSR shows data; acknowledge at the controller.
irq4:
        push ax
        push bx
        push dx
        mov bx, [irqs]
        and bx, 7
        mov dx, COM + 2
        in al, dx
        mov [iirs + bx], al
        inc word [irqs]
.drain: mov dx, COM + 5
        in al, dx
        test al, 0x01
        jz .eoi
        mov dx, COM
        in al, dx
        mov bx, [rxlen]
        and bx, 0x1F
        mov [rxbuf + bx], al
        inc word [rxlen]
        jmp .drain
.eoi:   mov al, 0x20
        out 0x20, al
        pop dx
        pop bx
        pop ax
        iret

; Waits (bounded, interrupts on) until [rxlen] reaches AX.
wait_rx:
        push cx
        push dx
        mov dx, 0x20
.outer: mov cx, 0xFFFF
.inner: cmp [rxlen], ax
        jae .done
        loop .inner
        dec dx
        jnz .outer
        PUTS "timeout "
.done:  pop dx
        pop cx
        ret

; Prints the IIR values of the handler runs since the last call, then the received bytes, then resets both.
report:
        push ax
        push cx
        push si
        PUTS "iir"
        mov cx, [irqs]
        cmp cx, 8
        jbe .n
        mov cx, 8
.n:     mov si, iirs
        jcxz .rx
.iir:   PUTS " "
        mov al, [si]
        call puthex
        inc si
        loop .iir
.rx:    PUTS " data '"
        mov cx, [rxlen]
        mov si, rxbuf
        jcxz .end
.byte:  mov al, [si]
        out 0xE9, al
        inc si
        loop .byte
.end:   PUTS {"'", 10}
        mov word [irqs], 0
        mov word [rxlen], 0
        pop si
        pop cx
        pop ax
        ret

%macro OUTB 2
        mov dx, %1
        mov al, %2
        out dx, al
%endmacro

%macro INB 1
        mov dx, %1
        in al, dx
%endmacro

main:
        SETUP_MACHINE
        mov word [irqs], 0
        mov word [rxlen], 0
        SET_VECTOR 0x0C, irq4
        PIC_INIT 0x01, 0xEF, 0xFF       ; only IRQ 4 unmasked

        PUTS "reset lsr "
        INB COM + 5
        call puthex
        PUTS " iir "
        INB COM + 2
        call puthex
        PUTS 10

        OUTB COM + 3, 0x80              ; divisor 1: 115200 baud
        OUTB COM + 0, 0x01
        OUTB COM + 1, 0x00
        OUTB COM + 3, 0x03              ; 8 data bits
        OUTB COM + 4, 0x18              ; loopback, OUT2
        OUTB COM + 1, 0x01              ; received-data interrupt
        sti

        PUTS "no fifo: "
        OUTB COM, 'Z'
        mov ax, 1
        call wait_rx
        call report

        PUTS "fifo: "
        OUTB COM + 2, 0x07              ; FIFOs on and cleared, trigger at every byte
        OUTB COM, 'O'
        OUTB COM, 'K'
        OUTB COM, '!'
        mov ax, 3
        call wait_rx
        call report
        PUTS "fifo iir idle "
        INB COM + 2
        call puthex
        PUTS 10
        OUTB COM + 2, 0x00              ; FIFOs off

        ; Transmitter empty: enabling its interrupt with THR empty interrupts at once.
        cli
        OUTB COM + 1, 0x02
        sti
        nop
        nop
        cli
        PUTS "tx empty runs "
        mov ax, [irqs]
        call putdec
        PUTS " iir "
        mov al, [iirs]
        call puthex
        PUTS 10
        mov word [irqs], 0
        OUTB COM + 1, 0x01
        sti

        ; Modem status in loopback: the inputs follow DTR, RTS, OUT1 and OUT2.
        OUTB COM + 4, 0x1F
        PUTS "msr "
        INB COM + 6
        call puthex
        PUTS " "
        INB COM + 6
        call puthex
        PUTS 10
        OUTB COM + 4, 0x18
        INB COM + 6

        ; OUT2 clear: the received byte raises no interrupt until OUT2 is set.
        OUTB COM + 4, 0x10
        OUTB COM, 'w'
        mov cx, 0x4000
.spin:  loop .spin
        PUTS "out2 clear runs "
        mov ax, [irqs]
        call putdec
        PUTS " lsr "
        INB COM + 5
        call puthex
        PUTS 10
        OUTB COM + 4, 0x18
        PUTS "out2 set: "
        mov ax, 1
        call wait_rx
        call report
        cli
        SHUTDOWN
GUEST_END
