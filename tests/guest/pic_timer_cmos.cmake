# Guest-level tests of the interrupt controllers, the interval timer and the CMOS clock.
zv_guest_test(pic SOURCE pic.asm EXPECT pic.expected EXIT 1)
zv_guest_test(pit_tick SOURCE pit_tick.asm EXPECT pit_tick.expected EXIT 1)
zv_guest_test(cmos SOURCE cmos.asm EXPECT cmos.expected EXIT 1 CONFIG "clock: sync=none, time0=946684800")
set_tests_properties(guest.cmos PROPERTIES ENVIRONMENT TZ=UTC)

# "clock:sync": one guest image, run under each pacing method; the host time of the run shows the
# pacing (without it the run takes a fraction of a second).
zv_guest_test(clock_sync_none SOURCE clock_sync.asm EXPECT clock_sync.expected EXIT 1 CONFIG "clock: sync=none")
foreach(sync_case "realtime;1" "slowdown;1" "both;1")
  list(GET sync_case 0 method)
  list(GET sync_case 1 min_seconds)
  add_test(NAME guest.clock_sync_${method}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/timed_guest.sh ${min_seconds} 40 ${ZV_GUEST_RUNNER}
            $<TARGET_FILE:zelva> ${CMAKE_CURRENT_BINARY_DIR}/clock_sync_none.bin
            ${CMAKE_CURRENT_SOURCE_DIR}/clock_sync.expected 1 50 "clock: sync=${method}")
  set_tests_properties(guest.clock_sync_${method} PROPERTIES LABELS guest DEPENDS guest.clock_sync_none)
  zv_guest_timeout(guest.clock_sync_${method} 50)
endforeach()
