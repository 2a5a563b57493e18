; The smallest guest: writes "OK" and a line end to port 0xE9, then the shutdown sequence. It shows
; that quick start with a generated configuration file reaches the processor loop.
%include "guest.inc"
GUEST_BEGIN
        PUTS "OK"
        mov al, 10
        out 0xE9, al
        SHUTDOWN
GUEST_END
