; A tiny kernel for the Linux load: reports the state the loader hands over and the boot parameter page.
%include "loader.inc"
entry:
        mov ebx, esi
        mov ebp, cr0
        mov ax, ds
        mov di, ss
        mov esp, 0x80000                ; nothing has set a stack up
        KSHOW "cr0=", ebp
        KNL
        xor eax, eax
        mov ax, cs
        KSHOW "cs=", eax
        mov ax, ds
        KSHOW " ds=", eax
        mov ax, es
        KSHOW " es=", eax
        mov ax, fs
        KSHOW " fs=", eax
        mov ax, gs
        KSHOW " gs=", eax
        movzx eax, di
        KSHOW " ss=", eax
        KNL
        KSHOW "esi=", ebx
        pushfd
        pop eax
        and eax, 0x200
        KSHOW " if=", eax
        KNL
        KSHOW "mem KB=", dword [0x90000 + 0x1E0]
        movzx eax, word [0x90000 + 0x1FE]
        KSHOW " signature=", eax
        movzx eax, byte [0x90000 + 0x006]
        KSHOW " video mode=", eax
        KNL
        KSHOW "initrd at ", dword [0x90000 + 0x218]
        KSHOW " size ", dword [0x90000 + 0x21C]
        KSHOW " first bytes ", dword [0x800000]
        KNL
        xor eax, eax
        in al, 0x21
        KSHOW "pic masks ", eax
        xor eax, eax
        in al, 0xA1
        KSHOW " ", eax
        KNL
        KSHUTDOWN
        KLIBRARY
