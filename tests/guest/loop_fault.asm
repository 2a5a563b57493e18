; A page fault whose handler lies in a page that is not present: each delivery faults again on the
; handler's first fetch, with no instruction completing between two faults (the frames go onto a
; 16-bit stack whose pointer wraps, so the stack never runs out).
%include "guest.inc"
%include "pmode.inc"
FLAT    equ 0x48
STACK16 equ 0x50
HANDLER equ 0x40000             ; the page that is not present
GUEST_BEGIN
        PM_ENTER
pm_main:
        mov edi, 0x11000
        mov eax, 0x003
        mov ecx, 1024
.fill:  mov [edi], eax
        add eax, 0x1000
        add edi, 4
        loop .fill
        mov dword [0x11000 + (HANDLER >> 12) * 4], 0
        mov dword [0x10000], 0x11003
        mov eax, 0x10000
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax
        mov dword [0x800 + 14 * 8], (FLAT << 16) | (HANDLER & 0xFFFF)
        mov dword [0x800 + 14 * 8 + 4], (HANDLER & 0xFFFF0000) | 0x8E00
        PUTS32 `looping\n`
        mov ax, STACK16
        mov ss, ax
        xor esp, esp
        jmp FLAT:HANDLER

gdt_table:
        GDT_COMMON
        DESC 0, 0xFFFFF, 0x9A, 0xC0             ; 0x48 FLAT
        DESC 0x70000, 0xFFFF, 0x92, 0x00        ; 0x50 STACK16
gdt_end:
        PM_LIBRARY
GUEST_END
