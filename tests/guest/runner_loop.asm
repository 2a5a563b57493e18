; A guest that never ends: says so on port 0xE9, then loops. The runner test runs it past its limit.
%include "guest.inc"
GUEST_BEGIN
        PUTS {"looping", 10}
.loop:  jmp .loop
GUEST_END
