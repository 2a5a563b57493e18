; Boot sector and program of the floppy disk service test, for any floppy format: it loads the rest of
; itself, takes the geometry from INT 13h AH=08h, reads (one sector, and across the heads), writes and
; reads back, verifies, formats a track, and checks that bad arguments fail with the right status.
        bits 16
        org 0x7C00
        jmp     boot
%include "bios_disk.inc"
%include "pic_pit.inc"
        BOOT_LOADER 510

buffer  equ 0x2000
cyls:   dw 0
heads:  dw 0
spt:    dw 0

; EAX := block of cylinder CH, head DH, sector CL in the geometry of AH=08h.
chs_block:
        push    edx
        push    ebx
        movzx   eax, ch
        movzx   ebx, word [heads]
        imul    eax, ebx
        movzx   ebx, dh
        add     eax, ebx
        movzx   ebx, word [spt]
        imul    eax, ebx
        movzx   ebx, cl
        dec     ebx
        add     eax, ebx
        pop     ebx
        pop     edx
        ret

; Reads AL sectors at CH/DH/CL into the buffer, prints the result and checks each sector.
read_check:
        push    ax
        mov     bx, buffer
        mov     ah, 0x02
        mov     dl, [drive]
        int     0x13
        RESULT  "", more
        pop     ax
        jc      .done
        movzx   di, al
        mov     si, buffer
.next:  call    chs_block
        call    check_block
        add     si, 512
        inc     cl
        cmp     cl, [spt]
        jbe     .same
        mov     cl, 1
        inc     dh
.same:  dec     di
        jnz     .next
.done:  PUTS    10
        ret

main:
        PUTS    "boot drive "
        mov     al, [drive]
        call    puthex
        PUTS    10
        mov     ah, 0x08
        mov     dl, [drive]
        int     0x13
        RESULT  "parameters", more
        PUTS    " type "
        mov     al, bl
        call    puthex
        PUTS    " last cylinder "
        mov     al, ch
        call    puthex
        PUTS    " sectors "
        mov     al, cl
        call    puthex
        PUTS    " last head "
        mov     al, dh
        call    puthex
        PUTS    " drives "
        mov     al, dl
        call    puthex
        PUTS    " table "
        mov     al, [es:di + 4]
        call    puthex
        PUTS    10
        movzx   ax, ch
        inc     ax
        mov     [cyls], ax
        movzx   ax, dh
        inc     ax
        mov     [heads], ax
        movzx   ax, cl
        mov     [spt], ax
        xor     ax, ax
        mov     es, ax

        mov     ah, 0x15
        mov     dl, [drive]
        int     0x13
        RESULT  "drive type"

        PUTS    "read last cylinder, head 1, last sector"
        mov     al, 1
        mov     ch, [cyls]
        dec     ch
        mov     dh, 1
        mov     cl, [spt]
        call    read_check

        PUTS    "read across the heads"
        mov     al, 4
        mov     ch, 1
        mov     dh, 0
        mov     cl, [spt]
        dec     cl
        call    read_check

        ; write two sectors of a pattern at cylinder 2, head 1, sector 1, read them back
        mov     di, buffer
        mov     cx, 512
        mov     ax, 0x5AA5
.fill:  stosw
        inc     ax
        loop    .fill
        mov     ax, 0x0302
        mov     bx, buffer
        mov     cx, 0x0201
        mov     dh, 1
        mov     dl, [drive]
        int     0x13
        RESULT  "write"
        mov     di, buffer + 1024
        mov     cx, 512
        xor     ax, ax
        rep stosw
        mov     ax, 0x0202
        mov     bx, buffer + 1024
        mov     cx, 0x0201
        mov     dh, 1
        mov     dl, [drive]
        int     0x13
        RESULT  "read back", more
        mov     si, buffer
        mov     di, buffer + 1024
        mov     cx, 512
        repe cmpsw
        je      .same
        PUTS    "written data differs"
.same:  PUTS    {" count "}
        call    puthex
        PUTS    10

        mov     ax, 0x0403
        mov     cx, 0x0101
        mov     dh, 0
        mov     dl, [drive]
        int     0x13
        RESULT  "verify"

        ; format cylinder 3, head 1: the sectors read back as the fill byte
        mov     di, buffer
        mov     cx, [spt]
        mov     al, 1
.ids:   mov     byte [di], 3
        mov     byte [di + 1], 1
        mov     [di + 2], al
        mov     byte [di + 3], 2
        add     di, 4
        inc     al
        loop    .ids
        mov     ah, 0x05
        mov     al, [spt]
        mov     bx, buffer
        mov     cx, 0x0300
        mov     dh, 1
        mov     dl, [drive]
        int     0x13
        RESULT  "format"
        mov     ax, 0x0201
        mov     bx, buffer
        mov     cx, 0x0305
        mov     dh, 1
        mov     dl, [drive]
        int     0x13
        RESULT  "read formatted", more
        PUTS    " byte "
        mov     al, [buffer + 100]
        call    puthex
        PUTS    10

        ; bad arguments: each call fails with its status
        mov     si, bad_calls
.bad:   cmp     word [si], 0
        je      .bad_done
        mov     ax, [si]
        mov     cx, [si + 2]
        mov     dx, [si + 4]
        cmp     dl, 0xFF
        jne     .drive
        mov     dl, [drive]
.drive: cmp     cl, 0xFF
        jne     .sector
        mov     cl, [spt]
        inc     cl
.sector:
        mov     bx, [si + 6]
        push    si
        int     0x13
        pop     si
        RESULT  "bad call"
        add     si, 8
        jmp     .bad
.bad_done:
        mov     ah, 0x01
        mov     dl, [drive]
        int     0x13
        RESULT  "last status"

        mov     ah, 0x16
        mov     dl, [drive]
        int     0x13
        RESULT  "change line"
        mov     ah, 0x16
        mov     dl, [drive]
        int     0x13
        RESULT  "change line again"
done:   SHUTDOWN

; AX, CX, DX, BX of calls that must fail (DL = FFh: the boot drive; CL = FFh: one past the last sector).
bad_calls:
        dw      0x0201, 0x00FF, 0x00FF, buffer     ; sector beyond the track
        dw      0x0201, 0x0000, 0x00FF, buffer     ; sector 0
        dw      0x0201, 0x0001, 0x02FF, buffer     ; head 2
        dw      0x0201, 0x5001, 0x00FF, buffer     ; cylinder 80
        dw      0x0200, 0x0001, 0x00FF, buffer     ; no sectors
        dw      0x0201, 0x0001, 0x0001, buffer     ; drive B, not installed
        dw      0x0201, 0x0001, 0x0003, buffer     ; drive 3
        dw      0x0202, 0x0001, 0x00FF, 0xFE00     ; across a 64 KB boundary
        dw      0x2001, 0x0001, 0x00FF, buffer     ; no function 20h
        dw      0

PROGRAM_SECTORS equ ($ - $$ + 511) / 512
