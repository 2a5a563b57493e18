# Guest-level tests of the interrupt controllers, the interval timer and the CMOS clock.
zv_guest_test(pic SOURCE pic.asm EXPECT pic.expected EXIT 1)
zv_guest_test(pit_tick SOURCE pit_tick.asm EXPECT pit_tick.expected EXIT 1)
zv_guest_test(cmos SOURCE cmos.asm EXPECT cmos.expected EXIT 1 CONFIG "clock: sync=none, time0=946684800")
set_tests_properties(guest.cmos PROPERTIES ENVIRONMENT TZ=UTC)

# "clock:sync": one guest image, run under each pacing method. How long each takes in host time is a
# figure of bench/clock_guests.sh; the pacing rules themselves are unit tests on a controlled host
# clock (tests/devices/timers_test.cc, host_paced_clocks_test.cc).
zv_guest_test(clock_sync_none SOURCE clock_sync.asm EXPECT clock_sync.expected EXIT 1 CONFIG "clock: sync=none")
foreach(method realtime slowdown both)
  add_test(NAME guest.clock_sync_${method}
    COMMAND bash ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva> ${CMAKE_CURRENT_BINARY_DIR}/clock_sync_none.bin
            ${CMAKE_CURRENT_SOURCE_DIR}/clock_sync.expected 1 60 "clock: sync=${method}")
  set_tests_properties(guest.clock_sync_${method} PROPERTIES LABELS guest DEPENDS guest.clock_sync_none)
  zv_guest_timeout(guest.clock_sync_${method} 60)
endforeach()

# The clock guests of bench/clock_guests.sh, here without pacing, where what each clock counts follows
# from the instruction count alone: a HLT idle of 364 ticks, a countdown of a loader that goes to
# protected mode between its INT 1Ah calls, and five minutes of idle, busy and mode-switching phases.
foreach(clock_guest pace_idle pace_countdown pace_drift)
  zv_bios_rom_test(${clock_guest} SOURCE ${clock_guest}.asm EXPECT ${clock_guest}.expected EXIT 1 TIMEOUT 240
                   CONFIG "clock: sync=none, time0=946684800" "ips: 1000000")
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${clock_guest}.bin APPEND
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/clock_guest.inc)
endforeach()
