; A small flat disk image for the ATA guest test: 2 cylinders, 2 heads, 17 sectors per track (68
; sectors). Sector n begins with "SEC" and n, and the rest of it holds n * 3 + 1.
%assign n 0
%rep 68
        db 'S', 'E', 'C', n
        times 508 db (n * 3 + 1) & 0xFF
%assign n n + 1
%endrep
