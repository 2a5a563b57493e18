; The 8042 seen from the guest: status, command byte, self test, interface tests, output port and the
; keyboard's own commands with their acknowledgements.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "kbd.inc"
main:
        SETUP_STACK
        PUTS "status "
        in al, 0x64
        call puthex
        PUTS 10
        CTL "command byte", 0x20
        CTL "self test", 0xAA
        PUTS "status "
        in al, 0x64
        call puthex
        PUTS 10
        CTL "keyboard interface test", 0xAB
        CTL "mouse interface test", 0xA9
        CTL "input port", 0xC0
        CTL_DATA 0x60, 0x45
        CTL "new command byte", 0x20
        CTL "output port", 0xD0
        CTL_DATA 0xD1, 0x01
        CTL "output port, A20 closed", 0xD0
        mov al, 0xDF
        out 0x64, al
        CTL "after DF", 0xD0
        mov al, 0xDD
        out 0x64, al
        CTL "after DD", 0xD0
        CTL_DATA 0xD1, 0x03
        CTL "output port, A20 open", 0xD0
        CTL_DATA 0xD2, 0x5A
        CTL "write keyboard output buffer", 0xA0
        KBD "reset", 0xFF
        PUTS "set LEDs"
        mov al, 0xED
        call kbd_send
        KBD "LED value", 0x07
        KBD "get scan-code set", 0xF0
        KBD " argument 0", 0x00
        KBD "select scan-code set", 0xF0
        KBD " argument 3", 0x03
        KBD "get scan-code set", 0xF0
        KBD " argument 0", 0x00
        KBD "select scan-code set", 0xF0
        KBD " argument 4", 0x04
        KBD "typematic", 0xF3
        KBD " argument", 0x2B
        KBD "reset and disable", 0xF5
        KBD "enable", 0xF4
        KBD "reset and enable", 0xF6
        KBD "echo", 0xEE
        KBD "identify", 0xF2
        KBD "F7 (no reply)", 0xF7
        ; With translation off the identify command reports set-2 codes.
        CTL_DATA 0x60, 0x05
        KBD "identify untranslated", 0xF2
        SHUTDOWN
GUEST_END
