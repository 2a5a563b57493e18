; INT 15h: system services. Each function returns with CF clear and AH = 0 on success, or CF set and
; AH = 86h for a function this BIOS does not have.
int15_system:
        cmp     ah, 0x4F
        je      .keyboard_hook
        cmp     ah, 0x24
        je      int15_a20
        cmp     ah, 0x83
        je      int15_event_wait
        cmp     ah, 0x86
        je      int15_wait
        cmp     ah, 0x87
        je      int15_block_move
        cmp     ah, 0x88
        je      int15_extended_memory
        cmp     ah, 0x90
        je      .ok                       ; device busy and interrupt complete: nothing to do
        cmp     ah, 0x91
        je      .ok
        cmp     ah, 0xC0
        je      .config
        cmp     ah, 0xC1
        je      .ebda
        cmp     ah, 0xC2
        je      int15_mouse
        cmp     ax, 0xE801
        je      int15_e801
        cmp     ax, 0xE820
        je      int15_e820
        mov     ah, 0x86
        stc
        jmp     iret_cf
; AH=4Fh: the keyboard interrupt's hook; the scan code in AL is processed (CF set).
.keyboard_hook:
        stc
        jmp     iret_cf
.ok:    xor     ah, ah
        clc
        jmp     iret_cf
; AH=C0h: ES:BX = the configuration table.
.config:
        push    cs
        pop     es
        mov     bx, config_table
        jmp     .ok
; AH=C1h: ES = the extended BIOS data area's segment.
.ebda:  push    ax
        mov     ax, EBDA_SEG
        mov     es, ax
        pop     ax
        jmp     .ok

; AH=24h: A20 gate. AL=00h off, 01h on, 02h state in AL, 03h ways supported in BX (controller and
; port 92h).
int15_a20:
        cmp     al, 0x01
        jbe     .set
        cmp     al, 0x02
        je      .get
        cmp     al, 0x03
        jne     .bad
        mov     bx, 0x0003
        jmp     int15_system.ok
.get:   in      al, 0x92
        shr     al, 1
        and     al, 1
        jmp     int15_system.ok
.set:   call    a20_set
        jmp     int15_system.ok
.bad:   mov     ah, 0x86
        stc
        jmp     iret_cf

; Sets the A20 gate to AL (0 off, 1 on) through port 92h; returns the previous state in AL.
a20_set:
        push    bx
        mov     bl, al
        in      al, 0x92
        mov     bh, al
        and     al, 0xFC                  ; bit 0 would reset the processor
        test    bl, bl
        jz      .out
        or      al, 0x02
.out:   out     0x92, al
        mov     al, bh
        shr     al, 1
        and     al, 1
        pop     bx
        ret

; AH=86h: waits CX:DX microseconds with interrupts on, counted by the real-time clock's periodic
; interrupt. CF set and AH = 83h when a wait runs already.
int15_wait:
        push    ds
        push    ax
        mov     ax, BDA_SEG
        mov     ds, ax
        cli
        test    byte [BDA_WAIT_ACTIVE], 0x01
        jnz     .busy
        mov     word [BDA_WAIT_FLAG_PTR], BDA_WAIT_ACTIVE
        mov     word [BDA_WAIT_FLAG_PTR + 2], BDA_SEG
        call    wait_start
.idle:  cli
        test    byte [BDA_WAIT_ACTIVE], 0x80
        jnz     .over
        call    EBDA_SEG:EBDA_IDLE_STUB
        jmp     .idle
.over:  mov     byte [BDA_WAIT_ACTIVE], 0
        pop     ax
        pop     ds
        jmp     int15_system.ok
.busy:  pop     ax
        pop     ds
        mov     ah, 0x83
        stc
        jmp     iret_cf

; Starts a wait of CX:DX microseconds on the flag byte at BDA_WAIT_FLAG_PTR. DS = BDA_SEG.
wait_start:
        mov     [BDA_WAIT_COUNT], dx
        mov     [BDA_WAIT_COUNT + 2], cx
        mov     byte [BDA_WAIT_ACTIVE], 0x01
        push    ax
        call    rtc_periodic_on
        pop     ax
        ret

; AH=83h: AL=00h sets bit 7 of the byte at ES:BX after CX:DX microseconds and returns at once;
; AL=01h cancels it.
int15_event_wait:
        push    ds
        push    ax
        mov     ax, BDA_SEG
        mov     ds, ax
        pop     ax
        push    ax
        cmp     al, 0x01
        je      .cancel
        test    byte [BDA_WAIT_ACTIVE], 0x01
        jnz     int15_wait.busy
        mov     [BDA_WAIT_FLAG_PTR], bx
        mov     [BDA_WAIT_FLAG_PTR + 2], es
        call    wait_start
        jmp     .done
.cancel:
        mov     byte [BDA_WAIT_ACTIVE], 0
        push    ax
        call    rtc_periodic_off
        pop     ax
.done:  pop     ax
        pop     ds
        jmp     int15_system.ok
