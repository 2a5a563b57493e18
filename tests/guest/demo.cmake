# The demo guest in the real program: typed keys (injected as host key messages) are echoed, and
# closing the window ends the run (exit code 1). F1 first leaves the graphics screen if it still shows.
add_test(NAME guest.demo_echo
  COMMAND env ZV_WINCE_INJECT=wait:1000,key:3b,wait:1000,key:23,key:17,key:1c,wait:500,close
          bash ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva> ${CMAKE_BINARY_DIR}/firmware/demo.bin
          ${CMAKE_CURRENT_SOURCE_DIR}/demo_echo.expected 1 60)
set_tests_properties(guest.demo_echo PROPERTIES LABELS guest)
zv_guest_timeout(guest.demo_echo 60)
