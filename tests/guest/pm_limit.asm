; Code-segment limits in protected and virtual-8086 mode: a fetch past the limit raises #GP(0) with
; the frame's EIP at the first byte past the limit, or at the start of an instruction that does not
; fit; small byte-granular limits, limits that end inside a page and shortly after a page end, and
; code that ran before through a segment reaching further.
%include "guest.inc"
%include "pmode.inc"
FLAT     equ 0x48
SMALL    equ 0x50
STRADDLE equ 0x58
ACROSS   equ 0x60
ACROSS2  equ 0x68

; COPY label, count, linear: copies count bytes of the image at label to the linear address.
%macro COPY 3
        mov esi, 0xF0000 + %1
        mov edi, %3
        mov ecx, %2
        rep movsb
%endmacro

; REPORT: the recorded fault's CS:EIP, whether it came from virtual-8086 mode, and EBP, which the
; code that faults writes (the fault handler keeps it).
%macro REPORT 0
        SHOW16 "at ", [FAULT_CS]
        SHOW ":", [FAULT_EIP]
        mov eax, [FAULT_EFL]
        and eax, 0x20000
        SHOW " vm=", eax
        SHOW " ebp=", ebp
        NL
%endmacro

GUEST_BEGIN
        PM_ENTER
pm_main:
        ; A limit of 16 bytes; the same NOPs, INC EBP and RETF first run to their end through a flat
        ; segment.
        COPY nops_retf, 18, 0x30000
        call FLAT:0x30000
        PUTS32 "ran through the flat segment"
        NL
        ON_FAULT .c2
        xor ebp, ebp
        jmp SMALL:0
.c2:    REPORT
        ; An instruction that does not fit below a limit of 3 bytes.
        COPY mov_ebp, 5, 0x30100
        ON_FAULT .c3
        xor ebp, ebp
        jmp STRADDLE:0
.c3:    REPORT
        ; An instruction across a page end that ends on the limit, 3 bytes into the next page.
        COPY across, 20, 0x30FF0
        ON_FAULT .c4
        xor ebp, ebp
        jmp ACROSS:0
.c4:    REPORT
        ; One byte longer: it does not fit.
        COPY across_long, 21, 0x31FF0
        ON_FAULT .c5
        xor ebp, ebp
        jmp ACROSS2:0
.c5:    REPORT

        ; Virtual-8086 mode at 2001:FFFD: MOV BP ends at FFFF, the fetch at 2001:10000 faults.
        COPY mov_bp, 4, 0x3000D
        ON_FAULT .c6
        xor ebp, ebp
        push dword 0
        push dword 0
        push dword 0
        push dword 0
        push dword 0x3000
        push dword 0xFFF0
        push dword 0x23002                      ; VM, IOPL 3
        push dword 0x2001
        push dword 0xFFFD
        iretd
.c6:    REPORT
        PUTS32 "done"
        NL
        xor esi, esi                            ; SHUTDOWN reads its text at CS:ESI
        SHUTDOWN

nops_retf:
        times 16 db 0x90
        inc ebp
        retf
mov_ebp:
        mov ebp, 0x12345678                     ; 5 bytes
across:
        times 14 nop
        mov ebp, 0x11223344                     ; 5 bytes at 0x0E-0x12, across the page end
        inc ebp                                 ; starts past the limit
across_long:
        times 14 nop
        add ebp, strict dword 0x11223344        ; 6 bytes at 0x0E-0x13
        inc ebp
mov_bp:
        db 0xBD, 0x42, 0x00, 0x45               ; mov bp, 42h at FFFD-FFFF; inc bp at 2001:10000

gdt_table:
        GDT_COMMON
        DESC 0, 0xFFFFF, 0x9A, 0xC0             ; 0x48 FLAT
        DESC 0x30000, 0x0F, 0x9A, 0x40          ; 0x50 SMALL
        DESC 0x30100, 0x02, 0x9A, 0x40          ; 0x58 STRADDLE
        DESC 0x30FF0, 0x12, 0x9A, 0x40          ; 0x60 ACROSS
        DESC 0x31FF0, 0x12, 0x9A, 0x40          ; 0x68 ACROSS2
gdt_end:
        PM_LIBRARY
GUEST_END
