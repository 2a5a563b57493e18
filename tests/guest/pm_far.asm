; Far JMP, CALL and RETF at CPL 0 to code segments and through a 286 call gate, and the faults of the
; far JMP and CALL checks with their error codes.
%include "guest.inc"
%include "pmode.inc"
GUEST_BEGIN
        PM_ENTER
pm_main:
        ; Far JMP to another code segment descriptor.
        jmp CODE0B:.jumped
.jumped:
        SHOW16 "jmp cs=", cs
        NL
        ; Far CALL and RETF at the same level: the return address is CS:EIP of the next instruction.
        mov ebx, esp
        call CODE0B:far_fn
        SHOW16 "back cs=", cs
        sub ebx, esp
        SHOW " esp delta=", ebx
        NL
        ; RETF 8 releases the two parameters.
        mov ebx, esp
        push dword 0x1111
        push dword 0x2222
        call CODE0:far_fn8
        sub ebx, esp
        SHOW "retf 8 esp delta=", ebx
        NL
        ; A 32-bit CALL into a 16-bit code segment, back with a 32-bit RETF.
        call CODE16:fn16
        SHOW16 "from 16-bit cs=", cs
        NL
        ; JMP through a 286 call gate (parameter count ignored), and to a conforming segment.
        jmp GATE286_OK:0
gate_back:
        SHOW16 "gate cs=", cs
        NL
        jmp CONFORM:.conf
.conf:
        SHOW16 "conforming cs=", cs
        NL
        jmp GATE386_OK:0
gate386_back:
        SHOW16 "386 gate cs=", cs
        NL
        ; A CALL to a 16-bit segment keeps the low 16 bits of an offset within a limit above 64 KB.
        call CODE16_BIG:0x10000 + fn16
        SHOW16 "from 16-bit big cs=", cs
        NL

        ; Faults: each prints its vector and error code.
        ON_FAULT f1
        jmp DATA_SEG:0                  ; not executable
f1:     ON_FAULT f2
        jmp CODE3_NC:0                  ; non-conforming DPL 3 from CPL 0
f2:     ON_FAULT f3
        jmp CODE_NP:0                   ; not present
f3:     ON_FAULT f4
        call CODE_NP:0
f4:     ON_FAULT f5
        jmp LDT_SEG:0                   ; system type 2
f5:     ON_FAULT f6
        jmp GATE286_NP:0                ; gate to a not-present segment
f6:     ON_FAULT f7
        jmp CODE0:0x20000               ; beyond the limit
f7:     ON_FAULT f8
        jmp 0:0                         ; null selector
f8:     ON_FAULT f9
        call CODE0:0x20000
f9:     ON_FAULT f10
        jmp 0xFF8:0                     ; beyond the GDT limit
f10:    ON_FAULT f11
        call GATE_DPL0:0                ; no fault at CPL 0: lands at gate_target_call
f11:    ON_FAULT f12
        call CODE0 | 4:0                ; TI = 1 with an empty LDT
f12:    ON_FAULT f13
        jmp GATE386_NP:0                ; 386 gate to a not-present segment: #NP(target)
f13:    ON_FAULT f14
        call DATA_SEG:0                 ; CALL to a data segment: #GP(sel)
f14:
        PUTS32 "done"
        NL
        SHUTDOWN

far_fn:
        SHOW16 "in far_fn cs=", cs
        SHOW " ret cs=", [esp + 4]
        NL
        retf
far_fn8:
        SHOW "params ", [esp + 8]
        SHOW " ", [esp + 12]
        NL
        retf 8
gate_target:
        jmp gate_back
gate386_target:
        jmp gate386_back
gate_target_call:
        SHOW16 "gate call cs=", cs
        SHOW " ret cs=", [esp + 4]
        NL
        retf

        bits 16
fn16:
        PUTS "in 16-bit code"
        mov al, 10
        out 0xE9, al
        o32 retf
        bits 32

gdt_table:
        GDT_COMMON
CODE0B     equ $ - gdt_table
        DESC 0xF0000, 0xFFFF, 0x9A, 0x40
DATA_SEG   equ $ - gdt_table
        DESC 0, 0xFFFFF, 0x92, 0xC0
CODE3_NC   equ $ - gdt_table
        DESC 0xF0000, 0xFFFF, 0xFA, 0x40
CODE_NP    equ $ - gdt_table
        DESC 0xF0000, 0xFFFF, 0x1A, 0x40
LDT_SEG    equ $ - gdt_table
        DESC 0x3000, 0x1F, 0x82, 0x00
GATE286_OK equ $ - gdt_table
        GATE CODE0, gate_target, 0x84, 5
GATE286_NP equ $ - gdt_table
        GATE CODE_NP, gate_target, 0x84, 0
CONFORM    equ $ - gdt_table
        DESC 0xF0000, 0xFFFF, 0x9E, 0x40
GATE_DPL0  equ $ - gdt_table
        GATE CODE0, gate_target_call, 0x8C, 0
GATE386_OK equ $ - gdt_table
        GATE CODE0, gate386_target, 0x8C, 0
GATE386_NP equ $ - gdt_table
        GATE CODE_NP, gate386_target, 0x8C, 0
CODE16_BIG equ $ - gdt_table
        DESC 0xF0000, 0x1FFFF, 0x9A, 0x00
gdt_end:
        PM_LIBRARY
GUEST_END
