; The timer tick measured against the CMOS clock: counter 0 with count 0 in mode 3 and in mode 2
; gives about 18.2 IRQ 0 per emulated second (counted between update-ended interrupts of the CMOS
; clock); counter 2 behind its gate on port 0x61, its output on bit 5, in mode 0 and mode 3.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

ticks   equ 0x500       ; IRQ 0 count
seconds equ 0x502       ; update-ended interrupts

        TICK_AND_SECOND_HANDLERS ticks, seconds

; Waits for the next update-ended interrupt.
next_second:
        push ax
        mov ax, [seconds]
.wait:  cmp ax, [seconds]
        je .wait
        pop ax
        ret

; Counts IRQ 0 over four emulated seconds and checks for 72 to 74 (18.2 per second).
measure_ticks:
        call next_second
        mov word [ticks], 0
        call next_second
        call next_second
        call next_second
        call next_second
        mov ax, [ticks]
        mov bx, 72
        mov dx, 74
        jmp check_range

main:
        SETUP_MACHINE
        SET_VECTOR 0x08, irq0
        SET_VECTOR 0x70, irq8
        mov word [ticks], 0
        mov word [seconds], 0
        PIC_INIT 0x01, 0xFA, 0xFE
        CMOS_WRITE 0x0B, 0x12   ; update-ended interrupt on
        sti

        mov al, 0x36            ; counter 0, mode 3, count 0
        out 0x43, al
        xor al, al
        out 0x40, al
        out 0x40, al
        PUTS "mode 3 ticks in 4 s: "
        call measure_ticks

        mov al, 0x34            ; counter 0, mode 2, count 0
        out 0x43, al
        xor al, al
        out 0x40, al
        out 0x40, al
        PUTS "mode 2 ticks in 4 s: "
        call measure_ticks

        ; Counter 2, mode 0, 11932 clocks (10 ms): OUT low at once, counting only with the gate on.
        mov al, 0x00
        out 0x61, al
        mov al, 0xB0
        out 0x43, al
        mov al, 0x9C
        out 0x42, al
        mov al, 0x2E
        out 0x42, al
        mov word [ticks], 0
.gate_off:
        cmp word [ticks], 2     ; about 110 ms
        jb .gate_off
        PUTS "gate off: port 61 "
        in al, 0x61
        and al, 0x23
        call puthex
        PUTS 10
        mov al, 0x03
        out 0x61, al
        mov word [ticks], 0
.count: in al, 0x61
        test al, 0x20
        jnz .expired
        cmp word [ticks], 3
        jb .count
        PUTS {"gate on: OUT2 never rose", 10}
        jmp .square
.expired:
        PUTS "gate on: port 61 "
        and al, 0x23
        call puthex
        PUTS " after ticks "
        mov ax, [ticks]
        call putdec
        PUTS 10

.square:
        ; Counter 2, mode 3, 1193 clocks: bit 5 of port 0x61 toggles at 1 kHz.
        mov al, 0xB6
        out 0x43, al
        mov al, 0xA9
        out 0x42, al
        mov al, 0x04
        out 0x42, al
        call next_second
        xor cx, cx              ; rising edges of OUT2
        in al, 0x61
        mov bl, al
        mov dx, [seconds]
.poll:  in al, 0x61
        mov ah, al
        xor al, bl
        and al, ah
        test al, 0x20
        jz .same
        inc cx
.same:  mov bl, ah
        cmp dx, [seconds]
        je .poll
        PUTS "counter 2 square wave edges in 1 s: "
        mov ax, cx
        mov bx, 995
        mov dx, 1005
        call check_range
        SHUTDOWN
GUEST_END
