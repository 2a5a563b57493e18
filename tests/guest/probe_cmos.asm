; The CMOS clock probed as DOS and BSD clock drivers read it, every wait bounded in emulated time:
; register D says the time is valid; the update-in-progress bit of register A rises within a second,
; and the time registers still hold the old second then (the update comes 244 us after the bit rises,
; so a reader that saw the bit clear has that long to read them); the bit stays up 244 us to 2228 us
; (the time before the update and the update itself); afterwards the seconds have moved on by one;
; the next update comes one second after this one.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"
%include "probe.inc"

seconds_before  equ 0x500
seconds_at_rise equ 0x501
uip_seen        equ 0x502
uip_clocks      equ 0x504     ; dword
seconds_after   equ 0x508
next_clocks     equ 0x50C     ; dword

; CF set while the update-in-progress bit is up / down.
uip_up:
        CMOS_READ 0x0A
        test al, 0x80
        jnz yes
no:     clc
        ret
yes:    stc
        ret
uip_down:
        CMOS_READ 0x0A
        test al, 0x80
        jz yes
        jmp no

; Prints "ok" when BX <= EAX <= EDX (clocks), else "out of range"; then a line end.
check_clocks:
        cmp eax, ebx
        jb .bad
        cmp eax, edx
        ja .bad
        PUTS {"ok", 10}
        ret
.bad:   PUTS {"out of range", 10}
        ret

main:
        SETUP_MACHINE
        call sw_init
        PUTS "register D: "
        CMOS_READ 0x0D
        call puthex
        PUTS 10

        mov bx, uip_down
        mov ecx, MS(3)
        call wait_until
        CMOS_READ 0x00
        mov [seconds_before], al
        mov bx, uip_up
        mov ecx, MS(1100)
        call wait_until
        setc [uip_seen]
        CMOS_READ 0x00
        mov [seconds_at_rise], al
        mov bx, uip_down
        mov ecx, MS(3)
        call wait_until
        mov [uip_clocks], eax
        CMOS_READ 0x00
        mov [seconds_after], al
        mov bx, uip_up                  ; from this update to the next
        mov ecx, MS(1100)
        call wait_until
        mov [next_clocks], eax

        PUTS "update in progress within 1.1 s: "
        cmp byte [uip_seen], 1
        cmc
        call put_ok_or_timeout
        PUTS "seconds while it is up, unchanged: "
        mov al, [seconds_at_rise]
        cmp al, [seconds_before]
        je .same
        PUTS "not "
.same:  call puthex
        PUTS {10, "up for 244 us to 2228 us: "}
        mov eax, [uip_clocks]
        mov ebx, US(243)                ; the rise was seen a poll late at most
        mov edx, US(2228)
        call check_clocks
        PUTS "seconds after the update: "
        mov al, [seconds_after]
        call puthex
        PUTS {10, "next update 1 s after the last: "}
        mov eax, [next_clocks]
        mov ebx, MS(999) - US(244)
        mov edx, MS(1000)
        call check_clocks
        SHUTDOWN

GUEST_END
