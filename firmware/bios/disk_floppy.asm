; INT 13h for floppy drives 0 and 1 (DL < 80h) through the floppy controller (fdc.asm): reset, status,
; read, write, verify, format, parameters, drive type, change line, disk and media types for formatting.

; INT 13h entry for DL < 80h (AH = function, frame at BP).

fd_int13:
        INT13_DISPATCH fd_functions, 0x00, 0x18

fd_functions:
        dw      fd_reset, int13_last_status, fd_read, fd_write, fd_verify, fd_format
        dw      int13_bad_drive, int13_bad_drive, fd_parameters
        times 0x15 - 0x09 dw int13_bad_drive
        dw      fd_drive_kind, fd_change_line, fd_set_disk_type, fd_set_media_type

; AH=00h: resets the controller; every drive is recalibrated before its next transfer.
fd_reset:
        call    fd_reset_controller
        mov     al, ST_RESET_FAILED
        jc      .done
        xor     al, al
.done:  jmp     int13_status

; AH=02h read, 03h write, 04h verify: AL sectors from cylinder CH, sector CL (bits 0-5), head DH of
; drive DL, into or from ES:BX. AL := sectors done.
fd_read:
        mov     si, 0x46                ; DMA: device to memory
        mov     al, 0xE6                ; READ DATA, multi-track
        jmp     fd_rw
fd_write:
        mov     si, 0x4A                ; DMA: memory to device
        mov     al, 0xC5                ; WRITE DATA, multi-track
        jmp     fd_rw
fd_verify:
        mov     si, 0x42                ; DMA verify
        mov     al, 0xE6
fd_rw:
        mov     [fs:ST_FD_COMMAND], al
        mov     al, [bp + R_AL]
        mov     [fs:ST_FD_COUNT], al
        mov     byte [bp + R_AL], 0     ; sectors done, until the transfer succeeds
        mov     dl, [bp + R_DL]
        push    si
        call    fd_prepare
        pop     si
        jc      .end
        movzx   bx, dl
        mov     ch, [bp + R_CH]
        mov     cl, [bp + R_CL]
        and     cl, 0x3F
        mov     dh, [bp + R_DH]
        ; The arguments are checked first: the controller takes only sectors that exist.
        mov     al, ST_NO_SECTOR
        cmp     ch, [fs:ST_FD_TRACKS + bx]
        jae     .fail
        cmp     dh, 1
        ja      .fail
        test    cl, cl
        jz      .fail
        cmp     cl, [fs:ST_FD_SPT + bx]
        ja      .fail
        ; the sectors must lie on this cylinder (head 0 continues on head 1)
        movzx   ax, byte [fs:ST_FD_SPT + bx]
        test    dh, dh
        jnz     .one_side
        add     ax, ax
.one_side:
        movzx   di, cl
        sub     ax, di
        inc     ax                      ; sectors left on the cylinder
        movzx   di, byte [fs:ST_FD_COUNT]
        test    di, di
        jz      .bad
        cmp     di, ax
        ja      .bad
        call    frame_buffer_address
        mov     edi, eax
        ; DMA cannot cross a 64 KB boundary
        movzx   ax, byte [fs:ST_FD_COUNT]
        shl     ax, 9
        dec     ax
        add     ax, di
        mov     al, ST_DMA_BOUNDARY
        jc      .fail
        cmp     si, 0x4A
        jne     .seek
        call    fd_write_protected
        mov     al, ST_WRITE_PROT
        jc      .fail
.seek:  movzx   bx, dl                  ; a head already on the cylinder needs no seek
        cmp     [FD_BDA_CYL + bx], ch
        je      .on_cylinder
        mov     al, 0x0F
        call    fd_position
        jc      .fail
.on_cylinder:
        mov     bl, FD_READ_TRIES
.again: mov     ah, [fs:ST_FD_COUNT]
        mov     al, [fs:ST_FD_COMMAND]
        call    fd_transfer
        jnc     .ok
        cmp     al, ST_TIMEOUT
        je      .fail
        cmp     al, ST_WRITE_PROT
        je      .fail
        dec     bl
        jz      .fail
        mov     al, 0x0F                ; the head may not be where the data area says: seek again
        call    fd_position
        jc      .fail
        jmp     .again
.ok:    mov     al, [fs:ST_FD_COUNT]
        mov     [bp + R_AL], al
        xor     al, al
        jmp     .end
.bad:   mov     al, ST_BAD_COMMAND
.fail:  stc
.end:   call    fd_motor_release
        jmp     int13_status

; CF set when the disk in drive DL is write-protected (SENSE DRIVE STATUS).
fd_write_protected:
        push    ax
        mov     al, 0x04
        call    fd_out
        mov     al, dl
        call    fd_out
        call    fd_in
        jc      .done
        test    al, 0x40
        jz      .done
        stc
.done:  pop     ax
        ret

; Programs DMA channel 2: mode AL, CX bytes at the physical address EDI.
fd_dma_setup:
        push    eax
        cli
        push    ax
        mov     al, 0x06                ; mask channel 2
        out     0x0A, al
        pop     ax
        out     0x0B, al
        out     0x0C, al                ; byte pointer flip-flop
        mov     eax, edi
        out     0x04, al
        mov     al, ah
        out     0x04, al
        shr     eax, 16
        out     0x81, al
        mov     ax, cx
        dec     ax
        out     0x05, al
        mov     al, ah
        out     0x05, al
        mov     al, 0x02                ; unmask
        out     0x0A, al
        sti
        pop     eax
        ret

; Sends the parameter bytes common to the transfer and format commands: command AL, then head DH and
; drive DL. CF set on timeout.
fd_out_command:
        call    fd_out
        jc      .done
        mov     al, dh
        and     al, 1
        shl     al, 2
        or      al, dl
        call    fd_out
