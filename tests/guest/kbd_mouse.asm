; The PS/2 mouse through the controller: commands sent with 0xD4 are answered as mouse data (status bit
; 5) on IRQ 12, which reaches the guest through the slave interrupt controller.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "kbd.inc"

; Stores each mouse byte with its status at 0000:0700 onwards; the count is at 0000:0600.
irq12:
        push ax
        push bx
        in al, 0x64
        mov ah, al
        in al, 0x60
        mov bx, [0x0600]
        shl bx, 1
        mov [0x0700 + bx], ax
        inc word [0x0600]
        mov al, 0x20
        out 0xA0, al
        out 0x20, al
        pop bx
        pop ax
        iret

; Sends AL to the mouse, waits until the interrupt handler has stored CX bytes (or gives up) and
; prints them, each as " XX" with "m" after it when status bit 5 was set.
mouse_cmd:
        mov word [0x0600], 0
        push ax
        mov al, 0xD4
        out 0x64, al
        pop ax
        out 0x60, al
        mov dx, 0xFFFF
.wait:  cmp [0x0600], cx
        jae .print
        dec dx
        jnz .wait
.print: xor bx, bx
.next:  cmp bx, [0x0600]
        jae .done
        mov al, ' '
        out 0xE9, al
        push bx
        shl bx, 1
        mov ax, [0x0700 + bx]
        pop bx
        call puthex
        test ah, 0x20
        jz .notm
        mov al, 'm'
        out 0xE9, al
.notm:  inc bx
        jmp .next
.done:  mov al, 10
        out 0xE9, al
        ret

%macro MOUSE 3
        PUTS %1
        mov al, %2
        mov cx, %3
        call mouse_cmd
%endmacro

main:
        SETUP_STACK
        ; Master at 0x08 with the slave on line 2, slave at 0x70; only IRQ 2 and IRQ 12 unmasked.
        mov al, 0x11
        out 0x20, al
        out 0xA0, al
        mov al, 0x08
        out 0x21, al
        mov al, 0x70
        out 0xA1, al
        mov al, 0x04
        out 0x21, al
        mov al, 0x02
        out 0xA1, al
        mov al, 0x01
        out 0x21, al
        out 0xA1, al
        mov al, 0xFB
        out 0x21, al
        mov al, 0xEF
        out 0xA1, al
        mov word [0x74 * 4], irq12
        mov word [0x74 * 4 + 2], 0xF000
        mov al, 0xA8          ; mouse interface on
        out 0x64, al
        CTL_DATA 0x60, 0x47   ; IRQ 1 and IRQ 12 allowed, both interfaces on
        sti
        MOUSE "reset", 0xFF, 3
        MOUSE "read ID", 0xF2, 2
        MOUSE "enable", 0xF4, 1
        MOUSE "scaling 2:1", 0xE7, 1
        MOUSE "status", 0xE9, 4
        MOUSE "sample rate", 0xF3, 1
        MOUSE " 40", 40, 1
        MOUSE "resolution", 0xE8, 1
        MOUSE " 8 per mm", 3, 1
        MOUSE "remote mode", 0xF0, 1
        MOUSE "status", 0xE9, 4
        MOUSE "wrap mode", 0xEE, 1
        MOUSE "echo", 0x42, 1
        MOUSE "leave wrap mode", 0xEC, 1
        MOUSE "set defaults", 0xF6, 1
        MOUSE "status", 0xE9, 4
        SHUTDOWN
GUEST_END
