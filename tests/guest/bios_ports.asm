; The system BIOS's serial (INT 14h) and printer (INT 17h) services, called from an option ROM during
; POST: COM1 initialised and a byte sent and received back through the port's loopback mode, LPT1
; initialised and a line printed to the configured output file, and the status of absent ports.
%define ROM_BLOCKS 3
%include "bios_rom.inc"

; INT %1 with AX = %2 and DX = %3, then the label %4 and AX.
%macro CALLPORT 4
        mov     ax, %2
        mov     dx, %3
        int     %1
        PUTS    %4
        call    hex16
        call    putc_newline
%endmacro

main:
        CALLPORT 0x14, 0x00E3, 0, "com1 init 9600 8N1: ax="
        mov     dx, 0x3FC                 ; modem control: loopback
        in      al, dx
        or      al, 0x10
        out     dx, al
        CALLPORT 0x14, 0x015A, 0, "com1 send Z: ax="
        CALLPORT 0x14, 0x0200, 0, "com1 receive: ax="
        CALLPORT 0x14, 0x0200, 0, "com1 receive again: ax="
        CALLPORT 0x14, 0x0300, 1, "com2 status: ax="
        CALLPORT 0x17, 0x0100, 0, "lpt1 init: ax="
        mov     si, line
.print: cs lodsb
        test    al, al
        jz      .printed
        mov     ah, 0x00
        xor     dx, dx
        int     0x17
        jmp     .print
.printed:
        CALLPORT 0x17, 0x0200, 0, "lpt1 status: ax="
        CALLPORT 0x17, 0x0200, 1, "lpt2 status: ax="
        SHUTDOWN

line:   db      "printed through INT 17h", 10, 0

        OPTROM_END
