; Benchmark workload: a decompressor-like loop in flat 32-bit protected mode with paging off. A bit
; buffer refilled a byte at a time from a pseudo-random input, a 512-entry decode table indexed by the
; low nine bits, literals stored into a 64 KB sliding window and matches copied byte by byte from
; earlier in the window (lengths 3-34, distances 1-4096); 6 million symbols, then the final-state
; report and the shutdown sequence.
%include "guest.inc"
%include "bench.inc"
INPUT   equ 0x100000                    ; 1 MB of pseudo-random input, read round and round
INPUT_END equ 0x200000
TABLE   equ 0x080000                    ; 512 dwords: bits 0-7 code length, 16-31 symbol
WINDOW  equ 0x300000                    ; the 64 KB output window
SYMBOLS equ 6000000
GUEST_BEGIN
        ENTER_FLAT32 main
main:   mov edi, INPUT                  ; input: a linear congruential sequence
        mov eax, 12345
.gen:   imul eax, eax, 1664525
        add eax, 1013904223
        mov [edi], eax
        add edi, 4
        cmp edi, INPUT_END
        jb .gen
        xor ecx, ecx                    ; table: code lengths 1-9, symbols 0-287
.table: imul eax, ecx, 0x9E3779B1
        mov edx, eax
        shr edx, 29
        mov ebx, eax
        shr ebx, 27
        and ebx, 1
        lea edx, [edx + ebx + 1]
        shr eax, 8
        and eax, 0x1FF
        cmp eax, 288
        jb .sym
        sub eax, 256
.sym:   shl eax, 16
        or eax, edx
        mov [TABLE + ecx * 4], eax
        inc ecx
        cmp ecx, 512
        jb .table

        mov esi, INPUT                  ; esi input, ebx bit buffer, edx bits in it, edi window position
        xor ebx, ebx
        xor edx, edx
        xor edi, edi
        mov ebp, SYMBOLS
.symbol: call fill
        mov eax, ebx
        and eax, 0x1FF
        mov eax, [TABLE + eax * 4]
        movzx ecx, al
        shr ebx, cl
        sub edx, ecx
        shr eax, 16
        cmp eax, 256
        jae .match
        mov [WINDOW + edi], al          ; a literal
        inc edi
        and edi, 0xFFFF
        jmp .next
.match: sub eax, 256 - 3                ; a match: length, then 12 bits of distance
        push eax
        call fill
        mov ecx, ebx
        and ecx, 0xFFF
        shr ebx, 12
        sub edx, 12
        pop eax
        push esi
        lea esi, [edi - 1]
        sub esi, ecx
        mov ecx, eax
.copy:  and esi, 0xFFFF
        mov al, [WINDOW + esi]
        mov [WINDOW + edi], al
        inc esi
        inc edi
        and edi, 0xFFFF
        dec ecx
        jnz .copy
        pop esi
.next:  dec ebp
        jnz .symbol

        REPORT_REGS
        REPORT_MEMSUM WINDOW, 0x10000
        SHUTDOWN32

; Refills the bit buffer to at least 16 bits from the input, wrapping at its end.
fill:   cmp edx, 16
        jae .done
        movzx eax, byte [esi]
        inc esi
        cmp esi, INPUT_END
        jb .shift
        mov esi, INPUT
.shift: mov ecx, edx
        shl eax, cl
        or ebx, eax
        add edx, 8
        jmp fill
.done:  ret
        bits 16
GUEST_END
