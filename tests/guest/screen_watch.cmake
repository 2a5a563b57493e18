# The front end's screen-watch test hook (ZV_SCREEN_WAIT), which the real-guest checks rely on: the
# run ends with a pass (exit code 101) once the screen shows the text, and a text that never shows
# leaves the run to the guest (this one shuts down by itself, exit code 1).
zv_guest_test(screen_wait_shown SOURCE snapshot_check.asm EXIT 101)
zv_guest_test(screen_wait_never SOURCE snapshot_check.asm EXIT 1)
set_tests_properties(guest.screen_wait_shown PROPERTIES ENVIRONMENT "ZV_SCREEN_WAIT=line two")
set_tests_properties(guest.screen_wait_never PROPERTIES ENVIRONMENT "ZV_SCREEN_WAIT=line three")
