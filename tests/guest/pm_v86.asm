; Virtual-8086 mode: entered by IRETD at CPL 0 with VM in the popped EFLAGS (segment bases selector x 16,
; the upper half of EIP ignored), left by INT through a DPL 3 interrupt gate (the 36-byte frame on the
; ring-0 stack, data segments nulled), re-entered by IRETD from the handler, IRET inside virtual-8086
; mode at IOPL 3, and IRET and INT at IOPL 2 raising #GP(0).
%include "guest.inc"
%include "pmode.inc"
V86_INT equ 0x1F
GUEST_BEGIN
        PM_ENTER
pm_main:
        ; Vector 0x1F: 386 interrupt gate, DPL 3, to v86_int.
        mov eax, v86_int
        mov [0x800 + V86_INT * 8], ax
        mov word [0x800 + V86_INT * 8 + 4], 0xEE00
        mov word [0x20000], 0
        mov eax, 0x23002                ; VM, IOPL 3
        call enter_v86

v86_int:
        mov ebp, eax
        SHOW16 "int from v86: cs=", cs
        SHOW16 " ds=", ds
        SHOW16 " es=", es
        SHOW16 " fs=", fs
        SHOW16 " gs=", gs
        SHOW16 " ax=", bp
        NL
        SHOW16 "frame cs=", [esp + 4]
        SHOW " eflags=", [esp + 8]
        SHOW16 " sp=", [esp + 12]
        SHOW16 " ss=", [esp + 16]
        SHOW16 " es=", [esp + 20]
        SHOW16 " ds=", [esp + 24]
        SHOW16 " fs=", [esp + 28]
        SHOW16 " gs=", [esp + 32]
        SHOW " ring-0 esp=", esp
        NL
        mov ax, DATA0
        mov ds, ax
        SHOW16 "v86 wrote ", [0x20000]
        SHOW16 " at 0x20000, cs=", [0x20002]
        SHOW16 " ss=", [0x20004]
        NL
        cmp bp, 2
        je .stage3
        iretd                           ; back into virtual-8086 mode
.stage3:
        ; IOPL 2: IRET and INT raise #GP(0).
        ON_FAULT .f1
        mov eax, 0x22002
        mov esi, v86_iret
        call enter_v86_at
.f1:    SHOW16 "fault from cs=", [FAULT_CS]
        mov eax, [FAULT_EFL]
        and eax, 0x20000
        SHOW " vm=", eax
        NL
        ON_FAULT .f2
        mov eax, 0x22002
        mov esi, v86_int_at_iopl2
        call enter_v86_at
.f2:    PUTS32 "done"
        NL
        SHUTDOWN

; IRETD to virtual-8086 mode at F000:v86_code (EIP with an upper half, which is ignored) with the
; EFLAGS image in EAX; DS 0x2000, ES 0x2100, FS 0x2200, GS 0x2300, SS 0x3000, SP 0xFFF0.
enter_v86:
        mov esi, v86_code + 0x10000
enter_v86_at:
        push dword 0x2300
        push dword 0x2200
        push dword 0x2000
        push dword 0x2100
        push dword 0x3000
        push dword 0xFFF0
        push eax
        push dword 0xF000
        push esi
        iretd

        bits 16
v86_code:
        mov word [0], 0x55AA            ; DS base 0x20000
        mov [2], cs
        mov [4], ss
        mov ax, 1
        int V86_INT
        ; Back from the handler's IRETD; an IRET inside virtual-8086 mode.
        pushf
        push cs
        push word .after_iret
        iret
.after_iret:
        mov ax, 2
        mov word [0], 0x66BB
        int V86_INT
v86_iret:
        pushf
        push cs
        push word v86_iret
        iret
v86_int_at_iopl2:
        int V86_INT
        bits 32

gdt_table:
        GDT_COMMON
gdt_end:
        PM_LIBRARY
GUEST_END
