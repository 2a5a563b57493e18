; The CD-ROM drive through ATAPI packet commands (PIO): 2048-byte block reads, INT 13h for its drive
; number (extended reads 42h, parameters 48h, El Torito status and terminate 4Bh) and the El Torito
; no-emulation boot.

CD_BLOCK        equ 2048
CD_TRIES        equ 3                   ; the first command after a media change reports it

; Reads CX blocks (1-32) from block EAX of the CD-ROM drive into ES:DI. CX := blocks read; AL :=
; status, CF on failure (EAX's upper bits are not kept). Retried: a drive reports a new disc once as
; an error.
cd_read:
        mov     word [fs:ST_CD_SKIP], 0
        mov     word [fs:ST_CD_KEEP], CD_BLOCK / 2
; The same with the window of each block set by the caller (ST_CD_SKIP, ST_CD_KEEP).
cd_read_window:
        push    bx
        push    dx
        mov     [fs:ST_CD_LBA], eax
        mov     bx, CD_TRIES
        mov     dx, cx
.try:   mov     cx, dx
        mov     eax, [fs:ST_CD_LBA]
        call    cd_read_once
        jnc     .done
        cmp     al, ST_TIMEOUT
        je      .failed
        cmp     al, ST_NO_SECTOR        ; outside the disc: asking again changes nothing
        je      .failed
        dec     bx
        jnz     .try
.failed:
        stc
.done:  pop     dx
        pop     bx
        ret

cd_read_once:
        push    eax
        mov     al, [fs:ST_CD_ATA]
        call    ata_use
        pop     eax
        mov     byte [fs:ST_PACKET], 0x28          ; READ(10): block, count
        mov     byte [fs:ST_PACKET + 1], 0
        bswap   eax
        mov     [fs:ST_PACKET + 2], eax
        mov     byte [fs:ST_PACKET + 6], 0
        xchg    ch, cl
        mov     [fs:ST_PACKET + 7], cx
        xchg    ch, cl
        mov     dword [fs:ST_PACKET + 9], 0
        jmp     atapi_packet

; Sends the 12-byte packet at ST_PACKET to the current position and takes its data into ES:DI, one
; block of up to CD_BLOCK bytes per data request, of which only the window of ST_CD_KEEP words after
; the first ST_CD_SKIP words is stored (so 512-byte sectors of an emulated floppy need no buffer). CX := 2048-byte blocks received; AL := status,
; CF on failure. Keeps ES:DI.
atapi_packet:
        push    es
        push    di
        push    bx
        push    dx
        push    si
        call    normalize_buffer
        xor     ah, ah
        call    ata_select
        call    ata_wait_ready
        jc      .timeout
        mov     ax, 0x0001              ; features: PIO
        call    ata_write_reg
        mov     ax, (CD_BLOCK & 0xFF) << 8 | 4
        call    ata_write_reg
        mov     ax, (CD_BLOCK >> 8) << 8 | 5
        call    ata_write_reg
        mov     al, 0xA0                ; PACKET
        call    ata_command
        call    ata_wait_drq
        jc      .error
        mov     al, 0
        call    ata_port
        mov     si, ST_PACKET
        mov     cx, 6
.send:  mov     ax, [fs:si]
        out     dx, ax
        add     si, 2
        loop    .send
        xor     bx, bx                  ; blocks received
.block: call    ata_wait_ready
        jc      .timeout
        test    al, 0x01
        jnz     .error
        test    al, 0x08
        jz      .finished
        mov     al, 4                   ; the drive's byte count for this request
        call    ata_port
        in      al, dx
        mov     cl, al
        inc     dx
        in      al, dx
        mov     ch, al
        shr     cx, 1
        mov     al, 0
        call    ata_port
        mov     si, [fs:ST_CD_SKIP]     ; the words before the window are dropped
        call    .drop
        mov     si, [fs:ST_CD_KEEP]
        cmp     si, cx
        jbe     .keep
        mov     si, cx
.keep:  sub     cx, si
        xchg    cx, si
        push    di
        rep insw
        pop     di
        mov     cx, si
        mov     si, 0xFFFF              ; and so are those after it
        call    .drop
        mov     ax, [fs:ST_CD_KEEP]
        shr     ax, 3                   ; words to paragraphs
        mov     si, es
        add     si, ax
        mov     es, si
        inc     bx
        jmp     .block
; Reads and drops min(SI, CX) words from the data port DX; CX := the words left.
.drop:  jcxz    .dropped
        test    si, si
        jz      .dropped
        in      ax, dx
        dec     cx
        dec     si
        jmp     .drop
.dropped:
        ret
.finished:
        mov     cx, bx
        xor     al, al
        jmp     .done
.timeout:
        xor     cx, cx
        mov     al, ST_TIMEOUT
        stc
        jmp     .done
.error: mov     al, 1                   ; the sense key is in the error register's high nibble
        call    ata_port
        in      al, dx
        shr     al, 4
        mov     ah, ST_NOT_READY
        cmp     al, 2
        je      .status
        mov     ah, ST_CHANGED
        cmp     al, 6
        je      .status
        mov     ah, ST_NO_SECTOR
        cmp     al, 5
        je      .status
        mov     ah, ST_CRC
.status:
        mov     al, ah
        mov     cx, bx
        stc
.done:  pop     si
        pop     dx
        pop     bx
        pop     di
        pop     es
        ret

; EAX := the disc's block count (READ CAPACITY); CF set on failure.
cd_capacity:
        push    es
        push    di
        push    cx
        mov     al, [fs:ST_CD_ATA]
        call    ata_use
        mov     di, fs
        mov     es, di
        mov     di, ST_CD_CAPACITY
        mov     byte [fs:ST_PACKET], 0x25
        mov     dword [fs:ST_PACKET + 1], 0
        mov     dword [fs:ST_PACKET + 5], 0
        mov     word [fs:ST_PACKET + 9], 0
        mov     byte [fs:ST_PACKET + 11], 0
        mov     word [fs:ST_CD_SKIP], 0
        mov     word [fs:ST_CD_KEEP], 4
        mov     cx, CD_TRIES
.try:   push    cx
        push    di
        call    atapi_packet
        pop     di
        pop     cx
        jnc     .got
        loop    .try
        jmp     .done
.got:   mov     eax, [fs:ST_CD_CAPACITY]  ; big-endian; this drive gives its block count
        bswap   eax
        clc
.done:  pop     cx
        pop     di
        pop     es
        ret

; ---------------------------------------------------------------------------------------------------------
; INT 13h entry for the CD-ROM drive's number (AH = function, frame at BP).

cd_int13:
        cmp     ah, 0x01
        je      int13_last_status
        test    ah, ah
        jz      .nothing
        cmp     ah, 0x41
        je      hd_ext_check
        cmp     ah, 0x42
        je      cd_ext_read
        cmp     ah, 0x43
        je      .write
        cmp     ah, 0x44
        je      .nothing
        cmp     ah, 0x47
        je      .nothing
        cmp     ah, 0x48
        je      cd_ext_parameters
        cmp     ah, 0x4B
        je      cd_emulation
        jmp     int13_bad_drive
.write: mov     al, ST_WRITE_PROT
        jmp     int13_status
.nothing:
        xor     al, al
        jmp     int13_status

; AH=42h: 2048-byte blocks by the disk address packet at DS:SI.
cd_ext_read:
        call    ext_packet
        jc      int13_status
        xor     bx, bx                  ; blocks done
.chunk: push    eax
        push    cx
        cmp     cx, 32
        jbe     .size
        mov     cx, 32
.size:  call    cd_read
        mov     dx, cx                  ; blocks of this chunk
        pop     cx
        pop     esi
        jc      .end
        add     bx, dx
        movzx   edx, dx
        add     esi, edx
        shl     dx, 7                   ; 2048 bytes are 128 paragraphs
        push    es
        pop     ax
        add     ax, dx
        mov     es, ax
        mov     eax, esi
        shr     dx, 7
        mov     al, ST_NO_SECTOR
        test    dx, dx
        jz      .end
        mov     eax, esi
        sub     cx, dx
        ja      .chunk
        xor     al, al
.end:   mov     es, [bp + R_DS]
        mov     di, [bp + R_SI]
        mov     [es:di + 2], bx
        jmp     int13_status

; AH=48h: parameters of the CD-ROM drive: removable, 2048-byte blocks, the disc's block count.
cd_ext_parameters:
        push    es
        mov     es, [bp + R_DS]
        mov     di, [bp + R_SI]
        cmp     word [es:di], 26
        jb      .bad
        mov     word [es:di], 26
        mov     word [es:di + 2], 0x0074 ; removable, lockable, media change line
        xor     eax, eax
        mov     [es:di + 4], eax
        mov     [es:di + 8], eax
        mov     [es:di + 12], eax
        mov     [es:di + 20], eax
        call    cd_capacity
        jnc     .size
        xor     eax, eax
.size:  mov     [es:di + 16], eax
        mov     word [es:di + 24], CD_BLOCK
        pop     es
        xor     al, al
        jmp     int13_status
.bad:   pop     es
        jmp     int13_bad_drive

; AH=4Bh: AL=00h ends the emulation, AL=01h only reports; both copy the emulation status packet to DS:SI.
cd_emulation:
        mov     al, [bp + R_AL]
        cmp     al, 1
        ja      int13_bad_drive
        mov     bl, al
        mov     al, ST_BAD_COMMAND
        cmp     byte [fs:ST_CD_EMU], 0x13
        jne     .fail
        mov     es, [bp + R_DS]
        mov     di, [bp + R_SI]
        push    ds
        push    fs
        pop     ds
        mov     si, ST_CD_EMU
        mov     cx, 0x13
        rep movsb
        pop     ds
        test    bl, bl
        jnz     .done
        mov     byte [fs:ST_CD_BOOTED], 0
.done:  xor     al, al
        jmp     int13_status
.fail:  stc
        jmp     int13_status
