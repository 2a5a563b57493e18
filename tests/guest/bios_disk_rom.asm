; A small system BIOS for focused tests of the disk services: stack, interrupt vectors, interrupt
; controllers, 18.2 Hz timer with the floppy motor countdown, BIOS data areas and the idle stub, a
; teletype INT 10h that writes to port 0xE9; then the disk services' start-up and INT 19h.
        bits 16
        org 0
%include "bios/layout.inc"

start:
        cli
        cld
        xor     ax, ax
        mov     ss, ax
        mov     sp, 0x7000
        mov     es, ax
        xor     di, di                  ; every vector: IRET
        mov     cx, 256
.vec:   mov     ax, dummy_iret
        stosw
        mov     ax, cs
        stosw
        loop    .vec
        mov     word [es:0x08 * 4], irq0
        mov     word [es:0x10 * 4], int10
        mov     di, 0x400               ; BIOS data area
        mov     cx, 0x100
        xor     al, al
        rep stosb
        mov     word [es:0x40E], EBDA_SEG
        mov     word [es:0x413], BASE_MEM_KB
        mov     ax, EBDA_SEG
        mov     es, ax
        xor     di, di
        mov     cx, EBDA_SIZE_KB * 1024
        xor     al, al
        rep stosb
        mov     byte [es:EBDA_SIZE], EBDA_SIZE_KB
        mov     dword [es:EBDA_IDLE_STUB], 0x00CBF4FB   ; sti; hlt; retf
        ; interrupt controllers: vectors 08h and 70h, only the timer and the cascade unmasked
        mov     al, 0x11
        out     0x20, al
        out     0xA0, al
        mov     al, 0x08
        out     0x21, al
        mov     al, 0x70
        out     0xA1, al
        mov     al, 0x04
        out     0x21, al
        mov     al, 0x02
        out     0xA1, al
        mov     al, 0x01
        out     0x21, al
        out     0xA1, al
        mov     al, 0xFA
        out     0x21, al
        mov     al, 0xFF
        out     0xA1, al
        ; timer channel 0: mode 3, divisor 65536 (18.2 Hz)
        mov     al, 0x36
        out     0x43, al
        xor     al, al
        out     0x40, al
        out     0x40, al
        ; DMA: the second controller's channel 4 cascades the first
        mov     al, 0xC0
        out     0xD6, al
        xor     al, al
        out     0xD4, al
        sti
        call    storage_post_init
        int     0x19

dummy_iret:
        iret

irq0:
        push    ds
        push    ax
        mov     ax, BDA_SEG
        mov     ds, ax
        inc     dword [0x6C]
        cmp     byte [0x40], 0
        je      .eoi
        dec     byte [0x40]
        jnz     .eoi
        and     byte [0x3F], 0xF0       ; motor timeout: every motor off
        push    dx
        mov     dx, 0x3F2
        mov     al, 0x0C
        out     dx, al
        pop     dx
.eoi:   mov     al, 0x20
        out     0x20, al
        pop     ax
        pop     ds
        iret

int10:
        cmp     ah, 0x0E
        jne     .done
        cmp     al, 13
        je      .done
        out     0xE9, al
.done:  iret

%include "bios/print.asm"
%include "bios/storage.asm"

        times 0xFFF0 - ($ - $$) db 0xFF
        jmp     0xF000:start
        times 0x10000 - ($ - $$) db 0xFF
