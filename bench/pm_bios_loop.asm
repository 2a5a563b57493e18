; Benchmark workload: BIOS calls from protected mode, as boot loaders make them. A flat 32-bit program
; calls INT 13h (AH 08h, drive parameters) and INT 1Ah (AH 00h, tick count) 100,000 times each through
; a trampoline in RAM that writes the vector into its own INT instruction, drops to real mode through
; a 16-bit protected-mode segment, loads the registers, calls the BIOS, stores the registers and
; returns to protected mode: segment loads, far jumps, GDT and IDT loads and a write to the page of the
; running code on every call. The BIOS services are small stand-ins in this image that work as the
; firmware's do (the data area through DS, the carry flag returned in the stacked flags). Then the
; final-state report and the shutdown sequence.
%include "guest.inc"
%include "bench.inc"
%include "pic_pit.inc"
RAMBASE equ 0x8000                      ; the trampoline's copy
REGS    equ 0x9000                      ; the registers of a call: AX, BX, CX, DX, flags (words)
R_AX    equ REGS
R_BX    equ REGS + 2
R_CX    equ REGS + 4
R_DX    equ REGS + 6
R_FL    equ REGS + 8
SAVED_ESP equ REGS + 12
%define R(x) (RAMBASE + (x) - tramp)
GUEST_BEGIN
        SETUP_MACHINE
        SET_VECTOR 0x13, int13
        SET_VECTOR 0x1A, int1a
        mov dword [0x46C], 0x00123456   ; the timer tick count
        mov byte [0x470], 0
        mov byte [0x475], 1             ; one hard disk
        mov ax, cs                      ; copy the trampoline to RAM
        mov ds, ax
        mov si, tramp
        mov di, RAMBASE
        mov cx, tramp_end - tramp
        cld
        rep movsb
        xor ax, ax
        mov ds, ax
        ENTER_FLAT32 main

        bits 32
main:   lgdt [R(t_gdt_ptr)]
        mov ebp, 100000
        xor esi, esi
        xor edi, edi
        mov ebx, R(bios_call)
.round: mov word [R_AX], 0x0800         ; INT 13h AH 08h: drive parameters of disk 80h
        mov word [R_DX], 0x0080
        mov al, 0x13
        call ebx
        movzx eax, word [R_CX]
        add esi, eax
        movzx eax, word [R_DX]
        xor esi, eax
        movzx eax, word [R_FL]
        and eax, 1
        add esi, eax
        inc dword [0x46C]
        mov word [R_AX], 0x0000         ; INT 1Ah AH 00h: tick count
        mov al, 0x1A
        call ebx
        movzx eax, word [R_DX]
        add edi, eax
        rol edi, 3
        movzx eax, word [R_CX]
        xor edi, eax
        dec ebp
        jnz .round
        REPORT_REGS
        REPORT_MEMSUM 0x400, 0x100
        REPORT_MEMSUM REGS, 0x10
        SHUTDOWN32

; The trampoline, run at RAMBASE. bios_call: AL = vector, the registers in REGS; flat 32-bit code.
tramp:
        align 8
t_gdt:  dq 0
        dq 0x00CF9A000000FFFF           ; 0x08: flat 32-bit code
        dq 0x00CF92000000FFFF           ; 0x10: flat 32-bit data
        dq 0x00009A000000FFFF           ; 0x18: 16-bit code, base 0, 64 KB
        dq 0x000092000000FFFF           ; 0x20: 16-bit data, base 0, 64 KB
t_gdt_end:
t_gdt_ptr: dw t_gdt_end - t_gdt - 1
        dd R(t_gdt)
real_idt: dw 0x3FF
        dd 0
pm_idt: dw 0
        dd 0

        bits 32
bios_call:
        mov [R(intno)], al              ; the vector into the INT instruction below
        push ebp
        push esi
        push edi
        push ebx
        mov [SAVED_ESP], esp
        jmp 0x18:R(pm16)
        bits 16
pm16:   mov ax, 0x20
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov eax, cr0
        and al, 0xFE
        mov cr0, eax
        jmp 0:R(real)
real:   xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x6000
        lidt [R(real_idt)]
        mov ax, [R_AX]
        mov bx, [R_BX]
        mov cx, [R_CX]
        mov dx, [R_DX]
        sti
        db 0xCD                         ; INT n
intno:  db 0
        cli
        mov [R_AX], ax
        mov [R_BX], bx
        mov [R_CX], cx
        mov [R_DX], dx
        pushf
        pop word [R_FL]
        lgdt [R(t_gdt_ptr)]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword 0x08:R(pm32)
        bits 32
pm32:   mov ax, 0x10
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov esp, [SAVED_ESP]
        lidt [R(pm_idt)]
        pop ebx
        pop edi
        pop esi
        pop ebp
        ret
tramp_end:

        bits 16
; INT 13h AH 08h: CX cylinders and sectors, DH last head, DL disks, AX 0, CF clear; other functions
; AH 01h and CF set.
int13:  sti
        push bp
        mov bp, sp
        push ds
        push bx
        mov bx, 0x40
        mov ds, bx
        cmp ah, 0x08
        jne .bad
        mov dl, [0x75]
        mov dh, 15
        mov cx, 0xFFFF                  ; cylinders 0-1023, sectors 1-63
        xor ax, ax
        pop bx
        pop ds
        and byte [bp + 6], 0xFE
        pop bp
        iret
.bad:   mov ax, 0x0100
        pop bx
        pop ds
        or byte [bp + 6], 1
        pop bp
        iret

; INT 1Ah AH 00h: CX:DX the tick count, AL the midnight flag (then cleared).
int1a:  sti
        push ds
        push bx
        mov bx, 0x40
        mov ds, bx
        cli
        mov dx, [0x6C]
        mov cx, [0x6E]
        mov al, [0x70]
        mov byte [0x70], 0
        sti
        pop bx
        pop ds
        iret
GUEST_END
