; Power-on self test: from the reset vector to INT 19h. The CMOS shutdown byte first selects a resume
; path (a program that reset the processor to leave protected mode); otherwise the chips, the vector
; table, the data areas and the keyboard are set up, the option ROMs run and the boot starts.

POST_STACK          equ 0x7C00        ; SS = 0; the boot sector's load address is above it

post_start:
        cli
        cld
        xor     ax, ax
        mov     ss, ax
        mov     sp, POST_STACK
        mov     al, 0x0F
        call    cmos_read
        mov     bl, al
        mov     ax, 0x000F
        call    cmos_write
        cmp     bl, 0x05
        je      post_resume
        cmp     bl, 0x0A
        jb      .cold
        cmp     bl, 0x0C
        jbe     post_resume
.cold:  ; RAM below the stack and the extended BIOS data area start cleared; a warm boot's flag
        ; (1234h at 40:72, set by Ctrl-Alt-Del) stays for the system to see.
        xor     ax, ax
        mov     es, ax
        mov     dx, [es:0x400 + BDA_RESET_FLAG]
        xor     di, di
        mov     cx, (POST_STACK - 0x100) / 2
        rep     stosw
        cmp     dx, 0x1234
        jne     .cleared
        mov     [es:0x400 + BDA_RESET_FLAG], dx
.cleared:
        mov     ax, EBDA_SEG
        mov     es, ax
        xor     di, di
        mov     cx, EBDA_SIZE_KB * 512
        xor     ax, ax
        rep     stosw
        mov     si, post_msg_start
        call    bios_log
        call    post_chipset
        call    ivt_install
        call    post_data_areas
        call    post_clock
        call    post_keyboard
        mov     si, post_msg_chips
        call    bios_log
        sti
        mov     bx, OPTROM_FIRST_SEG
        mov     dx, OPTROM_VIDEO_END
        stc
        call    optrom_scan               ; the video ROM
        push    bx
        call    post_banner
        call    storage_post_init
        pop     bx
        mov     dx, OPTROM_END_SEG
        clc
        call    optrom_scan               ; the other option ROMs
        mov     si, post_msg_boot
        call    bios_log
        int     0x19
.stop:  call    EBDA_SEG:EBDA_IDLE_STUB
        jmp     .stop

; CMOS shutdown codes: 05h acknowledges the keyboard and interrupt controllers and jumps through 40:67;
; 0Ah jumps through it, 0Bh takes SS:SP from it and returns with IRET, 0Ch with RETF.
post_resume:
        mov     ax, BDA_SEG
        mov     ds, ax
        cmp     bl, 0x0B
        je      .iret
        cmp     bl, 0x0C
        je      .retf
        cmp     bl, 0x05
        jne     .jump
        in      al, 0x60
        call    eoi_both
.jump:  jmp     far [BDA_RESET_PTR]
.iret:  mov     ss, [BDA_RESET_PTR + 2]
        mov     sp, [BDA_RESET_PTR]
        iret
.retf:  mov     ss, [BDA_RESET_PTR + 2]
        mov     sp, [BDA_RESET_PTR]
        retf

; A20 off, the interrupt controllers (vectors 08h and 70h), the interval timer and the DMA controllers.
post_chipset:
        xor     al, al
        call    a20_set
        mov     al, 0x11                  ; ICW1: edge triggered, cascade, ICW4 follows
        out     0x20, al
        out     0xA0, al
        mov     al, 0x08
        out     0x21, al
        mov     al, 0x70
        out     0xA1, al
        mov     al, 0x04                  ; the slave on line 2
        out     0x21, al
        mov     al, 0x02
        out     0xA1, al
        mov     al, 0x01                  ; 8086 mode
        out     0x21, al
        out     0xA1, al
        mov     al, 0xB8                  ; timer, keyboard, cascade and floppy on
        out     0x21, al
        mov     al, 0x0F                  ; mouse, coprocessor and both disk channels on
        out     0xA1, al
        ; Timer: channel 0 square wave at 18.2 Hz, channel 1 the refresh rate, channel 2 the beep tone.
        mov     al, 0x36
        out     0x43, al
        xor     al, al
        out     0x40, al
        out     0x40, al
        mov     al, 0x54
        out     0x43, al
        mov     al, 18
        out     0x41, al
        mov     al, 0xB6
        out     0x43, al
        mov     al, 0x33
        out     0x42, al
        mov     al, 0x05
        out     0x42, al
        in      al, 0x61
        and     al, 0xFC                  ; speaker off
        out     0x61, al
        ; DMA: both controllers cleared, channel 4 cascades the first controller.
        out     0x0D, al
        out     0xDA, al
        mov     al, 0xC0
        out     0xD6, al
        xor     al, al
        out     0xD4, al
        ret

