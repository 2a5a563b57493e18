; String instructions with repeat prefixes, directions and address sizes, stack instructions and
; near and far control transfers.
%include "guest.inc"
%include "insn.inc"
GUEST_BEGIN
        REAL_SETUP
        ; rep stosb over a whole page, then rep movsb of it, then repe cmpsb
        mov ax, 0x1000
        mov es, ax
        xor di, di
        mov al, 0x5A
        mov cx, 0x1000
        rep stosb
        CHECK cx, 0, "rep stosb count"
        CHECK di, 0x1000, "rep stosb index"
        CHECK byte [es:0x0FFF], 0x5A, "rep stosb last byte"
        push ds
        push es
        pop ds
        mov ax, 0x2000
        mov es, ax
        xor si, si
        xor di, di
        mov cx, 0x1000
        rep movsb
        xor si, si
        xor di, di
        mov cx, 0x1000
        repe cmpsb
        CHECK cx, 0, "repe cmpsb equal blocks"
        mov byte [es:0x0800], 0
        xor si, si
        xor di, di
        mov cx, 0x1000
        repe cmpsb
        CHECK cx, 0x07FF, "repe cmpsb stops after difference"
        pop ds
        ; backwards store
        std
        mov di, 0x0010
        mov cx, 4
        mov al, 0x11
        rep stosb
        cld
        CHECK di, 0x000C, "std rep stosb index"
        CHECK byte [es:0x000D], 0x11, "std rep stosb bytes"
        ; repne scasb
        mov byte [es:0x0100], 'x'
        mov byte [es:0x0101], 'y'
        mov byte [es:0x0102], 'z'
        mov di, 0x0100
        mov al, 'z'
        mov cx, 10
        repne scasb
        CHECK cx, 7, "repne scasb"
        ; 32-bit address size
        mov edi, 0x200
        mov ecx, 2
        mov eax, 0x44332211
        a32 rep stosd
        CHECK dword [es:0x204], 0x44332211, "a32 rep stosd"
        CHECK edi, 0x208, "a32 rep stosd index"
        ; lodsw with a segment prefix
        mov si, 0x204
        es lodsw
        CHECK ax, 0x2211, "es lodsw"

        ; stack
        mov sp, 0x7000
        push word 0x1234
        pop bx
        CHECK bx, 0x1234, "push pop"
        mov ax, 1
        mov cx, 2
        mov bp, 3
        pusha
        xor ax, ax
        xor cx, cx
        xor bp, bp
        popa
        CHECK cx, 2, "pusha popa"
        CHECK sp, 0x7000, "popa stack pointer"
        mov bp, 0x6000
        enter 8, 0
        CHECK bp, 0x6FFE, "enter frame"
        CHECK sp, 0x6FF6, "enter size"
        leave
        CHECK bp, 0x6000, "leave"
        CHECK sp, 0x7000, "leave stack"

        ; near call and return with a count, loop, jcxz
        push word 7
        call near_add
        CHECK ax, 8, "call ret imm"
        CHECK sp, 0x7000, "ret imm releases"
        mov cx, 5
        xor ax, ax
.l:     inc ax
        loop .l
        CHECK ax, 5, "loop"
        xor cx, cx
        mov ax, 1
        jcxz .z
        mov ax, 2
.z:     CHECK ax, 1, "jcxz"
        ; far call and far return through the IVT-free path
        call 0xF000:far_sub
        CHECK bx, 0xBEEF, "far call"
        ; software interrupt and iret
        mov word [0x80*4], int_handler
        mov word [0x80*4+2], 0xF000
        mov dx, 0
        int 0x80
        CHECK dx, 0x4321, "int iret"
        PUTS {"done", 10}
        SHUTDOWN

near_add:
        push bp
        mov bp, sp
        mov ax, [bp+4]
        inc ax
        pop bp
        ret 2

far_sub:
        mov bx, 0xBEEF
        retf

int_handler:
        mov dx, 0x4321
        iret
GUEST_END
