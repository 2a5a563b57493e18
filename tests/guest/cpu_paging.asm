; Processor core in flat 32-bit protected mode with paging: page faults with CR2 and the error code,
; the handler mapping the page and the access completing, accessed and dirty bits, a supervisor write
; to a read-only page with CR0.WP, a double fault, and a triple fault that resets the processor (the
; program then starts again from the reset vector and finds the marker it left in RAM).
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov ds, ax
        mov es, ax
        cmp word [0x500], 0x5A5A
        jne first_boot
        mov word [0x500], 0
        PUTS "reset after triple fault"
        mov al, 10
        out 0xE9, al
        SHUTDOWN
first_boot:
        lgdt [cs:gdt_ptr]
        lidt [cs:idt_ptr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword 0x08:(0xF0000 + pm32)

        align 8
gdt:    dq 0
        dq 0x00CF9A000000FFFF           ; 0x08 code, flat, 32-bit
        dq 0x00CF92000000FFFF           ; 0x10 data, flat, 32-bit
gdt_end:
gdt_ptr: dw gdt_end - gdt - 1
        dd 0xF0000 + gdt
idt_ptr: dw 256 * 8 - 1
        dd IDT
IDT     equ 0x1000
PDIR    equ 0x20000
PTAB    equ 0x21000
PAGE    equ 0x300000

%include "cpu.inc"
        bits 32

; Points IDT gate %1 at handler %2 (a present 386 interrupt gate, DPL 0).
%macro GATE 2
        mov eax, 0xF0000 + %2
        mov word [IDT + (%1) * 8], ax
        mov word [IDT + (%1) * 8 + 2], 0x08
        mov word [IDT + (%1) * 8 + 4], 0x8E00
        shr eax, 16
        mov word [IDT + (%1) * 8 + 6], ax
%endmacro

; Page fault: report CR2 and the error code, then make the page present and writable and retry.
pf_handler:
        PM_PUTS s_pf
        mov eax, cr2
        call pm_hex32
        PM_PUTS s_code
        mov eax, [esp]
        call pm_hex32
        mov al, 10
        out 0xE9, al
        mov eax, cr2
        shr eax, 12
        and eax, 0x3FF
        or dword [PTAB + eax * 4], 3
        mov eax, cr2
        invlpg [eax]
        add esp, 4
        iretd

df_handler:
        PM_PUTS s_df
        mov eax, [esp]
        call pm_hex32
        mov al, 10
        out 0xE9, al
        ; Now with the double-fault gate gone as well, the same fault resets the processor.
        mov word [0x500], 0x5A5A
        mov word [IDT + 8 * 8 + 4], 0x0E00
        mov ax, 0x50
        mov ds, ax
        PM_PUTS s_never
        hlt

other_handler:
        PM_PUTS s_other
        hlt

pm32:
        mov ax, 0x10
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov esp, 0x7000
        mov ecx, 0
.fill:  GATE 0, other_handler           ; every vector first goes to other_handler
        mov eax, [IDT]
        mov edx, [IDT + 4]
        mov [IDT + ecx * 8], eax
        mov [IDT + ecx * 8 + 4], edx
        inc ecx
        cmp ecx, 256
        jb .fill
        GATE 14, pf_handler
        GATE 8, df_handler

        ; Identity map of the first 4 MB, user and writable, with PAGE not present.
        mov dword [PDIR], PTAB | 7
        mov ecx, 0
.map:   mov eax, ecx
        shl eax, 12
        or eax, 7
        mov [PTAB + ecx * 4], eax
        inc ecx
        cmp ecx, 1024
        jb .map
        mov dword [PTAB + (PAGE >> 12) * 4], PAGE
        mov dword [PTAB + ((PAGE + 0x2000) >> 12) * 4], PAGE + 0x2000
        mov eax, PDIR
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax
        jmp .paged
.paged:
        ; Accesses to pages that are not present fault; the handler maps them and the access completes.
        mov dword [PAGE + 0x10], 0          ; write: error code 2
        mov eax, [PAGE + 0x2010]            ; read: error code 0
        mov eax, [PTAB + (PAGE >> 12) * 4]
        and eax, 0x60
        PM_PUTS s_ad
        call pm_hex32
        mov al, 10
        out 0xE9, al

        ; Accessed without dirty after a read, dirty after a write.
        mov dword [PTAB + ((PAGE + 0x1000) >> 12) * 4], (PAGE + 0x1000) | 7
        invlpg [PAGE + 0x1000]
        mov eax, [PAGE + 0x1000]
        mov eax, [PTAB + ((PAGE + 0x1000) >> 12) * 4]
        and eax, 0x60
        PM_PUTS s_ad
        call pm_hex32
        mov dword [PAGE + 0x1000], 1
        mov eax, [PTAB + ((PAGE + 0x1000) >> 12) * 4]
        and eax, 0x60
        mov al, ' '
        out 0xE9, al
        mov eax, [PTAB + ((PAGE + 0x1000) >> 12) * 4]
        and eax, 0x60
        call pm_hex32
        mov al, 10
        out 0xE9, al

        ; CR0.WP: a supervisor write to a read-only page faults with error code 3.
        mov dword [PTAB + ((PAGE + 0x3000) >> 12) * 4], (PAGE + 0x3000) | 5
        mov eax, cr0
        or eax, 0x10000
        mov cr0, eax
        mov dword [PAGE + 0x3000], 7
        mov eax, [PAGE + 0x3000]
        PM_PUTS s_val
        call pm_hex32
        mov al, 10
        out 0xE9, al

        ; #GP with its gate not present: #NP while delivering, hence a double fault (code 0).
        mov word [IDT + 13 * 8 + 4], 0x0E00
        mov ax, 0x50                        ; beyond the GDT limit
        mov ds, ax
        PM_PUTS s_never
        hlt

s_pf:    db "PF cr2=", 0
s_code:  db " code=", 0
s_ad:    db "AD=", 0
s_val:   db "value=", 0
s_df:    db "DF code=", 0
s_never: db "not reached", 10, 0
s_other: db "unexpected exception", 10, 0
        bits 16
GUEST_END
