; The clock services: the timer tick (INT 08h, IRQ 0), the real-time clock's interrupt (IRQ 8: the
; INT 15h waits and the alarm) and the time-of-day services (INT 1Ah).

; IRQ 0 at 18.2 Hz: counts the ticks since midnight, turns the floppy motors off when their time is
; up, and calls the user hook INT 1Ch.
int08_timer:
        push    ds
        push    ax
        push    dx
        mov     ax, BDA_SEG
        mov     ds, ax
        inc     dword [BDA_TICKS]
        cmp     dword [BDA_TICKS], TICKS_PER_DAY
        jb      .motor
        mov     dword [BDA_TICKS], 0
        mov     byte [BDA_MIDNIGHT], 1
.motor: cmp     byte [BDA_MOTOR_COUNT], 0
        je      .hook
        dec     byte [BDA_MOTOR_COUNT]
        jnz     .hook
        and     byte [BDA_MOTOR_STATUS], 0xF0
        mov     al, 0x0C                  ; controller on, DMA and interrupt enabled, every motor off
        mov     dx, 0x3F2
        out     dx, al
.hook:  int     0x1C
        cli
        call    eoi_master
        pop     dx
        pop     ax
        pop     ds
        iret

; IRQ 8: a periodic interrupt counts down the running wait (976 microseconds each) and sets bit 7 of
; its flag byte when it is over; an alarm calls INT 4Ah.
irq8_rtc:
        push    ds
        push    es
        push    ax
        push    bx
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     al, 0x0C
        call    cmos_read
        mov     ah, al
        test    ah, 0x40
        jz      .alarm
        test    byte [BDA_WAIT_ACTIVE], 0x01
        jz      .alarm
        sub     dword [BDA_WAIT_COUNT], 976
        jg      .alarm
        and     byte [BDA_WAIT_ACTIVE], 0xFE
        les     bx, [BDA_WAIT_FLAG_PTR]
        or      byte [es:bx], 0x80
        push    ax
        call    rtc_periodic_off
        pop     ax
.alarm: test    ah, 0x20
        jz      .done
        sti
        int     0x4A
        cli
.done:  call    eoi_both
        pop     bx
        pop     ax
        pop     es
        pop     ds
        iret

; Turns the periodic interrupt on or off (register B bit 6); on also unmasks IRQ 8.
rtc_periodic_on:
        mov     ah, 0x40
        jmp     rtc_set_b_bits
rtc_periodic_off:
        mov     al, 0x0B
        call    cmos_read
        and     al, 0xBF
        mov     ah, al
        mov     al, 0x0B
        jmp     cmos_write

; Sets the bits AH of register B and unmasks IRQ 8 (and the cascade on the master).
rtc_set_b_bits:
        mov     al, 0x0B
        call    cmos_read
        or      ah, al
        mov     al, 0x0B
        call    cmos_write
        in      al, 0xA1
        and     al, 0xFE
        out     0xA1, al
        in      al, 0x21
        and     al, 0xFB
        out     0x21, al
        ret

; INT 1Ah: time of day.
int1a_clock:
        sti
        push    ds
        push    bx
        mov     bx, BDA_SEG
        mov     ds, bx
        cmp     ah, 0x07
        ja      .bad
        movzx   bx, ah
        shl     bx, 1
        call    [cs:.table + bx]
        pop     bx
        pop     ds
        jmp     iret_cf
.bad:   pop     bx
        pop     ds
        stc
        jmp     iret_cf
.table: dw      clock_get_ticks, clock_set_ticks, clock_get_time, clock_set_time
        dw      clock_get_date, clock_set_date, clock_set_alarm, clock_reset_alarm

; AH=00h: CX:DX = ticks since midnight, AL = midnight passed since the last read (then cleared).
clock_get_ticks:
        cli
        mov     dx, [BDA_TICKS]
        mov     cx, [BDA_TICKS + 2]
        xor     al, al
        xchg    al, [BDA_MIDNIGHT]
        sti
        clc
        ret

; AH=01h: ticks since midnight = CX:DX.
clock_set_ticks:
        cli
        mov     [BDA_TICKS], dx
        mov     [BDA_TICKS + 2], cx
        mov     byte [BDA_MIDNIGHT], 0
        sti
        clc
        ret

; Reads the three CMOS registers whose indexes are in BL, BH and AL (in that order) into CH, CL and
; DH, waiting for the end of a clock update first.
clock_read3:
        push    ax
        call    cmos_wait_update
        mov     al, bl
        call    cmos_read
        mov     ch, al
        mov     al, bh
        call    cmos_read
        mov     cl, al
        pop     ax
        call    cmos_read
        mov     dh, al
        ret

; Writes CH, CL and DH to the CMOS registers whose indexes are in BL, BH and AL, with the clock's
; updates held (register B bit 7) and the 24-hour BCD format set.
clock_write3:
        push    ax
        mov     al, 0x0B
        call    cmos_read
        and     al, 0x79                  ; keep the interrupt enables and daylight saving
        or      al, 0x82
        mov     ah, al
        mov     al, 0x0B
        call    cmos_write
        mov     al, bl
        mov     ah, ch
        call    cmos_write
        mov     al, bh
        mov     ah, cl
        call    cmos_write
        pop     ax
        mov     ah, dh
        call    cmos_write
        mov     al, 0x0B
        call    cmos_read
        and     al, 0x7F
        mov     ah, al
        mov     al, 0x0B
        jmp     cmos_write

; AH=02h: CH hours, CL minutes, DH seconds (BCD), DL daylight saving.
clock_get_time:
        mov     bx, 0x0204
        mov     al, 0x00
        call    clock_read3
        mov     al, 0x0B
        call    cmos_read
        and     al, 0x01
        mov     dl, al
        clc
        ret

; AH=03h: sets the time from CH, CL, DH and DL (daylight saving).
clock_set_time:
        mov     bx, 0x0204
        mov     al, 0x00
        call    clock_write3
        mov     al, 0x0B
        call    cmos_read
        and     al, 0xFE
        and     dl, 0x01
        or      al, dl
        mov     ah, al
        mov     al, 0x0B
        call    cmos_write
        clc
        ret

; AH=04h: CH century, CL year, DH month, DL day (BCD).
clock_get_date:
        mov     bx, 0x0932
        mov     al, 0x08
        call    clock_read3
        mov     al, 0x07
        call    cmos_read
        mov     dl, al
        clc
        ret

; AH=05h: sets the date from CH century, CL year, DH month, DL day.
clock_set_date:
        mov     bx, 0x0932
        mov     al, 0x08
        call    clock_write3
        mov     al, 0x07
        mov     ah, dl
        call    cmos_write
        clc
        ret

; AH=06h: alarm at CH:CL:DH (BCD); fails when one is already set.
clock_set_alarm:
        mov     al, 0x0B
        call    cmos_read
        test    al, 0x20
        stc
        jnz     .done
        mov     bx, 0x0305
        mov     al, 0x01
        call    clock_write3
        mov     ah, 0x20
        call    rtc_set_b_bits
        clc
.done:  ret

; AH=07h: cancels the alarm.
clock_reset_alarm:
        mov     al, 0x0B
        call    cmos_read
        and     al, 0xDF
        mov     ah, al
        mov     al, 0x0B
        call    cmos_write
        clc
        ret
