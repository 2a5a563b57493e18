; Benchmark workload: paging. Flat 32-bit protected mode with 16 MB mapped through four page tables;
; 8,000 passes each write one dword to every page from 4 MB to 16 MB (3,072 pages, three times the
; TLB), so that every access walks the page tables; then the final-state report and the shutdown
; sequence.
%include "guest.inc"
%include "bench.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        lgdt [cs:gdt_ptr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword 0x08:(0xF0000 + pm32)

        align 8
gdt:    dq 0
        dq 0x00CF9A000000FFFF
        dq 0x00CF92000000FFFF
gdt_end:
gdt_ptr: dw gdt_end - gdt - 1
        dd 0xF0000 + gdt
PDIR    equ 0x20000
PTAB    equ 0x21000                     ; four tables, 0x21000-0x24FFF

        bits 32
pm32:   mov ax, 0x10
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov esp, 0x7000
        xor ecx, ecx
.map:   mov eax, ecx
        shl eax, 12
        or eax, 3
        mov [PTAB + ecx * 4], eax
        inc ecx
        cmp ecx, 4096
        jb .map
        mov dword [PDIR], PTAB | 3
        mov dword [PDIR + 4], (PTAB + 0x1000) | 3
        mov dword [PDIR + 8], (PTAB + 0x2000) | 3
        mov dword [PDIR + 12], (PTAB + 0x3000) | 3
        mov eax, PDIR
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000000
        mov cr0, eax
        mov ebp, 8000
.pass:  mov esi, 0x400000
.page:  mov [esi], ebp
        add esi, 4096
        cmp esi, 0x1000000
        jb .page
        dec ebp
        jnz .pass
        REPORT_REGS
        REPORT_MEMSUM PDIR, 0x5000
        REPORT_MEMSUM 0x400000, 0x1000
        SHUTDOWN32
        bits 16
GUEST_END