.done:  ret

; AH=05h: formats cylinder CH, head DH of drive DL with the AL sector IDs (4 bytes each) at ES:BX.
fd_format:
        mov     dl, [bp + R_DL]
        call    fd_prepare
        jc      .end
        movzx   bx, dl
        mov     ch, [bp + R_CH]
        mov     dh, [bp + R_DH]
        mov     al, ST_NO_SECTOR
        cmp     ch, [fs:ST_FD_TRACKS + bx]
        jae     .fail
        cmp     dh, 1
        ja      .fail
        mov     al, ST_NO_MEDIA_TYPE    ; the controller formats the media's own sector count only
        mov     cl, [fs:ST_FD_SPT + bx]
        cmp     cl, [bp + R_AL]
        jne     .fail
        call    fd_write_protected
        mov     al, ST_WRITE_PROT
        jc      .fail
        call    frame_buffer_address
        mov     edi, eax
        movzx   ax, cl
        shl     ax, 2
        dec     ax
        add     ax, di
        mov     al, ST_DMA_BOUNDARY
        jc      .fail
        push    cx
        mov     al, 0x0F
        call    fd_position
        pop     cx
        jc      .fail
        push    cx
        movzx   cx, cl
        shl     cx, 2
        mov     al, 0x4A                ; DMA: the IDs from memory to the controller
        call    fd_dma_setup
        pop     cx
        mov     al, 0x4D                ; FORMAT TRACK
        call    fd_out_command
        jc      .timeout
        mov     al, 2
        call    fd_out
        jc      .timeout
        mov     al, cl
        call    fd_out
        jc      .timeout
        mov     al, FDPT_FORMAT_GAP
        call    fd_param
        call    fd_out
        jc      .timeout
        mov     al, FDPT_FILL
        call    fd_param
        call    fd_out
        jc      .timeout
        call    fd_finish_command
        jmp     .end
.timeout:
        mov     al, ST_TIMEOUT
.fail:  stc
.end:   call    fd_motor_release
        jmp     int13_status

; AH=08h: BL := drive type, CH/CL := last cylinder and sectors per track, DH := last head, DL := drives,
; ES:DI := the parameter table.
fd_parameters:
        mov     dl, [bp + R_DL]
        call    fd_cmos_types
        xor     cl, cl
        test    al, 0xF0
        jz      .no_a
        inc     cl
.no_a:  test    al, 0x0F
        jz      .no_b
        inc     cl
.no_b:  mov     [bp + R_DL], cl
        call    fd_type_entry
        jc      int13_bad_drive
        mov     [bp + R_BL], al
        mov     byte [bp + R_BH], 0
        movzx   bx, dl
        mov     ah, [cs:si]             ; the drive's own format, or the media's once known
        mov     al, [cs:si + 3]
        cmp     byte [fs:ST_FD_SPT + bx], 0
        je      .format
        mov     ah, [fs:ST_FD_TRACKS + bx]
        mov     al, [fs:ST_FD_SPT + bx]
.format:
        dec     ah
        mov     [bp + R_CH], ah
        mov     [bp + R_CL], al
        mov     byte [bp + R_DH], 1
        mov     ax, [cs:si + 1]
        mov     [bp + R_DI], ax
        mov     word [bp + R_ES], cs
        xor     al, al
        jmp     int13_status

; AH=15h: AH := 02h (a drive with a change line) or 00h (no drive).
fd_drive_kind:
        mov     dl, [bp + R_DL]
        call    fd_drive_type
        mov     byte [bp + R_AH], 0
        jz      int13_keep
        mov     byte [bp + R_AH], 2
        jmp     int13_keep

; AH=16h: status 06h when the media changed since the last call, else 00h.
fd_change_line:
        mov     dl, [bp + R_DL]
        call    fd_drive_type
        jz      int13_bad_drive
        call    fd_motor_on
        call    fd_check_change
        call    fd_motor_release
        xor     al, al
        xchg    al, [fs:ST_FD_CHANGED + bx]
        test    al, al
        jz      .done
        mov     al, ST_CHANGED
.done:  jmp     int13_status

; AH=17h: sets the format of the disk for formatting (AL = 1-5); the media is found by reading it.
fd_set_disk_type:
        mov     dl, [bp + R_DL]
        call    fd_drive_type
        jz      int13_bad_drive
        xor     al, al
        jmp     int13_status

; AH=18h: media of CH+1 cylinders (CL bits 6-7: bits 8-9) and CL sectors per track for formatting.
; ES:DI := its parameter table.
fd_set_media_type:
        mov     dl, [bp + R_DL]
        call    fd_type_entry
        jc      int13_bad_drive
        movzx   bx, dl
        mov     al, ST_NO_MEDIA_TYPE
        mov     ah, [bp + R_CH]
        inc     ah
        cmp     ah, [cs:si]
        jne     .fail
        mov     ah, [bp + R_CL]
        and     ah, 0x3F
        mov     di, si
        add     si, 3
.try:   mov     cl, [cs:si]
        test    cl, cl
        jz      .fail
        cmp     cl, ah
        je      .found
        add     si, 2
        jmp     .try
.found: mov     [fs:ST_FD_SPT + bx], cl
        mov     al, [cs:si + 1]
        mov     [fs:ST_FD_RATE + bx], al
        mov     al, [cs:di]
        mov     [fs:ST_FD_TRACKS + bx], al
        mov     ax, [cs:di + 1]
        mov     [bp + R_DI], ax
        mov     word [bp + R_ES], cs
        xor     al, al
        jmp     int13_status
.fail:  stc
        jmp     int13_status
