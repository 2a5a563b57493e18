; ATA channels in PIO mode: finding the disks and CD-ROM drives, sector transfers by 28-bit LBA, and
; INT 13h for hard disks 80h-83h (CHS with the CMOS translation, extensions 41h-44h, 47h, 48h).
; An ATA position is channel * 2 + device (0-7).

ATA_BUSY_TICKS  equ 182                 ; 10 s for a drive to finish a command
ATA_MAX_LBA28   equ 0x0FFFFFFF

; Command block and control ports of channels 0-3.
ata_channel_ports:
        dw      0x1F0, 0x170, 0x1E8, 0x168

; Searches every ATA position: disks become 80h, 81h... in this order (at most four), the first CD-ROM
; drive gets drive number E0h. Sets BDA 0x475, INT 41h and 46h.
ata_post_init:
        in      al, 0x21                ; IRQ 2 (cascade) and 6 on the master, 14 and 15 on the slave
        and     al, 0xBB
        out     0x21, al
        in      al, 0xA1
        and     al, 0x3F
        out     0xA1, al
        xor     cx, cx                  ; CL = position
.position:
        mov     al, cl
        call    ata_use
        call    ata_identify
        mov     bl, cl
        xor     bh, bh
        mov     [fs:ST_ATA_KINDS + bx], al
        cmp     al, ATA_KIND_CDROM
        jne     .not_cd
        cmp     byte [fs:ST_CD_DRIVE], 0
        jne     .next
        mov     byte [fs:ST_CD_DRIVE], 0xE0
        mov     [fs:ST_CD_ATA], cl
        jmp     .next
.not_cd:
        cmp     al, ATA_KIND_DISK
        jne     .next
        cmp     byte [fs:ST_HD_COUNT], HD_MAX
        jae     .next
        call    hd_add
.next:  inc     cl
        cmp     cl, ATA_POSITIONS
        jb      .position
        mov     al, [fs:ST_HD_COUNT]
        mov     [HD_BDA_COUNT], al
        push    es
        xor     ax, ax
        mov     es, ax
        mov     word [es:0x41 * 4], ST_FDPT
        mov     word [es:0x41 * 4 + 2], EBDA_SEG
        mov     word [es:0x46 * 4], ST_FDPT + 16
        mov     word [es:0x46 * 4 + 2], EBDA_SEG
        pop     es
        ret

; IRQ 14 and 15: the drives' completion interrupts. The services poll the status register, so the
; handlers only note the interrupt (BDA 0x48E) and end it at both controllers.
ata_irq14:
ata_irq15:
        push    ds
        push    ax
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     byte [HD_BDA_IRQ], 0xFF
        mov     al, 0x20
        out     0xA0, al
        out     0x20, al
        pop     ax
        pop     ds
        iret

; Makes position AL the current one (ports and device register value).
ata_use:
        push    bx
        mov     [fs:ST_ATA_POS], al
        movzx   bx, al
        shr     bx, 1
        add     bx, bx
        mov     bx, [cs:ata_channel_ports + bx]
        mov     [fs:ST_ATA_BASE], bx
        test    al, 1
        mov     al, 0xE0
        jz      .master
        mov     al, 0xF0
.master:
        mov     [fs:ST_ATA_SELECT], al
        mov     al, [fs:ST_ATA_POS]
        pop     bx
        ret

; DX := the current position's port at offset AL of the command block.
ata_port:
        movzx   dx, al
        add     dx, [fs:ST_ATA_BASE]
        ret

; Writes AH to the current position's command block register AL.
ata_write_reg:
        push    ax
        push    dx
        call    ata_port
        mov     al, ah
        out     dx, al
        pop     dx
        pop     ax
        ret

; AL := the status register of the current position.
ata_status:
        push    dx
        mov     al, 7
        call    ata_port
        in      al, dx
        pop     dx
        ret

