; The interrupt vector table POST installs: a default handler for every vector, the hardware interrupt
; defaults that acknowledge the interrupt controllers, and the services' own vectors.

; Software interrupts nobody serves return at once (also the fixed entry F000:FF53).
default_iret:
        iret

; Hardware interrupts without a handler: the controllers are told the interrupt is over.
default_irq_master:
        call    eoi_master
        iret

default_irq_slave:
        call    eoi_both
        iret

; Coprocessor error (IRQ 13): the busy latch is cleared and the error is passed on as INT 02h.
irq13_fpu:
        push    ax
        xor     al, al
        out     0xF0, al
        call    eoi_both
        pop     ax
        int     0x02
        iret

; Non-maskable interrupt (INT 02h): logged, then ignored.
int02_nmi:
        push    si
        mov     si, .msg
        call    bios_log
        pop     si
        iret
.msg:   db      "NMI received", 10, 0

; INT 11h: the equipment word.
int11_equipment:
        push    ds
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     ax, [BDA_EQUIPMENT]
        pop     ds
        iret

; INT 12h: base memory in KB.
int12_memory:
        push    ds
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     ax, [BDA_MEMORY_KB]
        pop     ds
        iret

; Installs the vectors: every one at default_iret, then the table below. ES = 0 on return.
ivt_install:
        push    ds
        xor     ax, ax
        mov     es, ax
        xor     di, di
        mov     cx, 256
.all:   mov     ax, default_iret
        stosw
        mov     ax, cs
        stosw
        loop    .all
        push    cs
        pop     ds
        mov     si, ivt_table
.entry: lodsb
        cmp     al, 0xFF
        je      .done
        movzx   di, al
        shl     di, 2
        movsw
        mov     [es:di], cs
        jmp     .entry
.done:  ; The 8x8 font's upper half (INT 1Fh) and the user vectors 60h-67h start empty.
        xor     ax, ax
        mov     [es:0x1F * 4], ax
        mov     [es:0x1F * 4 + 2], ax
        mov     di, 0x60 * 4
        mov     cx, 16
        rep     stosw
        pop     ds
        ret

%macro VECTOR 2
        db      %1
        dw      %2
%endmacro

ivt_table:
        VECTOR  0x02, int02_nmi
        VECTOR  0x08, int08_timer
        VECTOR  0x09, int09_keyboard
        VECTOR  0x0A, default_irq_master
        VECTOR  0x0B, default_irq_master
        VECTOR  0x0C, default_irq_master
        VECTOR  0x0D, default_irq_master
        VECTOR  0x0E, default_irq_master
        VECTOR  0x0F, default_irq_master
        VECTOR  0x11, int11_equipment
        VECTOR  0x12, int12_memory
        VECTOR  0x14, int14_serial
        VECTOR  0x15, int15_system
        VECTOR  0x16, int16_keyboard
        VECTOR  0x17, int17_printer
        VECTOR  0x1A, int1a_clock
        VECTOR  0x1D, video_params
        VECTOR  0x1E, diskette_params
        VECTOR  0x43, font8x8
        VECTOR  0x70, irq8_rtc
        VECTOR  0x71, default_irq_slave
        VECTOR  0x72, default_irq_slave
        VECTOR  0x73, default_irq_slave
        VECTOR  0x74, irq12_mouse
        VECTOR  0x75, irq13_fpu
        VECTOR  0x76, default_irq_slave
        VECTOR  0x77, default_irq_slave
        db      0xFF
