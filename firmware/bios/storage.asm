; Disk services of the system BIOS: floppy, ATA hard disks and ATAPI CD-ROM (INT 13h), the boot sequence
; (INT 19h) and the no-boot-device message (INT 18h).
;
; Entry points used by the rest of the BIOS:
;   storage_post_init  near call from POST once the interrupt controllers, timer, BIOS data area, extended
;                      BIOS data area and video are set up and interrupts are enabled (DS, ES undefined;
;                      keeps no register). Finds the drives, sets the BIOS data area's disk fields and
;                      installs the vectors it owns: 0Eh (IRQ 6), 13h, 18h, 19h, 1Eh, 40h, 41h, 46h,
;                      76h (IRQ 14), 77h (IRQ 15).
;   POST ends with INT 19h.
; The fixed entry points F000:E3FE, E6F2, EC59 and EF57 (bios.asm) pass on to the vectors 13h, 19h,
; 40h and 0Eh, so those vectors point at this code's own labels, never at the fixed entry points.
; The diskette parameter table at the fixed F000:EFC7 is INT 1Eh until this code installs its own.
; Variables live in the extended BIOS data area from EBDA_STORAGE to EBDA_STORAGE_END (layout.inc).
; The code uses 386 instructions (32-bit registers for block addresses).

%include "bios/storage_vars.inc"

storage_post_init:
        push    ds
        push    es
        push    fs
        pushad
        cld
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     ax, EBDA_SEG
        mov     fs, ax
        mov     es, ax
        mov     di, EBDA_STORAGE
        mov     cx, EBDA_STORAGE_END - EBDA_STORAGE
        xor     al, al
        rep stosb
        mov     si, storage_vectors
.vector:
        cs lodsw
        test    ax, ax
        jz      .vectors_done
        mov     bx, ax
        cs lodsw
        push    ds
        xor     di, di
        mov     ds, di
        mov     [bx], ax
        mov     word [bx + 2], cs
        pop     ds
        jmp     .vector
.vectors_done:
        call    fd_post_init
        call    ata_post_init
        popad
        pop     fs
        pop     es
        pop     ds
        ret

; Vector address, handler offset; a zero ends the list. INT 41h/46h are set by ata_post_init.
storage_vectors:
        dw      0x0E * 4, fd_irq6
        dw      0x13 * 4, int13_entry
        dw      0x40 * 4, int13_entry
        dw      0x18 * 4, int18_entry
        dw      0x19 * 4, int19_entry
        dw      0x1E * 4, fd_param_table_144
        dw      0x76 * 4, ata_irq14
        dw      0x77 * 4, ata_irq15
        dw      0

; ---------------------------------------------------------------------------------------------------------
; INT 13h. The caller's registers are kept in a frame addressed by BP (R_* offsets); handlers read their
; arguments there, write results there and end with AL = status through int13_status (AH := status, the
; carry flag set when it is not zero, the status kept in the BIOS data area), or through int13_keep
; (carry clear, frame returned as it is).

int13_entry:
        sti
        cld
        push    ds
        push    es
        push    fs
        pushad
        mov     bp, sp
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     ax, EBDA_SEG
        mov     fs, ax
        mov     dl, [bp + R_DL]
        mov     ah, [bp + R_AH]
        test    dl, 0x80
        jz      fd_int13
        cmp     dl, [fs:ST_CD_DRIVE]
        je      cd_int13
        sub     dl, 0x80
        cmp     dl, [fs:ST_HD_COUNT]
        jb      hd_int13
        ; no such drive
        cmp     ah, 0x15
        jne     int13_bad_drive
        mov     byte [bp + R_AH], 0
        jmp     int13_keep

int13_bad_drive:
        mov     al, ST_BAD_COMMAND
int13_status:
        mov     [bp + R_AH], al
        test    byte [bp + R_DL], 0x80
        jnz     .disk
        mov     [FD_BDA_STATUS], al
        jmp     .flags
.disk:  mov     [HD_BDA_STATUS], al
.flags: test    al, al
        jz      int13_keep
        or      byte [bp + R_FLAGS], 1
        jmp     int13_return
int13_keep:
        and     byte [bp + R_FLAGS], 0xFE
int13_return:
        popad
        pop     fs
        pop     es
        pop     ds
        iret

; AH=01h for every kind of drive: the status of the last operation.
int13_last_status:
        mov     al, [FD_BDA_STATUS]
        test    byte [bp + R_DL], 0x80
        jz      int13_status
        mov     al, [HD_BDA_STATUS]
        jmp     int13_status

; ---------------------------------------------------------------------------------------------------------
; Timeouts, counted in timer ticks (BDA 0x46C) so that a missing device gives an error and never a hang.

; Starts a wait of CX ticks (at least one full tick).
deadline_set:
        push    ax
        inc     cx
        mov     [fs:ST_WAIT_LEFT], cx
        dec     cx
        mov     ax, [BDA_TICKS]
        mov     [fs:ST_WAIT_LAST], ax
        pop     ax
        ret

; CF set once the wait started by deadline_set is over. Needs interrupts enabled.
deadline_passed:
        push    ax
        mov     ax, [BDA_TICKS]
        cmp     ax, [fs:ST_WAIT_LAST]
        je      .running
        mov     [fs:ST_WAIT_LAST], ax
        dec     word [fs:ST_WAIT_LEFT]
        jz      .over
.running:
        pop     ax
        clc
        ret
.over:  pop     ax
        stc
        ret

; EAX := the physical address of the caller's buffer ES:BX (from the frame).
frame_buffer_address:
        movzx   eax, word [bp + R_ES]
        shl     eax, 4
        push    ebx
        movzx   ebx, word [bp + R_BX]
        add     eax, ebx
        pop     ebx
        ret

%include "bios/disk_floppy.asm"
%include "bios/disk_ata.asm"
%include "bios/disk_cdrom.asm"
%include "bios/boot.asm"
