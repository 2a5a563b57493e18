; /init of the Linux guest's initramfs: shows that the kernel reached user space and what its drivers
; found. It raises its I/O privilege, mounts sysfs and procfs and writes to port 0xE9 one line for each
; block device ("Linux block device fd0"), each parallel port ("Linux parallel port parport0") and each
; line of the serial driver's port table ("Linux serial 0: uart:16550A port:000003F8 irq:4 ..."); then
; it prints "Linux user space reached" on the console and on port 0xE9 and ends the run with the
; "Shutdown" sequence on port 0x8900. Given an argument (a word on the kernel command line that the
; kernel passes on, such as "linux readline" at the syslinux prompt), it first asks for a line on the
; console and writes what was typed to port 0xE9 as "typed: LINE". Raw i386 system calls, no C library.
bits 32

SYS_READ       equ 3
SYS_WRITE      equ 4
SYS_OPEN       equ 5
SYS_CLOSE      equ 6
SYS_MOUNT      equ 21
SYS_PAUSE      equ 29
SYS_IOPL       equ 110
SYS_GETDENTS64 equ 220
O_RDONLY       equ 0
O_WRONLY       equ 1
O_RDWR         equ 2
O_DIRECTORY    equ 0o200000
DIRENT_RECLEN  equ 16           ; offsets in struct linux_dirent64
DIRENT_NAME    equ 19
BUFFER_SIZE    equ 4096
LINE_MAX       equ 240

section .text
global _start
_start:
    mov eax, [esp]              ; argc
    mov [argc], eax
    mov eax, SYS_IOPL
    mov ebx, 3
    int 0x80
    cld
    mov ebx, sysfs
    mov ecx, sys_dir
    call mount
    mov ebx, procfs
    mov ecx, proc_dir
    call mount

    mov ebx, block_dir
    mov esi, block_prefix
    call list_dir
    mov ebx, parport_dir
    mov esi, parport_prefix
    call list_dir
    mov ebx, serial_file
    mov esi, serial_prefix
    call print_file

    mov eax, SYS_OPEN
    mov ebx, console
    mov ecx, O_RDWR
    int 0x80
    mov [console_fd], eax       ; the console, or a negative error
    test eax, eax
    js .ports                   ; no console: the port still tells
    mov ebx, eax
    mov eax, SYS_WRITE
    mov ecx, message
    mov edx, message_len
    int 0x80
.ports:
    mov esi, message
    mov ecx, message_len
    mov dx, 0xE9
    rep outsb
    cmp dword [argc], 2         ; an argument asks for a typed line
    jb .shutdown
    cmp dword [console_fd], 0
    jl .shutdown
    mov eax, SYS_WRITE
    mov ebx, [console_fd]
    mov ecx, prompt
    mov edx, prompt_len
    int 0x80
    mov eax, SYS_READ           ; one line: the console is in canonical mode
    mov ebx, [console_fd]
    mov ecx, buffer
    mov edx, LINE_MAX
    int 0x80
    test eax, eax
    jle .shutdown
    mov ebx, eax
    mov esi, typed
    mov ecx, typed_len
    mov dx, 0xE9
    rep outsb
    mov esi, buffer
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

; Mounts the file system of type and name EBX on the directory ECX; a failure is left to show as
; missing lines.
mount:
    mov eax, SYS_MOUNT
    mov edx, ebx
    xor esi, esi
    xor edi, edi
    int 0x80
    ret

; Writes the zero-terminated string at ESI to port 0xE9.
put_string:
    push eax
    push edx
    mov dx, 0xE9
.next:
    lodsb
    test al, al
    jz .done
    out dx, al
    jmp .next
.done:
    pop edx
    pop eax
    ret

; Writes one line "PREFIX NAME" to port 0xE9 for every entry of the directory EBX except "." and
; "..", with the prefix at ESI.
list_dir:
    push esi
    mov eax, SYS_OPEN
    mov ecx, O_RDONLY | O_DIRECTORY
    int 0x80
    pop esi
    test eax, eax
    js .none
    mov ebp, eax                ; the directory's descriptor
.read:
    mov eax, SYS_GETDENTS64
    mov ebx, ebp
    mov ecx, buffer
    mov edx, BUFFER_SIZE
    push esi
    int 0x80
    pop esi
    test eax, eax
    jle .close
    mov edi, buffer             ; the entry
    lea ebx, [buffer + eax]     ; end of the entries read
.entry:
    cmp edi, ebx
    jae .read
    cmp byte [edi + DIRENT_NAME], '.'
    je .skip                    ; ".", "..": no entry in these directories starts with a dot
    push esi
    call put_string
    lea esi, [edi + DIRENT_NAME]
    call put_string
    mov al, 10
    mov dx, 0xE9
    out dx, al
    pop esi
.skip:
    movzx eax, word [edi + DIRENT_RECLEN]
    add edi, eax
    jmp .entry
.close:
    mov eax, SYS_CLOSE
    mov ebx, ebp
    int 0x80
.none:
    ret

; Writes the file EBX (its first BUFFER_SIZE bytes) to port 0xE9, every line after the prefix at ESI.
print_file:
    push esi
    mov eax, SYS_OPEN
    mov ecx, O_RDONLY
    int 0x80
    pop esi
    test eax, eax
    js .none
    mov ebp, eax
    mov eax, SYS_READ
    mov ebx, ebp
    mov ecx, buffer
    mov edx, BUFFER_SIZE
    push esi
    int 0x80
    pop esi
    mov ecx, eax                ; bytes read
    mov edi, buffer
    mov dx, 0xE9
    mov ah, 1                   ; at the start of a line
.byte:
    test ecx, ecx
    jle .close
    test ah, ah
    jz .put
    push esi
    call put_string
    pop esi
    xor ah, ah
.put:
    mov al, [edi]
    out dx, al
    cmp al, 10
    jne .on
    mov ah, 1
.on:
    inc edi
    dec ecx
    jmp .byte
.close:
    mov eax, SYS_CLOSE
    mov ebx, ebp
    int 0x80
.none:
    ret

section .rodata
console:  db "/dev/console", 0
sysfs:    db "sysfs", 0
sys_dir:  db "/sys", 0
procfs:   db "proc", 0
proc_dir: db "/proc", 0
block_dir:      db "/sys/block", 0
block_prefix:   db "Linux block device ", 0
parport_dir:    db "/sys/bus/parport/devices", 0
parport_prefix: db "Linux parallel port ", 0
serial_file:    db "/proc/tty/driver/serial", 0
serial_prefix:  db "Linux serial ", 0
message:  db "Linux user space reached", 10
message_len equ $ - message
shutdown: db "Shutdown"
shutdown_len equ $ - shutdown
prompt:   db "Type a line: "
prompt_len equ $ - prompt
typed:    db "typed: "
typed_len equ $ - typed

section .bss
buffer: resb BUFFER_SIZE
argc:   resd 1
console_fd: resd 1
