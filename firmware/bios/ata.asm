; ATA channels in PIO mode: finding the disks and CD-ROM drives, register access, the IRQ 14/15
; handlers and sector transfers by 28-bit LBA. An ATA position is channel * 2 + device (0-7).

ATA_BUSY_TICKS  equ 182                 ; 10 s for a drive to finish a command

; Command block and control ports of channels 0-3.
ata_channel_ports:
        dw      0x1F0, 0x170, 0x1E8, 0x168

; Searches every ATA position: disks become 80h, 81h... in this order (at most four), the first CD-ROM
; drive gets drive number E0h. Sets BDA 0x475, INT 41h and 46h.
ata_post_init:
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

; The IDENTIFY DEVICE words a disk entry keeps: word index, entry offset (in the words' order).
ata_identify_words:
        db      1, HD_PCYLS, 3, HD_PHEADS, 6, HD_PSPT, 60, HD_SECTORS, 61, HD_SECTORS + 2, 0xFF, 0

; Identifies the drive at the current position; AL := ATA_KIND_*. For a disk, the geometry is left in
; ST_HD_TABLE's next entry (cylinders, heads, sectors per track, sectors).
ata_identify:
        push    cx
        push    bx
        push    si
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
        mov     al, 0
        call    ata_port
        mov     cx, 256
        xor     si, si                  ; next word of ata_identify_words
.word:  in      ax, dx
        mov     bx, 256
        sub     bx, cx                  ; this word's index
        cmp     bl, [cs:ata_identify_words + si]
        jne     .skip
        movzx   bx, byte [cs:ata_identify_words + si + 1]
        mov     [fs:di + bx], ax
        add     si, 2
.skip:  loop    .word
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
        pop     si
        pop     bx
        pop     cx
        ret

; ---------------------------------------------------------------------------------------------------------
; Sector transfers. EAX = LBA, CX = sectors (1-256), ES:DI = buffer, BL = ATA command (20h read, 30h
; write, 40h verify) on the current position. CX := sectors done; AL := INT 13h status, CF on failure.

ata_transfer:
        push    es
        push    di
        push    dx
        push    si
        call    normalize_buffer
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

