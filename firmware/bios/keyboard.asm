; The keyboard interrupt (INT 09h, IRQ 1): set-1 scan codes from the controller become keystrokes in
; the BIOS data area's buffer, with the shift, Ctrl, Alt and lock states, the LEDs, the E0-prefixed
; keys, Alt with keypad digits, Pause, Ctrl-Break and Ctrl-Alt-Del.

KF_RSHIFT           equ 0x01          ; BDA_KB_FLAGS
KF_LSHIFT           equ 0x02
KF_CTRL             equ 0x04
KF_ALT              equ 0x08
KF_SCROLL           equ 0x10
KF_NUM              equ 0x20
KF_CAPS             equ 0x40
KF_INSERT           equ 0x80
KF2_LCTRL           equ 0x01          ; BDA_KB_FLAGS2
KF2_LALT            equ 0x02
KF2_PAUSE           equ 0x08
KM_E1               equ 0x01          ; BDA_KB_MODE
KM_E0               equ 0x02
KM_RCTRL            equ 0x04
KM_RALT             equ 0x08
KM_101_KEYS         equ 0x10

int09_keyboard:
        push    ds
        push    ax
        push    bx
        push    cx
        mov     ax, BDA_SEG
        mov     ds, ax
        in      al, 0x60
        mov     ah, 0x4F                  ; the system may take or change the scan code
        stc
        int     0x15
        jnc     .done
        call    kbd_scan_code
.done:  cli
        call    eoi_master
        pop     cx
        pop     bx
        pop     ax
        pop     ds
        iret

; Handles the scan code AL. DS = BDA_SEG.
kbd_scan_code:
        cmp     al, 0xE0
        jne     .not_e0
        or      byte [BDA_KB_MODE], KM_E0
        ret
.not_e0:
        cmp     al, 0xE1
        jne     .not_e1
        or      byte [BDA_KB_MODE], KM_E1
        ret
.not_e1:
        cmp     al, 0xFA
        jne     .not_ack
        or      byte [BDA_KB_LEDS], 0x10
        ret
.not_ack:
        cmp     al, 0xFE
        jne     .not_resend
        or      byte [BDA_KB_LEDS], 0x20
        ret
.not_resend:
        ; Pause sends E1 1D 45 (and the releases E1 9D C5): the machine waits for the next key.
        test    byte [BDA_KB_MODE], KM_E1
        jz      .key
        mov     ah, al
        and     ah, 0x7F
        cmp     ah, 0x1D
        je      .ret
        and     byte [BDA_KB_MODE], ~KM_E1 & 0xFF
        cmp     al, 0x45
        je      kbd_pause
        cmp     ah, 0x45
        je      .ret
.key:   mov     bl, [BDA_KB_MODE]         ; BL bit 1: the key is an E0 key
        and     byte [BDA_KB_MODE], ~KM_E0 & 0xFF
        mov     ah, al                    ; AH bit 7: released
        and     al, 0x7F
        ; A key pressed during Pause ends it and is not stored.
        test    byte [BDA_KB_FLAGS2], KF2_PAUSE
        jz      .shifts
        test    ah, 0x80
        jnz     .shifts
        and     byte [BDA_KB_FLAGS2], ~KF2_PAUSE & 0xFF
        ret
.shifts:
        test    bl, KM_E0
        jz      .not_fake
        cmp     al, 0x2A                  ; E0 2A and E0 36 are the fake shifts of the grey keys
        je      .ret
        cmp     al, 0x36
        je      .ret
.not_fake:
        cmp     al, 0x2A
        jne     .not_lshift
        mov     cl, KF_LSHIFT
        jmp     kbd_flag_key
.not_lshift:
        cmp     al, 0x36
        jne     .not_rshift
        mov     cl, KF_RSHIFT
        jmp     kbd_flag_key
.not_rshift:
        cmp     al, 0x1D
        je      kbd_ctrl_key
        cmp     al, 0x38
        je      kbd_alt_key
        cmp     al, 0x3A
        jne     .not_caps
        mov     cl, KF_CAPS
        jmp     kbd_lock_key
.not_caps:
        cmp     al, 0x45
        jne     .not_num
        mov     cl, KF_NUM
        jmp     kbd_lock_key
.not_num:
        cmp     al, 0x46
        jne     .not_scroll
        test    byte [BDA_KB_FLAGS], KF_CTRL
        jnz     kbd_break
        mov     cl, KF_SCROLL
        jmp     kbd_lock_key
.not_scroll:
        test    ah, 0x80
        jnz     .ret                      ; releases of other keys store nothing
        cmp     al, 0x53
        jne     .lookup
        mov     cl, [BDA_KB_FLAGS]
        and     cl, KF_CTRL | KF_ALT
        cmp     cl, KF_CTRL | KF_ALT
        je      kbd_reboot
