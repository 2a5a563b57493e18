; The floppy controller as a BIOS drives it: reset with its four interrupt status answers, SPECIFY,
; RECALIBRATE, then DMA channel 2 programmed for 512 bytes and READ DATA of cylinder 0, head 0,
; sector 2 from the image in drive A. Every completion is awaited on IRQ 6; the result bytes and the
; sector's text (up to its first line end) and last byte are reported on port 0xE9.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

irq6_seen equ 0x500             ; set by the IRQ 6 handler
buffer    equ 0x1000            ; the sector lands here

irq6:
        push ax
        mov byte [irq6_seen], 1
        mov al, 0x20
        out 0x20, al
        pop ax
        iret

; Waits (bounded, interrupts enabled) for IRQ 6 and clears its flag.
wait_irq6:
        push cx
        push bx
        mov bx, 16
        sti
.outer: mov cx, 0xFFFF
.poll:  cmp byte [irq6_seen], 0
        jne .done
        loop .poll
        dec bx
        jnz .outer
        PUTS "irq6 timeout "
.done:  cli
        mov byte [irq6_seen], 0
        pop bx
        pop cx
        ret

; Writes AL to the data port once the controller asks for a byte from the host.
fdc_out:
        push ax
        push cx
        mov ah, al
        mov cx, 0xFFFF
        mov dx, 0x3F4
.wait:  in al, dx
        and al, 0xC0
        cmp al, 0x80
        je .send
        loop .wait
        PUTS "out timeout "
.send:  mov al, ah
        mov dx, 0x3F5
        out dx, al
        pop cx
        pop ax
        ret

; Reads a result byte into AL once the controller offers one.
fdc_in:
        push cx
        mov cx, 0xFFFF
        mov dx, 0x3F4
.wait:  in al, dx
        and al, 0xC0
        cmp al, 0xC0
        je .take
        loop .wait
        PUTS "in timeout "
.take:  mov dx, 0x3F5
        in al, dx
        pop cx
        ret

; Reads and prints CX result bytes.
print_results:
.next:  PUTS " "
        call fdc_in
        call puthex
        loop .next
        PUTS 10
        ret

; SENSE INTERRUPT STATUS, both result bytes printed.
sense_interrupt:
        mov al, 0x08
        call fdc_out
        mov cx, 2
        call print_results
        ret

main:
        SETUP_MACHINE
        mov byte [irq6_seen], 0
        SET_VECTOR 0x0E, irq6
        PIC_INIT 0x01, 0xBF, 0xFF       ; only IRQ 6 unmasked
        mov al, 0xC0                    ; DMA channel 4: cascade mode, unmasked
        out 0xD6, al
        mov al, 0x00
        out 0xD4, al

        ; Reset: DOR bit 2 low, then high with DMA and interrupts enabled and drive 0's motor on.
        mov dx, 0x3F2
        mov al, 0x08
        out dx, al
        mov al, 0x1C
        out dx, al
        call wait_irq6
        mov cx, 4
.reset_sense:
        PUTS "reset"
        push cx
        call sense_interrupt
        pop cx
        loop .reset_sense

        ; SPECIFY: step rate, head times, DMA mode.
        mov al, 0x03
        call fdc_out
        mov al, 0xAF
        call fdc_out
        mov al, 0x02
        call fdc_out

        PUTS "recalibrate"
        mov al, 0x07
        call fdc_out
        mov al, 0x00
        call fdc_out
        call wait_irq6
        call sense_interrupt
        PUTS "disk changed "
        mov dx, 0x3F7
        in al, dx
        and al, 0x80
        call puthex
        PUTS 10

        ; DMA channel 2: single mode, write to memory, 512 bytes at 0x01000.
        mov al, 0x06
        out 0x0A, al
        mov al, 0x46
        out 0x0B, al
        out 0x0C, al
        mov al, buffer & 0xFF
        out 0x04, al
        mov al, buffer >> 8
        out 0x04, al
        mov al, 0xFF
        out 0x05, al
        mov al, 0x01
        out 0x05, al
        mov al, 0x00
        out 0x81, al
        mov al, 0x02
        out 0x0A, al

        ; READ DATA: drive 0, cylinder 0, head 0, sector 2, 512-byte sectors, end of track 18.
        mov si, read_command
        mov cx, 9
.send:  cs lodsb
        call fdc_out
        loop .send
        call wait_irq6
        PUTS "read"
        mov cx, 7
        call print_results
        PUTS "dma status "
        in al, 0x08
        call puthex
        PUTS 10

        ; The sector's first line, then its last byte.
        mov si, buffer
        mov cx, 80
.text:  lodsb
        out 0xE9, al
        cmp al, 10
        je .text_done
        loop .text
.text_done:
        PUTS "last "
        mov al, [buffer + 511]
        out 0xE9, al
        PUTS 10
        SHUTDOWN

read_command: db 0x46, 0x00, 0, 0, 2, 2, 18, 0x1B, 0xFF

GUEST_END
