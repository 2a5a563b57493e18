; MMX on the x87 registers: CPUID reports MMX; saturating and multiply-add arithmetic, moves through
; memory and shifts beyond the lane width; CR0.EM gives invalid opcode and CR0.TS device not
; available; the later SIMD forms raise invalid opcode; 66 0F 7E does nothing.
%include "guest.inc"
%include "insn.inc"
GUEST_BEGIN
        REAL_SETUP
        mov word [6*4], ud_handler
        mov word [6*4+2], 0xF000
        mov word [7*4], nm_handler
        mov word [7*4+2], 0xF000
        mov byte [0x500], 0
        mov byte [0x501], 0

        mov eax, 1
        cpuid
        bt edx, 23
        setc al
        CHECK al, 1, "cpuid reports mmx"

        mov eax, 0x20F0FF10
        movd mm0, eax
        mov eax, 0x20202020
        movd mm1, eax
        paddusb mm0, mm1
        movd eax, mm0
        CHECK eax, 0x40FFFF30, "paddusb saturates"

        mov dword [0x600], 0x80008000
        mov dword [0x604], 0x80008000
        movq mm2, [0x600]
        pmaddwd mm2, [0x600]
        movq [0x608], mm2
        CHECK dword [0x608], 0x80000000, "pmaddwd low doubleword wraps"
        CHECK dword [0x60C], 0x80000000, "pmaddwd high doubleword wraps"

        mov eax, 0x7FFF8000
        movd mm3, eax
        psraw mm3, 16
        movd eax, mm3
        CHECK eax, 0x0000FFFF, "psraw 16 fills with the sign"

        mov dword [0x610], 0
        mov dword [0x614], 1
        movq mm4, [0x600]
        psrlq mm4, [0x610]
        movq [0x618], mm4
        CHECK dword [0x618], 0, "psrlq by 2^32 clears"
        CHECK dword [0x61C], 0, "psrlq by 2^32 clears the high half"

        mov eax, 0x12345678
        movd mm6, eax
        punpcklbw mm6, mm6
        movq [0x620], mm6
        CHECK dword [0x620], 0x56567878, "punpcklbw interleaves"
        emms

        ; invalid opcode: the handler counts and skips [0x502] bytes
        mov word [0x502], 4
        pshufw mm0, mm1, 0x1B
        CHECK byte [0x500], 1, "pshufw raises invalid opcode"
        mov word [0x502], 3
        addps xmm0, xmm1
        CHECK byte [0x500], 2, "addps raises invalid opcode"

        mov eax, cr0
        or eax, 4
        mov cr0, eax
        paddb mm0, mm1
        CHECK byte [0x500], 3, "cr0.em gives invalid opcode"
        mov eax, cr0
        and eax, ~4
        mov cr0, eax

        ; device not available: the handler clears TS and the instruction runs again
        mov eax, cr0
        or eax, 8
        mov cr0, eax
        mov eax, 5
        movd mm5, eax
        paddd mm5, mm5
        movd eax, mm5
        CHECK byte [0x501], 1, "cr0.ts gives device not available once"
        CHECK eax, 10, "the instruction completes after clts"

        mov eax, 0xCAFEF00D
        movd eax, xmm0
        CHECK eax, 0xCAFEF00D, "66 0f 7e does nothing"
        CHECK byte [0x500], 3, "no further exceptions"
        emms
        SHUTDOWN

ud_handler:
        push bp
        mov bp, sp
        push ax
        mov ax, [0x502]
        add [bp+2], ax
        pop ax
        pop bp
        inc byte [0x500]
        iret

nm_handler:
        clts
        inc byte [0x501]
        iret
GUEST_END
