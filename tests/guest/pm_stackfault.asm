; A page fault on the new stack of a transfer to an inner level is delivered with the state from before
; the transfer: CS, SS, EIP and ESP of the caller, for a CALL through a call gate, for INT through an
; interrupt gate and for an exception whose handler is at an inner level.
%include "guest.inc"
%include "pmode.inc"
INT_L1 equ 0x1E

; REPORT label: prints the recorded fault's CS, SS, ESP, whether its EIP is the label, and CR2.
%macro REPORT 1
        SHOW16 "cs=", [FAULT_CS]
        SHOW16 " ss=", [FAULT_SS]
        SHOW " esp=", [FAULT_ESP]
        cmp dword [FAULT_EIP], %1
        jne %%other
        PUTS32 " eip at the instruction"
%%other:
        mov eax, cr2
        SHOW " cr2=", eax
        NL
%endmacro

GUEST_BEGIN
        PM_ENTER
pm_main:
        ; First 4 MB mapped one to one for user and supervisor, except the page below the level-1
        ; stack (ESP1 = 0x68000), which is not present.
        mov edi, 0x11000
        mov eax, 0x007
        mov ecx, 1024
.fill:  mov [edi], eax
        add eax, 0x1000
        add edi, 4
        loop .fill
        mov dword [0x11000 + 0x67 * 4], 0
        mov dword [0x10000], 0x11007
        mov eax, 0x10000
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax
        ; Vector 0x1E: 386 interrupt gate, DPL 3, to a level-1 handler.
        mov eax, level1_fn
        mov [0x800 + INT_L1 * 8], ax
        mov word [0x800 + INT_L1 * 8 + 2], CODE1
        mov word [0x800 + INT_L1 * 8 + 4], 0xEE00

        ON_FAULT after_call
        TO_RING3 ring3_call
ring3_call:
        push dword 0x99
.call:  call GATE_L1:0
after_call:
        PUTS32 "call gate: "
        REPORT ring3_call.call

        ON_FAULT after_int
        TO_RING3 ring3_int
ring3_int:
        int INT_L1
after_int:
        PUTS32 "int: "
        REPORT ring3_int

        ; #GP from CPL 3 with its handler at level 1.
        mov eax, level1_fn
        mov [0x800 + 13 * 8], ax
        mov word [0x800 + 13 * 8 + 2], CODE1
        ON_FAULT after_gp
        TO_RING3 ring3_gp
ring3_gp:
        hlt
after_gp:
        PUTS32 "exception: "
        REPORT ring3_gp
        PUTS32 "done"
        NL
        SHUTDOWN

level1_fn:
        PUTS32 "level 1 reached"
        NL
        SHUTDOWN

gdt_table:
        GDT_COMMON
GATE_L1   equ ($ - gdt_table) | 3
        GATE CODE1, level1_fn, 0xEC, 1
gdt_end:
        PM_LIBRARY
GUEST_END
