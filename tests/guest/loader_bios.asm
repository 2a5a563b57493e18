; The BIOS image of the OS loader tests: with a kernel loaded it never runs, so it only says so.
%include "guest.inc"
GUEST_BEGIN
        PUTS "the BIOS ran"
        SHUTDOWN
GUEST_END
