; The interval timer read as kernels' clock drivers read it: counter 0 programmed for 100 Hz and
; counter 1 for the refresh rate (both mode 2, both bytes); the read-back command's status bytes (OUT,
; no count pending, access mode, counting mode) and counts of both counters latched at once; the
; counter latch command, whose value holds while the counter runs on and is not replaced by a second
; latch before it is read; and the count 1 ms later, 1193 input clocks further on.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"
%include "probe.inc"

HZ_COUNT equ 11932              ; 1193182 / 100
latched  equ 0x500

; AX = the latched or live count of counter %1, low byte first.
%macro READ_COUNT 1
        in al, 0x40 + %1
        mov ah, al
        in al, 0x40 + %1
        xchg al, ah
%endmacro

; Prints "ok" when BX <= AX <= DX, else the value; then a line end. Keeps AX.
check_count:
        cmp ax, bx
        jb .bad
        cmp ax, dx
        ja .bad
        PUTS {"ok", 10}
        ret
.bad:   PUTS "out of range "
        xchg al, ah
        call puthex
        xchg al, ah
        call puthex
        PUTS 10
        ret

main:
        SETUP_MACHINE
        call sw_init
        mov al, 0x34                    ; counter 0, both bytes, mode 2
        out 0x43, al
        mov al, HZ_COUNT & 0xFF
        out 0x40, al
        mov al, HZ_COUNT >> 8
        out 0x40, al
        mov al, 0x74                    ; counter 1, both bytes, mode 2
        out 0x43, al
        mov al, 0x12
        out 0x41, al
        mov al, 0x00
        out 0x41, al
        mov ecx, US(10)
        call delay

        mov al, 0xE2                    ; read-back: status of counter 0
        out 0x43, al
        PUTS "read-back status, counter 0: "
        in al, 0x40
        call puthex
        PUTS {10, "read-back status and count, counters 0 and 1 at once:", 10}
        mov al, 0xC6
        out 0x43, al
        PUTS "  counter 0 status "
        in al, 0x40
        call puthex
        PUTS ", count "
        READ_COUNT 0
        mov bx, 1
        mov dx, HZ_COUNT
        call check_count
        PUTS "  counter 1 status "
        in al, 0x41
        call puthex
        PUTS ", count "
        READ_COUNT 1
        mov bx, 1
        mov dx, 0x12
        call check_count

        ; Latch, let 100 us pass, latch again (ignored: the first is unread), read; then a fresh latch.
        mov al, 0x00
        out 0x43, al
        mov ecx, US(100)
        call delay
        mov al, 0x00
        out 0x43, al
        READ_COUNT 0
        mov [latched], ax
        mov al, 0x00
        out 0x43, al
        READ_COUNT 0
        PUTS "latched count held 100 us while counting on: "
        neg ax
        add ax, [latched]               ; clocks between the first latch and the last, mod the period
        jns .positive
        add ax, HZ_COUNT
.positive:
        mov bx, US(100)
        mov dx, US(110)
        call check_count

        ; Two latches 1 ms apart.
        mov al, 0x00
        out 0x43, al
        READ_COUNT 0
        mov [latched], ax
        mov ecx, MS(1)
        call delay
        mov al, 0x00
        out 0x43, al
        READ_COUNT 0
        PUTS "counted in 1 ms: "
        neg ax
        add ax, [latched]
        jns .positive2
        add ax, HZ_COUNT
.positive2:
        mov bx, MS(1)
        mov dx, MS(1) + US(10)
        call check_count
        SHUTDOWN

GUEST_END
