; The CMOS as a guest reads it, started with a fixed "clock:time0" under TZ=UTC: the memory-size
; bytes, the checksum, the BCD clock after an update cycle with update-in-progress, the periodic
; interrupt rate, and the alarm interrupt on IRQ 8.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

periodic equ 0x500      ; periodic interrupts
seconds  equ 0x502      ; update-ended interrupts
alarms   equ 0x504      ; alarm interrupts
alarm_s  equ 0x506      ; seconds register when the alarm came

irq8:
        push ax
        CMOS_READ 0x0C
        test al, 0x40
        jz .no_pf
        inc word [periodic]
.no_pf: test al, 0x10
        jz .no_uf
        inc word [seconds]
.no_uf: test al, 0x20
        jz .eoi
        inc word [alarms]
        CMOS_READ 0x00
        mov [alarm_s], al
.eoi:   mov al, 0x20
        out 0xA0, al
        out 0x20, al
        pop ax
        iret

; Prints CMOS registers %2 (high) and %3 (low) as four hex digits after the label %1.
%macro SHOW_WORD 3
        PUTS %1
        CMOS_READ %2
        call puthex
        CMOS_READ %3
        call puthex
        PUTS 10
%endmacro

; Prints CMOS register %2 as two hex digits after the label %1.
%macro SHOW 2
        PUTS %1
        CMOS_READ %2
        call puthex
%endmacro

main:
        SETUP_MACHINE
        SET_VECTOR 0x70, irq8
        mov word [periodic], 0
        mov word [seconds], 0
        mov word [alarms], 0

        SHOW_WORD "base memory ", 0x16, 0x15
        SHOW_WORD "extended memory ", 0x18, 0x17
        SHOW_WORD "extended memory copy ", 0x31, 0x30
        SHOW_WORD "memory above 16 MB ", 0x35, 0x34

        ; The checksum covers 0x10-0x2D.
        xor dx, dx
        mov cl, 0x10
.sum:   mov al, cl
        out 0x70, al
        in al, 0x71
        xor ah, ah
        add dx, ax
        inc cl
        cmp cl, 0x2E
        jb .sum
        CMOS_READ 0x2E
        mov ah, al
        CMOS_READ 0x2F
        cmp ax, dx
        jne .badsum
        PUTS {"checksum ok", 10}
        jmp .clock
.badsum:
        PUTS {"checksum differs", 10}

.clock:
        SHOW "clock ", 0x32
        SHOW "", 0x09
        SHOW "-", 0x08
        SHOW "-", 0x07
        SHOW " ", 0x04
        SHOW ":", 0x02
        SHOW ":", 0x00
        SHOW " weekday ", 0x06
        PUTS 10
        ; Wait for the update cycle: update in progress, then the registers move on a second.
        mov dx, 8               ; bounded wait: several emulated seconds
.uip_outer:
        mov cx, 0xFFFF
.uip:   CMOS_READ 0x0A
        test al, 0x80
        jnz .in_update
        loop .uip
        dec dx
        jnz .uip_outer
        PUTS "no update in progress seen, "
        jmp .uip_end
.in_update:
        CMOS_READ 0x0A
        test al, 0x80
        jnz .in_update
.uip_end:
        PUTS "update in progress seen, then "
        SHOW "", 0x04
        SHOW ":", 0x02
        SHOW ":", 0x00
        PUTS 10

        ; Periodic rate 6 (976 microseconds) with the update-ended interrupt: about 1024 a second.
        PIC_INIT 0x01, 0xFB, 0xFE
        CMOS_READ 0x0C
        CMOS_WRITE 0x0A, 0x26
        CMOS_WRITE 0x0B, 0x52
        sti
        mov word [seconds], 0
.w1:    cmp word [seconds], 1
        jb .w1
        mov word [periodic], 0
.w2:    cmp word [seconds], 2
        jb .w2
        mov ax, [periodic]
        PUTS "periodic interrupts in 1 s: "
        mov bx, 1020
        mov dx, 1028
        call check_range

        ; Alarm at 00:00:06 (hours and minutes exact).
        CMOS_WRITE 0x0B, 0x02
        CMOS_WRITE 0x05, 0x00
        CMOS_WRITE 0x03, 0x00
        CMOS_WRITE 0x01, 0x06
        CMOS_WRITE 0x0B, 0x22
.w3:    cmp word [alarms], 1
        jb .w3
        PUTS "alarm at second "
        mov al, [alarm_s]
        call puthex
        PUTS 10
        ; Alarm "don't care" in every register: once per update cycle.
        CMOS_WRITE 0x01, 0xC0
        CMOS_WRITE 0x03, 0xFF
        CMOS_WRITE 0x05, 0xC0
        mov word [alarms], 0
        mov word [seconds], 0
        CMOS_WRITE 0x0B, 0x32
.w4:    cmp word [seconds], 3
        jb .w4
        cli
        PUTS "don't-care alarms in 3 updates: "
        mov ax, [alarms]
        call putdec
        PUTS 10
        SHUTDOWN
GUEST_END