.lookup:
        call    kbd_keystroke
        jcxz    .ret
        cmp     cx, 0x5200                ; Insert (not the keypad digit 0) toggles the insert state
        je      .insert
        cmp     cx, 0x52E0
        jne     .store
.insert:
        xor     byte [BDA_KB_FLAGS], KF_INSERT
.store: jmp     kbd_buffer_put
.ret:   ret

; A modifier whose state is the bit CL of the flags: set while pressed (AH bit 7 clear).
kbd_flag_key:
        test    ah, 0x80
        jnz     .up
        or      [BDA_KB_FLAGS], cl
        ret
.up:    not     cl
        and     [BDA_KB_FLAGS], cl
        ret

; Ctrl and Alt: the left one in the second flags byte, the right (E0) one in the mode byte, and the
; combined bit in the flags.
kbd_ctrl_key:
        mov     cx, KF2_LCTRL | (KM_RCTRL << 8)
        call    kbd_side_key
        mov     cl, KF_CTRL
        jmp     kbd_side_combine

kbd_alt_key:
        test    ah, 0x80
        jz      .down
        ; Releasing Alt stores the character typed on the keypad meanwhile.
        xor     cl, cl
        xchg    cl, [BDA_KB_ALT_KEYPAD]
        test    cl, cl
        jz      .side
        xor     ch, ch
        call    kbd_buffer_put
        jmp     .side
.down:  mov     byte [BDA_KB_ALT_KEYPAD], 0
.side:  mov     cx, KF2_LALT | (KM_RALT << 8)
        call    kbd_side_key
        mov     cl, KF_ALT
        jmp     kbd_side_combine

; Sets or clears (AH bit 7) bit CL of the second flags byte, or for an E0 key (BL) bit CH of the mode
; byte.
kbd_side_key:
        test    bl, KM_E0
        jz      .left
        mov     cl, ch
        mov     ch, 1                     ; CH = 1: the mode byte
        jmp     .set
.left:  xor     ch, ch
.set:   test    ah, 0x80
        jnz     .clear
        test    ch, ch
        jnz     .set_mode
        or      [BDA_KB_FLAGS2], cl
        ret
.set_mode:
        or      [BDA_KB_MODE], cl
        ret
.clear: not     cl
        test    ch, ch
        jnz     .clear_mode
        and     [BDA_KB_FLAGS2], cl
        ret
.clear_mode:
        and     [BDA_KB_MODE], cl
        ret

; Sets the flags bit CL when either side of the Ctrl or Alt key is held (CL = KF_CTRL or KF_ALT).
kbd_side_combine:
        mov     ch, [BDA_KB_FLAGS2]
        mov     al, [BDA_KB_MODE]
        cmp     cl, KF_CTRL
        jne     .alt
        and     ch, KF2_LCTRL
        and     al, KM_RCTRL
        jmp     .test
.alt:   and     ch, KF2_LALT
        and     al, KM_RALT
.test:  or      al, ch
        jz      .off
        or      [BDA_KB_FLAGS], cl
        ret
.off:   not     cl
        and     [BDA_KB_FLAGS], cl
        ret

