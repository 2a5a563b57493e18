; COM1 probed as kernels' serial drivers find and size a UART, right after start-up: the line status
; (transmitter empty), the scratch register, the interrupt enable register, the loop-back test (RTS and
; OUT2 come back as CTS and DCD), the FIFO bits of the interrupt identification once FIFOs are on (both
; set: a 16550A), and a byte sent in loop-back at 115200 bit/s, received within two character times.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"
%include "probe.inc"

COM equ 0x3F8

; Writes %2 to register %1 of the port.
%macro COM_OUT 2
        mov dx, COM + %1
        mov al, %2
        out dx, al
%endmacro
; AL = register %1 of the port.
%macro COM_IN 1
        mov dx, COM + %1
        in al, dx
%endmacro
; Prints register %1 after the text %2.
%macro PRINT_REG 2
        PUTS %2
        COM_IN %1
        call puthex
        PUTS 10
%endmacro

; CF set while received data waits.
data_ready:
        COM_IN 5
        test al, 0x01
        jz .no
        stc
        ret
.no:    clc
        ret

main:
        SETUP_MACHINE
        call sw_init
        PRINT_REG 5, "line status: "
        COM_OUT 7, 0x55
        PRINT_REG 7, "scratch 55h: "
        COM_OUT 7, 0xAA
        PRINT_REG 7, "scratch AAh: "
        COM_OUT 1, 0x00
        PRINT_REG 1, "interrupt enable 00h: "
        COM_OUT 1, 0x0F
        PRINT_REG 1, "interrupt enable 0Fh: "
        COM_OUT 1, 0x00
        COM_OUT 4, 0x1A                 ; loop-back, RTS, OUT2
        COM_IN 6
        and al, 0xF0
        PUTS "loop-back modem status: "
        call puthex
        PUTS 10
        PRINT_REG 2, "identification without FIFOs: "
        COM_OUT 2, 0x01
        PRINT_REG 2, "identification with FIFOs on: "
        COM_OUT 2, 0x07                 ; FIFOs on and cleared
        COM_OUT 3, 0x83                 ; divisor 1: 115200 bit/s, then 8 bits, no parity
        COM_OUT 0, 0x01
        COM_OUT 1, 0x00
        COM_OUT 3, 0x03
        COM_OUT 0, 0x5A
        EXPECT_WITHIN "byte back within two character times: ", data_ready, US(2 * 87)
        PRINT_REG 0, "byte: "
        SHUTDOWN

GUEST_END
