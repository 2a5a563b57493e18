; Closing the window ends the run (exit code 1, "Window closed, exiting!") while the guest still runs.
%include "guest.inc"
GUEST_BEGIN
        cli
        PUTS `running\n`
.spin:  jmp .spin
GUEST_END
