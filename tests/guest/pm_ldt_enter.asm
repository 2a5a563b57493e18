; A task switch to a TSS whose LDT descriptor has a limit of 0 (loaded; its first selector then
; faults), and ENTER from ring 3 whose final stack pointer lies in a supervisor page: #PF with error
; code 7 and nothing changed.
%include "guest.inc"
%include "pmode.inc"
TSS_L   equ 0x2100
MARK    equ 0x5FFFC                     ; where ENTER would push EBP (a user page)
GUEST_BEGIN
        PM_ENTER
pm_main:
        mov edi, TSS_L
        mov eax, task_l
        mov edx, 0x50000
        mov ecx, 2
        call make_tss
        mov word [TSS_L + 0x60], LDT0
        jmp SEL_L:0
        PUTS32 "main again"
        NL

        ; ENTER at ring 3 with the final ESP in a supervisor page.
        call setup_paging
        mov dword [MARK], 0xCAFEF00D
        ON_FAULT after_enter
        TO_RING3 ring3_enter
after_enter:
        mov eax, cr2
        SHOW "cr2=", eax
        SHOW " esp=", [FAULT_ESP]
        SHOW " ebp=", ebp
        SHOW " mark=", [MARK]
        NL
        PUTS32 "done"
        NL
        SHUTDOWN

task_l:
        sldt ax
        SHOW16 "task ldt=", ax
        mov bx, LDT0
        lsl eax, bx
        SHOW " limit=", eax
        NL
        ON_FAULT .f1
        mov ax, 0x04                    ; the first LDT selector lies beyond the limit
        mov ds, ax
.f1:    jmp TSS0:0

ring3_enter:
        mov ebp, 0x11223344
        enter 0x1000, 0
        SHUTDOWN

; A 386 TSS at EDI: EIP = EAX, ESP = EDX, EFLAGS = ECX, CODE0 and DATA0 in the segment registers.
make_tss:
        call clear_tss
        mov [edi + 0x20], eax
        mov [edi + 0x24], ecx
        mov [edi + 0x38], edx
        mov word [edi + 0x48], DATA0
        mov word [edi + 0x4C], CODE0
        mov word [edi + 0x50], DATA0
        mov word [edi + 0x54], DATA0
        mov word [edi + 0x58], DATA0
        mov word [edi + 0x5C], DATA0
        ret

; The first 4 MB mapped one to one as user pages, except the supervisor page at 0x5E000.
setup_paging:
        mov edi, 0x11000
        mov eax, 0x007
        mov ecx, 1024
.fill:  mov [edi], eax
        add eax, 0x1000
        add edi, 4
        loop .fill
        mov dword [0x11000 + 0x5E * 4], 0x5E003
        mov dword [0x10000], 0x11007
        mov eax, 0x10000
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax
        ret

gdt_table:
        GDT_COMMON
SEL_L   equ $ - gdt_table
        DESC TSS_L, 0x67, 0x89, 0x00
LDT0    equ $ - gdt_table
        DESC 0x3000, 0, 0x82, 0x00
gdt_end:
        PM_LIBRARY
GUEST_END
