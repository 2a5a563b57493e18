; El Torito floppy emulation: after a boot from a CD whose boot entry is a 1.2, 1.44 or 2.88 MB floppy
; image, INT 13h drive 00h reads that image's 512-byte sectors from the CD (read-only).

CDEMU_LAST_MEDIA equ 3
CDEMU_CYLS       equ 80

; Per media type 1-3: sectors per track, CMOS drive type of the emulated drive.
cdemu_spt:   db 15, 18, 36
cdemu_types: db 2, 4, 5

; CF clear when drive DL is the boot CD's emulated floppy. AL := its media type - 1.
cdemu_active:
        cmp     byte [fs:ST_CD_BOOTED], 0
        je      .no
        mov     al, [fs:ST_CD_EMU + 1]
        dec     al
        cmp     al, CDEMU_LAST_MEDIA - 1
        ja      .no
        cmp     dl, [fs:ST_CD_EMU + 2]
        jne     .no
        clc
        ret
.no:    stc
        ret

; Reads CX sectors of the emulated floppy from its sector EAX into ES:DI (advancing by whole
; segments). AL := status, CF on failure.
cdemu_sectors:
        push    es
        push    cx
        push    eax
.next:  push    eax
        push    cx
        mov     cx, ax
        and     cx, 3
        shl     cx, 8
        mov     [fs:ST_CD_SKIP], cx     ; the sector's place in its 2048-byte block
        mov     word [fs:ST_CD_KEEP], 256
        shr     eax, 2
        add     eax, [fs:ST_CD_EMU + 4]
        mov     cx, 1
        call    cd_read_window
        pop     cx
        pop     eax
        jc      .done
        inc     eax
        mov     si, es
        add     si, 512 / 16
        mov     es, si
        loop    .next
        xor     al, al
.done:  pop     ecx                     ; the caller's EAX, its AL replaced by the status
        mov     cl, al
        mov     eax, ecx
        pop     cx
        pop     es
        ret

; INT 13h entry for the emulated floppy (AH = function, frame at BP; AL = media type - 1).
cdemu_int13:
        movzx   si, al
        cmp     ah, 0x4B
        je      cd_emulation
        cmp     ah, 0x01
        je      int13_last_status
        test    ah, ah
        jz      .ok
        cmp     ah, 0x02
        je      cdemu_read
        cmp     ah, 0x04
        je      cdemu_read
        cmp     ah, 0x03
        je      .protected
        cmp     ah, 0x05
        je      .protected
        cmp     ah, 0x08
        je      cdemu_parameters
        cmp     ah, 0x16
        je      .ok
        cmp     ah, 0x15
        jne     int13_bad_drive
        mov     byte [bp + R_AH], 1     ; a floppy drive without change line
        jmp     int13_keep
.protected:
        mov     al, ST_WRITE_PROT
        jmp     int13_status
.ok:    xor     al, al
        jmp     int13_status

; AH=02h read, 04h verify: AL sectors at cylinder CH, head DH, sector CL of the image (SI = media - 1).
cdemu_read:
        movzx   cx, byte [bp + R_AL]
        mov     byte [bp + R_AL], 0
        mov     al, ST_BAD_COMMAND
        jcxz    .fail
        mov     al, ST_NO_SECTOR
        movzx   bx, byte [cs:cdemu_spt + si]
        mov     dl, [bp + R_CL]
        and     dl, 0x3F
        jz      .fail
        cmp     dl, bl
        ja      .fail
        cmp     byte [bp + R_DH], 1
        ja      .fail
        cmp     byte [bp + R_CH], CDEMU_CYLS
        jae     .fail
        movzx   eax, byte [bp + R_CH]   ; sector = (cylinder * 2 + head) * sectors + sector - 1
        add     ax, ax
        add     al, [bp + R_DH]
        imul    ax, bx
        movzx   dx, dl
        add     ax, dx
        dec     ax
        mov     dx, ax
        add     dx, cx
        imul    bx, CDEMU_CYLS * 2
        cmp     dx, bx
        ja      .no_sector
        cmp     byte [bp + R_AH], 0x04
        je      .done
        mov     es, [bp + R_ES]
        mov     di, [bp + R_BX]
        call    cdemu_sectors
        jc      int13_status
.done:  mov     [bp + R_AL], cl
        xor     al, al
        jmp     int13_status
.no_sector:
        mov     al, ST_NO_SECTOR
.fail:  jmp     int13_status

; AH=08h: the emulated drive's type and geometry, its parameter table.
cdemu_parameters:
        mov     al, [cs:cdemu_types + si]
        mov     [bp + R_BL], al
        mov     byte [bp + R_CH], CDEMU_CYLS - 1
        mov     al, [cs:cdemu_spt + si]
        mov     [bp + R_CL], al
        mov     byte [bp + R_DH], 1
        mov     byte [bp + R_DL], 1
        movzx   bx, byte [cs:cdemu_types + si]
        add     bx, bx
        mov     bx, [cs:fd_types - 2 + bx]
        mov     ax, [cs:bx + 1]
        mov     [bp + R_DI], ax
        mov     word [bp + R_ES], cs
        xor     al, al
        jmp     int13_status
