; The A20 gate through the 8042 output port: with the gate closed, FFFF:0610 (physical 0x100600)
; wraps to 0000:0600; with it open the two are different bytes.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "kbd.inc"

; Writes AL to 0x100600 and prints what 0x000600 and 0x100600 hold.
probe:
        mov byte [es:0x0610], al
        mov al, [0x0600]
        call puthex
        mov al, ' '
        out 0xE9, al
        mov al, [es:0x0610]
        call puthex
        mov al, 10
        out 0xE9, al
        ret

main:
        SETUP_STACK
        mov ax, 0xFFFF
        mov es, ax
        mov byte [0x0600], 0x11
        PUTS "open "
        mov al, 0x22
        call probe
        CTL_DATA 0xD1, 0x01
        PUTS "closed "
        mov al, 0x33
        call probe
        mov al, 0xDF
        out 0x64, al
        PUTS "open again "
        mov al, 0x44
        call probe
        mov al, 0xDD
        out 0x64, al
        PUTS "closed again "
        mov al, 0x55
        call probe
        SHUTDOWN
GUEST_END
