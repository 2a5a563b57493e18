; INT 13h for floppy drives 0 and 1 through the floppy controller (ports 0x3F2-0x3F7), DMA channel 2 and
; IRQ 6. The drive types come from CMOS byte 0x10; the media's sectors per track are found by reading
; the last sector of track 0 for each format the drive takes, after every media change.

FDC_DOR         equ 0x3F2
FDC_MSR         equ 0x3F4
FDC_DATA        equ 0x3F5
FDC_DIR         equ 0x3F7          ; read: disk change line in bit 7; write: data rate
FD_IRQ_TICKS    equ 37             ; 2 s for a command to complete
FD_READ_TRIES   equ 3

; Diskette parameter tables (INT 1Eh, AH=08h): specify bytes, motor-off ticks, size code, end of track,
; gap, data length, format gap, fill byte, head settle (ms), motor start (1/8 s).
%macro FD_PARAM_TABLE 3                 ; end of track, gap, format gap
        db      0xAF, 0x02, 0x25, 0x02, %1, %2, 0xFF, %3, 0xF6, 0x0F, 0x08
%endmacro
fd_param_table_360:  FD_PARAM_TABLE 9, 0x2A, 0x50
fd_param_table_12:   FD_PARAM_TABLE 15, 0x1B, 0x54
fd_param_table_720:  FD_PARAM_TABLE 9, 0x2A, 0x50
fd_param_table_144:  FD_PARAM_TABLE 18, 0x1B, 0x6C
fd_param_table_288:  FD_PARAM_TABLE 36, 0x1B, 0x53
FDPT_MOTOR_OFF  equ 2
FDPT_GAP        equ 5
FDPT_FORMAT_GAP equ 7
FDPT_FILL       equ 8

; Per CMOS drive type 1-5: cylinders, parameter table, then the media formats it reads as
; (sectors per track, data rate) pairs, largest first, ended by 0.
fd_types:
        dw      fd_type_360, fd_type_12, fd_type_720, fd_type_144, fd_type_288
fd_type_360:  db 40
              dw fd_param_table_360
              db 9, 2, 8, 2, 0
fd_type_12:   db 80
              dw fd_param_table_12
              db 15, 0, 9, 1, 0
fd_type_720:  db 80
              dw fd_param_table_720
              db 9, 2, 0
fd_type_144:  db 80
              dw fd_param_table_144
              db 21, 0, 18, 0, 9, 2, 0
fd_type_288:  db 80
              dw fd_param_table_288
              db 36, 3, 18, 0, 9, 2, 0

fd_post_init:
        mov     byte [FD_BDA_RECAL], 0
        mov     byte [FD_BDA_MOTOR], 0
        mov     byte [FD_BDA_TIMEOUT], 0
        mov     byte [FD_BDA_STATUS], 0
        mov     al, 0x10                ; either drive: change line set since power-on
        mov     [fs:ST_FD_CHANGED], al
        mov     [fs:ST_FD_CHANGED + 1], al
        call    fd_cmos_types
        test    al, al
        jz      .done
        call    fd_reset_controller
.done:  ret

; AL := CMOS byte 0x10 (drive 0 type in the high nibble, drive 1 in the low one).
fd_cmos_types:
        mov     al, 0x10
        out     0x70, al
        in      al, 0x71
        ret

; AL := the CMOS type (1-5) of drive DL, 0 when absent or of a type not handled; ZF set when 0.
fd_drive_type:
        cmp     dl, 1
        ja      .none
        call    fd_cmos_types
        test    dl, dl
        jnz     .low
        shr     al, 4
.low:   and     al, 0x0F
        cmp     al, 5
        ja      .none
        test    al, al
        ret
.none:  xor     al, al
        ret

; SI := the type entry of drive DL (CF set when the drive is absent).
fd_type_entry:
        call    fd_drive_type
        jz      .absent
        movzx   si, al
        add     si, si
        mov     si, [cs:fd_types - 2 + si]
        clc
        ret
.absent:
        stc
        ret

fd_irq6:
        push    ds
        push    ax
        mov     ax, BDA_SEG
        mov     ds, ax
        or      byte [FD_BDA_RECAL], 0x80
        mov     al, 0x20
        out     0x20, al
        pop     ax
        pop     ds
        iret

