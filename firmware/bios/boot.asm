; The boot sequence (INT 19h): the devices in the order of the CMOS boot bytes (0x3D low and high nibble,
; then 0x38's high nibble; 1 floppy, 2 hard disk, 3 CD-ROM), each announced on the screen. A boot
; sector is loaded at 0000:7C00 and started with DL = its drive. INT 18h ends the search.

BOOT_SEG        equ 0x0000
BOOT_OFF        equ 0x7C00
BOOT_SCRATCH    equ 0x1000              ; segment of a buffer for the CD's descriptors at boot time
CMOS_BOOT_ORDER equ 0x3D
CMOS_BOOT_MORE  equ 0x38                ; bit 0: no floppy signature check; bits 4-7: third device

int19_entry:
        sti
        cld
        xor     ax, ax
        mov     ss, ax
        mov     sp, BOOT_OFF
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     ax, EBDA_SEG
        mov     fs, ax
        mov     al, CMOS_BOOT_ORDER
        out     0x70, al
        in      al, 0x71
        mov     ah, al
        mov     al, CMOS_BOOT_MORE
        out     0x70, al
        in      al, 0x71
        mov     bl, al
        mov     bh, al
        shr     bh, 4                   ; third device
        mov     cx, ax
        shr     cx, 8                   ; CL = first two devices
        test    cl, cl
        jnz     .order
        mov     cl, 0x21                ; no order given: floppy, then hard disk
.order: mov     ch, bh
        ; CX holds the devices as nibbles, first in the lowest; BL bit 0 skips the floppy check
        mov     dx, 3
.next:  mov     al, cl
        and     al, 0x0F
        shr     cx, 4
        push    cx
        push    dx
        push    bx
        cmp     al, 1
        jne     .not_floppy
        call    boot_floppy
        jmp     .tried
.not_floppy:
        cmp     al, 2
        jne     .not_disk
        call    boot_disk
        jmp     .tried
.not_disk:
        cmp     al, 3
        jne     .tried
        call    boot_cdrom
.tried: pop     bx
        pop     dx
        pop     cx
        dec     dx
        jnz     .next
        int     0x18

int18_entry:
        sti
        mov     si, boot_msg_none
        call    bios_print
.idle:  call    bios_idle
        jmp     .idle

; Tries the floppy in drive A (BL bit 0: no signature check). Returns only when it does not boot.
boot_floppy:
        mov     si, boot_msg_floppy
        call    bios_print
        mov     dl, 0
        call    boot_load_sector
        jc      .unreadable
        test    bl, 1
        jnz     boot_start
        call    boot_signed
        jnc     boot_start
        mov     si, boot_msg_unsigned
        jmp     boot_failed
.unreadable:
        mov     si, boot_msg_unreadable
        jmp     boot_failed

; Tries the first hard disk.
boot_disk:
        mov     si, boot_msg_disk
        call    bios_print
        mov     si, boot_msg_absent
        cmp     byte [fs:ST_HD_COUNT], 0
        je      boot_failed
        mov     dl, 0x80
        call    boot_load_sector
        jc      boot_failed
        call    boot_signed
        jnc     boot_start
        mov     si, boot_msg_unsigned
        jmp     boot_failed

; Reads sector 1 of drive DL (cylinder 0, head 0) to 0000:7C00 through INT 13h, with retries and a reset
; between them. CF set when it cannot be read.
boot_load_sector:
        push    bx
        mov     di, 3
.try:   xor     ax, ax
        mov     es, ax
        mov     bx, BOOT_OFF
        mov     ax, 0x0201
        mov     cx, 0x0001
        mov     dh, 0
        push    di
        int     0x13
        pop     di
        jnc     .done
        xor     ax, ax
        int     0x13
        dec     di
        jnz     .try
        stc
.done:  pop     bx
        ret

; CF clear when the sector at 0000:7C00 ends with the boot signature 55h AAh.
boot_signed:
        push    es
        xor     ax, ax
        mov     es, ax
        cmp     word [es:BOOT_OFF + 510], 0xAA55
        pop     es
        je      .yes
        stc
        ret
.yes:   clc
        ret

; Starts the boot sector at 0000:7C00 with DL = the boot drive.
boot_start:
        xor     ax, ax
        mov     es, ax
        mov     ds, ax
        cli
        mov     ss, ax
        mov     sp, BOOT_OFF
        sti
        jmp     BOOT_SEG:BOOT_OFF

; Prints the reason at CS:SI and returns to the boot sequence (the caller's return address is on the
; stack).
boot_failed:
        call    bios_print
        ret

; Tries the CD-ROM drive: El Torito boot record (block 17), boot catalog, default entry; a no-emulation
; image is loaded at its segment and started with DL = the CD's drive number.
boot_cdrom:
        mov     si, boot_msg_cdrom
        call    bios_print
        mov     si, boot_msg_absent
        cmp     byte [fs:ST_CD_DRIVE], 0
        je      boot_failed
        mov     ax, BOOT_SCRATCH
        mov     es, ax
        xor     di, di
        mov     eax, 17
        mov     cx, 1
        call    cd_read
        jc      boot_failed
        mov     si, boot_msg_not_eltorito
        xor     di, di
        cmp     byte [es:di], 0
        jne     boot_failed
        push    ds
        push    cs
        pop     ds
        mov     si, boot_eltorito_id
        inc     di
        mov     cx, boot_eltorito_id_end - boot_eltorito_id
        repe cmpsb
        pop     ds
        mov     si, boot_msg_not_eltorito
        jne     boot_failed
        mov     eax, [es:0x47]           ; the boot catalog
        xor     di, di
        mov     cx, 1
        call    cd_read
        mov     si, boot_msg_unreadable
        jc      boot_failed
        ; validation entry: header 01h, key 55h AAh, words summing to zero
        mov     si, boot_msg_not_eltorito
        cmp     byte [es:0], 1
        jne     boot_failed
        cmp     word [es:30], 0xAA55
        jne     boot_failed
        xor     bx, bx
        xor     ax, ax
.sum:   add     ax, [es:bx]
        add     bx, 2
        cmp     bx, 32
        jb      .sum
        test    ax, ax
        jnz     boot_failed
        ; default entry: bootable, no emulation or a floppy's
        cmp     byte [es:32], 0x88
        jne     boot_failed
        mov     si, boot_msg_emulation
        mov     bl, [es:33]
        cmp     bl, CDEMU_LAST_MEDIA
        ja      boot_failed
        ; the emulation status packet that INT 13h 4Bh copies out
        mov     byte [fs:ST_CD_EMU], 0x13
        mov     [fs:ST_CD_EMU + 1], bl           ; media type
        mov     al, [fs:ST_CD_DRIVE]
        test    bl, bl
        jz      .drive
        xor     al, al                           ; an emulated floppy is drive 00h
.drive: mov     [fs:ST_CD_EMU + 2], al
        mov     al, [fs:ST_CD_ATA]
        shr     al, 1
        mov     [fs:ST_CD_EMU + 3], al           ; controller index
        mov     eax, [es:40]
        mov     [fs:ST_CD_EMU + 4], eax          ; image block
        mov     al, [fs:ST_CD_ATA]
        and     al, 1
        mov     [fs:ST_CD_EMU + 8], al           ; master or slave
        mov     word [fs:ST_CD_EMU + 10], 0      ; no user buffer
        mov     ax, [es:34]
        test    ax, ax
        jnz     .seg
        mov     ax, BOOT_OFF >> 4
.seg:   mov     [fs:ST_CD_EMU + 12], ax          ; load segment
        mov     cx, [es:38]
        mov     [fs:ST_CD_EMU + 14], cx          ; 512-byte sectors loaded
        mov     dword [fs:ST_CD_EMU + 16], 0     ; no emulated geometry (3 bytes used)
        mov     byte [fs:ST_CD_BOOTED], 1
        mov     si, boot_msg_unreadable
        mov     es, ax
        xor     di, di
        test    bl, bl
        jnz     .floppy
        ; no emulation: the image's 512-byte sectors rounded up to whole blocks
        add     cx, 3
        shr     cx, 2
        jz      boot_failed
        cmp     cx, 32
        ja      boot_failed
        mov     eax, [fs:ST_CD_EMU + 4]
        call    cd_read
        jc      boot_failed
        jmp     .start
.floppy:
        test    cx, cx
        jz      boot_failed
        cmp     cx, 128
        ja      boot_failed
        xor     eax, eax                         ; the emulated floppy's first sectors
        call    cdemu_sectors
        jc      boot_failed
.start: mov     dl, [fs:ST_CD_EMU + 2]
        mov     ax, [fs:ST_CD_EMU + 12]
        xor     bx, bx
        cmp     ax, BOOT_OFF >> 4                ; loaded at 07C0:0000: started as 0000:7C00
        jne     .jump
        xor     ax, ax
        mov     bx, BOOT_OFF
.jump:  push    ax
        push    bx
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        retf

; The boot record volume descriptor of a bootable CD: its standard identifier and the 23-byte boot
; system name the CD boot format requires, byte for byte (as bytes: it is data the drive returns).
boot_eltorito_id:
        db      "CD001", 1
        db      0x45, 0x4C, 0x20, 0x54, 0x4F, 0x52, 0x49, 0x54, 0x4F, 0x20, 0x53, 0x50
        db      0x45, 0x43, 0x49, 0x46, 0x49, 0x43, 0x41, 0x54, 0x49, 0x4F, 0x4E
boot_eltorito_id_end:

boot_msg_floppy:        db "Booting from Floppy...", 10, 0
boot_msg_disk:          db "Booting from Hard Disk...", 10, 0
boot_msg_cdrom:         db "Booting from CD-ROM...", 10, 0
boot_msg_absent:        db "Boot failed: no such drive.", 10, 0
boot_msg_unreadable:    db "Boot failed: could not read the boot sector.", 10, 0
boot_msg_unsigned:      db "Boot failed: not a bootable disk.", 10, 0
boot_msg_not_eltorito:  db "Boot failed: not a bootable CD.", 10, 0
boot_msg_emulation:     db "Boot failed: CD hard disk emulation not supported.", 10, 0
boot_msg_none:          db "No bootable device.", 10, 0
