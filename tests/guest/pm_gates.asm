; Privilege changes: IRETD and far RET to CPL 3 (data segments with a lower DPL are nulled), 386 and 286
; call gates from CPL 3 to CPL 0 with parameter copy and the frame on the inner stack, a call gate to a
; conforming segment (no level change), and the faults of the gate, RETF and IRET checks.
%include "guest.inc"
%include "pmode.inc"
GUEST_BEGIN
        PM_ENTER
pm_main:
        ; IRET at the same level.
        pushfd
        push dword CODE0
        push dword .same
        iretd
.same:  PUTS32 "iret same level"
        NL
        ; To CPL 3 by IRETD with DS and ES DPL 0, FS DPL 3, GS DPL 1.
        mov ax, DATA3
        mov fs, ax
        mov ax, DATA1
        mov gs, ax
        ON_FAULT ring0_f1
        TO_RING3 ring3_a
ring3_a:
        SHOW16 "ring 3 cs=", cs
        SHOW16 " ss=", ss
        SHOW16 " ds=", ds
        SHOW16 " es=", es
        SHOW16 " fs=", fs
        SHOW16 " gs=", gs
        NL
        ; 386 call gate with three parameters to CPL 0.
        push dword 0xA1
        push dword 0xB2
        push dword 0xC3
        call GATE386:0
        SHOW "back in ring 3 esp=", esp
        SHOW16 " cs=", cs
        SHOW16 " ds=", ds
        SHOW16 " fs=", fs
        NL
        ; 286 call gate with two word parameters, from a stack below 64 KB.
        mov esp, 0xF000
        push word 0x1234
        push word 0x5678
        call GATE286:0
        SHOW "back from 286 gate esp=", esp
        SHOW16 " cs=", cs
        NL
        ; Gate to a conforming segment: no level change, no parameters copied.
        mov esp, STACK3
        push dword 0x77
        call GATE_CONF:0
        SHOW "back from conforming esp=", esp
        NL
        ; Faults from CPL 3.
        call GATE_DPL0:0                ; gate DPL 0 < CPL 3: #GP(gate)
ring0_f1:
        ON_FAULT ring0_f2
        TO_RING3 ring3_f1
ring3_f1:
        push dword CODE0                ; RETF to RPL 0 < CPL 3: #GP(CS)
        push dword ring3_f1
        retf
ring0_f2:
        ON_FAULT ring0_f3
        TO_RING3 ring3_f2
ring3_f2:
        push dword CODE3_NP
        push dword ring3_f2
        retf                            ; same level, not present: #NP(CS)
ring0_f3:
        ; Inner stack of level 1 read-only: #TS(SS)
        mov word [TSS0_BASE + 16], DATA1_RO
        ON_FAULT ring0_f4
        TO_RING3 ring3_f3
ring3_f3:
        call GATE_L1:0
ring0_f4:
        ; Inner stack of level 1 too small for the frame: #SS(SS)
        mov word [TSS0_BASE + 16], DATA1
        mov dword [TSS0_BASE + 12], 8
        ON_FAULT ring0_f5
        TO_RING3 ring3_f4
ring3_f4:
        call GATE_L1:0
ring0_f5:
        mov dword [TSS0_BASE + 12], STACK1_TSS
        ; IRET to an outer level whose SS is not present: #NP(SS)
        ON_FAULT ring0_f6
        push dword SS_NP
        push dword STACK3
        pushfd
        push dword CODE3
        push dword ring0_f6
        iretd
ring0_f6:
        ; IRET to RPL 3 of a DPL 0 code segment: #GP(CS)
        ON_FAULT ring0_f7
        push dword DATA3
        push dword STACK3
        pushfd
        push dword CODE0 | 3
        push dword ring0_f7
        iretd
ring0_f7:
        ; RETF to an outer level with SS RPL 1 and CS RPL 3: #GP(SS)
        ON_FAULT ring0_f8
        push dword DATA1
        push dword STACK3
        push dword CODE3
        push dword ring0_f8
        retf
ring0_f8:
        ; Level 1 entered through a gate, RETF 4 back to CPL 3.
        ON_FAULT ring0_f9
        TO_RING3 ring3_f8
ring3_f8:
        push dword 0x99
        call GATE_L1:0
        SHOW "back from level 1 esp=", esp
        NL
        call GATE_DPL0:0
ring0_f9:
        PUTS32 "done"
        NL
        SHUTDOWN

; Ring-0 end of the 386 gate: prints the frame on the inner stack.
gate386_fn:
        SHOW16 "ring 0 cs=", cs
        SHOW16 " ss=", ss
        SHOW " esp=", esp
        NL
        SHOW "frame eip=", [esp]
        SHOW " cs=", [esp + 4]
        SHOW " p=", [esp + 8]
        SHOW " ", [esp + 12]
        SHOW " ", [esp + 16]
        SHOW " esp=", [esp + 20]
        SHOW " ss=", [esp + 24]
        NL
        mov ax, DATA0
        mov ds, ax
        retf 12
; Ring-0 end of the 286 gate: a 16-bit frame.
gate286_fn:
        SHOW " esp=", esp
        SHOW16 " ip=", [esp]
        SHOW16 " cs=", [esp + 2]
        SHOW16 " p=", [esp + 4]
        SHOW16 " ", [esp + 6]
        SHOW16 " sp=", [esp + 8]
        SHOW16 " ss=", [esp + 10]
        NL
        o16 retf 4
conf_fn:
        SHOW16 "conforming cs=", cs
        SHOW16 " ss=", ss
        SHOW " p=", [esp + 8]
        NL
        retf
level1_fn:
        SHOW16 "level 1 cs=", cs
        SHOW16 " ss=", ss
        SHOW " esp=", esp
        SHOW " p=", [esp + 8]
        NL
        retf 4

gdt_table:
        GDT_COMMON
GATE386   equ ($ - gdt_table) | 3
        GATE CODE0, gate386_fn, 0xEC, 3
GATE286   equ ($ - gdt_table) | 3
        GATE CODE0, gate286_fn, 0xE4, 2
CONF0     equ $ - gdt_table
        DESC 0xF0000, 0xFFFF, 0x9E, 0x40
GATE_CONF equ ($ - gdt_table) | 3
        GATE CONF0, conf_fn, 0xEC, 1
GATE_DPL0 equ ($ - gdt_table) | 3
        GATE CODE0, gate386_fn, 0x8C, 0
CODE3_NP  equ ($ - gdt_table) | 3
        DESC 0xF0000, 0xFFFF, 0x7A, 0x40
DATA1_RO  equ ($ - gdt_table) | 1
        DESC 0, 0xFFFFF, 0xB0, 0xC0
GATE_L1   equ ($ - gdt_table) | 3
        GATE CODE1, level1_fn, 0xEC, 1
SS_NP     equ ($ - gdt_table) | 3
        DESC 0, 0xFFFFF, 0x72, 0xC0
gdt_end:
        PM_LIBRARY
GUEST_END
