; Ctrl-Alt-Del: the option ROM presses it during the first POST; INT 09h starts POST again, which
; calls the option ROM a second time with the warm boot flag (1234h at 40:72) kept.
%define ROM_BLOCKS 1
%include "bios_rom.inc"

MARKER              equ 0x8000        ; above the RAM that POST clears

main:
        push    0
        pop     ds
        cmp     word [MARKER], 0x5A5A
        je      .second
        mov     word [MARKER], 0x5A5A
        PUTS    {"first POST", 10}
        mov     ax, 0x1DD2                ; Ctrl, Alt, Del
        call    kbc_inject
        mov     ax, 0x38D2
        call    kbc_inject
        mov     ax, 0x53D2
        call    kbc_inject
        PUTS    {"no reboot", 10}
        SHUTDOWN
.second:
        SHOW16  "second POST, warm boot flag=", [0x472]
        SHUTDOWN

        OPTROM_END
