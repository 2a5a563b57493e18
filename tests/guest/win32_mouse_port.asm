; The guest mouse service on port 0xFE: the function and its arguments travel in the register frame
; of a 32-bit push-all on a 16-bit stack (found through SP).
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "kbd.inc"

; Prints AX as four hex digits and a blank.
putword:
        push ax
        xchg al, ah
        call puthex
        xchg al, ah
        call puthex
        mov al, ' '
        out 0xE9, al
        pop ax
        ret

; Calls the service with the registers as they are and prints AX, BX, CX and DX afterwards.
service:
        o32 pusha
        in al, 0xFE
        o32 popa
        call putword
        push ax
        mov ax, bx
        call putword
        mov ax, cx
        call putword
        mov ax, dx
        call putword
        mov al, 10
        out 0xE9, al
        pop ax
        ret

main:
        cli
        mov ax, 0x1000
        mov ss, ax
        mov esp, 0x00057000                 ; a 16-bit stack uses SP only: the upper half is not the frame's
        mov ax, 0                           ; presence
        mov bx, 0x1111
        mov cx, 0x2222
        mov dx, 0x3333
        call service
        mov ax, 4                           ; set position 10, 20
        mov cx, 10
        mov dx, 20
        call service
        mov ax, 3                           ; position and buttons
        call service
        mov ax, 9                           ; no such function: nothing changes
        mov bx, 0xAAAA
        mov cx, 0xBBBB
        mov dx, 0xCCCC
        call service
        SHUTDOWN
GUEST_END