; Waits for IRQ 6; CF set after FD_IRQ_TICKS without one.
fd_wait_irq:
        push    cx
        mov     cx, FD_IRQ_TICKS
        call    deadline_set
.wait:  cli
        test    byte [FD_BDA_RECAL], 0x80
        jnz     .seen
        call    EBDA_SEG:EBDA_IDLE_STUB
        call    deadline_passed
        jnc     .wait
        sti
        pop     cx
        ret
.seen:  and     byte [FD_BDA_RECAL], 0x7F
        sti
        pop     cx
        clc
        ret

; Waits until the controller's main status register masked with 0xC0 equals AH; CF set on timeout.
fd_wait_msr:
        push    ax
        push    cx
        push    dx
        mov     cx, 4
        call    deadline_set
        mov     dx, FDC_MSR
.poll:  in      al, dx
        and     al, 0xC0
        cmp     al, ah
        je      .ok
        call    deadline_passed
        jnc     .poll
        jmp     .done
.ok:    clc
.done:  pop     dx
        pop     cx
        pop     ax
        ret

; Sends AL to the controller; CF set on timeout.
fd_out:
        push    ax
        push    dx
        mov     ah, 0x80
        call    fd_wait_msr
        jc      .done
        mov     dx, FDC_DATA
        out     dx, al
        clc
.done:  pop     dx
        pop     ax
        ret

; AL := a result byte from the controller; CF set on timeout.
fd_in:
        push    dx
        push    ax
        mov     ah, 0xC0
        call    fd_wait_msr
        pop     ax
        jc      .done
        mov     dx, FDC_DATA
        in      al, dx
        clc
.done:  pop     dx
        ret

; Sends the CX command bytes at CS:SI; CF set on timeout.
fd_send_bytes:
        cs lodsb
        call    fd_out
        jc      .done
        loop    fd_send_bytes
.done:  ret

; SENSE INTERRUPT STATUS: AL := status 0, AH := cylinder. CF set on timeout.
fd_sense_int:
        mov     al, 0x08
        call    fd_out
        jc      .done
        call    fd_in
        jc      .done
        mov     ah, al
        cmp     al, 0x80                ; nothing pending: a single result byte
        je      .one
        call    fd_in
        xchg    al, ah
.one:   clc
.done:  ret

; Resets the controller: reset pulse, the four drive status answers, SPECIFY from the parameter table.
; CF set when the controller does not answer.
fd_reset_controller:
        push    ax
        push    cx
        push    si
        push    dx
        and     byte [FD_BDA_RECAL], 0x70
        mov     dx, FDC_DOR
        mov     al, [FD_BDA_MOTOR]
        and     al, 0x03
        shl     al, 4
        out     dx, al                  ; reset asserted, motors kept
        or      al, 0x0C
        out     dx, al
        call    fd_wait_irq
        jc      .done
        mov     cx, 4
.sense: call    fd_sense_int
        jc      .done
        loop    .sense
        mov     al, 0x03                ; SPECIFY
        call    fd_out
        jc      .done
        mov     al, [cs:fd_param_table_144]
        call    fd_out
        jc      .done
        mov     al, [cs:fd_param_table_144 + 1]
        and     al, 0xFE                ; DMA mode
        call    fd_out
        jc      .done
        mov     byte [FD_BDA_CYL], 0
        mov     byte [FD_BDA_CYL + 1], 0
        clc
.done:  pop     dx
        pop     si
        pop     cx
        pop     ax
        ret

; Turns drive DL's motor on and selects it. The motor stays on until fd_motor_release.
fd_motor_on:
        push    ax
        push    cx
        push    dx
        mov     byte [FD_BDA_TIMEOUT], 0xFF
        mov     cl, dl
        mov     al, 1
        shl     al, cl
        or      al, [FD_BDA_MOTOR]
        and     al, 0x03
        mov     [FD_BDA_MOTOR], al
        shl     al, 4
        or      al, 0x0C
        or      al, dl
        mov     dx, FDC_DOR
        out     dx, al
        pop     dx
        pop     cx
        pop     ax
        ret

; Lets INT 08h turn the motor off after the parameter table's delay.
fd_motor_release:
        push    ax
        mov     al, [cs:fd_param_table_144 + FDPT_MOTOR_OFF]
        mov     [FD_BDA_TIMEOUT], al
        pop     ax
        ret

