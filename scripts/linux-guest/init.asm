; /init of the Linux guest's initramfs: shows that the kernel reached user space. It prints a line on
; the console, raises its I/O privilege to write the same line to port 0xE9 and ends the run with the
; "Shutdown" sequence on port 0x8900. Raw i386 system calls, no C library.
bits 32

SYS_WRITE equ 4
SYS_OPEN  equ 5
SYS_PAUSE equ 29
SYS_IOPL  equ 110
O_WRONLY  equ 1

section .text
global _start
_start:
    mov eax, SYS_OPEN
    mov ebx, console
    mov ecx, O_WRONLY
    int 0x80
    test eax, eax
    js .ports                   ; no console: the port still tells
    mov ebx, eax
    mov eax, SYS_WRITE
    mov ecx, message
    mov edx, message_len
    int 0x80
.ports:
    mov eax, SYS_IOPL
    mov ebx, 3
    int 0x80
    cld
    mov esi, message
    mov ecx, message_len
    mov dx, 0xE9
    rep outsb
    mov esi, shutdown
    mov ecx, shutdown_len
    mov dx, 0x8900
    rep outsb
.idle:                          ; init must never exit
    mov eax, SYS_PAUSE
    int 0x80
    jmp .idle

section .rodata
console:  db "/dev/console", 0
message:  db "Linux user space reached", 10
message_len equ $ - message
shutdown: db "Shutdown"
shutdown_len equ $ - shutdown
