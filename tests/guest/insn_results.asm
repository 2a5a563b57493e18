; Results the instruction set defines: ROL and ROR with a count that masks to a non-zero multiple of
; the width set CF and keep the value; C6, C7 and 8F with a reg field other than 0 are invalid opcodes
; that change nothing; SMSW reads the low word of CR0 (ET included) and a 32-bit register gets CR0;
; ENTER with a 32-bit operand on a 16-bit stack makes the whole ESP the frame pointer.
%include "guest.inc"
%include "insn.inc"
UD_SEEN  equ 0x600
UD_RESUME equ 0x602

; Runs the instruction once, expecting #UD; the handler resumes after it.
%macro UD_TRY 1+
        mov byte [UD_SEEN], 0
        mov word [UD_RESUME], %%after
        %1
%%after:
%endmacro

; CHECKCF expected, "name": CF of the previous instruction.
%macro CHECKCF 2
        setc dl
        CHECK dl, %1, %2
%endmacro
GUEST_BEGIN
        REAL_SETUP
        mov word [6 * 4], ud_handler
        mov word [6 * 4 + 2], cs

        mov al, 0x80
        stc
        rol al, 8
        CHECKCF 0, "rol al,8 clears cf"
        CHECK al, 0x80, "rol al,8 value"
        mov al, 0x01
        clc
        rol al, 16
        CHECKCF 1, "rol al,16 sets cf"
        mov al, 0x80
        clc
        ror al, 24
        CHECKCF 1, "ror al,24 sets cf"
        mov ax, 0x0001
        stc
        mov cl, 16
        ror ax, cl
        CHECKCF 0, "ror ax,16 clears cf"
        CHECK ax, 0x0001, "ror ax,16 value"
        mov al, 0x80
        stc
        rol al, 32                      ; masks to 0: flags unchanged
        CHECKCF 1, "rol al,32 leaves cf"

        mov al, 0x55
        UD_TRY db 0xC6, 0xC8, 0x12      ; C6 /1
        CHECK byte [UD_SEEN], 1, "c6 /1 invalid"
        CHECK al, 0x55, "c6 /1 changes nothing"
        mov bx, 0x1234
        UD_TRY db 0xC7, 0xFB, 0x78, 0x56 ; C7 /7
        CHECK byte [UD_SEEN], 1, "c7 /7 invalid"
        CHECK bx, 0x1234, "c7 /7 changes nothing"
        mov word [0x700], 0xAAAA
        push word 0xBBBB
        UD_TRY db 0x8F, 0x0E, 0x00, 0x07 ; 8F /1 [0x700]
        CHECK byte [UD_SEEN], 1, "8f /1 invalid"
        CHECK word [0x700], 0xAAAA, "8f /1 writes nothing"
        CHECK sp, 0x6FFE, "8f /1 pops nothing"
        pop word [0x700]                ; 8F /0
        CHECK word [0x700], 0xBBBB, "8f /0 pops"
        mov byte [0x702], 0
        mov byte [0x702], 0x77          ; C6 /0
        CHECK byte [0x702], 0x77, "c6 /0 stores"

        mov eax, cr0
        mov ebx, 0x12345678
        smsw bx
        CHECK bx, ax, "smsw is cr0 low word"
        CHECK bx, 0x0010, "smsw has et"
        shr ebx, 16
        CHECK bx, 0x1234, "smsw bx keeps upper half"
        smsw ecx
        CHECK ecx, eax, "smsw ecx is cr0"

        mov ebp, 0x5555AAAA
        mov esp, 0xABCD7000
        o32 enter 4, 0
        mov esi, esp
        mov edi, ebp
        mov ecx, [0x6FFC]
        mov esp, 0x7000
        CHECK edi, 0xABCD6FFC, "enter 32-bit operand frame pointer"
        CHECK esi, 0xABCD6FF8, "enter 32-bit operand stack pointer"
        CHECK ecx, 0x5555AAAA, "enter pushed ebp"
        mov esp, 0xABCD7000
        o32 enter 0, 1
        mov esi, esp
        mov esp, 0x7000
        CHECK esi, 0xABCD6FF8, "enter level 1 stack pointer"
        CHECK dword [0x6FF8], 0xABCD6FFC, "enter level 1 pushed frame"
        PUTS {"done", 10}
        SHUTDOWN


ud_handler:
        add sp, 6
        mov byte [UD_SEEN], 1
        jmp word [UD_RESUME]
GUEST_END