; Seek (AL = 0x0F, CH = cylinder) or recalibrate (AL = 0x07) drive DL, head DH. AL := status (0 or an
; INT 13h code), CF set on failure.
fd_position:
        push    cx
        push    bx
        mov     bl, al
        call    fd_out
        jc      .timeout
        mov     al, dh
        and     al, 1
        shl     al, 2
        or      al, dl
        call    fd_out
        jc      .timeout
        cmp     bl, 0x07
        je      .sent
        mov     al, ch
        call    fd_out
        jc      .timeout
.sent:  call    fd_wait_irq
        jc      .timeout
        call    fd_sense_int
        jc      .timeout
        test    al, 0xC0
        jnz     .failed
        movzx   bx, dl
        mov     [FD_BDA_CYL + bx], ah
        xor     al, al
        pop     bx
        pop     cx
        ret
.failed:
        test    al, 0x10                ; equipment check: the head never reached the cylinder
        mov     al, ST_SEEK_FAILED
        jnz     .fail
        mov     al, ST_TIMEOUT          ; abnormal end without it: no media, the drive is not ready
        jmp     .fail
.timeout:
        mov     al, ST_TIMEOUT
.fail:  pop     bx
        pop     cx
        stc
        ret

; Makes drive DL ready for a transfer: motor on, recalibrated, media format known (a media change makes
; it be found again). SI := the drive's type entry. AL := status, CF set on failure.
fd_prepare:
        call    fd_type_entry
        mov     al, ST_BAD_COMMAND
        jc      .ret
        call    fd_motor_on
        push    dx
        mov     dx, FDC_DIR
        in      al, dx
        pop     dx
        movzx   bx, dl
        test    al, 0x80
        jz      .same
        mov     byte [fs:ST_FD_SPT + bx], 0
        mov     byte [fs:ST_FD_CHANGED + bx], 1
.same:  mov     cl, dl
        mov     al, 1
        shl     al, cl
        test    [FD_BDA_RECAL], al
        jnz     .recalibrated
        push    ax
        push    dx
        mov     dh, 0
        mov     al, 0x07
        call    fd_position
        pop     dx
        pop     cx
        jc      .ret
        or      [FD_BDA_RECAL], cl
.recalibrated:
        cmp     byte [fs:ST_FD_SPT + bx], 0
        jne     .known
        call    fd_find_media
        jc      .ret
.known: mov     al, [fs:ST_FD_RATE + bx]
        push    dx
        mov     dx, FDC_DIR
        out     dx, al
        pop     dx
        xor     al, al
.ret:   ret

; Tries each media format of drive DL (type entry SI) by verifying the last sector of cylinder 0, head 0;
; records the first that reads. AL := status, CF set when none does.
fd_find_media:
        push    si
        push    cx
        push    dx
        mov     dh, 0
        mov     ch, 0
        mov     al, 0x0F
        call    fd_position             ; a seek also clears the change line
        jc      .done
        movzx   bx, dl
        mov     al, [cs:si]
        mov     [fs:ST_FD_TRACKS + bx], al
        add     si, 3
.try:   mov     cl, [cs:si]
        test    cl, cl
        jz      .none
        mov     al, [cs:si + 1]
        mov     [fs:ST_FD_RATE + bx], al
        push    dx
        mov     dx, FDC_DIR
        out     dx, al
        pop     dx
        mov     [fs:ST_FD_SPT + bx], cl
        push    si
        xor     edi, edi
        mov     si, 0x42                ; DMA verify: nothing is written to memory
        mov     ah, 1                   ; one sector
        mov     al, 0xE6                ; READ DATA
        call    fd_transfer
        pop     si
        jnc     .found
        cmp     al, ST_TIMEOUT
        je      .fail
        add     si, 2
        jmp     .try
.found: mov     al, [fs:ST_FD_RATE + bx]
        shl     al, 6
        or      al, 0x10                ; media established
        mov     [FD_BDA_MEDIA + bx], al
        xor     al, al
        jmp     .done
.none:  mov     al, ST_NO_MEDIA_TYPE
.fail:  mov     byte [fs:ST_FD_SPT + bx], 0
        stc
