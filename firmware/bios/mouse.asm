; The PS/2 mouse: INT 15h C2h drives the mouse through the keyboard controller, and IRQ 12 gathers the
; mouse's packets and hands each to the handler the program installed.

; Sends AL to the mouse and reads its acknowledge and CL more reply bytes into the packet buffer, with
; the controller's interrupts and the keyboard held off meanwhile. CF set when the mouse did not answer
; (AH = 03h) or asked for a resend (AH = 04h). DS = EBDA_SEG.
mouse_send:
        push    bx
        push    cx
        push    dx
        mov     dl, al
        call    kbc_flush
        mov     al, 0x20
        call    kbc_command
        call    kbc_read
        jc      .error
        mov     dh, al                    ; the command byte, restored at the end
        and     al, 0xFC                  ; no IRQ 1 or IRQ 12 while polling
        or      al, 0x10                  ; keyboard off
        call    kbc_write_command_byte
        mov     al, 0xD4
        call    kbc_command
        mov     al, dl
        call    kbc_data
        call    mouse_read
        jc      .restore
        cmp     al, 0xFA
        je      .replies
        mov     ah, 0x04
        stc
        jmp     .restore
.replies:
        xor     bx, bx
.next:  cmp     bl, cl
        jae     .ok
        call    mouse_read
        jc      .restore
        mov     [MOUSE_PACKET + bx], al
        inc     bx
        jmp     .next
.ok:    clc
.restore:
        pushf
        mov     al, dh
        call    kbc_write_command_byte
        popf
        jmp     .done
.error: mov     ah, 0x03
.done:  pop     dx
        pop     cx
        pop     bx
        ret

; Reads one byte from the mouse (status bit 5), dropping keyboard bytes; CF set and AH = 03h when none
; came.
mouse_read:
        call    kbc_read
        jc      .none
        test    ah, 0x20
        jz      mouse_read
        ret
.none:  mov     ah, 0x03
        ret

; Sends AL, then the parameter BH; CF and AH as mouse_send.
mouse_send_param:
        xor     cl, cl
        call    mouse_send
        jc      .ret
        mov     al, bh
        call    mouse_send
.ret:   ret

; Sample rates of INT 15h C202h, BH = 0-6.
mouse_rates:
        db      10, 20, 40, 60, 80, 100, 200

; INT 15h AH=C2h. AL: 00h off (BH=0) or on (BH=1), 01h reset (BH = device ID, BL = 0AAh), 02h sample
; rate, 03h resolution, 04h device ID in BH, 05h initialise with the packet size BH, 06h status
; (BH=0: BL, CL, DL) or scaling (BH=1: 1:1, BH=2: 2:1), 07h handler at ES:BX.
int15_mouse:
        push    ds
        push    si
        push    cx
        push    dx
        push    ax
        mov     si, EBDA_SEG
        mov     ds, si
        cmp     al, 0x07
        ja      .invalid_function
        movzx   si, al
        shl     si, 1
        jmp     [cs:.table + si]
.table: dw      .enable, .reset, .rate, .resolution, .id, .init, .extended, .handler

.enable:
        mov     al, 0xF5
        cmp     bh, 0x01
        ja      .invalid_input
        jb      .send0
        test    byte [MOUSE_FLAGS], 0x80
        jz      .no_handler
        mov     al, 0xF4
.send0: xor     cl, cl
        mov     ch, al
        call    mouse_send
        jc      .fail
        and     byte [MOUSE_FLAGS], 0xFE
        cmp     ch, 0xF4
        jne     .ok
        or      byte [MOUSE_FLAGS], 0x01
        jmp     .ok

.reset: mov     al, 0xFF
        mov     cl, 2
        call    mouse_send
        jc      .fail
        and     byte [MOUSE_FLAGS], 0xFE
        mov     byte [MOUSE_INDEX], 0
        mov     bl, [MOUSE_PACKET]
        mov     bh, [MOUSE_PACKET + 1]
        jmp     .ok

