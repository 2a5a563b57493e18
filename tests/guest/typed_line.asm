; A DOS-style prompt: shows "Type a line:" through INT 10h, reads keys through INT 16h (echoing each
; on the screen) until Enter, then writes "typed: " and the line to port 0xE9 and ends the run. The
; typing tests type into it through the X server (typing.cmake).
%define ROM_BLOCKS 2
%include "bios_rom.inc"

LINE     equ 0x0700                   ; DS = 0
LINE_MAX equ 240

main:
        push    0
        pop     ds
        mov     si, prompt
.show:  cs lodsb
        test    al, al
        jz      .read
        call    teletype
        jmp     .show
.read:  mov     di, LINE
.key:   mov     ah, 0x00
        int     0x16
        cmp     al, 13
        je      .done
        cmp     di, LINE + LINE_MAX
        jae     .key
        mov     [di], al
        inc     di
        call    teletype
        jmp     .key
.done:  PUTS    "typed: "
        mov     si, LINE
.out:   cmp     si, di
        jae     .end
        lodsb
        out     0xE9, al
        jmp     .out
.end:   call    putc_newline
        SHUTDOWN

teletype:
        push    bx
        mov     ah, 0x0E
        mov     bx, 0x0007
        int     0x10
        pop     bx
        ret

prompt: db      "Type a line: ", 0
        OPTROM_END
