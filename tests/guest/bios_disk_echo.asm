; Option ROM of the disk service tests: POST calls it after the disk services' start-up, and it points
; INT 10h at a teletype that writes to port 0xE9, so that the boot sequence's messages and the test
; programs' output show on standard output.
%define ROM_BLOCKS 1
%include "bios_rom.inc"

int10_echo:
        cmp     ah, 0x0E
        jne     .done
        cmp     al, 13
        je      .done
        out     0xE9, al
.done:  iret

main:
        push    es
        push    ax
        xor     ax, ax
        mov     es, ax
        mov     word [es:0x10 * 4], int10_echo
        mov     [es:0x10 * 4 + 2], cs
        pop     ax
        pop     es
        retf

        OPTROM_END