; A lock key: a press toggles the lock bit CL (once, not on the keyboard's repeats), and the LEDs follow;
; the second flags byte holds the same bit while the key is held.
kbd_lock_key:
        test    ah, 0x80
        jnz     .up
        test    [BDA_KB_FLAGS2], cl
        jnz     .ret
        or      [BDA_KB_FLAGS2], cl
        xor     [BDA_KB_FLAGS], cl
        jmp     kbd_update_leds
.up:    not     cl
        and     [BDA_KB_FLAGS2], cl
.ret:   ret

; Sends the lock states to the keyboard's LEDs when they changed.
kbd_update_leds:
        mov     al, [BDA_KB_FLAGS]
        shr     al, 4
        and     al, 0x07
        mov     ah, [BDA_KB_LEDS]
        and     ah, 0x07
        cmp     al, ah
        je      .ret
        and     byte [BDA_KB_LEDS], 0xF8
        or      [BDA_KB_LEDS], al
        mov     ah, al
        mov     al, 0xED
        call    kbc_data
        mov     al, ah
        call    kbc_data
.ret:   ret

; Ctrl-Break: the buffer is emptied, the break flag set, a null keystroke stored and INT 1Bh called.
kbd_break:
        test    ah, 0x80
        jnz     .ret
        mov     cx, [BDA_KB_START]
        mov     [BDA_KB_HEAD], cx
        mov     [BDA_KB_TAIL], cx
        or      byte [BDA_BREAK], 0x80
        xor     cx, cx
        call    kbd_buffer_put
        int     0x1B
.ret:   ret

; Pause: waits with interrupts on until a key is pressed.
kbd_pause:
        or      byte [BDA_KB_FLAGS2], KF2_PAUSE
        call    eoi_master
.wait:  call    EBDA_SEG:EBDA_IDLE_STUB
        cli
        test    byte [BDA_KB_FLAGS2], KF2_PAUSE
        jnz     .wait
        ret

; Ctrl-Alt-Del: a warm boot, marked for POST in the BIOS data area.
kbd_reboot:
        mov     word [BDA_RESET_FLAG], 0x1234
        call    eoi_master
        jmp     0xF000:0xFFF0

; The keystroke of the pressed key AL (E0 key when BL bit 1 is set) in CX, 0 for none. When Alt is held
; a keypad digit adds to the Alt-keypad character instead.
kbd_keystroke:
        push    esi
        xor     cx, cx
        movzx   si, al
        test    bl, KM_E0
        jnz     .grey
        cmp     al, KEY_TABLE_LAST
        ja      .ret
        test    al, al
        jz      .ret
        dec     si
        shl     si, 3
        add     si, key_table             ; SI: the key's four words
        cmp     al, 0x47
        jb      .column
        cmp     al, 0x53
        ja      .column
        ; Keypad.
        test    byte [BDA_KB_FLAGS], KF_ALT
        jz      .pad_ctrl
        movzx   bx, al
        mov     bl, [cs:alt_keypad_digit + bx - 0x47]
        cmp     bl, 0xFF
        je      .alt
        mov     al, [BDA_KB_ALT_KEYPAD]
        mov     ah, 10
        mul     ah
        add     al, bl
        mov     [BDA_KB_ALT_KEYPAD], al
        jmp     .ret
.pad_ctrl:
        test    byte [BDA_KB_FLAGS], KF_CTRL
        jnz     .ctrl
        mov     al, [BDA_KB_FLAGS]
        test    al, KF_LSHIFT | KF_RSHIFT
        jz      .pad_num
        xor     al, KF_NUM
.pad_num:
        test    al, KF_NUM
        jnz     .shift
        jmp     .normal
.column:
        test    byte [BDA_KB_FLAGS], KF_ALT
        jnz     .alt
        test    byte [BDA_KB_FLAGS], KF_CTRL
        jnz     .ctrl
        ; AL = 1 for the shifted column: Shift held, reversed by Caps Lock on the letters.
        mov     al, [BDA_KB_FLAGS]
        and     al, KF_LSHIFT | KF_RSHIFT
        jz      .caps
        mov     al, 1
.caps:  test    byte [BDA_KB_FLAGS], KF_CAPS
        jz      .pick
        mov     cl, [cs:si]
        cmp     cl, 'a'
        jb      .pick
        cmp     cl, 'z'
        ja      .pick
        xor     al, 1
.pick:  test    al, al
        jz      .normal
.shift: mov     cx, [cs:si + 2]
        jmp     .ret
.normal:
        mov     cx, [cs:si]
        jmp     .ret
.ctrl:  mov     cx, [cs:si + 4]
        jmp     .ret
.alt:   mov     cx, [cs:si + 6]
        jmp     .ret
        ; E0 keys: keypad Enter and /, and the grey cursor block.
.grey:  mov     si, grey_enter
        cmp     al, 0x1C
        je      .column
        mov     si, grey_slash
        cmp     al, 0x35
        je      .column
        cmp     al, 0x47
        jb      .ret
        cmp     al, 0x53
        ja      .ret
        cmp     al, 0x4A
        je      .ret
        cmp     al, 0x4C
        je      .ret
        cmp     al, 0x4E
        je      .ret
        mov     ch, al
        test    byte [BDA_KB_FLAGS], KF_ALT
        jnz     .grey_alt
        mov     cl, 0xE0
        test    byte [BDA_KB_FLAGS], KF_CTRL
        jz      .ret
        movzx   esi, al
        mov     ch, [cs:key_table - 8 + 5 + esi * 8]  ; scan code of the Ctrl column
        jmp     .ret
.grey_alt:
        add     ch, 0x50
        xor     cl, cl
.ret:   pop     esi
        ret

grey_enter:
        dw      0xE00D, 0xE00D, 0xE00A, 0xA600
grey_slash:
        dw      0xE02F, 0xE02F, 0x9500, 0xA400

; Stores the keystroke CX in the buffer; CF set when it is full. DS = BDA_SEG.
kbd_buffer_put:
        push    ax
        push    bx
        pushf
        cli
        mov     bx, [BDA_KB_TAIL]
        mov     ax, bx
        add     ax, 2
        cmp     ax, [BDA_KB_END]
        jb      .room
        mov     ax, [BDA_KB_START]
.room:  cmp     ax, [BDA_KB_HEAD]
        je      .full
        mov     [bx], cx
        mov     [BDA_KB_TAIL], ax
        popf
        pop     bx
        pop     ax
        clc
        ret
.full:  popf
        pop     bx
        pop     ax
        stc
        ret
