; The system BIOS's keyboard services, called from an option ROM during POST. Scan codes are put in
; the keyboard controller's output buffer (command D2h) as if the keyboard sent them; INT 09h turns
; them into keystrokes that INT 16h returns: shifts, Caps and Num Lock, Ctrl, Alt with keypad digits,
; the E0 keys in the extended and the old functions, F12, the INT 15h 4Fh hook, the shift flags,
; storing keystrokes (05h) until the buffer is full, and the typematic call.
%define ROM_BLOCKS 6
%include "bios_rom.inc"

; Injects the scan codes given.
%macro KEYS 1-*
  %rep %0
        mov     al, %1
        call    inject
  %rotate 1
  %endrep
%endmacro

; Calls INT 16h function %1 and prints AX after the label %2.
%macro READ 2
        PUTS    %2
        mov     ah, %1
        int     0x16
        call    hex16
        call    putc_newline
%endmacro

; Puts scan code AL in the output buffer as a keyboard byte and waits until INT 09h has taken it.
inject:
        push    ax
        mov     ah, al
        mov     al, 0xD2
        call    kbc_inject
        pop     ax
        ret

; Lets the keyboard's answers to an LED update arrive and pass (a few timer ticks).
settle:
        push    cx
        mov     cx, 4
.tick:  sti
        hlt
        loop    .tick
        pop     cx
        jmp     kbc_idle

; INT 15h while the hook test runs (only INT 09h calls it then): scan code 10h (q) becomes 1Eh (a),
; and every scan code goes on to be processed (CF set).
test_int15:
        cmp     ah, 0x4F
        jne     .other
        cmp     al, 0x10
        jne     .keep
        mov     al, 0x1E
.keep:  stc
        retf    2
.other: mov     ah, 0x86
        stc
        retf    2

main:
        push    0
        pop     ds
        KEYS    0x1E, 0x9E
        READ    0x10, "a: "
        KEYS    0x2A, 0x1E, 0x9E, 0xAA
        READ    0x10, "shift a: "
        KEYS    0x3A, 0xBA
        call    settle
        READ    0x02, "flags with caps lock: "
        KEYS    0x1E, 0x9E
        READ    0x10, "caps a: "
        KEYS    0x2A, 0x1E, 0x9E, 0xAA
        READ    0x10, "caps shift a: "
        KEYS    0x3A, 0xBA
        call    settle
        KEYS    0x1D, 0x2E, 0xAE, 0x9D
        READ    0x10, "ctrl c: "
        KEYS    0xE0, 0x48, 0xE0, 0xC8
        READ    0x10, "grey up (10h): "
        KEYS    0xE0, 0x48, 0xE0, 0xC8
        READ    0x00, "grey up (00h): "
        KEYS    0xE0, 0x1C, 0xE0, 0x9C
        READ    0x10, "keypad enter (10h): "
        KEYS    0xE0, 0x1C, 0xE0, 0x9C
        READ    0x00, "keypad enter (00h): "
        KEYS    0x58, 0xD8
        READ    0x10, "F12 (10h): "
        KEYS    0x58, 0xD8, 0x1E, 0x9E
        READ    0x00, "F12 then a (00h): "
        KEYS    0x38, 0x4D, 0xCD, 0x4C, 0xCC, 0xB8
        READ    0x10, "alt 6 5: "
        KEYS    0x45, 0xC5
        call    settle
        KEYS    0x47, 0xC7
        READ    0x10, "num lock keypad 7: "
        KEYS    0x45, 0xC5
        call    settle
        KEYS    0x47, 0xC7
        READ    0x10, "keypad 7: "
        KEYS    0x2A
        READ    0x12, "extended flags with left shift: "
        KEYS    0xAA

        ; INT 15h 4Fh: a hook changes q into a.
        cli
        mov     eax, [0x15 * 4]
        mov     [0x4F0], eax
        mov     word [0x15 * 4], test_int15
        mov     [0x15 * 4 + 2], cs
        sti
        KEYS    0x10, 0x90
        READ    0x10, "q through the hook: "
        cli
        mov     eax, [0x4F0]
        mov     [0x15 * 4], eax
        sti

        ; 05h stores keystrokes; the buffer holds 15.
        PUTS    "empty buffer: "
        mov     ah, 0x01
        int     0x16
        call    show_zf
        mov     cx, 0x3B00
        mov     ah, 0x05
        int     0x16
        PUTS    "stored F1: al="
        call    hex8
        PUTS    " then 11h: "
        mov     ah, 0x11
        int     0x16
        call    show_zf
        READ    0x10, "and 10h: "
        xor     bx, bx
        mov     si, 16
.fill:  mov     cx, 0x1E61
        mov     ah, 0x05
        int     0x16
        add     bl, al
        dec     si
        jnz     .fill
        PUTS    "16 stored, refused: "
        mov     al, bl
        call    hex8
        call    putc_newline
        xor     bx, bx
.drain: mov     ah, 0x01
        int     0x16
        jz      .drained
        mov     ah, 0x00
        int     0x16
        inc     bx
        jmp     .drain
.drained:
        PUTS    "taken back: "
        mov     al, bl
        call    hex8
        call    putc_newline
        mov     ax, 0x0305
        xor     bx, bx
        int     0x16
        call    settle
        PUTS    "after typematic: "
        mov     ah, 0x01
        int     0x16
        call    show_zf
        SHUTDOWN

; Prints ZF, and AX when ZF is clear (a keystroke is there).
show_zf:
        jz      .none
        PUTS    "ZF=0 "
        call    hex16
        jmp     putc_newline
.none:  PUTS    {"ZF=1", 10}
        ret

        OPTROM_END
