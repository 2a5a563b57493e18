; Integer arithmetic, logical, multiply and divide, decimal adjust, shifts, rotates and bit
; instructions, each checked against its architectural result.
%include "guest.inc"
%include "insn.inc"
GUEST_BEGIN
        REAL_SETUP
        ; divide errors land here: note them and skip the 2-byte DIV/IDIV
        mov word [0], de_handler
        mov word [2], 0xF000

        mov al, 0xFF
        add al, 1
        CHECKF 0x0055, "add carry flags"
        mov ax, 0x7FFF
        add ax, 1
        CHECKF 0x0894, "add overflow flags"
        stc
        mov al, 0x7F
        inc al
        CHECKF 0x0891, "inc keeps carry"
        mov eax, 0x80000000
        sub eax, 1
        CHECK eax, 0x7FFFFFFF, "sub32"
        stc
        mov bl, 0xFF
        mov al, 5
        sbb al, bl
        CHECKF 0x0015, "sbb 0xff with carry"
        mov eax, 0x12345678
        neg eax
        CHECK eax, 0xEDCBA988, "neg32"
        mov al, 0x0F
        xor al, 0xF0
        CHECK al, 0xFF, "xor"
        mov cx, 0x00F0
        test cx, 0x000F
        CHECKF 0x0044, "test zero"

        mov al, 0x10
        mov bl, 0x10
        mul bl
        CHECK ax, 0x0100, "mul8"
        mov eax, 0x40000000
        mov ebx, 2
        imul eax, ebx
        CHECK eax, 0x80000000, "imul32"
        mov ax, 0xFFF9
        mov bl, 2
        idiv bl
        CHECK ax, 0xFFFD, "idiv8 rounds toward zero"
        mov byte [0x500], 0
        mov dx, 0x8000
        mov ax, 0
        mov bx, 0xFFFF
        idiv bx
        CHECK byte [0x500], 1, "idiv16 overflow is a divide error"
        CHECK dx, 0x8000, "divide error leaves dx"
        mov byte [0x500], 0
        mov ax, 0x1000
        mov bl, 0
        div bl
        CHECK byte [0x500], 1, "div by zero"

        mov al, 0x9A
        clc
        daa
        CHECK al, 0x00, "daa"
        mov ax, 0x00FA
        aaa
        CHECK ax, 0x0200, "aaa"
        mov al, 0x4F
        aam
        CHECK ax, 0x0709, "aam"
        aad
        CHECK ax, 0x004F, "aad"

        mov al, 0x81
        rol al, 8
        CHECK al, 0x81, "rol by 8 changes nothing"
        mov ax, 0x1234
        stc
        rcl ax, 17
        CHECK ax, 0x1234, "rcl by 17 changes nothing"
        mov al, 0x80
        sar al, 9
        CHECK al, 0xFF, "sar by 9"
        mov ax, 0
        mov bx, 0x1234
        shld ax, bx, 20
        CHECK ax, 0x2341, "shld 16-bit count 20"
        mov eax, 1
        mov cl, 33
        shl eax, cl
        CHECK eax, 2, "shl count masked"
        mov al, 0xFF
        shl al, 9
        CHECK al, 0, "shl byte by 9"

        mov eax, 0x00F00000
        bsf ecx, eax
        CHECK ecx, 20, "bsf"
        bsr ecx, eax
        CHECK ecx, 23, "bsr"
        mov eax, 0x12345678
        bswap eax
        CHECK eax, 0x78563412, "bswap"
        mov dword [0x600], 0
        mov dword [0x604], 0
        mov ebx, 35
        bts dword [0x600], ebx
        CHECK dword [0x604], 8, "bts reaches the next dword"
        mov al, 1
        cmp al, 2
        setl cl
        CHECK cl, 1, "setl"
        setnbe cl
        CHECK cl, 0, "setnbe"
        mov eax, 5
        mov ecx, 9
        cmpxchg ecx, ecx
        CHECK eax, 9, "cmpxchg loads the accumulator"
        PUTS {"done", 10}
        SHUTDOWN

de_handler:
        push bp
        mov bp, sp
        add word [bp+2], 2
        pop bp
        mov byte [0x500], 1
        iret
GUEST_END
