; A boot loader's countdown as loaders that run in protected mode make it: between two reads of the
; CMOS clock through INT 1Ah (in real mode, as every BIOS call) it goes back to protected mode, and it
; counts eight changes of the clock's seconds. bench/clock_guests.sh takes the host time from
; "count 7" to "count 0", seven seconds of the guest's clock.
%define ROM_BLOCKS 4
%include "bios_rom.inc"
%include "clock_guest.inc"

main:
        push    0
        pop     ds
        PUTS    {"countdown from 8", 10}
        call    rtc_seconds
        mov     esi, eax
        mov     bp, 8
.next:  call    pm_round_trip
        call    rtc_seconds
        cmp     eax, esi
        je      .next
        mov     esi, eax
        dec     bp
        PUTS    "count "
        movzx   eax, bp
        call    put_dec
        call    putc_newline
        test    bp, bp
        jnz     .next
        SHUTDOWN
        OPTROM_END
