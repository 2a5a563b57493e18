; Benchmark workload: real-mode software interrupts. Ten million rounds of INT 80h to a handler that
; is a lone IRET (4 instructions a round); then the final-state report and the shutdown sequence.
%include "guest.inc"
%include "bench.inc"
%include "pic_pit.inc"
GUEST_BEGIN
        SETUP_MACHINE
        SET_VECTOR 0x80, handler
        mov ecx, 10000000
.loop:  int 0x80
        dec ecx
        jnz .loop
        REPORT_REGS
        SHUTDOWN

handler: iret
GUEST_END
