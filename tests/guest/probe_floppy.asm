; The floppy controller probed as kernels' drivers do it right after a reset, every wait bounded in
; emulated time. First as a BSD kernel does: DOR 00h, 100 us, DOR 04h (out of reset, interrupts and
; DMA off), then SPECIFY at once, each byte after a short poll for RQM set and DIO clear, and VERSION,
; which a controller of the 8272A kind answers as an invalid command (80h). Then as Linux and the BIOS
; do: reset with interrupts on, IRQ 6 within 2 ms, four SENSE INTERRUPT STATUS with ST0 C0h-C3h
; (ready line changed, drives 0-3) and cylinder 0, a fifth answered as invalid, and SENSE DRIVE STATUS.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"
%include "probe.inc"

irq6_seen equ 0x500
fdc_byte  equ 0x502

irq6:
        push ax
        mov byte [irq6_seen], 1
        mov al, 0x20
        out 0x20, al
        pop ax
        iret

irq6_check:
        cmp byte [irq6_seen], 1
        cmc
        ret

; CF set when the controller asks for a byte from the host (RQM set, DIO clear).
rqm_out:
        mov dx, 0x3F4
        in al, dx
        and al, 0xC0
        cmp al, 0x80
        je yes
no:     clc
        ret
yes:    stc
        ret

; CF set when the controller offers a result byte (RQM and DIO set).
rqm_in:
        mov dx, 0x3F4
        in al, dx
        and al, 0xC0
        cmp al, 0xC0
        je yes
        jmp no

; Sends AL once the controller asks for it, polling at most 100 us; CF clear when it never did.
fdc_send:
        push ax
        push bx
        push ecx
        mov [fdc_byte], al
        mov bx, rqm_out
        mov ecx, US(100)
        call wait_until
        jnc .done
        mov al, [fdc_byte]
        mov dx, 0x3F5
        out dx, al
        stc
.done:  pop ecx
        pop bx
        pop ax
        ret

; AL = the next result byte, polling at most 100 us; CF clear when none came.
fdc_get:
        push bx
        push ecx
        mov bx, rqm_in
        mov ecx, US(100)
        call wait_until
        jnc .done
        mov dx, 0x3F5
        in al, dx
        stc
.done:  pop ecx
        pop bx
        ret

; Prints CX result bytes, or "none" when a byte does not come.
print_results:
.next:  PUTS " "
        call fdc_get
        jnc .none
        call puthex
        loop .next
        PUTS 10
        ret
.none:  PUTS {"none", 10}
        ret

; Sends the CX command bytes at CS:SI; prints "ok" or "timeout".
send_command:
.next:  cs lodsb
        call fdc_send
        jnc .late
        loop .next
.late:  call put_ok_or_timeout
        ret

main:
        SETUP_MACHINE
        call sw_init
        mov byte [irq6_seen], 0
        SET_VECTOR 0x0E, irq6
        PIC_INIT 0x01, 0xBF, 0xFF

        ; The BSD kernel's probe.
        mov dx, 0x3F2
        mov al, 0x00
        out dx, al
        mov ecx, US(100)
        call delay
        mov dx, 0x3F2
        mov al, 0x04
        out dx, al
        EXPECT_WITHIN "out of reset, ready for a command within 10 us: ", rqm_out, US(10)
        PUTS "specify: "
        mov si, specify
        mov cx, 3
        call send_command
        PUTS "main status "
        mov dx, 0x3F4
        in al, dx
        call puthex
        PUTS {10, "version: "}
        mov si, version
        mov cx, 1
        call send_command
        PUTS "version result"
        mov cx, 1
        call print_results

        ; The reset as Linux and the BIOS do it, with interrupts on.
        mov dx, 0x3F2
        mov al, 0x08
        out dx, al
        mov al, 0x0C
        out dx, al
        mov byte [irq6_seen], 0
        sti
        EXPECT_WITHIN "reset interrupt within 2 ms: ", irq6_check, MS(2)
        cli
        mov bp, 5
.sense: PUTS "sense interrupt status: "
        mov si, sense_interrupt
        mov cx, 1
        call send_command
        mov cx, 2
        cmp bp, 1
        jne .two
        mov cx, 1                       ; the fifth: invalid, one byte
.two:   PUTS "  result"
        call print_results
        dec bp
        jnz .sense

        PUTS "sense drive status: "
        mov si, sense_drive
        mov cx, 2
        call send_command
        PUTS "  st3"
        mov cx, 1
        call print_results
        SHUTDOWN

specify:         db 0x03, 0xDF, 0x02
version:         db 0x10
sense_interrupt: db 0x08
sense_drive:     db 0x04, 0x00

GUEST_END