; The BIOS and extended BIOS data areas: memory size, equipment word, ports, keyboard buffer and the
; idle stub.
post_data_areas:
        mov     ax, EBDA_SEG
        mov     es, ax
        mov     byte [es:EBDA_SIZE], EBDA_SIZE_KB
        mov     dword [es:EBDA_IDLE_STUB], 0x00CBF4FB   ; sti; hlt; retf
        mov     byte [es:MOUSE_PACKET_SIZE], 3
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     word [BDA_EBDA_SEG], EBDA_SEG
        mov     word [BDA_MEMORY_KB], BASE_MEM_KB
        mov     ax, BDA_KB_BUFFER
        mov     [BDA_KB_HEAD], ax
        mov     [BDA_KB_TAIL], ax
        mov     [BDA_KB_START], ax
        mov     word [BDA_KB_END], BDA_KB_BUFFER + 32
        mov     byte [BDA_KB_MODE], KM_101_KEYS
        mov     dword [BDA_COM_TIMEOUT], 0x01010101
        mov     dword [BDA_LPT_TIMEOUT], 0x14141414
        ; Ports that answer: serial ports by their scratch register, parallel ports by a data latch.
        xor     bx, bx
        mov     si, serial_bases
.com:   mov     dx, [cs:si]
        test    dx, dx
        jz      .lpt
        add     dx, 7
        mov     al, 0x5A
        out     dx, al
        in      al, dx
        sub     dx, 7
        cmp     al, 0x5A
        jne     .com_next
        mov     [BDA_COM_BASE + bx], dx
        add     bx, 2
.com_next:
        add     si, 2
        jmp     .com
.lpt:   mov     cx, bx                    ; serial ports * 2
        xor     bx, bx
        mov     si, parallel_bases
.lpt_try:
        mov     dx, [cs:si]
        test    dx, dx
        jz      .equipment
        mov     al, 0xAA
        out     dx, al
        in      al, dx
        cmp     al, 0xAA
        jne     .lpt_next
        xor     al, al
        out     dx, al
        mov     [BDA_LPT_BASE + bx], dx
        add     bx, 2
.lpt_next:
        add     si, 2
        jmp     .lpt_try
.equipment:
        ; Equipment word: the CMOS equipment byte (floppies, coprocessor, mouse, video), the serial
        ; ports in bits 9-11 and the parallel ports in bits 14-15.
        shr     bx, 1
        shl     bx, 14
        shr     cx, 1
        shl     cx, 9
        or      bx, cx
        mov     al, 0x14
        call    cmos_read
        and     al, 0xF7
        or      bl, al
        mov     [BDA_EQUIPMENT], bx
        ret

serial_bases:       dw 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0
parallel_bases:     dw 0x378, 0x278, 0x3BC, 0

; The clock: 1024 Hz periodic rate, 24-hour BCD mode without interrupts, the CMOS checksum checked and
; the tick count set from the time of day.
post_clock:
        mov     ax, 0x260A
        call    cmos_write
        mov     ax, 0x020B
        call    cmos_write
        mov     al, 0x0C
        call    cmos_read                 ; clears pending flags
        ; Checksum of bytes 10h-2Dh against 2Eh (high) and 2Fh (low).
        xor     bx, bx
        mov     cl, 0x10
.sum:   mov     al, cl
        call    cmos_read
        xor     ah, ah
        add     bx, ax
        inc     cl
        cmp     cl, 0x2D
        jbe     .sum
        mov     al, 0x2E
        call    cmos_read
        mov     ah, al
        mov     al, 0x2F
        call    cmos_read
        cmp     ax, bx
        je      .ticks
        mov     si, post_msg_cmos_sum
        call    bios_log
