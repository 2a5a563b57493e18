; Helpers shared by POST and the services: interrupt returns that hand back a flag, CMOS access, the
; keyboard controller's handshakes, the interrupt controllers' end of interrupt and the fatal error path.

; IRET_WITH_FLAG name, jcc, bit: returns from an interrupt with the caller's flags, except the flag
; `bit`, which is the current one (jcc jumps when it is set). Entered by a jump with IP, CS and FLAGS on
; top of the stack.
%macro IRET_WITH_FLAG 3
%1:
        push    bp
        mov     bp, sp
        %2      .set
        and     byte [ss:bp + 6], ~%3 & 0xFF
        pop     bp
        iret
.set:   or      byte [ss:bp + 6], %3
        pop     bp
        iret
%endmacro

IRET_WITH_FLAG iret_cf, jc, 0x01
IRET_WITH_FLAG iret_zf, jz, 0x40

; Reads CMOS register AL into AL.
cmos_read:
        out     0x70, al
        in      al, 0x71
        ret

; Writes AH to CMOS register AL.
cmos_write:
        out     0x70, al
        xchg    al, ah
        out     0x71, al
        xchg    al, ah
        ret

; Waits until the clock is not updating (register A bit 7), a bounded number of polls.
cmos_wait_update:
        push    ax
        push    cx
        mov     cx, 0xFFFF
.poll:  mov     al, 0x0A
        call    cmos_read
        test    al, 0x80
        loopnz  .poll
        pop     cx
        pop     ax
        ret

; Waits for an interrupt (and returns with interrupts on) through the idle stub of the extended BIOS
; data area, found through the BIOS data area in case the system moved that area. Keeps every register.
bios_idle:
        push    bp
        mov     bp, sp
        push    ds
        push    word BDA_SEG
        pop     ds
        push    word [BDA_EBDA_SEG]
        push    word EBDA_IDLE_STUB
        call    far [ss:bp - 6]
        add     sp, 4
        pop     ds
        pop     bp
        ret

; End of interrupt to the master controller, or to both for IRQ 8-15.
eoi_master:
        push    ax
        mov     al, 0x20
        out     0x20, al
        pop     ax
        ret

eoi_both:
        push    ax
        mov     al, 0x20
        out     0xA0, al
        out     0x20, al
        pop     ax
        ret

KBC_POLLS           equ 0x40000       ; bound of every wait on the keyboard controller

; Waits until the controller's input buffer is empty. Keeps every register.
kbc_wait_input:
        push    ax
        push    ecx
        mov     ecx, KBC_POLLS
.poll:  in      al, 0x64
        test    al, 0x02
        jz      .done
        dec     ecx
        jnz     .poll
.done:  pop     ecx
        pop     ax
        ret

; Waits for a byte in the output buffer: CF clear with the byte in AL and the status it came with in
; AH, or CF set when none came.
kbc_read:
        push    ecx
        mov     ecx, KBC_POLLS
.poll:  in      al, 0x64
        test    al, 0x01
        jnz     .got
        dec     ecx
        jnz     .poll
        pop     ecx
        stc
        ret
.got:   mov     ah, al
        in      al, 0x60
        pop     ecx
        clc
        ret

; Empties the output buffer. Keeps every register.
kbc_flush:
        push    ax
        push    cx
        mov     cx, 64
.next:  in      al, 0x64
        test    al, 0x01
        jz      .done
        in      al, 0x60
        loop    .next
.done:  pop     cx
        pop     ax
        ret

; Sends the controller command AL (port 0x64).
kbc_command:
        call    kbc_wait_input
        out     0x64, al
        ret

; Sends AL to the data port (to the keyboard, or the data byte of a controller command).
kbc_data:
        call    kbc_wait_input
        out     0x60, al
        ret

; Writes the controller's command byte AL.
kbc_write_command_byte:
        push    ax
        mov     al, 0x60
        call    kbc_command
        pop     ax
        jmp     kbc_data

; A fatal firmware error: the text at CS:SI goes to the info port and the panic port ends the run.
bios_fatal:
        cli
        mov     dx, BIOS_INFO_PORT
.next:  cs lodsb
        test    al, al
        jz      .panic
        out     dx, al
        jmp     .next
.panic: mov     dx, BIOS_INFO_PORT - 1
        out     dx, ax
.stop:  jmp     .stop                 ; the idle stub may not exist yet
