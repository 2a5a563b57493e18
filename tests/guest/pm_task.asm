; Task switches: JMP to a 386 TSS and back (busy bits, no back link, NT from the new TSS, saved EIP and
; registers), CALL through a task gate and the IRET of the nested task (back link, NT, busy bits, the
; saved EFLAGS), CR0.TS, CR3 with paging on, a 286 TSS, and the faults of the task-switch checks.
%include "guest.inc"
%include "pmode.inc"
TSS_A   equ 0x2100
TSS_B   equ 0x2200
TSS_C   equ 0x2300
TSS_16  equ 0x2400
TSS_D   equ 0x2500
TSS_T   equ 0x2900

; TYPES: prints the type nibbles of the descriptors of the main task, A, B and C (9 available, B busy).
%macro TYPES 0
        PUTS32 "types"
        mov al, ' '
        out 0xE9, al
        mov al, [0x1000 + TSS0 + 5]
        call put_nibble
        mov al, [0x1000 + SEL_A + 5]
        call put_nibble
        mov al, [0x1000 + SEL_B + 5]
        call put_nibble
        mov al, [0x1000 + SEL_C + 5]
        call put_nibble
        NL
%endmacro

GUEST_BEGIN
        PM_ENTER
pm_main:
        mov edi, TSS_A
        mov eax, task_a
        mov edx, 0x50000
        mov ecx, 0x4002                 ; NT set in A's image
        call make_tss
        mov dword [TSS_A + 0x34], 0xA0A0A0A0  ; EBX
        mov word [TSS_A], 0xBEEF        ; back link, not written by a JMP
        mov edi, TSS_B
        mov eax, task_b
        mov edx, 0x4F000
        mov ecx, 2
        call make_tss
        mov edi, TSS_D
        mov eax, task_a
        mov edx, 0x4E000
        mov ecx, 2
        call make_tss
        mov word [TSS_D + 0x54], DATA_NP  ; DS not present
        mov dword [TSS_D + 0x1C], 0x10000

        ; JMP to an available 386 TSS and back.
        clts
        mov eax, 0x11111111
        mov ecx, 0x22222222
        mov edx, 0x33333333
        mov ebx, 0x12345678
        mov ebp, 0x55555555
        mov esi, 0x66666666
        mov edi, 0x77777777
        mov [0x600], esp
        jmp SEL_A:0
        cmp eax, 0x11111111
        jne .regs_lost
        cmp ecx, 0x22222222
        jne .regs_lost
        cmp edx, 0x33333333
        jne .regs_lost
        cmp ebp, 0x55555555
        jne .regs_lost
        cmp esi, 0x66666666
        jne .regs_lost
        cmp edi, 0x77777777
        jne .regs_lost
        cmp esp, [0x600]
        jne .regs_lost
        PUTS32 "main's registers restored"
        NL
.regs_lost:
        SHOW "main again ebx=", ebx
        smsw ax
        and ax, 8
        SHOW16 " ts=", ax
        NL
        TYPES
        cmp dword [TSS_A + 0x20], task_a.again
        jne .bad_eip
        PUTS32 "A's EIP saved"
        NL
.bad_eip:
        ; CALL through a task gate, the nested task returns with IRET; twice.
        call GATE_B:0
        PUTS32 "main after call"
        NL
        TYPES
        mov eax, [TSS_B + 0x24]
        and eax, 0x4000
        SHOW "B's saved eflags nt=", eax
        NL
        call GATE_B:0
        PUTS32 "main after second call"
        NL
        ; CALL straight to the TSS descriptor: the same nesting as through a task gate.
        mov word [TSS_B], 0
        call SEL_B:0
        PUTS32 "main after a call to the TSS"
        NL
        TYPES

        ; CR3 of the new task with paging on: C sees another page at 0x300000.
        call setup_paging
        mov edi, TSS_C
        mov eax, task_c
        mov edx, 0x4D000
        mov ecx, 2
        call make_tss
        mov dword [TSS_C + 0x1C], 0x12000
        jmp SEL_C:0
        mov eax, cr3
        SHOW "main cr3=", eax
        SHOW " [300000]=", [0x300000]
        NL

        ; 286 TSS: registers extended with FFFF, FS and GS null, CR3 unchanged.
        mov word [TSS_16 + 0x0E], task_16
        mov word [TSS_16 + 0x10], 2
        mov word [TSS_16 + 0x12], 0x1234  ; AX
        mov word [TSS_16 + 0x1A], 0xF000  ; SP
        mov word [TSS_16 + 0x22], DATA0
        mov word [TSS_16 + 0x24], CODE0
        mov word [TSS_16 + 0x26], DATA0
        mov word [TSS_16 + 0x28], DATA0
        mov word [TSS_16 + 0x2A], 0
        jmp SEL_16:0
        SHOW16 "main: 286 task saved ax=", [TSS_16 + 0x12]
        NL

        ; Faults.
        ON_FAULT f1
        jmp SEL_SMALL:0                 ; limit 0x66: #TS(sel)
