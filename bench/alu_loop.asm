; Benchmark workload: 100 million iterations of a register-only loop of arithmetic, logical, shift and
; branch instructions (about 900 million instructions, so that the fixed start-up and shutdown time
; weighs little), then the final-state report and the shutdown sequence.
%include "guest.inc"
%include "bench.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov ecx, 100000000
        xor eax, eax
        mov ebx, 0x12345678
        xor edx, edx
.loop:  add eax, ebx
        xor edx, eax
        shl ebx, 1
        adc ebx, 0
        sub edx, ecx
        and eax, 0x7FFFFFFF
        or edx, 1
        dec ecx
        jnz .loop
        REPORT_REGS
        SHUTDOWN
GUEST_END
