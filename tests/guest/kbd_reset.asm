; Controller command 0xFE restarts the machine at the reset vector. Memory survives the reset, so a
; marker tells the first start from the second.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "kbd.inc"
main:
        SETUP_STACK
        cmp word [0x0600], 0x4B52
        je .again
        mov word [0x0600], 0x4B52
        PUTS {"first start", 10}
        mov al, 0xFE
        out 0x64, al
        PUTS {"still running after FE", 10}
        SHUTDOWN
.again:
        PUTS {"started again at the reset vector", 10}
        ; The reset reached the devices too, but the controller's settings survive it.
        CTL "command byte", 0x20
        SHUTDOWN
GUEST_END
