; The system BIOS's clock services, called from an option ROM during POST: INT 1Ah time and date read
; and set (BCD), the tick count set and read across midnight as INT 08h counts it, the INT 15h 86h
; wait timed against the ticks, the INT 15h 83h event wait, the alarm (INT 4Ah) and the floppy motor
; time-out of INT 08h.
%define ROM_BLOCKS 4
%include "bios_rom.inc"

main:
        push    0
        pop     ds
        ; The clock starts at 2000-01-01 00:00:00 (time0 of the configuration).
        mov     ah, 0x04
        int     0x1A
        call    save_cf
        call    show_date
        mov     ah, 0x02
        int     0x1A
        call    save_cf
        PUTS    "time at start: "
        call    show_hm
        ; Set to 2026-12-26 23:59, read back.
        mov     cx, 0x2026
        mov     dx, 0x1226
        mov     ah, 0x05
        int     0x1A
        mov     cx, 0x2359
        mov     dh, 0x30
        mov     dl, 0
        mov     ah, 0x03
        int     0x1A
        mov     ah, 0x04
        int     0x1A
        call    save_cf
        call    show_date
        mov     ah, 0x02
        int     0x1A
        call    save_cf
        PUTS    "time after setting: "
        call    show_hm

        ; Ticks: two before midnight; INT 08h rolls the count over and INT 1Ah 00h reports it once.
        mov     cx, 0x0018
        mov     dx, 0x00AE
        mov     ah, 0x01
        int     0x1A
        mov     cx, 4
.tick:  mov     eax, [0x46C]
.same:  sti
        hlt
        cmp     eax, [0x46C]
        je      .same
        loop    .tick
        mov     ah, 0x00
        int     0x1A
        mov     bl, al
        PUTS    "ticks after midnight: cx:dx="
        mov     ax, cx
        call    hex16
        mov     ax, dx
        call    hex16
        PUTS    " al="
        mov     al, bl
        call    hex8
        mov     ah, 0x00
        int     0x1A
        PUTS    " then al="
        call    hex8
        call    putc_newline

        ; INT 15h 86h: 330 ms is six ticks (of 54.9 ms).
        mov     eax, [0x46C]
.align: cmp     eax, [0x46C]
        je      .align
        mov     ebx, [0x46C]
        mov     cx, 0x0005
        mov     dx, 0x0910                ; 330000 microseconds
        mov     ah, 0x86
        int     0x15
        call    save_cf
        mov     eax, [0x46C]
        sub     eax, ebx
        PUTS    "int15 86h wait: ticks="
        call    hex8
        call    putcf
        call    putc_newline

        ; INT 15h 83h: bit 7 of the byte at 0:04F8 is set 100 ms later while the program goes on.
        mov     byte [0x4F8], 0
        push    ds
        pop     es
        mov     bx, 0x4F8
        mov     cx, 0x0001
        mov     dx, 0x86A0                ; 100000 microseconds
        mov     ax, 0x8300
        int     0x15
        call    save_cf
        PUTS    "int15 83h: flag at once="
        mov     al, [0x4F8]
        call    hex8
        call    putcf
        mov     si, 0x4F8
        mov     al, 0x80
        mov     cx, 10
        call    wait_flag
        PUTS    " later="
        mov     al, [0x4F8]
        call    hex8
        call    putc_newline

        ; The alarm: INT 4Ah two seconds after the time set; a second alarm is refused.
        mov     word [0x4FA], 0
        mov     word [0x4A * 4], alarm_hook
        mov     [0x4A * 4 + 2], cs
        mov     cx, 0x1000
        xor     dx, dx
        mov     ah, 0x03
        int     0x1A
        mov     dh, 0x02
        mov     ah, 0x06
        int     0x1A
        call    save_cf
        PUTS    "alarm at 10:00:02:"
        call    putcf
        mov     ah, 0x06
        int     0x1A
        call    save_cf
        PUTS    " again:"
        call    putcf
        mov     si, 0x4FA
        mov     al, 0xFF
        mov     cx, 80
        call    wait_flag
        mov     ah, 0x02
        int     0x1A
        PUTS    " calls="
        mov     ax, [0x4FA]
        call    hex16
        PUTS    " at second "
        mov     al, dh
        call    hex8
        call    putc_newline
        mov     ah, 0x07
        int     0x1A

        ; INT 08h turns the floppy motors off when their count runs out.
        mov     byte [0x43F], 0x01
        mov     byte [0x440], 3
        xor     al, al
        mov     cx, 4
        call    wait_flag
        PUTS    "motor status and count after 4 ticks: "
        mov     ax, [0x43F]
        call    hex16
        call    putc_newline
        SHUTDOWN

; Waits until the byte at DS:SI has one of the bits AL set, at most CX timer ticks.
wait_flag:
        mov     ebx, [0x46C]
.wait:  test    [si], al
        jnz     .done
        sti
        hlt
        mov     edx, [0x46C]
        sub     edx, ebx
        cmp     dx, cx
        jb      .wait
.done:  ret

alarm_hook:
        push    ds
        push    0
        pop     ds
        inc     word [0x4FA]
        pop     ds
        iret

show_date:
        PUTS    "date: "
        mov     al, ch
        call    hex8
        mov     al, cl
        call    hex8
        mov     al, '-'
        out     0xE9, al
        mov     al, dh
        call    hex8
        mov     al, '-'
        out     0xE9, al
        mov     al, dl
        call    hex8
        call    putcf
        call    putc_newline
        ret

show_hm:
        mov     al, ch
        call    hex8
        mov     al, ':'
        out     0xE9, al
        mov     al, cl
        call    hex8
        call    putcf
        call    putc_newline
        ret

        OPTROM_END
