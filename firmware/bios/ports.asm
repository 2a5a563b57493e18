; The serial (INT 14h) and parallel (INT 17h) port services on the ports POST found, DX = the port's
; number. Waits are bounded by the BIOS data area's timeout bytes, counted in timer ticks.

; Waits until (IN DX AND AH) = AH, for CL * CH ticks (CH ticks per unit of the timeout CL). CF set on
; timeout; AL = the last status. Needs interrupts on.
port_wait_bits:
        push    ebx
        push    ds
        push    cx
        push    dx
        push    ax
        mov     ax, BDA_SEG
        mov     ds, ax
        mov     al, cl
        mul     ch
        movzx   ebx, ax
        add     ebx, [BDA_TICKS]
        pop     ax
.poll:  in      al, dx
        mov     cl, al
        and     cl, ah
        cmp     cl, ah
        je      .done
        cmp     ebx, [BDA_TICKS]
        jae     .poll                     ; (a midnight roll-over ends the wait early)
        stc
        jmp     .out
.done:  clc
.out:   pop     dx
        pop     cx
        pop     ds
        pop     ebx
        ret

; The common entry of both services: with interrupts on, saves DS, BX, CX, DX, jumps to the service's
; .absent when port number DX is above %1 or POST found no such port, else leaves DS = the BIOS data area,
; DX = the port's base, CL = its timeout (BIOS data area bytes %2) and CH = %4 ticks per unit of it
; (%3: the data area's table of port bases).
%macro PORT_SERVICE_ENTRY 4
        sti
        push    ds
        push    bx
        push    cx
        push    dx
        cmp     dx, %1
        ja      .absent
        mov     bx, BDA_SEG
        mov     ds, bx
        mov     bx, dx
        mov     cl, [%2 + bx]
        shl     bx, 1
        mov     dx, [%3 + bx]
        test    dx, dx
        jz      .absent
        mov     ch, %4
%endmacro

; The common return of both services: restores what PORT_SERVICE_ENTRY saved.
%macro PORT_SERVICE_EXIT 0
        pop     dx
        pop     cx
        pop     bx
        pop     ds
        iret
%endmacro

SERIAL_TICKS        equ 18            ; ticks per unit of a serial port's timeout
PARALLEL_TICKS      equ 1

; INT 14h: AH=00h initialise with AL (bits 7-5 rate, 4-3 parity, 2 stop bits, 1-0 length), 01h send
; AL, 02h receive into AL, 03h status. AH = line status (bit 7 timeout), AL = modem status.
int14_serial:
        PORT_SERVICE_ENTRY 3, BDA_COM_TIMEOUT, BDA_COM_BASE, SERIAL_TICKS
        cmp     ah, 0x00
        je      .init
        cmp     ah, 0x01
        je      .send
        cmp     ah, 0x02
        je      .receive
        cmp     ah, 0x03
        je      .status
        jmp     .done
.init:  push    ax
        movzx   bx, al
        shr     bx, 5
        shl     bx, 1
        add     dx, 3
        mov     al, 0x80                  ; divisor latch on
        out     dx, al
        sub     dx, 3
        mov     ax, [cs:serial_divisors + bx]
        out     dx, al
        inc     dx
        mov     al, ah
        out     dx, al
        add     dx, 2
        pop     ax
        and     al, 0x1F                  ; line control, divisor latch off
        out     dx, al
        sub     dx, 3
        jmp     .status
.send:  mov     bl, al                    ; the character
        xor     bh, bh                    ; timeout bit of the result
        add     dx, 5
        mov     ah, 0x20                  ; transmitter holding register empty
        call    port_wait_bits
        lea     dx, [edx - 5]             ; (keeps CF)
        jc      .send_timeout
        mov     al, bl
        out     dx, al
        jmp     .sent
.send_timeout:
        mov     bh, 0x80
.sent:  call    serial_status
        or      ah, bh
        mov     al, bl
        jmp     .done
.receive:
        add     dx, 5
        mov     ah, 0x01                  ; data ready
        call    port_wait_bits
        jc      .receive_timeout
        mov     ah, al
        and     ah, 0x1E                  ; the line's error bits
        sub     dx, 5
        in      al, dx
        jmp     .done
.receive_timeout:
        sub     dx, 5
        call    serial_status
        or      ah, 0x80
        jmp     .done
.status:
        call    serial_status
.done:  PORT_SERVICE_EXIT
.absent:
        mov     ah, 0x80
        jmp     .done

; AH = line status, AL = modem status of the port at DX.
serial_status:
        add     dx, 5
        in      al, dx
        mov     ah, al
        inc     dx
        in      al, dx
        sub     dx, 6
        ret

serial_divisors:                          ; 110, 150, 300, 600, 1200, 2400, 4800, 9600 bit/s
        dw      1047, 768, 384, 192, 96, 48, 24, 12

; INT 17h: AH=00h prints AL, 01h initialises the printer, 02h status. AH = status: bit 7 not busy,
; 6 acknowledge, 5 out of paper, 4 selected, 3 I/O error, 0 timeout.
int17_printer:
        PORT_SERVICE_ENTRY 2, BDA_LPT_TIMEOUT, BDA_LPT_BASE, PARALLEL_TICKS
        cmp     ah, 0x00
        je      .print
        cmp     ah, 0x01
        je      .init
        cmp     ah, 0x02
        je      .status
        jmp     .done
.print: out     dx, al
        push    ax
        inc     dx
        mov     ah, 0x80                  ; not busy
        call    port_wait_bits
        pop     ax
        dec     dx
        jc      .timeout
        add     dx, 2
        mov     al, 0x0D                  ; strobe
        out     dx, al
        mov     al, 0x0C
        out     dx, al
        sub     dx, 2
        jmp     .status
.timeout:
        call    printer_status
        or      ah, 0x01
        jmp     .done
.init:  add     dx, 2
        mov     al, 0x08                  ; initialise (bit 2 low), selected
        out     dx, al
        mov     cx, 0x100
.hold:  loop    .hold
        mov     al, 0x0C
        out     dx, al
        sub     dx, 2
.status:
        call    printer_status
.done:  PORT_SERVICE_EXIT
.absent:
        mov     ah, 0x01
        jmp     .done

; AH = the status of the printer at DX, in the BIOS's sense (acknowledge and error inverted). Changes BL.
printer_status:
        mov     bl, al
        inc     dx
        in      al, dx
        dec     dx
        and     al, 0xF8
        xor     al, 0x48
        mov     ah, al
        mov     al, bl
        ret
