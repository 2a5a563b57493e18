; INT 13h for hard disks 80h-83h on the ATA channels (ata.asm): their INT 13h geometry from the CMOS
; translation bytes, the fixed disk parameter tables, CHS functions and the extensions 41h-44h, 47h, 48h.

; Adds the disk just identified at position CL as the next hard disk: translation from CMOS bytes
; 0x39/0x3A, logical geometry, fixed disk parameter table.
hd_add:
        pushad
        movzx   di, byte [fs:ST_HD_COUNT]
        inc     byte [fs:ST_HD_COUNT]
        mov     bx, di
        shl     di, 5
        add     di, ST_HD_TABLE
        mov     [fs:di + HD_POS], cl
        ; a drive that gives no sector total has cylinders * heads * sectors
        cmp     dword [fs:di + HD_SECTORS], 0
        jne     .total
        movzx   eax, word [fs:di + HD_PCYLS]
        movzx   edx, word [fs:di + HD_PHEADS]
        imul    eax, edx
        movzx   edx, word [fs:di + HD_PSPT]
        imul    eax, edx
        mov     [fs:di + HD_SECTORS], eax
.total: mov     al, cl
        shr     al, 2
        add     al, 0x39
        out     0x70, al
        in      al, 0x71
        and     cl, 3
        add     cl, cl
        shr     al, cl
        and     al, 3
        mov     [fs:di + HD_TRANSLATION], al
        push    bx
        call    hd_translate
        pop     bx
        cmp     bx, 2
        jae     .done
        call    hd_fill_fdpt
.done:  popad
        ret

; Logical geometry of hard disk entry DI from its drive geometry and translation.
hd_translate:
        movzx   eax, word [fs:di + HD_PCYLS]
        movzx   ecx, word [fs:di + HD_PHEADS]
        movzx   edx, word [fs:di + HD_PSPT]
        mov     bl, [fs:di + HD_TRANSLATION]
        cmp     bl, 1
        je      .lba
        cmp     bl, 3
        jne     .large
        cmp     cx, 16                  ; revised: 16 heads become 15, the cylinders grow to match
        jne     .large
        mov     cx, 15
        push    edx
        shl     eax, 4
        xor     edx, edx
        push    ecx
        mov     ecx, 15
        div     ecx
        pop     ecx
        pop     edx
.large: test    bl, bl
        jz      .clip
.double:                                ; large: halve the cylinders, double the heads
        cmp     eax, 1024
        jbe     .clip
        cmp     cx, 128
        jae     .clip
        shr     eax, 1
        add     cx, cx
        jmp     .double
.lba:   mov     edx, 63                 ; assisted LBA: 63 sectors, heads by size
        mov     eax, [fs:di + HD_SECTORS]
        mov     ecx, 16
.heads: push    eax
        push    edx
        xor     edx, edx
        imul    ebx, ecx, 63
        div     ebx
        cmp     eax, 1024
        pop     edx
        pop     eax
        jbe     .lba_cyls
        cmp     cx, 128
        jae     .lba_255
        add     cx, cx
        jmp     .heads
.lba_255:
        mov     cx, 255
.lba_cyls:
        push    edx
        xor     edx, edx
        imul    ebx, ecx, 63
        div     ebx
        pop     edx
.clip:  cmp     eax, 1024
        jbe     .store
        mov     eax, 1024
.store: mov     [fs:di + HD_CYLS], ax
        mov     [fs:di + HD_HEADS], cx
        mov     [fs:di + HD_SPT], dx
        ret

; Fixed disk parameter table of hard disk BX (0 or 1, entry DI): the plain form, or the translated form
; (signature A0h, checksum) when the logical geometry differs from the drive's.
hd_fill_fdpt:
        push    es
        push    fs
        pop     es
        shl     bx, 4
        lea     si, [bx + ST_FDPT]
        push    di
        mov     di, si
        mov     cx, 16
        xor     al, al
        rep stosb
        pop     di
        mov     ax, [fs:di + HD_CYLS]
        mov     [fs:si], ax
        mov     al, [fs:di + HD_HEADS]
        mov     [fs:si + 2], al
        mov     word [fs:si + 5], 0xFFFF ; no write precompensation
        mov     al, 0xC0
        cmp     byte [fs:di + HD_HEADS], 8
        jbe     .few
        or      al, 0x08
