; Code-segment limit in real mode: every fetch past offset 0xFFFF raises #GP, also when it stays in
; the same 4 KB page as the instruction before it. The handler prints the CS:IP of its frame and
; what the code left in AX or EAX, and goes on with the next case.
%include "guest.inc"
RESUME_AT equ 0x600             ; offset of the next case (segment 0xF000)

; RUN_AT seg, off: jumps to seg:off, whose code ends in a #GP; the handler resumes behind the macro.
%macro RUN_AT 2
        mov word [RESUME_AT], %%next
        xor eax, eax
        jmp %1:%2
%%next:
%endmacro

; COPY label, count, linear: copies count bytes of the image at label to the linear address.
%macro COPY 3
        push es
        mov ax, (%3) >> 4
        mov es, ax
        mov si, %1
        mov di, (%3) & 0xF
        mov cx, %2
        cs rep movsb
        pop es
%endmacro

GUEST_BEGIN
        REAL_MODE_STACK
        mov ds, ax
        mov es, ax
        jmp main
%include "cpu.inc"

gp_handler:
        PUTS "#GP at "
        mov bp, sp
        push eax
        movzx eax, word [bp + 2]
        call rm_hex32
        PUTC ':'
        movzx eax, word [bp]
        call rm_hex32
        pop eax
        PUTS " eax="
        call rm_hex32
        PUTC 10
        mov sp, 0x7000
        jmp 0xF000:resume
resume: jmp [RESUME_AT]

mov_al:   db 0xB0, 0x42                 ; mov al, 42h (2 bytes)
mov_ax:   db 0xB8, 0x34, 0x12           ; mov ax, 1234h (3 bytes)
; mov eax, 11223344h across a page end, then NOPs up to offset 0xFFFF
across:   db 0x66, 0xB8, 0x44, 0x33, 0x22, 0x11
          times 12 db 0x90
nops_retf:
          times 16 db 0x90
          db 0xCB

main:
        mov word [13 * 4], gp_handler
        mov word [13 * 4 + 2], 0xF000

        ; A NOP at F000:FFFF, the last byte of the image.
        RUN_AT 0xF000, 0xFFFF
        ; An instruction ending at 2001:FFFF: the fetch at 2001:10000 is in the same page.
        COPY mov_al, 2, 0x3000E
        RUN_AT 0x2001, 0xFFFE
        ; An instruction whose last byte lies past the limit does not run.
        COPY mov_ax, 3, 0x3200E
        RUN_AT 0x2201, 0xFFFE
        ; An instruction across a page end, within the limit, then the fetch past the limit 16 bytes
        ; into the next page.
        COPY across, 18, 0x3FFFE
        RUN_AT 0x3001, 0xFFEE
        ; The same bytes run to their end through a segment that reaches further, then through one
        ; whose limit ends among them.
        COPY nops_retf, 17, 0x51000
        call 0x5100:0x0000
        PUTS `ran through 5100:0000\n`
        RUN_AT 0x4101, 0xFFF0
        PUTS `done\n`
        SHUTDOWN

        times 0xFFF0-($-$$) db 0xFF
        jmp 0xF000:start
        times 0xFFFF-($-$$) db 0xFF
        nop
