; Benchmark workload: memory traffic. 200,000 passes, each copying 64 KB with REP MOVSD between two
; real-mode segments (a block path) followed by a loop of byte loads and stores, then the final-state
; report and the shutdown sequence.
%include "guest.inc"
%include "bench.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov ax, 0x1000
        mov ds, ax
        mov ax, 0x2000
        mov es, ax
        mov ebp, 2000
.pass:  xor si, si
        xor di, di
        mov cx, 16384
        cld
        rep movsd
        mov cx, 20000
        xor bx, bx
.bytes: mov al, [bx]
        inc al
        mov [es:bx], al
        add bx, 3
        loop .bytes
        dec ebp
        jnz .pass
        REPORT_REGS
        REPORT_MEMSUM 0x20000, 0x10000
        SHUTDOWN
GUEST_END
