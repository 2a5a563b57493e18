; The first ATA channel, a disk as master and a CD-ROM as slave, probed as kernels' drivers do it at
; start, every wait bounded in emulated time: each position's task file before any reset (the signature
; a device sets at power-on: 01h 01h 00h 00h for a disk, 01h 01h 14h EBh for a packet device), the
; register test that tells a present device (55h and AAh written to sector count and sector number
; read back), a software reset (BSY while SRST is set, clear again soon after, the signatures and the
; diagnostic code 01h), then IDENTIFY DEVICE on the disk and IDENTIFY PACKET DEVICE on the CD-ROM
; with BSY clear and DRQ set soon after the command, and IDENTIFY DEVICE on the CD-ROM, which aborts
; and leaves the signature in place. The channel's interrupt stays disabled (nIEN).
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"
%include "probe.inc"

ATA     equ 0x1F0
CONTROL equ 0x3F6

; Selects the position in AL (A0h master, B0h slave) and waits 400 ns by reading the alternate status
; four times, as drivers do.
select:
        mov dx, ATA + 6
        out dx, al
        mov dx, CONTROL
        in al, dx
        in al, dx
        in al, dx
        in al, dx
        ret

; Prints sector count, sector number, cylinder low and high.
print_signature:
        mov dx, ATA + 2
.next:  PUTS " "
        in al, dx
        call puthex
        inc dx
        cmp dx, ATA + 6
        jb .next
        ret

; CF set while the alternate status shows BSY clear.
not_busy:
        mov dx, CONTROL
        in al, dx
        test al, 0x80
        jz yes
no:     clc
        ret
yes:    stc
        ret

; CF set while the alternate status shows BSY clear and DRQ set.
data_ready:
        mov dx, CONTROL
        in al, dx
        and al, 0x88
        cmp al, 0x08
        je yes
        jmp no

; Sends command AL to the selected position, waits at most 1 ms for its data, reads the 256 words
; and prints word 0.
identify:
        mov dx, ATA + 7
        out dx, al
        EXPECT_WITHIN " data within 1 ms: ", data_ready, MS(1)
        mov dx, ATA
        in ax, dx
        mov si, ax
        mov cx, 255
.rest:  in ax, dx
        loop .rest
        PUTS "  word 0 "
        mov ax, si
        xchg al, ah
        call puthex
        xchg al, ah
        call puthex
        PUTS {", status "}
        mov dx, ATA + 7
        in al, dx
        call puthex
        PUTS 10
        ret

main:
        SETUP_MACHINE
        call sw_init
        mov dx, CONTROL
        mov al, 0x02                    ; nIEN
        out dx, al

        PUTS "power-on signature, master:"
        mov al, 0xA0
        call select
        call print_signature
        PUTS {10, "power-on signature, slave:"}
        mov al, 0xB0
        call select
        call print_signature
        PUTS 10

        mov al, 0xA0
        mov bp, 2
.devchk:
        call select
        mov dx, ATA + 2
        mov al, 0x55
        out dx, al
        inc dx
        mov al, 0xAA
        out dx, al
        dec dx
        mov al, 0xAA
        out dx, al
        inc dx
        mov al, 0x55
        out dx, al
        dec dx
        mov al, 0x55
        out dx, al
        inc dx
        mov al, 0xAA
        out dx, al
        PUTS "register test:"
        mov dx, ATA + 2
        in al, dx
        PUTS " "
        call puthex
        inc dx
        in al, dx
        PUTS " "
        call puthex
        PUTS 10
        mov al, 0xB0
        dec bp
        jnz .devchk

        mov al, 0xA0
        call select
        mov dx, CONTROL
        mov al, 0x06                    ; SRST, nIEN
        out dx, al
        in al, dx
        PUTS "in reset: status "
        call puthex
        mov ecx, US(20)
        call delay
        mov dx, CONTROL
        mov al, 0x02
        out dx, al
        EXPECT_WITHIN {10, "out of reset, not busy within 1 ms: "}, not_busy, MS(1)
        PUTS "after reset, master:"
        call print_signature
        PUTS " error "
        mov dx, ATA + 1
        in al, dx
        call puthex
        PUTS {10, "after reset, slave:"}
        mov al, 0xB0
        call select
        call print_signature
        PUTS 10

        PUTS "identify device, master:"
        mov al, 0xA0
        call select
        mov al, 0xEC
        call identify
        PUTS "identify packet device, slave:"
        mov al, 0xB0
        call select
        mov al, 0xA1
        call identify

        PUTS "identify device, slave: status "
        mov dx, ATA + 7
        mov al, 0xEC
        out dx, al
        mov dx, CONTROL
        in al, dx
        call puthex
        PUTS " error "
        mov dx, ATA + 1
        in al, dx
        call puthex
        PUTS ","
        call print_signature
        PUTS 10
        SHUTDOWN

GUEST_END
