; Guest conditions with an exception the processor defines, run under the default log actions (where a
; panic would end the run): RDMSR and WRMSR of unmodelled MSRs, a far CALL with RPL above CPL, SS loaded
; with a null or out-of-table selector, HLT in virtual-8086 mode (code in the BIOS segment), INT and an
; exception from virtual-8086 mode through 16-bit gates to ring 0, the I/O bitmap with its base inside
; the TSS, and other refusals: MOV from CR1, RSM, LTR of a null selector, a far RET to an outer level
; with a null SS, a near RET beyond the CS limit and execution that runs past the CS limit.
%include "guest.inc"
%include "pmode.inc"
GATE16_INT equ 0x1E
GUEST_BEGIN
        PM_ENTER
pm_main:
        ; Every current Linux kernel reads MSR 0x3A and 0x140 while starting and expects #GP(0).
        ON_FAULT .m1
        mov ecx, 0x3A
        rdmsr
        PUTS32 "rdmsr 3a returned"
        NL
.m1:    ON_FAULT .m2
        mov ecx, 0x140
        rdmsr
.m2:    ON_FAULT .m3
        mov ecx, 0x3A
        xor eax, eax
        xor edx, edx
        wrmsr
.m3:    ; Far CALL to a non-conforming code segment with RPL 3 at CPL 0: #GP(selector).
        ON_FAULT .c1
        call (CODE0 | 3):.c1
.c1:
        ; SS: null, then beyond the GDT limit.
        ON_FAULT .s1
        xor ax, ax
        mov ss, ax
.s1:    ON_FAULT .s2
        mov ax, 0x1F8
        mov ss, ax
.s2:    ; HLT in virtual-8086 mode with CS = F000: #GP(0) from the virtual-8086 task.
        ON_FAULT .h1
        mov esi, v86_hlt
        call enter_v86
.h1:    SHOW16 "hlt fault from cs=", [FAULT_CS]
        mov eax, [FAULT_EFL]
        and eax, 0x20000
        SHOW " vm=", eax
        NL
        ; INT from virtual-8086 mode through a 286 interrupt gate (DPL 3) to ring 0.
        mov word [0x800 + GATE16_INT * 8], gate16_int
        mov word [0x800 + GATE16_INT * 8 + 2], CODE0
        mov word [0x800 + GATE16_INT * 8 + 4], 0xE600
        mov word [0x800 + GATE16_INT * 8 + 6], 0
        mov esi, v86_int16
        call enter_v86
after_gate16_int:
        ; An exception (HLT's #GP) from virtual-8086 mode through a 286 trap gate: the error code is a
        ; word too.
        mov word [0x800 + 13 * 8], gate16_gp
        mov word [0x800 + 13 * 8 + 4], 0x8700
        mov word [0x800 + 13 * 8 + 6], 0
        mov esi, v86_hlt
        call enter_v86
after_gate16_gp:
        call build_idt
        ; I/O bitmap at offset 0x40 of the TSS, over its own fields: port 0xE9 allowed, port 0x80 not.
        mov word [TSS0_BASE + 0x66], 0x40
        mov byte [TSS0_BASE + 0x40 + 0xE9 / 8], 0
        mov byte [TSS0_BASE + 0x40 + 0x80 / 8], 1
        ON_FAULT .i1
        push dword DATA3
        push dword STACK3
        push dword 0x0002               ; IOPL 0
        push dword CODE3
        push dword ring3_io
        iretd
.i1:    mov word [TSS0_BASE + 0x66], 0x68
        ; Audited refusals.
        ON_FAULT .a1
        mov eax, cr1
.a1:    ON_FAULT .a2
        rsm
.a2:    ON_FAULT .a3
        xor ax, ax
        ltr ax
.a3:    ON_FAULT .a4
        push dword 0                    ; SS
        push dword STACK3
        push dword CODE3
        push dword ring3_io
        retf
.a4:    ON_FAULT .a5
        push dword 0x20000
        ret
.a5:    ; Running off the end of a code segment whose limit ends a page.
        ON_FAULT .a6
        jmp EDGE_CODE:edge_nops
.a6:    SHOW "fault at eip=", [FAULT_EIP]
        NL
        PUTS32 "done"
        NL
        SHUTDOWN

ring3_io:
        mov al, 'i'
        out 0xE9, al
        mov al, 'o'
        out 0xE9, al
        mov al, 10
        out 0xE9, al
        in al, 0x80
        PUTS32 "port 0x80 read at ring 3"
        NL
        SHUTDOWN

; Handler of the 286 interrupt gate: the frame is words on the ring-0 stack from the TSS.
gate16_int:
        call show_gate16_frame
        mov ax, DATA0
        mov ss, ax
        mov esp, STACK0
        jmp after_gate16_int

gate16_gp:
        SHOW16 "gate16 error code ", [esp]
        NL
        add esp, 2
        call show_gate16_frame
        mov ax, DATA0
        mov ss, ax
        mov esp, STACK0
        jmp after_gate16_gp

; Prints the data segment registers and the 16-bit frame above the return address.
show_gate16_frame:
        SHOW16 "gate16 cs=", cs
        SHOW16 " ds=", ds
        SHOW16 " es=", es
        SHOW16 " fs=", fs
        SHOW16 " gs=", gs
        lea eax, [esp + 4]
        SHOW " esp=", eax
        NL
        SHOW16 "frame ip=", [esp + 4]
        SHOW16 " cs=", [esp + 6]
        SHOW16 " flags=", [esp + 8]
        SHOW16 " sp=", [esp + 10]
        SHOW16 " ss=", [esp + 12]
        SHOW16 " es=", [esp + 14]
        SHOW16 " ds=", [esp + 16]
        SHOW16 " fs=", [esp + 18]
        SHOW16 " gs=", [esp + 20]
        NL
        mov ax, DATA0
        mov ds, ax
        mov es, ax
        ret

; IRETD to virtual-8086 mode at F000:SI with IOPL 3; DS 0x2000, ES 0x2100, FS 0x2200, GS 0x2300,
; SS 0x3000, SP 0xFFF0.
enter_v86:
        push dword 0x2300
        push dword 0x2200
        push dword 0x2000
        push dword 0x2100
        push dword 0x3000
        push dword 0xFFF0
        push dword 0x23002
        push dword 0xF000
        push esi
        iretd

        times 0x1FFE - ($ - $$) db 0xCC
edge_nops:
        nop
        nop
        bits 16
v86_hlt:
        hlt
v86_int16:
        int GATE16_INT
        bits 32

gdt_table:
        GDT_COMMON
EDGE_CODE equ $ - gdt_table
        DESC 0xF0000, 0x1FFF, 0x9A, 0x40
gdt_end:
        PM_LIBRARY
GUEST_END
