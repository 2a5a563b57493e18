; IRETD in real mode: EFLAGS takes the popped image except VM, VIF and VIP, which keep their values;
; #GP(0) when the popped EIP is 0x10000 or more, #SS(0) when the frame does not fit below 64 KB.
%include "guest.inc"
GUEST_BEGIN
        cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7000
        mov word [13 * 4], on_gp
        mov word [13 * 4 + 2], 0xF000
        mov word [12 * 4], on_ss
        mov word [12 * 4 + 2], 0xF000

        push dword 0x001A0001           ; VM, VIF, VIP and CF
        push dword 0xF000
        push dword .back
        iretd
.back:  pushfd
        pop eax
        cmp eax, 0x00000003
        jne .bad_flags
        PUTS "iretd: CF set, VM VIF VIP unchanged"
        jmp .flags_done
.bad_flags:
        PUTS "iretd: wrong EFLAGS"
.flags_done:
        mov al, 10
        out 0xE9, al
        cmp sp, 0x7000
        jne .bad_sp
        PUTS "frame popped"
        mov al, 10
        out 0xE9, al
.bad_sp:
        mov word [0x500], .after_gp
        push dword 0
        push dword 0xF000
        push dword 0x10000
        iretd
.after_gp:
        mov word [0x500], .after_ss
        mov esp, 0xFFF8
        iretd
.after_ss:
        SHUTDOWN

on_gp:  PUTS "#GP"
        jmp resume
on_ss:  PUTS "#SS"
resume: mov al, 10
        out 0xE9, al
        xor esp, esp
        mov sp, 0x7000
        jmp [0x500]
GUEST_END
