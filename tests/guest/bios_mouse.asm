; The system BIOS's PS/2 mouse services (INT 15h C2h) through the keyboard controller's mouse, called
; from an option ROM during POST: initialise, install a handler, enable; mouse bytes put in the
; controller's output buffer (command D3h) reach the handler through IRQ 12 as one packet. Then the
; status, sample rate, resolution, device ID, reset, disable, and the failures.
%define ROM_BLOCKS 4
%include "bios_rom.inc"

CALLS               equ 0x04F0        ; handler calls, then the four words it got
PACKET              equ 0x04F2

; Calls INT 15h with AX = %1 and BH = %2, and prints the label %3, AH and CF.
%macro MOUSE 3
        mov     ax, %1
        mov     bh, %2
        int     0x15
        call    save_cf
        PUTS    %3
        push    ax
        mov     al, ah
        call    hex8
        pop     ax
        call    putcf
%endmacro

; The mouse handler: keeps the status, X, Y and zero words the BIOS pushed.
handler:
        push    bp
        mov     bp, sp
        push    ds
        push    ax
        push    0
        pop     ds
        mov     ax, [bp + 12]
        mov     [PACKET], ax
        mov     ax, [bp + 10]
        mov     [PACKET + 2], ax
        mov     ax, [bp + 8]
        mov     [PACKET + 4], ax
        mov     ax, [bp + 6]
        mov     [PACKET + 6], ax
        inc     word [CALLS]
        pop     ax
        pop     ds
        pop     bp
        retf

; Puts AL in the controller's output buffer as a mouse byte and waits until IRQ 12 took it.
mouse_byte:
        mov     ah, al
        mov     al, 0xD3
        jmp     kbc_inject

main:
        push    0
        pop     ds
        mov     word [CALLS], 0
        MOUSE   0xC205, 3, "init: ah="
        call    putc_newline
        MOUSE   0xC200, 1, "enable without a handler: ah="
        call    putc_newline
        push    cs
        pop     es
        mov     bx, handler
        mov     ax, 0xC207
        int     0x15
        call    save_cf
        PUTS    "set handler:"
        call    putcf
        call    putc_newline
        MOUSE   0xC200, 1, "enable: ah="
        call    putc_newline
        mov     al, 0x09                  ; left button, X +5, Y -3
        call    mouse_byte
        mov     al, 0x05
        call    mouse_byte
        mov     al, 0xFD
        call    mouse_byte
        PUTS    "handler calls="
        mov     ax, [CALLS]
        call    hex16
        PUTS    " status x y z="
        mov     si, PACKET
        mov     cx, 4
.words: lodsw
        call    putc_space
        call    hex16
        loop    .words
        call    putc_newline
        MOUSE   0xC202, 5, "rate 100: ah="
        call    putc_newline
        MOUSE   0xC203, 2, "resolution 4/mm: ah="
        call    putc_newline
        MOUSE   0xC206, 0, "status: ah="
        PUTS    " bl cl dl="
        mov     al, bl
        call    hex8
        call    putc_space
        mov     al, cl
        call    hex8
        call    putc_space
        mov     al, dl
        call    hex8
        call    putc_newline
        MOUSE   0xC206, 2, "scaling 2:1: ah="
        call    putc_newline
        MOUSE   0xC204, 0, "device id: ah="
        PUTS    " bh="
        mov     al, bh
        call    hex8
        call    putc_newline
        MOUSE   0xC201, 0, "reset: ah="
        PUTS    " bx="
        mov     ax, bx
        call    hex16
        call    putc_newline
        MOUSE   0xC200, 0, "disable: ah="
        call    putc_newline
        MOUSE   0xC202, 7, "rate 7: ah="
        call    putc_newline
        MOUSE   0xC208, 0, "function 08h: ah="
        call    putc_newline
        SHUTDOWN

        OPTROM_END
