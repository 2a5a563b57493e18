; Writes one sector (LBA 1, the text "SIGNAL-SAFE" then words 0x5A00 + i) to the ATA master with the
; drive's interrupt disabled, reports "written" once the drive has taken it, then waits for ever, so
; the run can be ended from outside at a known point.
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov ax, 0x1000
        mov ds, ax
        mov es, ax
        cld
        mov dx, 0x3F6
        mov al, 0x02            ; nIEN
        out dx, al
        mov dx, 0x1F6           ; LBA 1, count 1, WRITE SECTORS
        mov al, 0xE0
        out dx, al
        mov dx, 0x1F2
        mov al, 1
        out dx, al
        inc dx
        out dx, al
        inc dx
        xor al, al
        out dx, al
        inc dx
        out dx, al
        mov dx, 0x1F7
        mov al, 0x30
        out dx, al
.drq:   in al, dx               ; bounded by the test's time limit
        test al, 0x08
        jz .drq
        xor di, di
        mov cx, 256
        mov ax, 0x5A00
.fill:  stosw
        inc ax
        loop .fill
        mov si, text
        xor di, di
        mov cx, text_end - text
        cs rep movsb
        xor si, si
        mov cx, 256
        mov dx, 0x1F0
        rep outsw
        mov dx, 0x1F7
.busy:  in al, dx
        test al, 0x88
        jnz .busy
        test al, 0x01
        jnz .failed
        PUTS {"written", 10}
.wait:  jmp .wait
.failed:
        PUTS {"write failed", 10}
        jmp .wait
text:   db "SIGNAL-SAFE"
text_end:
GUEST_END
