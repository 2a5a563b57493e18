; The DMA controller pair as a guest programs it: page registers, address and count through the
; flip-flop, a software request served one unit per bus grant up to terminal count (status bit, channel
; masked afterwards), a request held off by the mask, autoinit, and a 16-bit channel counting words.
; No device is on channels 1 and 5: a read transfer (memory to device) reads guest memory and drops it.
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"

; Prints the 16-bit value read low byte first from port %1 (after clearing the flip-flop at %2).
%macro PUT_REG16 2
        mov al, 0
        out %2, al
        in al, %1
        mov ah, al
        in al, %1
        call puthex
        mov al, ah
        call puthex
%endmacro

; Waits (bounded) until the status port %1 shows terminal count bit %2; AL = the status seen.
%macro WAIT_TC 2
        mov cx, 0x1000
%%poll: in al, %1
        test al, %2
        jnz %%done
        loop %%poll
        PUTS "timeout "
%%done:
%endmacro

main:
        SETUP_MACHINE
        mov al, 0xC0            ; channel 4: cascade mode, unmasked
        out 0xD6, al
        mov al, 0x00
        out 0xD4, al

        ; Page registers of channels 0-7 read back what was written.
        PUTS "pages"
        mov si, page_ports
        mov bl, 0x10
.wpage: cs lodsb
        test al, al
        jz .rdpages
        mov dx, ax
        and dx, 0xFF
        mov al, bl
        out dx, al
        inc bl
        jmp .wpage
.rdpages:
        mov si, page_ports
.rpage: cs lodsb
        test al, al
        jz .pages_done
        mov dx, ax
        and dx, 0xFF
        PUTS " "
        in al, dx
        call puthex
        jmp .rpage
.pages_done:
        PUTS 10

        ; Channel 1: single mode, read, increment; address 0x1234, count 3 (four bytes), page 0x10.
        mov al, 0x05            ; mask channel 1
        out 0x0A, al
        mov al, 0x49
        out 0x0B, al
        out 0x0C, al
        mov al, 0x34
        out 0x02, al
        mov al, 0x12
        out 0x02, al
        mov al, 0x03
        out 0x03, al
        mov al, 0x00
        out 0x03, al
        mov al, 0x10
        out 0x83, al
        PUTS "programmed address "
        PUT_REG16 0x02, 0x0C
        PUTS " count "
        PUT_REG16 0x03, 0x0C
        PUTS 10

        ; A request while the channel is masked moves nothing.
        mov al, 0x05            ; request channel 1
        out 0x09, al
        nop
        nop
        nop
        PUTS "masked address "
        PUT_REG16 0x02, 0x0C
        PUTS 10

        ; Unmasked, the request runs to terminal count.
        mov al, 0x01
        out 0x0A, al
        WAIT_TC 0x08, 0x02
        PUTS "status "
        call puthex
        PUTS " then "
        in al, 0x08
        call puthex
        PUTS " address "
        PUT_REG16 0x02, 0x0C
        PUTS " count "
        PUT_REG16 0x03, 0x0C
        PUTS 10
        ; The channel is masked now: the request still stands, but nothing moves.
        nop
        nop
        PUTS "after TC address "
        PUT_REG16 0x02, 0x0C
        PUTS 10
        mov al, 0x01            ; clear the request
        out 0x09, al

        ; Autoinit: terminal count reloads address and count and leaves the channel unmasked. The
        ; grant at terminal count drops HRQ; a new request starts the next round from the base values.
        mov al, 0x59
        out 0x0B, al
        out 0x0C, al
        mov al, 0x00
        out 0x02, al
        mov al, 0x20
        out 0x02, al
        mov al, 0x01
        out 0x03, al
        mov al, 0x00
        out 0x03, al
        mov al, 0x01
        out 0x0A, al
        mov al, 0x05
        out 0x09, al
        WAIT_TC 0x08, 0x02
        PUTS "autoinit address "
        PUT_REG16 0x02, 0x0C
        PUTS " count "
        PUT_REG16 0x03, 0x0C
        mov al, 0x05            ; request again: the unmasked channel runs another round
        out 0x09, al
        WAIT_TC 0x08, 0x02
        PUTS " again "
        call puthex
        mov al, 0x05            ; mask, then drop the request
        out 0x0A, al
        mov al, 0x01
        out 0x09, al
        PUTS 10

        ; Channel 5 (16-bit): word address 0x0800 on page 0x02, count 2 (three words).
        mov al, 0x05
        out 0xD4, al
        mov al, 0x49
        out 0xD6, al
        out 0xD8, al
        mov al, 0x00
        out 0xC4, al
        mov al, 0x08
        out 0xC4, al
        mov al, 0x02
        out 0xC6, al
        mov al, 0x00
        out 0xC6, al
        mov al, 0x02
        out 0x8B, al
        mov al, 0x01
        out 0xD4, al
        mov al, 0x05
        out 0xD2, al
        WAIT_TC 0xD0, 0x02
        PUTS "channel 5 status "
        call puthex
        mov al, 0x01
        out 0xD2, al
        PUTS " address "
        PUT_REG16 0xC4, 0xD8
        PUTS " count "
        PUT_REG16 0xC6, 0xD8
        PUTS 10
        SHUTDOWN

page_ports: db 0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A, 0
GUEST_END
