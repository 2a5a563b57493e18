; The keyboard controller and its keyboard probed as kernels' drivers do it at start, with polling
; (interrupts off) and every wait bounded in emulated time: the output buffer flushed, the command byte
; read, the controller's self test (55h), the keyboard interface test (00h), the mouse port found by
; the loop-back command (the byte comes back flagged as mouse data) and its interface test (00h); then
; the keyboard reset (ACK FAh within 25 ms, then its self-test result AAh within a second) and its
; identification (FAh ABh 41h, translated).
%include "guest.inc"
GUEST_BEGIN
        jmp main
%include "pic_pit.inc"
%include "probe.inc"

; CF set while a byte waits in the output buffer.
output_full:
        in al, 0x64
        test al, 0x01
        jnz yes
no:     clc
        ret
yes:    stc
        ret

; CF set while the controller can take a byte (input buffer empty).
input_empty:
        in al, 0x64
        test al, 0x02
        jz yes
        jmp no

; Writes AL to port 0x64 (controller_command) or 0x60 (keyboard_write) once the input buffer is
; empty, waiting at most 1 ms.
controller_command:
        mov dx, 0x64
        jmp write_port
keyboard_write:
        mov dx, 0x60
write_port:
        push bx
        push ecx
        push ax
        mov bx, input_empty
        mov ecx, MS(1)
        call wait_until
        pop ax
        jnc .late
        out dx, al
        jmp .done
.late:  PUTS "input buffer full "
.done:  pop ecx
        pop bx
        ret

; Waits at most ECX clocks for a byte and prints "status SS byte BB", or "none".
print_reply:
        push bx
        mov bx, output_full
        call wait_until
        pop bx
        jnc .none
        PUTS "status "
        in al, 0x64
        call puthex
        PUTS " byte "
        in al, 0x60
        call puthex
        PUTS 10
        ret
.none:  PUTS {"none", 10}
        ret

main:
        SETUP_MACHINE
        call sw_init
        mov cx, 16                      ; flush, as a driver does first
.flush: in al, 0x64
        test al, 0x01
        jz .flushed
        in al, 0x60
        loop .flush
.flushed:
        PUTS "command byte: "
        mov al, 0x20
        call controller_command
        mov ecx, MS(1)
        call print_reply
        PUTS "self test: "
        mov al, 0xAA
        call controller_command
        mov ecx, MS(10)
        call print_reply
        PUTS "keyboard interface test: "
        mov al, 0xAB
        call controller_command
        mov ecx, MS(1)
        call print_reply
        PUTS "mouse loop-back: "
        mov al, 0xD3
        call controller_command
        mov al, 0x5A
        call keyboard_write
        mov ecx, MS(1)
        call print_reply
        PUTS "mouse interface test: "
        mov al, 0xA9
        call controller_command
        mov ecx, MS(1)
        call print_reply

        PUTS "keyboard reset: "
        mov al, 0xFF
        call keyboard_write
        mov ecx, MS(25)
        call print_reply
        PUTS "  then: "
        mov ecx, MS(1000)
        call print_reply
        PUTS "keyboard identify: "
        mov al, 0xF2
        call keyboard_write
        mov bp, 3
.id:    mov ecx, MS(25)
        call print_reply
        PUTS "  "
        dec bp
        jnz .id
        PUTS {"done", 10}
        SHUTDOWN

GUEST_END
