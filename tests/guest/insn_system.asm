; Processor identity, time-stamp counter and MSRs, then protected mode: LGDT, MOV CR0 and a far jump
; into 32-bit code, LTR/STR, LAR and LSL, and a far jump to a 16-bit code segment that checks what
; the 32-bit code stored.
%include "guest.inc"
%include "insn.inc"
GUEST_BEGIN
        REAL_SETUP
        xor eax, eax
        cpuid
        CHECK eax, 1, "cpuid max leaf"
        CHECK ebx, 0x756E6547, "cpuid vendor 1"
        CHECK edx, 0x49656E69, "cpuid vendor 2"
        CHECK ecx, 0x6C65746E, "cpuid vendor 3"
        mov eax, 1
        cpuid
        CHECK eax, 0x00000513, "cpuid version"
        CHECK edx, 0x00800131, "cpuid features"
        rdtsc
        mov esi, eax
        nop
        rdtsc
        sub eax, esi
        CHECK eax, 3, "rdtsc counts instructions"
        mov ecx, 0x1B
        mov edx, 0
        mov eax, 0xFEE00900
        wrmsr
        xor eax, eax
        rdmsr
        CHECK eax, 0xFEE00900, "apic base msr"

        lgdt [cs:gdt_ptr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword 0x08:pm32

        bits 32
pm32:   mov ax, 0x10
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov esp, 0x7000
        mov eax, cr0
        mov [0x500], eax
        mov ax, 0x20
        ltr ax
        str bx
        mov [0x504], bx
        mov ax, 0x28
        lar ecx, ax
        mov [0x508], ecx
        lsl ecx, ax
        mov [0x50C], ecx
        mov ax, 0x10
        lsl ecx, ax
        mov [0x510], ecx
        smsw ax
        mov [0x514], ax
        jmp 0x18:pm16

        bits 16
pm16:   CHECK byte [0x500], 0x11, "cr0 pe and et"
        CHECK word [0x504], 0x20, "ltr str"
        CHECK dword [0x508], 0x0040F000, "lar access rights"
        CHECK dword [0x50C], 0xFF, "lsl byte granular"
        CHECK dword [0x510], 0xFFFFFFFF, "lsl page granular"
        CHECK word [0x514], 0x11, "smsw"
        PUTS {"done", 10}
        SHUTDOWN

        align 8
gdt:    dq 0
        dd 0x0000FFFF, 0x00409A0F        ; 0x08 code32 base 0xF0000
        dd 0x0000FFFF, 0x00CF9200        ; 0x10 flat data
        dd 0x0000FFFF, 0x00009A0F        ; 0x18 code16 base 0xF0000
        dd 0x10000067, 0x00008900        ; 0x20 386 TSS at 0x1000
        dd 0x000000FF, 0x0040F000        ; 0x28 read-only data, DPL 3
gdt_end:
gdt_ptr:
        dw gdt_end - gdt - 1
        dd 0xF0000 + gdt
GUEST_END