.rate:  cmp     bh, 6
        ja      .invalid_input
        push    bx
        movzx   bx, bh
        mov     bh, [cs:mouse_rates + bx]
        mov     al, 0xF3
        call    mouse_send_param
        pop     bx
        jc      .fail
        jmp     .ok

.resolution:
        cmp     bh, 3
        ja      .invalid_input
        mov     al, 0xE8
        call    mouse_send_param
        jc      .fail
        jmp     .ok

.id:    mov     al, 0xF2
        mov     cl, 1
        call    mouse_send
        jc      .fail
        mov     bh, [MOUSE_PACKET]
        jmp     .ok

.init:  cmp     bh, 1
        jb      .invalid_input
        cmp     bh, 8
        ja      .invalid_input
        mov     [MOUSE_PACKET_SIZE], bh
        mov     byte [MOUSE_INDEX], 0
        and     byte [MOUSE_FLAGS], 0xFE
        mov     al, 0xF6                  ; defaults: stream mode, disabled
        xor     cl, cl
        call    mouse_send
        jc      .fail
        jmp     .ok

.extended:
        cmp     bh, 0
        jne     .scaling
        mov     al, 0xE9
        mov     cl, 3
        call    mouse_send
        jc      .fail
        mov     bl, [MOUSE_PACKET]
        mov     cl, [MOUSE_PACKET + 1]
        mov     dl, [MOUSE_PACKET + 2]
        pop     ax                        ; CL and DL are results here
        xor     ah, ah
        add     sp, 4
        pop     si
        pop     ds
        clc
        jmp     iret_cf
.scaling:
        mov     al, 0xE6
        cmp     bh, 1
        je      .send0
        mov     al, 0xE7
        cmp     bh, 2
        je      .send0
        jmp     .invalid_input

.handler:
        mov     [MOUSE_HANDLER], bx
        mov     [MOUSE_HANDLER + 2], es
        and     byte [MOUSE_FLAGS], 0x7F
        mov     ax, es
        or      ax, bx
        jz      .ok
        or      byte [MOUSE_FLAGS], 0x80
        jmp     .ok

.ok:    pop     ax
        xor     ah, ah
        pop     dx
        pop     cx
        pop     si
        pop     ds
        clc
        jmp     iret_cf
.invalid_function:
        mov     ah, 0x01
        jmp     .fail
.invalid_input:
        mov     ah, 0x02
        jmp     .fail
.no_handler:
        mov     ah, 0x05
.fail:  mov     si, sp
        mov     al, [ss:si]               ; the caller's AL, with the error in AH
        add     sp, 2
        pop     dx
        pop     cx
        pop     si
        pop     ds
        stc
        jmp     iret_cf

; IRQ 12: one byte of a packet. A complete packet goes to the handler with its status, X, Y and a zero
; word on the stack.
irq12_mouse:
        push    ds
        pushad
        mov     ax, EBDA_SEG
        mov     ds, ax
        in      al, 0x64
        and     al, 0x21
        cmp     al, 0x21                  ; a byte from the mouse
        jne     .done
        in      al, 0x60
        movzx   bx, byte [MOUSE_INDEX]
        test    bx, bx
        jnz     .store
        test    al, 0x08                  ; the first byte of a packet has bit 3 set
        jz      .done
.store: mov     [MOUSE_PACKET + bx], al
        inc     bx
        mov     [MOUSE_INDEX], bl
        mov     cl, [MOUSE_PACKET_SIZE]
        test    cl, cl
        jnz     .size
        mov     cl, 3
.size:  cmp     bl, cl
        jb      .done
        mov     byte [MOUSE_INDEX], 0
        test    byte [MOUSE_FLAGS], 0x80
        jz      .done
        movzx   ax, byte [MOUSE_PACKET]
        push    ax
        mov     al, [MOUSE_PACKET + 1]
        push    ax
        mov     al, [MOUSE_PACKET + 2]
        push    ax
        xor     ax, ax
        push    ax
        sti
        call    far [MOUSE_HANDLER]
        cli
        add     sp, 8
.done:  call    eoi_both
        popad
        pop     ds
        iret
