; No-emulation boot image of the CD-ROM service test (loaded whole by the BIOS at 0000:7C00): the
; El Torito status (INT 13h AH=4B01h), the extensions and drive parameters, 2048-byte block reads by
; LBA, and the failures of a write, a read past the disc's end and a missing hard disk.
        bits 16
        org 0x7C00
        jmp     0:main
%include "bios_disk.inc"
%include "pic_pit.inc"

buffer  equ 0x2000
drive:  db 0
total:  dd 0
packet: db 16, 0
.count: dw 0
.buf:   dw buffer, 0
.lba:   dd 0, 0
params: dw 26
        times 24 db 0
spec:   times 19 db 0

; Reads CX blocks at block EAX by AH=42h into the buffer; prints the result and the count done.
read_blocks:
        mov     [packet.lba], eax
        mov     [packet.count], cx
        mov     ah, 0x42
        mov     si, packet
        mov     dl, [drive]
        int     0x13
        RESULT  "", more
        pushf
        PUTS    " count "
        mov     al, [packet.count]
        call    puthex
        popf
        ret

main:
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        cld
        mov     [drive], dl
        PUTS    "boot drive "
        mov     al, dl
        call    puthex
        PUTS    10

        mov     ax, 0x4B01
        mov     si, spec
        mov     dl, [drive]
        int     0x13
        RESULT  "emulation status", more
        mov     si, spec
        mov     cx, 4
.spec:  PUTS    " "
        lodsb
        call    puthex
        loop    .spec
        PUTS    " image "
        mov     eax, [spec + 4]
        call    puthex32
        PUTS    " segment "
        mov     ax, [spec + 12]
        xchg    al, ah
        call    puthex
        xchg    al, ah
        call    puthex
        PUTS    " sectors "
        mov     al, [spec + 14]
        call    puthex
        PUTS    10

        mov     ah, 0x41
        mov     bx, 0x55AA
        mov     dl, [drive]
        int     0x13
        RESULT  "extensions", more
        PUTS    " "
        mov     al, bh
        call    puthex
        mov     al, bl
        call    puthex
        PUTS    10

        mov     ah, 0x48
        mov     si, params
        mov     dl, [drive]
        int     0x13
        RESULT  "drive parameters", more
        PUTS    " blocks "
        mov     eax, [params + 16]
        mov     [total], eax
        call    puthex32
        PUTS    " block size "
        mov     ax, [params + 24]
        xchg    al, ah
        call    puthex
        xchg    al, ah
        call    puthex
        PUTS    10

        PUTS    "read blocks"
        mov     eax, 30
        mov     cx, 2
        call    read_blocks
        mov     si, buffer
        mov     eax, 30
        call    check_block
        mov     si, buffer + 2048
        inc     eax
        call    check_block
        PUTS    10

        PUTS    "read the last block"
        mov     eax, [total]
        dec     eax
        mov     cx, 1
        call    read_blocks
        mov     si, buffer
        mov     eax, [total]
        dec     eax
        call    check_block
        PUTS    10

        PUTS    "read past the end"
        mov     eax, [total]
        mov     cx, 1
        call    read_blocks
        PUTS    10

        mov     ah, 0x43
        mov     al, 0
        mov     si, packet
        mov     dl, [drive]
        int     0x13
        RESULT  "write"

        mov     ax, 0x0201
        mov     bx, buffer
        mov     cx, 1
        mov     dx, 0x0080
        int     0x13
        RESULT  "hard disk 80h"

        mov     ax, 0x4B00
        mov     si, spec
        mov     dl, [drive]
        int     0x13
        RESULT  "terminate emulation"
        SHUTDOWN
