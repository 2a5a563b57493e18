; Benchmark workload: string functions in flat 32-bit protected mode with paging off, on pseudo-random
; text: per pass a copy of a random slice (REP MOVSB, unaligned), an upper-case conversion with LODSB and
; STOSB, a length count with REPNE SCASB, a compare with REPE CMPSB, a fill with REP STOSD and an
; overlapping backward move (STD, REP MOVSB); 60,000 passes, then the final-state report and the
; shutdown sequence.
%include "guest.inc"
%include "bench.inc"
TEXT    equ 0x100000                    ; 64 KB of pseudo-random text
COPY    equ 0x200001                    ; the copied slice (unaligned)
UPPER   equ 0x210000                    ; its upper-case conversion, zero-terminated
FILL    equ 0x220000                    ; 1 KB filled per pass
SEED    equ 0x8000                      ; the random generator's state (RAM)
PASSES  equ 60000
GUEST_BEGIN
        ENTER_FLAT32 main
main:   mov dword [SEED], 2463534242
        mov edi, TEXT
        mov ebx, 0xF0000 + letters
.text:  call random
        and al, 63
        xlatb
        stosb
        cmp edi, TEXT + 0x10000
        jb .text

        xor edx, edx                    ; edx: a running sum of the lengths and compare results
        mov ebp, PASSES
        cld
.pass:  call random                     ; a slice of 64-1087 bytes at a random offset
        mov ecx, eax
        and ecx, 1023
        add ecx, 64
        shr eax, 16
        and eax, 0x7FFF
        lea esi, [TEXT + eax]
        mov edi, COPY
        push ecx
        rep movsb
        mov ecx, [esp]
        mov esi, COPY                   ; upper case
        mov edi, UPPER
.upper: lodsb
        cmp al, 'a'
        jb .keep
        cmp al, 'z'
        ja .keep
        sub al, 'a' - 'A'
.keep:  stosb
        dec ecx
        jnz .upper
        mov byte [edi], 0
        mov edi, UPPER                  ; length
        xor eax, eax
        or ecx, -1
        repne scasb
        not ecx
        add edx, ecx
        pop ecx                         ; compare up to the first difference
        mov esi, COPY
        mov edi, UPPER
        repe cmpsb
        add edx, ecx
        mov eax, edx                    ; fill
        mov edi, FILL
        mov ecx, 256
        rep stosd
        mov esi, FILL + 1000            ; overlapping backward move
        mov edi, FILL + 1003
        mov ecx, 997
        std
        rep movsb
        cld
        dec ebp
        jnz .pass

        REPORT_REGS
        REPORT_MEMSUM COPY - 1, 0x400
        REPORT_MEMSUM UPPER, 0x400
        REPORT_MEMSUM FILL, 0x400
        SHUTDOWN32

; A xorshift generator: the next value of [SEED] in EAX.
random: mov eax, [SEED]
        push ecx
        mov ecx, eax
        shl ecx, 13
        xor eax, ecx
        mov ecx, eax
        shr ecx, 17
        xor eax, ecx
        mov ecx, eax
        shl ecx, 5
        xor eax, ecx
        pop ecx
        mov [SEED], eax
        ret
letters: db "etaoin shrdlu cmfwyp vbgkqj xz ETAOIN SHRDLU CMFWYP VBGKQJ XZ.,;"
        bits 16
GUEST_END
