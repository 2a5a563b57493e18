; Five minutes of interval-timer time in phases of 182 BIOS ticks (10 s): idling with STI/HLT, busy in
; a loop, and going to protected mode and back for each INT 1Ah call, ten times each. Then it reports
; what the CMOS clock, the BIOS tick count and the time-stamp counter counted; bench/clock_guests.sh
; compares each with the host time between the "drift start" and "drift end" lines.
%define ROM_BLOCKS 4
%include "bios_rom.inc"
%include "clock_guest.inc"

PHASE_TICKS equ 182
ROUNDS      equ 10

main:
        push    0
        pop     ds
        call    tsc_calibrate
        mov     di, SNAP0
        call    snapshot
        PUTS    {"drift start", 10}
        sti
        mov     bp, ROUNDS
.round: call    phase_start
.idle:  hlt
        call    phase_over
        jb      .idle
        call    phase_start
.busy:  mov     cx, 200
.spin:  add     [SCRATCH], cx
        loop    .spin
        call    phase_over
        jb      .busy
        call    phase_start
.switch:
        call    pm_round_trip
        mov     ah, 0x00                ; the tick count through the BIOS, in real mode
        int     0x1A
        call    phase_over
        jb      .switch
        dec     bp
        jnz     .round
        mov     di, SNAP1
        call    snapshot
        PUTS    {"drift end", 10}
        call    report
        SHUTDOWN

phase_start:
        mov     eax, [0x46C]
        mov     [SCRATCH + 4], eax
        ret

; CF set while the phase has run fewer than PHASE_TICKS ticks.
phase_over:
        mov     eax, [0x46C]
        sub     eax, [SCRATCH + 4]
        cmp     eax, PHASE_TICKS
        ret
        OPTROM_END
