; A tiny null kernel: runs at 0x100000 in protected mode with flat CS and DS.
%include "loader.inc"
entry:
        mov ebp, cr0
        mov esp, 0x80000
        KSHOW "null kernel cr0=", ebp
        KSHOW " first bytes through ds ", dword [entry]
        xor eax, eax
        mov ax, cs
        KSHOW " cs=", eax
        KNL
        KSHUTDOWN
        KLIBRARY
