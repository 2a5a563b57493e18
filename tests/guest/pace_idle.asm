; A guest that idles with STI/HLT for 364 BIOS ticks (20 s of interval-timer time), then reports what
; the CMOS clock, the BIOS tick count and the time-stamp counter (calibrated against PIT counter 2 as
; GRUB 2 does) counted meanwhile. bench/clock_guests.sh compares each with the host time between the
; "idle start" and "idle end" lines.
%define ROM_BLOCKS 4
%include "bios_rom.inc"
%include "clock_guest.inc"

IDLE_TICKS equ 364

main:
        push    0
        pop     ds
        call    tsc_calibrate
        mov     di, SNAP0
        call    snapshot
        PUTS    {"idle start", 10}
        sti
.idle:  hlt
        mov     eax, [0x46C]
        sub     eax, [SNAP0 + 4]
        cmp     eax, IDLE_TICKS
        jb      .idle
        mov     di, SNAP1
        call    snapshot
        PUTS    {"idle end", 10}
        call    report
        SHUTDOWN
        OPTROM_END
