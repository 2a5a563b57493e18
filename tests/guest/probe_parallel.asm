; The parallel port probed as kernels' parallel-port drivers find it at start: the control register
; read back (0Ch and 0Eh written, their low four bits back), the data register read back (AAh, 55h)
; and the status register of an idle printer.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

LPT equ 0x378

main:
        SETUP_MACHINE
        mov dx, LPT + 2
        mov al, 0x0C
        out dx, al
        PUTS "control 0Ch: "
        in al, dx
        and al, 0x0F
        call puthex
        mov al, 0x0E
        out dx, al
        PUTS {10, "control 0Eh: "}
        in al, dx
        and al, 0x0F
        call puthex
        mov al, 0x0C
        out dx, al
        mov dx, LPT
        mov al, 0xAA
        out dx, al
        PUTS {10, "data AAh: "}
        in al, dx
        call puthex
        mov al, 0x55
        out dx, al
        PUTS {10, "data 55h: "}
        in al, dx
        call puthex
        PUTS {10, "status: "}
        mov dx, LPT + 1
        in al, dx
        call puthex
        PUTS 10
        SHUTDOWN

GUEST_END
