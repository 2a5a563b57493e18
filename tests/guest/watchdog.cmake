# The runners' watchdog (tests/support/watchdog.sh): a run that outlives its limit is ended with the
# threads' stacks and the log's tail in the test's output (see watchdog_check.sh).
zv_guest_image(watchdog_loop watchdog_loop.asm)
add_test(NAME guest.watchdog_ends_a_hung_run
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/watchdog_check.sh ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva>
          ${CMAKE_CURRENT_BINARY_DIR}/watchdog_loop.bin ${CMAKE_CURRENT_SOURCE_DIR}/watchdog_stubborn.sh)
set_tests_properties(guest.watchdog_ends_a_hung_run PROPERTIES LABELS guest)
zv_guest_timeout(guest.watchdog_ends_a_hung_run 30)