.few:   mov     [fs:si + 8], al
        mov     ax, [fs:di + HD_CYLS]
        mov     [fs:si + 12], ax
        mov     al, [fs:di + HD_SPT]
        mov     [fs:si + 14], al
        cmp     byte [fs:di + HD_TRANSLATION], 0
        je      .done
        mov     byte [fs:si + 3], 0xA0
        mov     al, [fs:di + HD_PSPT]
        mov     [fs:si + 4], al
        mov     ax, [fs:di + HD_PCYLS]
        mov     [fs:si + 9], ax
        mov     al, [fs:di + HD_PHEADS]
        mov     [fs:si + 11], al
        xor     al, al
        mov     cx, 15
.sum:   sub     al, [fs:si]
        inc     si
        loop    .sum
        mov     [fs:si], al
.done:  pop     es
        ret

; ---------------------------------------------------------------------------------------------------------
; INT 13h entry for hard disks (DL = the disk's index, AH = function, frame at BP). SI := its entry.

hd_int13:
        movzx   si, dl
        shl     si, 5
        add     si, ST_HD_TABLE
        mov     al, [fs:si + HD_POS]
        call    ata_use
        cmp     ah, 0x41
        jb      .classic
        INT13_DISPATCH hd_ext_functions, 0x41, 0x48
.classic:
        INT13_DISPATCH hd_functions, 0x00, 0x15

hd_functions:
        dw      hd_nothing, int13_last_status, hd_read, hd_write, hd_verify, int13_bad_drive
        dw      int13_bad_drive, int13_bad_drive, hd_parameters
        dw      hd_nothing, int13_bad_drive, int13_bad_drive, hd_nothing, hd_nothing
        dw      int13_bad_drive, int13_bad_drive, hd_nothing, hd_nothing, int13_bad_drive
        dw      int13_bad_drive, hd_nothing, hd_kind
hd_ext_functions:
        dw      hd_ext_check, hd_ext_read, hd_ext_write, hd_ext_verify, int13_bad_drive
        dw      int13_bad_drive, hd_ext_seek, hd_ext_parameters

; Reset, seek, test ready, recalibrate, diagnostics: nothing for the drive to do.
hd_nothing:
        xor     al, al
        jmp     int13_status

; AH=02h, 03h, 04h: AL sectors at cylinder CH (bits 8-9 in CL bits 6-7), head DH, sector CL bits 0-5.
hd_read:
        mov     bl, 0x20
        jmp     hd_chs
hd_write:
        mov     bl, 0x30
        jmp     hd_chs
hd_verify:
        mov     bl, 0x40
hd_chs:
        movzx   cx, byte [bp + R_AL]
        mov     byte [bp + R_AL], 0
        mov     al, ST_BAD_COMMAND
        test    cx, cx
        jz      .fail
        ; LBA = (cylinder * heads + head) * sectors + sector - 1
        mov     al, ST_NO_SECTOR
        movzx   eax, byte [bp + R_CL]
        shl     ax, 2
        mov     al, [bp + R_CH]         ; AX = cylinder (10 bits)
        cmp     ax, [fs:si + HD_CYLS]
        jae     .no_sector
        movzx   edx, word [fs:si + HD_HEADS]
        imul    eax, edx
        movzx   edx, byte [bp + R_DH]
        cmp     dx, [fs:si + HD_HEADS]
        jae     .no_sector
        add     eax, edx
        movzx   edx, word [fs:si + HD_SPT]
        imul    eax, edx
        movzx   edx, byte [bp + R_CL]
        and     dl, 0x3F
        jz      .no_sector
        cmp     dx, [fs:si + HD_SPT]
        ja      .no_sector
        dec     dx
        add     eax, edx
        mov     di, [bp + R_BX]
        mov     es, [bp + R_ES]
        call    hd_transfer
        mov     [bp + R_AL], cl
        jmp     int13_status
.no_sector:
        mov     al, ST_NO_SECTOR
.fail:  stc
        jmp     int13_status

; Transfers CX sectors from LBA EAX of disk entry SI, after checking they lie on the disk.
hd_transfer:
        call    hd_transfer_check
        jnc     ata_transfer
        xor     cx, cx
        ret

; AH=08h: CH/CL := last cylinder and sectors, DH := last head, DL := number of disks.
hd_parameters:
        mov     ax, [fs:si + HD_CYLS]
        dec     ax
        mov     [bp + R_CH], al
        shl     ah, 6
        or      ah, [fs:si + HD_SPT]
        mov     [bp + R_CL], ah
        mov     al, [fs:si + HD_HEADS]
        dec     al
        mov     [bp + R_DH], al
        mov     al, [fs:ST_HD_COUNT]
        mov     [bp + R_DL], al
        mov     byte [bp + R_AL], 0
        xor     al, al
        jmp     int13_status

; AH=15h: AH := 03h (fixed disk), CX:DX := its sectors in the INT 13h geometry.
hd_kind:
        movzx   eax, word [fs:si + HD_CYLS]
        movzx   edx, word [fs:si + HD_HEADS]
        imul    eax, edx
        movzx   edx, word [fs:si + HD_SPT]
        imul    eax, edx
        mov     [bp + R_DX], ax
        shr     eax, 16
        mov     [bp + R_CX], ax
        mov     byte [bp + R_AH], 3
        jmp     int13_keep

; AH=41h (BX = 55AAh): extensions 1.x with the fixed disk access subset (42h-44h, 47h, 48h).
hd_ext_check:
        cmp     word [bp + R_BX], 0x55AA
        jne     int13_bad_drive
        mov     word [bp + R_BX], 0xAA55
        mov     byte [bp + R_AH], 0x21
        mov     word [bp + R_CX], 0x0001
        jmp     int13_keep

; AH=42h, 43h, 44h, 47h: the disk address packet at DS:SI.
hd_ext_read:
        mov     bl, 0x20
        jmp     hd_ext
hd_ext_write:
        mov     bl, 0x30
        jmp     hd_ext
hd_ext_verify:
        mov     bl, 0x40
        jmp     hd_ext
hd_ext_seek:
        mov     bl, 0
hd_ext:
        call    ext_packet
        jc      int13_status
        test    bl, bl
        jz      .seek
        call    hd_transfer
        mov     es, [bp + R_DS]
        mov     di, [bp + R_SI]
        mov     [es:di + 2], cx
        jmp     int13_status
.seek:  mov     cx, 1
        call    hd_transfer_check
        jc      int13_status
        xor     al, al
        jmp     int13_status

; CF set (AL = status) when CX sectors from LBA EAX do not lie on disk entry SI; EAX kept otherwise.
hd_transfer_check:
        push    edx
        movzx   edx, cx
        add     edx, eax
        jc      .outside
        cmp     edx, [fs:si + HD_SECTORS]
        ja      .outside
        pop     edx
        clc
        ret
.outside:
        pop     edx
        mov     al, ST_NO_SECTOR
        stc
        ret

; AH=48h: drive parameters into the caller's buffer DS:SI (26 bytes, or 30 with no device table).
hd_ext_parameters:
        push    es
        mov     es, [bp + R_DS]
        mov     di, [bp + R_SI]
        mov     ax, [es:di]
        cmp     ax, 26
        jb      .bad
        mov     dx, 26
        cmp     ax, 30
        jb      .size
        mov     dx, 30
        mov     dword [es:di + 26], 0xFFFFFFFF
.size:  mov     [es:di], dx
        mov     word [es:di + 2], 0x0002 ; the geometry is valid
        movzx   eax, word [fs:si + HD_PCYLS]
        mov     [es:di + 4], eax
        movzx   eax, word [fs:si + HD_PHEADS]
        mov     [es:di + 8], eax
        movzx   eax, word [fs:si + HD_PSPT]
        mov     [es:di + 12], eax
        mov     eax, [fs:si + HD_SECTORS]
        mov     [es:di + 16], eax
        mov     dword [es:di + 20], 0
        mov     word [es:di + 24], 512
        pop     es
        xor     al, al
        jmp     int13_status
.bad:   pop     es
        jmp     int13_bad_drive
