; Benchmark workload: timer interrupts and self-modifying code in real mode. Counter 0 of the timer
; interrupts every 200 clocks; the handler counts the interrupts and folds the interrupted EAX and
; ECX into a sum, so the final state shows at which instruction each interrupt came. The loop calls a
; routine copied to RAM that rewrites the immediate of its next instruction before executing it;
; 5 million iterations, then the final-state report and the shutdown sequence.
%include "guest.inc"
%include "bench.inc"
%include "pic_pit.inc"
COUNT   equ 0x500                       ; interrupts taken (dword)
SUM     equ 0x504                       ; the interrupted registers, folded (dword)
RAMSEG  equ 0x1000                      ; the routine's copy, at 0x10000
GUEST_BEGIN
        SETUP_MACHINE
        SET_VECTOR 8, irq0
        mov dword [COUNT], 0
        mov dword [SUM], 0
        mov ax, RAMSEG                  ; copy the routine to RAM
        mov es, ax
        xor di, di
        mov si, smc
        mov cx, smc_end - smc
.copy:  cs lodsb
        stosb
        loop .copy
        PIC_INIT 0x01, 0xFE, 0xFF
        mov al, 0x34                    ; counter 0, mode 2, 200 clocks
        out 0x43, al
        mov al, 200
        out 0x40, al
        xor al, al
        out 0x40, al
        mov ecx, 5000000
        xor eax, eax
        mov ebx, 0x9E3779B9
        sti
.loop:  add eax, ebx
        rol ebx, 3
        call RAMSEG:0
        xor ebx, eax
        dec ecx
        jnz .loop
        cli
        REPORT_REGS
        push eax                        ; the interrupt count and the folded registers
        mov eax, [COUNT]
        PUTHEX32
        mov eax, [SUM]
        PUTHEX32
        mov al, 10
        out 0xE9, al
        pop eax
        REPORT_MEMSUM 0, 0x600
        REPORT_MEMSUM RAMSEG << 4, 0x10
        SHUTDOWN

; Counts the interrupt and folds EAX and ECX into SUM.
irq0:   inc dword [COUNT]
        rol dword [SUM], 7
        add [SUM], eax
        xor [SUM], ecx
        push ax
        mov al, 0x20
        out 0x20, al
        pop ax
        iret

; Copied to RAMSEG:0 and run there: stores ECX into the immediate of the ADD that follows.
smc:    mov [es:.op + 2 - smc], ecx
.op:    add eax, 0x11111111
        retf
smc_end:
GUEST_END