.ticks: call    cmos_wait_update
        mov     al, 0x04
        call    bcd_cmos_read
        imul    ebx, eax, 3600
        mov     al, 0x02
        call    bcd_cmos_read
        imul    eax, eax, 60
        add     ebx, eax
        mov     al, 0x00
        call    bcd_cmos_read
        add     eax, ebx                  ; seconds since midnight
        mov     ebx, 1193180              ; ticks = seconds * 1193180 / 65536
        mul     ebx
        shrd    eax, edx, 16
        mov     bx, BDA_SEG
        mov     ds, bx
        mov     [BDA_TICKS], eax
        ret

; Reads the BCD CMOS register AL into EAX as a binary number.
bcd_cmos_read:
        call    cmos_read
        mov     ah, al
        shr     ah, 4
        and     al, 0x0F
        aad
        movzx   eax, al
        ret

; The keyboard controller: self test, interface test, keyboard reset, the mouse's interface on, and the
; command byte with both interrupts, translation to set 1 and the system flag.
post_keyboard:
        call    kbc_flush
        mov     al, 0xAA
        call    kbc_command
        call    kbc_read
        jc      .dead
        cmp     al, 0x55
        jne     .dead
        mov     al, 0xAB
        call    kbc_command
        call    kbc_read
        jc      .dead
        test    al, al
        jnz     .dead
        mov     al, 0x64                  ; translate, system flag, mouse off, no interrupts
        call    kbc_write_command_byte
        mov     al, 0xFF
        call    kbc_data
        call    kbc_read
        jc      .no_keyboard
        cmp     al, 0xFA
        jne     .no_keyboard
        call    kbc_read
        jc      .no_keyboard
        cmp     al, 0xAA
        je      .mouse
.no_keyboard:
        mov     si, post_msg_no_keyboard
        call    bios_log
.mouse: mov     al, 0xA8
        call    kbc_command
        call    kbc_flush
        mov     al, 0x47
        jmp     kbc_write_command_byte
.dead:  mov     si, post_msg_kbc
        jmp     bios_fatal

; The banner: name and version, memory, floppy drives.
post_banner:
        mov     si, post_msg_banner
        call    bios_print
        mov     ax, BASE_MEM_KB
        call    bios_print_dec
        mov     si, post_msg_base
        call    bios_print
        call    ram_top
        sub     eax, 0x100000
        shr     eax, 10
        cmp     eax, 0xFFFF
        jbe     .kb
        shr     eax, 10
        call    bios_print_dec
        mov     si, post_msg_ext_mb
        jmp     .ext
.kb:    call    bios_print_dec
        mov     si, post_msg_ext_kb
.ext:   call    bios_print
        mov     al, 0x10
        call    cmos_read
        mov     bl, al
        mov     si, post_msg_floppy_a
        call    bios_print
        mov     al, bl
        shr     al, 4
        call    print_floppy_type
        mov     si, post_msg_floppy_b
        call    bios_print
        mov     al, bl
        and     al, 0x0F
        call    print_floppy_type
        mov     al, 10
        jmp     bios_putc

; Prints the CMOS floppy type AL.
print_floppy_type:
        cmp     al, 5
        jbe     .known
        xor     al, al
.known: movzx   si, al
        shl     si, 1
        mov     si, [cs:floppy_type_names + si]
        jmp     bios_print

floppy_type_names:
        dw      .none, .k360, .m12, .k720, .m144, .m288
.none:  db      "none", 0
.k360:  db      "360K", 0
.m12:   db      "1.2M", 0
.k720:  db      "720K", 0
.m144:  db      "1.44M", 0
.m288:  db      "2.88M", 0

post_msg_start:     db "POST: start", 10, 0
post_msg_chips:     db "POST: interrupt controllers, timer, DMA, clock and keyboard ready", 10, 0
post_msg_boot:      db "POST: done, starting the boot", 10, 0
post_msg_cmos_sum:  db "POST: CMOS checksum is wrong", 10, 0
post_msg_no_keyboard: db "POST: the keyboard does not answer", 10, 0
post_msg_kbc:       db "POST: keyboard controller self test failed", 0
post_msg_banner:    db "Zelva BIOS ", BIOS_VERSION, 10, "Memory: ", 0
post_msg_base:      db " KB base, ", 0
post_msg_ext_kb:    db " KB extended", 10, 0
post_msg_ext_mb:    db " MB extended", 10, 0
post_msg_floppy_a:  db "Floppy A: ", 0
post_msg_floppy_b:  db ", B: ", 0
