; Master boot record and program of the hard disk service test: it loads the rest of itself by CHS,
; reports the geometry (AH=08h, 15h, 48h) and the extensions (41h), reads by CHS at the far end of the
; INT 13h geometry and by LBA (42h), writes by LBA (43h) and reads back by CHS, verifies (44h), and
; checks that bad arguments and a missing drive fail with the right status.
        bits 16
        org 0x7C00
        jmp     boot
%include "bios_disk.inc"
%include "pic_pit.inc"
        BOOT_LOADER 446

buffer  equ 0x2000
cyls:   dw 0
heads:  dw 0
spt:    dw 0
total:  dd 0
packet: db 16, 0
.count: dw 0
.buf:   dw buffer, 0
.lba:   dd 0, 0
params: dw 30
        times 28 db 0

; Disk address packet call of function [ext_fn] for CX blocks at block EAX; prints the result and the
; count done.
ext_fn: db      0x42
ext_call:
        mov     [packet.lba], eax
        mov     [packet.count], cx
        mov     ah, [ext_fn]
        mov     si, packet
        mov     dl, [drive]
        int     0x13
        RESULT  "", more
        pushf
        PUTS    " count "
        mov     ax, [packet.count]
        call    puthex
        popf
        ret

; EAX := block of cylinder CX (10 bits), head DH, sector BL in the geometry of AH=08h.
chs_block:
        push    edx
        push    ebx
        movzx   eax, cx
        movzx   ebx, word [heads]
        imul    eax, ebx
        movzx   edx, dh
        add     eax, edx
        movzx   edx, word [spt]
        imul    eax, edx
        pop     ebx
        push    ebx
        movzx   edx, bl
        dec     edx
        add     eax, edx
        pop     ebx
        pop     edx
        ret

; INT 13h AH=02h/03h (AH), one sector at cylinder CX, head DH, sector BL of the buffer.
chs_call:
        push    cx
        push    bx
        mov     al, 1
        xchg    cl, ch
        shl     cl, 6
        or      cl, bl
        mov     bx, buffer
        mov     dl, [drive]
        int     0x13
        pop     bx
        pop     cx
        ret

main:
        PUTS    "boot drive "
        mov     al, [drive]
        call    puthex
        PUTS    " disks "
        push    ds
        mov     ax, 0x40
        mov     ds, ax
        mov     al, [0x75]
        pop     ds
        call    puthex
        PUTS    10
        mov     ah, 0x08
        mov     dl, [drive]
        int     0x13
        RESULT  "parameters", more
        call    put_geometry
        PUTS    " disks "
        mov     al, dl
        call    puthex
        PUTS    10
        movzx   ax, cl
        and     al, 0x3F
        mov     [spt], ax
        mov     al, ch
        mov     ah, cl
        shr     ah, 6
        inc     ax
        mov     [cyls], ax
        movzx   ax, dh
        inc     ax
        mov     [heads], ax

        PUTS    "fixed disk table"      ; INT 41h: cylinders, heads, signature, sectors per track
        push    ds
        lds     si, [0x41 * 4]
        mov     ax, [si]
        PUTS    " "
        call    putword
        mov     cx, 3
        mov     bx, .table_bytes
.table: PUTS    " "
        push    bx
        mov     bl, [cs:bx]
        xor     bh, bh
        mov     al, [si + bx]
        pop     bx
        call    puthex
        inc     bx
        loop    .table
        pop     ds
        PUTS    10
        jmp     .kind
.table_bytes: db 2, 3, 14

.kind:  mov     ah, 0x15
        mov     dl, [drive]
        int     0x13
        RESULT  "disk type", more
        PUTS    " sectors "
        mov     ax, cx
        call    putword
        mov     ax, dx
        call    putword
        PUTS    10

        mov     ah, 0x41
        mov     bx, 0x55AA
        mov     dl, [drive]
        int     0x13
        RESULT  "extensions", more
        PUTS    " "
        mov     ax, bx
        call    putword
        PUTS    " "
        mov     ax, cx
        call    putword
        PUTS    10

        mov     ah, 0x48
        mov     si, params
        mov     dl, [drive]
        int     0x13
        RESULT  "drive parameters", more
        mov     si, params
        mov     cx, 5
        mov     bx, .fields
.field: PUTS    " "
        push    bx
        mov     bx, [bx]
        mov     eax, [si + bx]
        pop     bx
        call    puthex32
        add     bx, 2
        loop    .field
        PUTS    " "
        mov     ax, [si + 24]
        call    putword
        PUTS    10
        mov     eax, [params + 16]
        mov     [total], eax
        jmp     .reads
