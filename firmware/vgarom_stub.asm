; A 512-byte VGA ROM image with no services: the option-ROM signature, a size of one block and an
; entry point that returns at once. Guests of the project's own (the demo) program the VGA registers
; themselves, so they need no VGA BIOS, but start-up requires a VGA ROM image at 0xC0000.
        bits 16
        org 0
        db 0x55, 0xAA           ; option-ROM signature
        db 1                    ; size in 512-byte blocks
        retf                    ; entry point
        times 511 - ($ - $$) db 0
        db 0x35                 ; checksum: all 512 bytes add up to 0 modulo 256
