; The guest mouse service on a 32-bit stack: the push-all frame is found through ESP (here above
; 64 KB, so SP alone would point elsewhere).
%include "guest.inc"
%include "pmode.inc"
GUEST_BEGIN
        PM_ENTER
pm_main:
        mov eax, 0                          ; presence
        mov ebx, 0x1111
        pushad
        in al, 0xFE
        popad
        SHOW16 "ax=", ax
        SHOW16 " bx=", bx
        NL
        mov eax, 4                          ; set position 300, 200
        mov ecx, 300
        mov edx, 200
        pushad
        in al, 0xFE
        popad
        mov eax, 3
        xor ecx, ecx
        xor edx, edx
        pushad
        in al, 0xFE
        popad
        SHOW16 "cx=", cx
        SHOW16 " dx=", dx
        NL
        SHUTDOWN
gdt_table:
        GDT_COMMON
gdt_end:
        PM_LIBRARY
GUEST_END
