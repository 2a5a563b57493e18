; POST of the system BIOS without a bootable device: the option ROM scan calls this ROM after the
; banner, and POST then reaches the boot, which finds nothing. INT 10h is hooked so that the text POST
; prints after this ROM shows on port 0xE9 until the boot starts (INT 19h, hooked too; the disk code's
; messages are checked in the log); the run ends two seconds later.
%define ROM_BLOCKS 1
%include "bios_rom.inc"

OLD_INT19           equ 0x04F4
ECHO_OFF            equ 0x04F8

; Teletype output (AH=0Eh) to port 0xE9 until the boot; carriage returns are left out.
int10_echo:
        cmp     ah, 0x0E
        jne     .done
        cmp     al, 13
        je      .done
        push    ds
        push    0
        pop     ds
        cmp     byte [ECHO_OFF], 0
        pop     ds
        jne     .done
        out     0xE9, al
.done:  iret

int19_hook:
        push    0
        pop     ds
        mov     byte [ECHO_OFF], 1
        jmp     far [OLD_INT19]

main:
        PUTS    {"option ROM called", 10}
        push    ds
        push    es
        push    eax
        push    0
        pop     ds
        mov     byte [ECHO_OFF], 0
        mov     word [0x10 * 4], int10_echo
        mov     [0x10 * 4 + 2], cs
        mov     eax, [0x19 * 4]
        mov     [OLD_INT19], eax
        mov     word [0x19 * 4], int19_hook
        mov     [0x19 * 4 + 2], cs
        SHUTDOWN_AFTER_TICKS 36
        pop     eax
        pop     es
        pop     ds
        retf

        OPTROM_END
