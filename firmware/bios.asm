; The Zelva system BIOS: a 64 KB image at F0000h, entered at the reset vector F000:FFF0. POST sets the
; machine up and boots it (bios/post.asm); the services live in bios/*.asm. The well-known entry points
; of the PC BIOS sit at their fixed offsets as jumps into that code. Every variable is in RAM (the BIOS
; data area and the extended BIOS data area, bios/layout.inc and bios/vars.inc).
        bits 16
        org 0

%define BIOS_VERSION "1.0"

%include "bios/layout.inc"
%include "bios/vars.inc"

bios_code:
%include "bios/print.asm"
%include "bios/util.asm"
%include "bios/post.asm"
%include "bios/optrom.asm"
%include "bios/ivt.asm"
%include "bios/timer.asm"
%include "bios/keyboard.asm"
%include "bios/keytable.inc"
%include "bios/int16.asm"
%include "bios/int15.asm"
%include "bios/memory.asm"
%include "bios/mouse.asm"
%include "bios/ports.asm"
%include "bios/storage.asm"

; Pads to the fixed offset %1; fails the assembly when the code before it is too long.
%macro FIXED 1
  %if ($ - $$) > %1
    %error "code overlaps the fixed entry point at %1"
  %endif
        times %1 - ($ - $$) db 0xFF
%endmacro

; Entry points whose services are the disk code's: they go through the vectors it installs, so those
; vectors must point at its own code, never back here.
fixed_int13:
        int     0x13
        jmp     iret_cf
fixed_int40:
        int     0x40
        jmp     iret_cf
fixed_int0e:
        int     0x0E
        iret
fixed_int10:
        int     0x10
        iret

; INT 15h C0h: the configuration table.
        FIXED   0xE05B
        jmp     post_start
        FIXED   0xE2C3
        jmp     int02_nmi
        FIXED   0xE3FE
        jmp     fixed_int13
        FIXED   0xE6F2
        int     0x19
        ; The configuration table of INT 15h C0h: its length, model, submodel, revision and feature
        ; bytes (second interrupt controller, clock, INT 15h 4Fh hook, extended BIOS data area).
config_table:
        dw      8
        db      0xFC, 0x01, 0x00
        db      0x74, 0x00, 0x00, 0x00, 0x00
        FIXED   0xE739
        jmp     int14_serial
        FIXED   0xE82E
        jmp     int16_keyboard
        FIXED   0xE987
        jmp     int09_keyboard
        FIXED   0xEC59
        jmp     fixed_int40
        FIXED   0xEF57
        jmp     fixed_int0e
        FIXED   0xEFC7
; The 1.44 MB diskette parameters (INT 1Eh until the disk code sets its own).
diskette_params:
        db      0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08
        FIXED   0xEFD2
        jmp     int17_printer
        FIXED   0xF065
        jmp     fixed_int10
        FIXED   0xF0A4
; The video parameters of INT 1Dh: 6845 register sets for 40x25, 80x25, graphics and monochrome, the
; page sizes, the columns and the mode-select values of modes 0-7.
video_params:
        db      0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0
        db      0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0
        db      0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0, 0, 0, 0
        db      0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0, 0, 0, 0
        dw      0x0800, 0x1000, 0x4000, 0x4000
        db      40, 40, 80, 80, 40, 40, 80, 80
        db      0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29
        FIXED   0xF841
        jmp     int12_memory
        FIXED   0xF84D
        jmp     int11_equipment
        FIXED   0xF859
        jmp     int15_system
        FIXED   0xFA6E
; The 8x8 font of characters 00h-7Fh for the CGA graphics modes (INT 43h until the video ROM's own).
font8x8:
        times   128 * 8 db 0
        FIXED   0xFE6E
        jmp     int1a_clock
        FIXED   0xFEA5
        jmp     int08_timer
        FIXED   0xFF53
        iret
        FIXED   0xFFF0
        jmp     0xF000:0xE05B
        db      "12/26/26"
        db      0
        db      0xFC                      ; model: AT class
        db      0                         ; checksum, set by the build
