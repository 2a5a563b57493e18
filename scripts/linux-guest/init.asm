; /init of the Linux guest's initramfs: shows that the kernel reached user space. It prints a line on
; the console, raises its I/O privilege to write the same line to port 0xE9 and ends the run with the
; "Shutdown" sequence on port 0x8900. Given an argument (a word on the kernel command line that the
; kernel passes on, such as "linux readline" at the syslinux prompt), it first asks for a line on the
; console and writes what was typed to port 0xE9 as "typed: LINE". Raw i386 system calls, no C library.
bits 32

SYS_READ  equ 3
SYS_WRITE equ 4
SYS_OPEN  equ 5
SYS_PAUSE equ 29
SYS_IOPL  equ 110
O_WRONLY  equ 1
O_RDWR    equ 2
LINE_MAX  equ 240

section .text
global _start
_start:
    mov ebp, [esp]              ; argc
    mov eax, SYS_OPEN
    mov ebx, console
    mov ecx, O_RDWR
    int 0x80
    mov edi, eax                ; the console, or a negative error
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
    cmp ebp, 2                  ; an argument asks for a typed line
    jb .shutdown
    test edi, edi
    js .shutdown
    mov eax, SYS_WRITE
    mov ebx, edi
    mov ecx, prompt
    mov edx, prompt_len
    int 0x80
    mov eax, SYS_READ           ; one line: the console is in canonical mode
    mov ebx, edi
    mov ecx, line
    mov edx, LINE_MAX
    int 0x80
    test eax, eax
    jle .shutdown
    mov ebx, eax
    mov esi, typed
    mov ecx, typed_len
    mov dx, 0xE9
    rep outsb
    mov esi, line
    mov ecx, ebx
    rep outsb
.shutdown:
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
prompt:   db "Type a line: "
prompt_len equ $ - prompt
typed:    db "typed: "
typed_len equ $ - typed

section .bss
line:     resb LINE_MAX
