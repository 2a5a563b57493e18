; Runs until both 37 timer ticks (about two seconds of interval-timer time) and three CMOS update
; cycles (three emulated seconds) have passed. Under "clock:sync" realtime the ticks follow the host
; clock, under slowdown the emulated seconds cannot run more than a second ahead of it; the runner
; checks the host time the run took.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

ticks   equ 0x500
seconds equ 0x502

        TICK_AND_SECOND_HANDLERS ticks, seconds

main:
        SETUP_MACHINE
        SET_VECTOR 0x08, irq0
        SET_VECTOR 0x70, irq8
        mov word [ticks], 0
        mov word [seconds], 0
        PIC_INIT 0x01, 0xFA, 0xFE
        CMOS_WRITE 0x0B, 0x12
        mov al, 0x36
        out 0x43, al
        xor al, al
        out 0x40, al
        out 0x40, al
        sti
.wait:  nop
        cmp word [ticks], 37
        jb .wait
        cmp word [seconds], 3
        jb .wait
        cli
        PUTS {"ticks and seconds passed", 10}
        SHUTDOWN
GUEST_END