.done:  pop     dx
        pop     cx
        pop     si
        ret

; One controller transfer command: AL = command, AH = sectors, CH = cylinder, CL = sector, DH = head,
; DL = drive, SI = DMA mode byte, EDI = the buffer's physical address (unused in verify mode).
; AL := status, CF set on failure.
fd_transfer:
        push    bx
        push    cx
        push    di
        mov     bl, al                  ; command
        push    cx
        movzx   cx, ah
        shl     cx, 9                   ; bytes
        mov     ax, si
        call    fd_dma_setup
        pop     cx
        mov     al, bl
        call    fd_out_command
        jc      .timeout
        mov     al, ch
        call    fd_out
        jc      .timeout
        mov     al, dh
        call    fd_out
        jc      .timeout
        mov     al, cl
        call    fd_out
        jc      .timeout
        mov     al, 2                   ; 512-byte sectors
        call    fd_out
        jc      .timeout
        movzx   di, dl
        mov     al, [fs:ST_FD_SPT + di] ; end of track
        call    fd_out
        jc      .timeout
        mov     al, [cs:fd_param_table_144 + FDPT_GAP]
        call    fd_out
        jc      .timeout
        mov     al, 0xFF
        call    fd_out
        jc      .timeout
        call    fd_wait_irq
        jc      .timeout
        call    fd_read_results
        jc      .timeout
        call    fd_result_status
        jmp     .done
.timeout:
        mov     al, ST_TIMEOUT
        stc
.done:  pop     di
        pop     cx
        pop     bx
        ret

; Reads the 7 result bytes of a transfer command into the BIOS data area; CF set on timeout.
fd_read_results:
        push    cx
        push    bx
        xor     bx, bx
        mov     cx, 7
.next:  call    fd_in
        jc      .done
        mov     [FD_BDA_RESULT + bx], al
        inc     bx
        loop    .next
        clc
.done:  pop     bx
        pop     cx
        ret

; AL := INT 13h status from the result bytes in the BIOS data area; CF set when it is not 0.
fd_result_status:
        mov     al, [FD_BDA_RESULT]
        test    al, 0xC0
        jz      .ok
        mov     ah, [FD_BDA_RESULT + 1]
        mov     al, ST_WRITE_PROT
        test    ah, 0x02
        jnz     .fail
        mov     al, ST_NO_SECTOR
        test    ah, 0x84
        jnz     .fail
        mov     al, ST_TIMEOUT           ; no address marks at all: no media in the drive
        test    ah, 0x01
        jz      .not_mark
        test    byte [FD_BDA_RESULT + 2], 0x01
        jnz     .fail
        mov     al, ST_NO_MARK
        jmp     .fail
.not_mark:
        mov     al, ST_DMA_OVERRUN
        test    ah, 0x10
        jnz     .fail
        mov     al, ST_CRC
        test    ah, 0x20
        jnz     .fail
        mov     al, ST_CONTROLLER
.fail:  stc
        ret
.ok:    xor     al, al
        ret

; ---------------------------------------------------------------------------------------------------------
; INT 13h entry for DL < 80h (AH = function, frame at BP).

fd_int13:
        cmp     ah, 0x18
        ja      .bad
        movzx   bx, ah
        add     bx, bx
        jmp     [cs:fd_functions + bx]
.bad:   jmp     int13_bad_drive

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
.seek:  mov     al, 0x0F
        call    fd_position
        jc      .fail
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
        jnz     .again
        jmp     .fail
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
        mov     al, [cs:fd_param_table_144 + FDPT_FORMAT_GAP]
        call    fd_out
        jc      .timeout
        mov     al, [cs:fd_param_table_144 + FDPT_FILL]
        call    fd_out
        jc      .timeout
        call    fd_wait_irq
        jc      .timeout
        call    fd_read_results
        jc      .timeout
        call    fd_result_status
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
        push    dx
        mov     dx, FDC_DIR
        in      al, dx
        pop     dx
        call    fd_motor_release
        movzx   bx, dl
        test    al, 0x80
        jz      .line_clear
        mov     byte [fs:ST_FD_SPT + bx], 0
        mov     byte [fs:ST_FD_CHANGED + bx], 1
.line_clear:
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
