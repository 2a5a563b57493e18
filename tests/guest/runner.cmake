# What the guest runner adds to a run (see runner_check.sh): the watchdog that ends a run outliving
# its limit with the threads' stacks and the log's tail in the test's output, and the failure on a
# sanitizer report whatever the exit code.
zv_guest_image(runner_loop runner_loop.asm)
add_test(NAME guest.runner_ends_hung_runs_and_fails_on_reports
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/runner_check.sh ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva>
          ${CMAKE_CURRENT_BINARY_DIR}/runner_loop.bin ${CMAKE_CURRENT_SOURCE_DIR}/runner_standin.sh)
set_tests_properties(guest.runner_ends_hung_runs_and_fails_on_reports PROPERTIES LABELS guest)
zv_guest_timeout(guest.runner_ends_hung_runs_and_fails_on_reports 30)
