; The memory services of INT 15h: the sizes from the CMOS bytes (88h, E801h), the memory map (E820h)
; and the block move to and from extended memory through protected mode (87h).

; Extended memory in KB between 1 MB and 64 MB (CMOS 30h-31h) in AX.
cmos_extended_kb:
        mov     al, 0x31
        call    cmos_read
        mov     ah, al
        mov     al, 0x30
        call    cmos_read
        ret

; Memory above 16 MB in 64 KB blocks (CMOS 34h-35h) in AX.
cmos_high_blocks:
        mov     al, 0x35
        call    cmos_read
        mov     ah, al
        mov     al, 0x34
        call    cmos_read
        ret

; AH=88h: AX = KB of extended memory.
int15_extended_memory:
        call    cmos_extended_kb
        clc
        jmp     iret_cf

; AX=E801h: AX = CX = KB between 1 MB and 16 MB, BX = DX = 64 KB blocks above 16 MB.
int15_e801:
        call    cmos_extended_kb
        cmp     ax, 15 * 1024
        jbe     .low
        mov     ax, 15 * 1024
.low:   mov     cx, ax
        call    cmos_high_blocks
        mov     bx, ax
        mov     dx, ax
        mov     ax, cx
        clc
        jmp     iret_cf

; The end of the RAM above 1 MB in EAX: 16 MB plus the blocks above, or 1 MB plus the extended KB.
ram_top:
        call    cmos_high_blocks
        movzx   eax, ax
        test    eax, eax
        jz      .low
        shl     eax, 16
        add     eax, 16 * 1024 * 1024
        ret
.low:   call    cmos_extended_kb
        movzx   eax, ax
        shl     eax, 10
        add     eax, 1024 * 1024
        ret

; The memory map: base, length and type (1 RAM, 2 reserved) of each range; a length of 0 in the table
; is the RAM above 1 MB, whose length comes from the CMOS.
E820_ENTRY_SIZE     equ 20
e820_map:
        dd      0x00000000, BASE_MEM_KB * 1024, 1
        dd      BASE_MEM_KB * 1024, (640 - BASE_MEM_KB) * 1024, 2
        dd      0x000F0000, 0x00010000, 2
        dd      0x00100000, 0, 1
        dd      0xFFFC0000, 0x00040000, 2
E820_ENTRIES        equ ($ - e820_map) / 12

; AX=E820h: with EDX = 'SMAP', writes entry EBX of the map to ES:DI (ECX >= 20 bytes) and returns
; EAX = 'SMAP', ECX = 20 and in EBX the next entry, 0 after the last.
int15_e820:
        cmp     edx, 0x534D4150
        jne     .bad
        cmp     ecx, E820_ENTRY_SIZE
        jb      .bad
        cmp     ebx, E820_ENTRIES
        jae     .bad
        push    si
        push    di
        imul    si, bx, 12
        add     si, e820_map
        mov     eax, [cs:si]
        mov     [es:di], eax
        mov     dword [es:di + 4], 0
        mov     eax, [cs:si + 4]
        test    eax, eax
        jnz     .length
        call    ram_top
        sub     eax, 0x00100000
.length:
        mov     [es:di + 8], eax
        mov     dword [es:di + 12], 0
        mov     eax, [cs:si + 8]
        mov     [es:di + 16], eax
        pop     di
        pop     si
        inc     ebx
        cmp     ebx, E820_ENTRIES
        jb      .more
        xor     ebx, ebx
.more:  mov     eax, 0x534D4150
        mov     ecx, E820_ENTRY_SIZE
        clc
        jmp     iret_cf
.bad:   mov     ah, 0x86
        stc
        jmp     iret_cf

; AH=87h: copies CX words (at most 8000h) between the 24-bit addresses of the descriptors 2 (source)
; and 3 (destination) of the table at ES:SI, in 16-bit protected mode with interrupts off. This BIOS
; fills descriptor 1 (the table itself), 4 (its code) and 5 (the stack). The A20 gate is on meanwhile.
BM_GDT              equ 0x08
BM_SOURCE           equ 0x10
BM_DEST             equ 0x18
BM_CODE             equ 0x20
BM_STACK            equ 0x28

int15_block_move:
        cmp     cx, 0x8000
        ja      .bad
        pushad
        push    ds
        push    es
        cli
        mov     al, 1
        call    a20_set
        push    ax                        ; previous A20 state
        ; Descriptor 1: the table (48 bytes) at its linear address.
        mov     ax, es
        movzx   eax, ax
        shl     eax, 4
        movzx   ebx, si
        add     eax, ebx
        mov     word [es:si + BM_GDT], 6 * 8 - 1
        mov     [es:si + BM_GDT + 2], eax
        mov     byte [es:si + BM_GDT + 5], 0x93
        mov     word [es:si + BM_GDT + 6], 0
        ; Descriptor 4: this code (F0000h, 64 KB, execute/read).
        mov     word [es:si + BM_CODE], 0xFFFF
        mov     dword [es:si + BM_CODE + 2], 0x9B0F0000
        mov     word [es:si + BM_CODE + 6], 0
        ; Descriptor 5: the caller's stack segment (64 KB, read/write).
        mov     ax, ss
        movzx   eax, ax
        shl     eax, 4
        mov     word [es:si + BM_STACK], 0xFFFF
        mov     [es:si + BM_STACK + 2], eax
        mov     byte [es:si + BM_STACK + 5], 0x93
        mov     word [es:si + BM_STACK + 6], 0
        lgdt    [es:si + BM_GDT]          ; 24-bit base: the access byte is not part of it
        mov     dx, ss                    ; the real-mode stack segment, kept in DX meanwhile
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
        jmp     BM_CODE:.protected
.protected:
        mov     ax, BM_STACK
        mov     ss, ax
        mov     ax, BM_SOURCE
        mov     ds, ax
        mov     ax, BM_DEST
        mov     es, ax
        xor     si, si
        xor     di, di
        cld
        rep     movsw
        ; Segment registers get 64 KB limits before real mode takes them over.
        mov     ax, BM_STACK
        mov     ds, ax
        mov     es, ax
        mov     eax, cr0
        and     al, 0xFE
        mov     cr0, eax
        jmp     0xF000:.real
.real:  mov     ss, dx
        pop     ax
        call    a20_set                   ; the A20 gate as it was
        pop     es
        pop     ds
        popad
        xor     ah, ah
        clc
        jmp     iret_cf
.bad:   mov     ah, 0x01
        stc
        jmp     iret_cf
