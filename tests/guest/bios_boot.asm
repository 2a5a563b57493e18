; POST of the system BIOS without a bootable device: the option ROM scan calls this ROM after the
; banner, and POST then reaches the boot, which finds nothing. INT 10h is hooked so that the text the
; BIOS prints from then on shows on port 0xE9; the run ends two seconds later.
%define ROM_BLOCKS 1
%include "bios_rom.inc"

; Teletype output (AH=0Eh) to port 0xE9; carriage returns are left out.
int10_echo:
        cmp     ah, 0x0E
        jne     .done
        cmp     al, 13
        je      .done
        out     0xE9, al
.done:  iret

main:
        PUTS    {"option ROM called", 10}
        push    es
        push    ax
        xor     ax, ax
        mov     es, ax
        mov     word [es:0x10 * 4], int10_echo
        mov     [es:0x10 * 4 + 2], cs
        SHUTDOWN_AFTER_TICKS 36
        pop     ax
        pop     es
        retf

        OPTROM_END
