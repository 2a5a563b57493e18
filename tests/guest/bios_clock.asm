; The system BIOS's clock services, called from an option ROM during POST: INT 1Ah time and date read
; and set (BCD), the tick count set and read across midnight as INT 08h counts it, and the INT 15h 86h
; wait timed against the ticks.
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
        SHUTDOWN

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