; Selects the current device (with LBA bits 24-27 from AH's low nibble).
ata_select:
        push    ax
        and     ah, 0x0F
        or      ah, [fs:ST_ATA_SELECT]
        mov     al, 6
        call    ata_write_reg
        pop     ax
        ret

; Waits until the drive is not busy; AL := status. CF set on timeout or when no drive answers (status 0
; or 0xFF: nothing on the channel).
ata_wait_ready:
        push    cx
        mov     cx, ATA_BUSY_TICKS
        call    deadline_set
.poll:  call    ata_status
        cmp     al, 0xFF
        je      .absent
        test    al, 0x80
        jz      .idle
        call    deadline_passed
        jnc     .poll
        jmp     .absent
.idle:  test    al, 0x40 | 0x08 | 0x01  ; ready, data request or error: something answers
        jz      .absent
        pop     cx
        clc
        ret
.absent:
        pop     cx
        stc
        ret

; Waits for the data request of the next block; AL := status. CF set on timeout or error.
ata_wait_drq:
        call    ata_wait_ready
        jc      .done
        test    al, 0x01
        jnz     .fail
        test    al, 0x08
        jnz     .done
.fail:  stc
.done:  ret

; Sends command AL to the current position.
ata_command:
        push    ax
        mov     ah, al
        mov     al, 7
        call    ata_write_reg
        pop     ax
        ret

; Identifies the drive at the current position; AL := ATA_KIND_*. For a disk, the geometry is left in
; ST_HD_TABLE's next entry (cylinders, heads, sectors per track, sectors).
ata_identify:
        push    cx
        push    bx
        push    di
        xor     ah, ah
        call    ata_select
        call    ata_wait_ready
        jc      .none
        mov     al, 0xEC                ; IDENTIFY DEVICE
        call    ata_command
        call    ata_wait_ready
        jc      .none
        test    al, 0x01
        jnz     .packet
        test    al, 0x08
        jz      .none
        movzx   di, byte [fs:ST_HD_COUNT]
        shl     di, 5
        add     di, ST_HD_TABLE
        xor     bx, bx                  ; word index
        mov     al, 0
        call    ata_port
.word:  in      ax, dx
        cmp     bx, 1
        jne     .w3
        mov     [fs:di + HD_PCYLS], ax
.w3:    cmp     bx, 3
        jne     .w6
        mov     [fs:di + HD_PHEADS], ax
.w6:    cmp     bx, 6
        jne     .w60
        mov     [fs:di + HD_PSPT], ax
.w60:   cmp     bx, 60
        jne     .w61
        mov     [fs:di + HD_SECTORS], ax
.w61:   cmp     bx, 61
        jne     .wnext
        mov     [fs:di + HD_SECTORS + 2], ax
.wnext: inc     bx
        cmp     bx, 256
        jb      .word
        mov     al, ATA_KIND_DISK
        jmp     .done
.packet:
        mov     al, 4                   ; the packet device signature 14h, EBh
        call    ata_port
        in      al, dx
        cmp     al, 0x14
        jne     .none
        inc     dx
        in      al, dx
        cmp     al, 0xEB
        jne     .none
        mov     al, 0xA1                ; IDENTIFY PACKET DEVICE, its data read and dropped
        call    ata_command
        call    ata_wait_drq
        jc      .none
        mov     al, 0
        call    ata_port
        mov     cx, 256
.drop:  in      ax, dx
        loop    .drop
        mov     al, ATA_KIND_CDROM
        jmp     .done
.none:  mov     al, ATA_KIND_NONE
.done:  pop     di
        pop     bx
        pop     cx
        ret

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
; Sector transfers. EAX = LBA, CX = sectors (1-256), ES:DI = buffer, BL = ATA command (20h read, 30h
; write, 40h verify) on the current position. CX := sectors done; AL := INT 13h status, CF on failure.

ata_transfer:
        push    es
        push    di
        push    dx
        push    si
        ; the buffer as segment:offset with offset < 16, so that it moves by whole segments
        mov     si, di
        shr     si, 4
        mov     dx, es
        add     dx, si
        mov     es, dx
        and     di, 0x0F
        mov     [fs:ST_ATA_COUNT], cx
        push    eax
        shr     eax, 24
        mov     ah, al
        call    ata_select
        call    ata_wait_ready
        pop     eax
        jc      .timeout
        call    ata_set_lba
        mov     ah, cl                  ; count (256 as 0)
        mov     al, 2
        call    ata_write_reg
        mov     al, bl
        call    ata_command
        xor     cx, cx                  ; sectors done
        cmp     bl, 0x40
        je      .verify
.sector:
        call    ata_wait_drq
        jc      .error
        push    cx
        mov     al, 0
        call    ata_port
        mov     cx, 256
        cmp     bl, 0x30
        je      .out
        rep insw
        sub     di, 512
        jmp     .moved
.out:   push    ds
        push    es
        pop     ds
        mov     si, di
        rep outsw
        pop     ds
.moved: mov     ax, es
        add     ax, 512 / 16
        mov     es, ax
        pop     cx
        inc     cx
        cmp     cx, [fs:ST_ATA_COUNT]
        jb      .sector
        ; after the last block the drive reports the outcome
        call    ata_wait_ready
        jc      .timeout
        test    al, 0x21
        jnz     .error
        jmp     .ok
.verify:
        call    ata_wait_ready
        jc      .timeout
        test    al, 0x21
        jnz     .error
        mov     cx, [fs:ST_ATA_COUNT]
.ok:    xor     al, al
        jmp     .done
.timeout:
        mov     al, ST_TIMEOUT
        stc
        jmp     .done
.error: call    ata_error_status
.done:  pop     si
        pop     dx
        pop     di
        pop     es
        ret

; Writes LBA bits 0-23 (EAX) to the sector number and cylinder registers. Keeps EAX.
ata_set_lba:
        push    ax
        push    ebx
        mov     ebx, eax
        mov     ah, bl
        mov     al, 3
        call    ata_write_reg
        mov     ah, bh
        mov     al, 4
        call    ata_write_reg
        shr     ebx, 16
        mov     ah, bl
        mov     al, 5
        call    ata_write_reg
        pop     ebx
        pop     ax
        ret

; AL := INT 13h status for the drive's error register; CF set.
ata_error_status:
        push    dx
        call    ata_status
        test    al, 0x80
        mov     ah, ST_TIMEOUT
        jnz     .done
        mov     ah, ST_WRITE_FAULT
        test    al, 0x20
        jnz     .done
        mov     al, 1
        call    ata_port
        in      al, dx
        mov     ah, ST_NO_SECTOR
        test    al, 0x10
        jnz     .done
        mov     ah, ST_CRC
        test    al, 0x40
        jnz     .done
        mov     ah, ST_BAD_COMMAND
        test    al, 0x04
        jnz     .done
        mov     ah, ST_CONTROLLER
.done:  mov     al, ah
        pop     dx
        stc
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
        sub     ah, 0x41
        cmp     ah, 0x48 - 0x41
        ja      .bad
        movzx   bx, ah
        add     bx, bx
        jmp     [cs:hd_ext_functions + bx]
.classic:
        cmp     ah, 0x15
        ja      .bad
        movzx   bx, ah
        add     bx, bx
        jmp     [cs:hd_functions + bx]
.bad:   jmp     int13_bad_drive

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
        push    edx
        movzx   edx, cx
        add     edx, eax
        jc      .outside
        cmp     edx, [fs:si + HD_SECTORS]
        ja      .outside
        pop     edx
        jmp     ata_transfer
.outside:
        pop     edx
        xor     cx, cx
        mov     al, ST_NO_SECTOR
        stc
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
        jmp     int13_status

; CF set (AL = status) when CX sectors from LBA EAX do not lie on disk entry SI.
hd_transfer_check:
        push    edx
        movzx   edx, cx
        add     edx, eax
        jc      .outside
        cmp     edx, [fs:si + HD_SECTORS]
        ja      .outside
        pop     edx
        xor     al, al
        ret
.outside:
        pop     edx
        mov     al, ST_NO_SECTOR
        stc
        ret

; Reads the caller's disk address packet (DS:SI in the frame): EAX := LBA, CX := blocks, ES:DI :=
; buffer. Packets of another size, a 64-bit buffer address, more than 127 blocks or an LBA beyond 32
; bits give CF set and AL = 01h (the packet's count set to 0).
ext_packet:
        push    ds
        mov     ds, [bp + R_DS]
        mov     di, [bp + R_SI]
        mov     al, ST_BAD_COMMAND
        cmp     byte [di], 0x10
        jb      .bad
        mov     cx, [di + 2]
        cmp     cx, 127
        ja      .bad
        cmp     dword [di + 12], 0
        jne     .bad
        cmp     dword [di + 4], 0xFFFFFFFF
        je      .bad
        mov     eax, [di + 8]
        les     di, [di + 4]
        pop     ds
        test    cx, cx
        jz      .none
        clc
        ret
.none:  xor     al, al                  ; nothing asked: nothing done
        stc
        ret
.bad:   mov     word [di + 2], 0
        pop     ds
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