.fields: dw 0, 4, 8, 12, 16             ; size and flags, cylinders, heads, sectors, total

.reads: PUTS    "read last CHS sector"
        mov     cx, [cyls]
        dec     cx
        mov     dh, [heads]
        dec     dh
        mov     bl, [spt]
        mov     ah, 0x02
        call    chs_call
        RESULT  "", more
        call    chs_block
        mov     si, buffer
        call    check_block
        PUTS    10

        PUTS    "read by LBA"
        mov     eax, 1000
        mov     cx, 3
        mov     byte [ext_fn], 0x42
        call    ext_call
        jc      .lba_end
        mov     si, buffer
        mov     eax, 1000
        call    check_block
        add     si, 512
        inc     eax
        call    check_block
        add     si, 512
        inc     eax
        call    check_block
.lba_end:
        PUTS    10
        jmp     .writes

.writes:
        PUTS    "read the last sector by LBA"
        mov     eax, [total]
        dec     eax
        mov     cx, 1
        mov     byte [ext_fn], 0x42
        call    ext_call
        mov     si, buffer
        mov     eax, [total]
        dec     eax
        call    check_block
        PUTS    10

        ; two sectors of a pattern written at block 2000, read back by CHS
        mov     di, buffer
        mov     cx, 512
        mov     ax, 0x3CC3
.fill:  stosw
        inc     ax
        loop    .fill
        PUTS    "write by LBA"
        mov     eax, 2000
        mov     cx, 2
        mov     byte [ext_fn], 0x43
        call    ext_call
        PUTS    10
        mov     eax, 2001
        xor     edx, edx
        movzx   ebx, word [spt]
        div     ebx
        inc     dx
        mov     bl, dl                  ; sector
        xor     edx, edx
        movzx   ecx, word [heads]
        div     ecx
        mov     cx, ax                  ; cylinder
        mov     dh, dl                  ; head
        mov     ah, 0x02
        call    chs_call
        RESULT  "read back by CHS", more
        mov     si, buffer
        mov     ax, 0x3CC3 + 256
        mov     cx, 256
.cmp:   cmp     [si], ax
        jne     .differ
        add     si, 2
        inc     ax
        loop    .cmp
        PUTS    {" same", 10}
        jmp     .verify
.differ:
        PUTS    {" differs", 10}

.verify:
        PUTS    "verify"
        mov     eax, 10
        mov     cx, 20
        mov     byte [ext_fn], 0x44
        call    ext_call
        PUTS    10

        PUTS    "read past the end"
        mov     eax, [total]
        mov     cx, 1
        mov     byte [ext_fn], 0x42
        call    ext_call
        PUTS    10
        PUTS    "read across the end"
        mov     eax, [total]
        dec     eax
        mov     cx, 2
        call    ext_call
        PUTS    10

        PUTS    "sector beyond the track"
        mov     cx, 0
        mov     dh, 0
        mov     bl, [spt]
        inc     bl
        mov     ah, 0x02
        call    chs_call
        RESULT  ""
        PUTS    "head beyond the disk"
        mov     cx, 0
        mov     dh, [heads]
        mov     bl, 1
        mov     ah, 0x02
        call    chs_call
        RESULT  ""
        PUTS    "sector 0"
        mov     cx, 0
        mov     dh, 0
        mov     bl, 0
        mov     ah, 0x02
        call    chs_call
        RESULT  ""
        mov     ah, 0x02
        mov     al, 1
        mov     cx, 1
        mov     dh, 0
        mov     dl, 0x84
        mov     bx, buffer
        int     0x13
        RESULT  "drive 84h"
        mov     ah, 0x01
        mov     dl, [drive]
        int     0x13
        RESULT  "last status"

        ; the second disk, when there is one
        mov     ah, 0x08
        mov     dl, 0x81
        int     0x13
        jc      done
        RESULT  "second disk", more
        call    put_geometry
        PUTS    10
        mov     byte [drive], 0x81
        PUTS    "read the second disk by LBA"
        mov     eax, 100
        mov     cx, 1
        mov     byte [ext_fn], 0x42
        call    ext_call
        mov     si, buffer
        mov     eax, 100
        call    check_block
        PUTS    10
done:   SHUTDOWN

; Prints the geometry INT 13h 08h returned: CH and CL, then the last head DH.
put_geometry:
        PUTS    " "
        mov     al, ch
        call    puthex
        mov     al, cl
        call    puthex
        PUTS    " last head "
        mov     al, dh
        call    puthex
        ret

; Prints AX as four hex digits.
putword:
        xchg    al, ah
        call    puthex
        xchg    al, ah
        call    puthex
        ret

PROGRAM_SECTORS equ ($ - $$ + 511) / 512
