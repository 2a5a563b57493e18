; INT 16h: keyboard services on the BIOS data area's buffer. Functions 00h-02h serve the 84-key
; keystrokes (the extended ones converted or skipped), 10h-12h every keystroke.
int16_keyboard:
        push    ds
        push    bx
        mov     bx, BDA_SEG
        mov     ds, bx
        cmp     ah, 0x00
        je      .read
        cmp     ah, 0x10
        je      .read
        cmp     ah, 0x01
        je      .peek
        cmp     ah, 0x11
        je      .peek
        cmp     ah, 0x02
        je      .flags
        cmp     ah, 0x12
        je      .flags
        cmp     ah, 0x03
        je      .typematic
        cmp     ah, 0x05
        je      .store
.done:  pop     bx
        pop     ds
        iret

; AH=00h/10h: waits for a keystroke and takes it from the buffer.
.read:  mov     bl, ah
.wait:  cli
        call    kbd_buffer_peek
        jnz     .got
        call    EBDA_SEG:EBDA_IDLE_STUB   ; returns with interrupts on
        jmp     .wait
.got:   call    kbd_buffer_drop
        test    bl, 0x10
        jnz     .done
        call    kbd_compat
        jc      .wait
        jmp     .done

; AH=01h/11h: the next keystroke without taking it, ZF set when there is none.
.peek:  mov     bl, ah
.look:  cli
        call    kbd_buffer_peek
        jz      .peeked
        test    bl, 0x10
        jnz     .present
        call    kbd_compat
        jnc     .present
        call    kbd_buffer_drop           ; a keystroke the old functions do not know
        jmp     .look
.present:
        or      bl, 0xFF                  ; ZF clear: a keystroke is there
.peeked:
        pop     bx
        pop     ds
        sti
        jmp     iret_zf

; AH=02h: AL = shift flags; AH=12h: AH = the extended flags too.
.flags: cmp     ah, 0x12
        mov     al, [BDA_KB_FLAGS]
        jne     .done
        mov     ah, [BDA_KB_FLAGS2]
        and     ah, 0x73                  ; left Ctrl and Alt, keys held (bits 0, 1, 4-6)
        mov     bl, [BDA_KB_FLAGS2]
        and     bl, 0x04                  ; SysRq held
        shl     bl, 5
        or      ah, bl
        mov     bl, [BDA_KB_MODE]
        and     bl, KM_RCTRL | KM_RALT    ; right Ctrl and Alt
        or      ah, bl
        jmp     .done

; AH=03h AL=05h: typematic delay BH (0-3) and rate BL (0-1Fh).
.typematic:
        cmp     al, 0x05
        jne     .done
        push    ax
        mov     al, 0xF3
        call    kbc_data
        mov     al, bh
        and     al, 0x03
        shl     al, 5
        and     bl, 0x1F
        or      al, bl
        call    kbc_data
        pop     ax
        jmp     .done

; AH=05h: stores the keystroke CX; AL = 0, or 1 when the buffer is full.
.store: cli
        push    cx
        call    kbd_buffer_put
        pop     cx
        mov     al, 0
        adc     al, 0
        jmp     .done

; The next keystroke in AX, ZF set when the buffer is empty. DS = BDA_SEG.
kbd_buffer_peek:
        push    bx
        mov     bx, [BDA_KB_HEAD]
        cmp     bx, [BDA_KB_TAIL]
        je      .ret
        mov     ax, [bx]
.ret:   pop     bx
        ret

; Takes the next keystroke out of the buffer.
kbd_buffer_drop:
        push    bx
        mov     bx, [BDA_KB_HEAD]
        add     bx, 2
        cmp     bx, [BDA_KB_END]
        jb      .ok
        mov     bx, [BDA_KB_START]
.ok:    mov     [BDA_KB_HEAD], bx
        pop     bx
        ret

; Converts the keystroke AX for the 84-key functions: the grey keys lose their E0 character, keypad
; Enter and / get their old scan codes, and CF is set for keystrokes those keyboards had not.
kbd_compat:
        cmp     ah, 0xE0
        jne     .grey
        mov     ah, 0x1C                  ; keypad Enter (0Dh or 0Ah)
        cmp     al, 0x2F
        jne     .ok
        mov     ah, 0x35                  ; keypad /
        jmp     .ok
.grey:  test    ah, ah
        jz      .ok
        cmp     al, 0xE0
        jne     .range
        xor     al, al
.range: cmp     ah, 0x84
        ja      .skip
.ok:    clc
        ret
.skip:  stc
        ret