f1:     ON_FAULT f2
        jmp SEL_NP:0                    ; not present: #NP(sel)
f2:     ON_FAULT f2b
        jmp TSS0:0                      ; busy: #GP(sel)
f2b:    ON_FAULT f3
        mov word [TSS0_BASE], SEL_SMALL2  ; back link to an available TSS
        pushfd
        or dword [esp], 0x4000
        popfd
        iretd                           ; #TS(link)
f3:     ON_FAULT f4
        TO_RING3 ring3_f3
ring3_f3:
        call GATE_DPL0:0                ; task gate DPL 0 from CPL 3: #TS(gate)
f4:     ON_FAULT f5
        jmp SEL_D:0                     ; DS not present: #NP(DS) in the new task
f5:     str ax
        SHOW16 "tr=", ax
        NL
        ; T bit in the new TSS: a debug trap before the new task's first instruction.
        mov edi, TSS_T
        mov eax, task_t
        mov edx, 0x4B000
        mov ecx, 2
        call make_tss
        mov dword [TSS_T + 0x1C], 0x10000
        mov word [TSS_T + 0x64], 1
        ON_FAULT f6
        jmp SEL_T:0
f6:     cmp dword [FAULT_EIP], task_t
        jne .not_first
        PUTS32 "debug trap before the first instruction"
        NL
.not_first:
        str ax
        SHOW16 "tr=", ax
        NL
        PUTS32 "done"
        NL
        SHUTDOWN

task_a:
        str ax
        SHOW16 "task A tr=", ax
        pushfd
        pop eax
        and eax, 0x4000
        SHOW " nt=", eax
        SHOW " ebx=", ebx
        smsw ax
        and ax, 8
        SHOW16 " ts=", ax
        SHOW16 " link=", [TSS_A]
        NL
        TYPES
        mov ebx, 0xA1A1A1A1
        jmp TSS0:0
.again: jmp .again

task_b:
        str ax
        SHOW16 "task B tr=", ax
        SHOW16 " link=", [TSS_B]
        pushfd
        pop eax
        and eax, 0x4000
        SHOW " nt=", eax
        NL
        TYPES
        iretd
.again: SHOW16 "task B again link=", [TSS_B]
        NL
        iretd
        jmp .again

task_t:
        PUTS32 "task T ran without a trap"
        NL
        SHUTDOWN

task_c:
        mov eax, cr3
        SHOW "task C cr3=", eax
        SHOW " [300000]=", [0x300000]
        NL
        jmp TSS0:0

task_16:
        mov ebx, eax
        mov ecx, esp
        mov esp, 0x4C000
        SHOW "286 task eax=", ebx
        SHOW " esp=", ecx
        SHOW16 " fs=", fs
        SHOW16 " gs=", gs
        mov eax, cr3
        SHOW " cr3=", eax
        NL
        mov ax, 0x4321
        jmp TSS0:0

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

; Two page directories mapping the first 4 MB one to one, except that the second maps 0x300000 to the
; page at 0x301000; paging on with the first.
setup_paging:
        mov edi, 0x11000
        mov eax, 0x007
        mov ecx, 1024
.fill:  mov [edi], eax
        mov [edi + 0x2000], eax
        add eax, 0x1000
        add edi, 4
        loop .fill
        mov dword [0x13000 + 0x300 * 4], 0x301007
        mov dword [0x10000], 0x11007
        mov dword [0x12000], 0x13007
        mov dword [0x300000], 0x11111111
        mov dword [0x301000], 0x22222222
        mov dword [TSS0_BASE + 0x1C], 0x10000
        mov eax, 0x10000
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax
        ret

gdt_table:
        GDT_COMMON
SEL_A     equ $ - gdt_table
        DESC TSS_A, 0x67, 0x89, 0x00
SEL_B     equ $ - gdt_table
        DESC TSS_B, 0x67, 0x89, 0x00
SEL_C     equ $ - gdt_table
        DESC TSS_C, 0x67, 0x89, 0x00
GATE_B    equ $ - gdt_table
        TASKGATE SEL_B, 0x85
SEL_16    equ $ - gdt_table
        DESC TSS_16, 0x2B, 0x81, 0x00
SEL_SMALL equ $ - gdt_table
        DESC 0x2600, 0x66, 0x89, 0x00
SEL_NP    equ $ - gdt_table
        DESC 0x2700, 0x67, 0x09, 0x00
SEL_SMALL2 equ $ - gdt_table
        DESC 0x2800, 0x67, 0x89, 0x00
GATE_DPL0 equ ($ - gdt_table) | 3
        TASKGATE SEL_B, 0x85
SEL_D     equ $ - gdt_table
        DESC TSS_D, 0x67, 0x89, 0x00
DATA_NP   equ $ - gdt_table
        DESC 0, 0xFFFFF, 0x12, 0xC0
SEL_T     equ $ - gdt_table
        DESC TSS_T, 0x67, 0x89, 0x00
gdt_end:
        PM_LIBRARY
GUEST_END
