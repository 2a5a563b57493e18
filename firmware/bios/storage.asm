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

storage_post_init:
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        mov     word [0x13 * 4], storage_no_disk
        mov     word [0x13 * 4 + 2], cs
        mov     word [0x18 * 4], storage_int18
        mov     word [0x18 * 4 + 2], cs
        mov     word [0x19 * 4], storage_int18
        mov     word [0x19 * 4 + 2], cs
        pop     ax
        pop     ds
        ret

; Until the disk services exist every INT 13h call fails with "invalid function".
storage_no_disk:
        mov     ah, 0x01
        stc
        retf    2

storage_int18:
        sti
        mov     si, storage_no_boot_msg
        call    bios_print
.idle:  call    EBDA_SEG:EBDA_IDLE_STUB
        jmp     .idle

storage_no_boot_msg:
        db      "No bootable device.", 10, 0
