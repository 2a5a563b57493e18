; Benchmark workload: mode switches. One million rounds of real mode -> 16-bit protected mode -> real
; mode, each way a write of CR0.PE, a far jump and a data-segment load (14 instructions a round), as
; code that drops to real mode and back runs; then the final-state report and the shutdown sequence.
%include "guest.inc"
%include "bench.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        lgdt [cs:gdt_ptr]
        mov ecx, 1000000
.loop:  mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp 0x08:.pm16
.pm16:  mov ax, 0x10
        mov ds, ax
        mov eax, cr0
        and al, 0xFE
        mov cr0, eax
        jmp 0xF000:.real
.real:  xor ax, ax
        mov ds, ax
        dec ecx
        jnz .loop
        REPORT_REGS
        SHUTDOWN

        align 8
gdt:    dq 0
        dq 0x00009A0F0000FFFF           ; 0x08: 16-bit code, base 0xF0000, 64 KB
        dq 0x000092000000FFFF           ; 0x10: 16-bit data, base 0, 64 KB
gdt_end:
gdt_ptr: dw gdt_end - gdt - 1
        dd 0xF0000 + gdt
GUEST_END
