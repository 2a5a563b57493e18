; The ATA controller as a guest drives it, with the channel's interrupt disabled (nIEN, written through
; port 0x3F6, which the floppy controller forwards): READ SECTORS in LBA mode with REP INSW, WRITE
; SECTORS with REP OUTSW read back in CHS mode, an address beyond the disk, and IDENTIFY DEVICE.
%include "guest.inc"
GUEST_BEGIN
        REAL_MODE_STACK
        mov ax, 0x1000
        mov ds, ax
        mov es, ax
        cld
        jmp main

; Prints AL as two hex digits. Keeps every register.
puthex:
        push ax
        push ax
        shr al, 4
        call .digit
        pop ax
        and al, 0x0F
        call .digit
        pop ax
        ret
.digit: add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '0' - 10
.out:   out 0xE9, al
        ret

; Prints AX as four hex digits.
putword:
        xchg al, ah
        call puthex
        xchg al, ah
        call puthex
        ret

; AL := status with the index pulse masked (it shows once in ten reads).
status:
        push dx
        mov dx, 0x1F7
        in al, dx
        and al, 0xFD
        pop dx
        ret

; Waits (bounded) until BSY is clear and DRQ set; AL := the status.
wait_drq:
        push cx
        mov cx, 1000
.poll:  call status
        test al, 0x80
        jnz .next
        test al, 0x08
        jnz .done
.next:  loop .poll
.done:  pop cx
        ret

; LBA command: AL command, BL sector (LBA bits 0-7), count 1, on the master.
lba_cmd:
        push ax
        mov dx, 0x1F6
        mov al, 0xE0
        out dx, al
        mov dx, 0x1F2
        mov al, 1
        out dx, al
        inc dx
        mov al, bl
        out dx, al
        inc dx
        xor al, al
        out dx, al
        inc dx
        out dx, al
        pop ax
        mov dx, 0x1F7
        out dx, al
        ret

main:
        mov dx, 0x3F6
        mov al, 0x02            ; nIEN: no interrupts from the drive
        out dx, al

        mov al, 0x20            ; READ SECTORS, LBA 1
        mov bl, 1
        call lba_cmd
        call wait_drq
        PUTS "read status "
        call puthex
        mov dx, 0x1F0
        xor di, di
        mov cx, 256
        rep insw
        PUTS {10, "sector 1:"}
        xor si, si
        mov cx, 8
.dump:  PUTS " "
        lodsb
        call puthex
        loop .dump
        PUTS " last "
        mov al, [511]
        call puthex
        PUTS {10, "after read "}
        call status
        call puthex

        mov al, 0x30            ; WRITE SECTORS, LBA 2
        mov bl, 2
        call lba_cmd
        call wait_drq
        PUTS {10, "write status "}
        call puthex
        mov di, 0x200           ; the pattern: words 0xA500 + i
        mov cx, 256
        mov ax, 0xA500
.fill:  stosw
        inc ax
        loop .fill
        mov si, 0x200
        mov cx, 256
        mov dx, 0x1F0
        rep outsw
        PUTS {10, "after write "}
        call status
        call puthex

        mov dx, 0x1F6           ; READ SECTORS in CHS: cylinder 0, head 0, sector 3 (LBA 2)
        mov al, 0xA0
        out dx, al
        mov dx, 0x1F2
        mov al, 1
        out dx, al
        inc dx
        mov al, 3
        out dx, al
        inc dx
        xor al, al
        out dx, al
        inc dx
        out dx, al
        mov dx, 0x1F7
        mov al, 0x20
        out dx, al
        call wait_drq
        mov dx, 0x1F0
        mov di, 0x400
        mov cx, 256
        rep insw
        mov si, 0x200
        mov di, 0x400
        mov cx, 256
        repe cmpsw
        jne .differ
        PUTS {10, "read back matches"}
        jmp .range
.differ: PUTS {10, "read back differs"}

.range: mov al, 0x20            ; READ SECTORS beyond the disk (LBA 200 of 68)
        mov bl, 200
        call lba_cmd
        PUTS {10, "out of range "}
        call status
        call puthex
        PUTS " error "
        mov dx, 0x1F1
        in al, dx
        call puthex

        mov dx, 0x1F7           ; IDENTIFY DEVICE: cylinders, heads, sectors per track
        mov al, 0xEC
        out dx, al
        call wait_drq
        mov dx, 0x1F0
        mov di, 0x600
        mov cx, 256
        rep insw
        PUTS {10, "identify"}
        mov bx, 0x602
        call .word
        mov bx, 0x606
        call .word
        mov bx, 0x60C
        call .word
        PUTS {10}
        SHUTDOWN

.word:  PUTS " "
        mov ax, [bx]
        call putword
        ret
GUEST_END
