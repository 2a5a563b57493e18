; Host keys injected into the window reach the guest through the keyboard controller as set-1 bytes:
; the capture key F12 is not among them, right Alt comes with a left Ctrl release before it.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "kbd.inc"
main:
        REAL_MODE_STACK
        mov al, 0xAE                        ; keyboard interface on
        out 0x64, al
        PUTS `ready\n`
.next:  in al, 0x64
        test al, 1
        jz .next
        in al, 0x60
        push ax
        mov al, ' '
        out 0xE9, al
        pop ax
        call puthex
        cmp al, 0x9E                        ; the release of A ends the test
        jne .next
        PUTS `\n`
        SHUTDOWN
GUEST_END
