# Every way a run ends from outside: a guest writes one sector, then waits; the run is ended by a
# signal and the completed write must be in the image (and, for signals that can be caught, the run
# must have ended in order). See end_by_signal.sh.
foreach(end vmware3:INT:1 vmware3:TERM:1 vmware3:HUP:1 vmware3:KILL:137 growing:TERM:1 growing:KILL:137
            flat:HUP:1)
  string(REPLACE ":" ";" parts ${end})
  list(GET parts 0 kind)
  list(GET parts 1 signal)
  list(GET parts 2 code)
  string(TOLOWER ${signal} signal_name)
  zv_guest_test(end_by_sig${signal_name}_${kind} SOURCE ata_write_then_wait.asm EXPECT ata_write_then_wait.expected
    EXIT ${code} TIMEOUT 60 PROGRAM end_by_signal.sh ENV ZV_END_KIND=${kind} ZV_END_SIGNAL=${signal} ZV_END_IMAGE=disk.img
    CONFIG "ata0-master: type=disk, path=disk.img, mode=${kind}, cylinders=2, heads=2, spt=17")
endforeach()

# The same write, then the run's X connection killed from outside (as xkill does): the window closes
# and the run ends in order.
if(XVFB_RUN)
  zv_guest_image(end_by_xkill ata_write_then_wait.asm)
  add_test(NAME guest.end_by_xkill_vmware3
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1200x24"
            env SDL_VIDEODRIVER=x11 ZV_REAL_ZELVA=$<TARGET_FILE:zelva> ZV_END_KIND=vmware3 ZV_END_SIGNAL=XKILL
                ZV_END_IMAGE=disk.img
            bash ${ZV_GUEST_RUNNER} ${CMAKE_CURRENT_SOURCE_DIR}/end_by_signal.sh
            ${CMAKE_CURRENT_BINARY_DIR}/end_by_xkill.bin ${CMAKE_CURRENT_SOURCE_DIR}/ata_write_then_wait.expected 1 60
            "ata0-master: type=disk, path=disk.img, mode=vmware3, cylinders=2, heads=2, spt=17")
  set_tests_properties(guest.end_by_xkill_vmware3 PROPERTIES LABELS guest)
  zv_guest_real_display(guest.end_by_xkill_vmware3)
  zv_guest_timeout(guest.end_by_xkill_vmware3 60)
endif()

# A guest that never ends the run itself (halted with interrupts off; a fetch past the code segment's
# end, over and over; a fault that repeats with no instruction completing, so that no emulated time
# passes) is still ended in order by a signal or by its window closed, and its log stays small
# (see end_in_loop.sh).
foreach(end halt:INT fetch:TERM fault:INT fault:TERM fault:HUP)
  string(REPLACE ":" ";" parts ${end})
  list(GET parts 0 loop)
  list(GET parts 1 signal)
  string(TOLOWER ${signal} signal_name)
  zv_guest_test(end_in_loop_${loop}_${signal_name} SOURCE loop_${loop}.asm EXPECT end_in_loop.expected
    EXIT 1 TIMEOUT 60 PROGRAM end_in_loop.sh ENV ZV_END_SIGNAL=${signal})
endforeach()
if(XVFB_RUN)
  foreach(loop fetch fault)
    zv_guest_image(end_in_loop_${loop}_xkill loop_${loop}.asm)
    add_test(NAME guest.end_in_loop_${loop}_xkill
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1200x24"
              env SDL_VIDEODRIVER=x11 ZV_REAL_ZELVA=$<TARGET_FILE:zelva> ZV_END_SIGNAL=XKILL
              bash ${ZV_GUEST_RUNNER} ${CMAKE_CURRENT_SOURCE_DIR}/end_in_loop.sh
              ${CMAKE_CURRENT_BINARY_DIR}/end_in_loop_${loop}_xkill.bin
              ${CMAKE_CURRENT_SOURCE_DIR}/end_in_loop.expected 1 60)
    set_tests_properties(guest.end_in_loop_${loop}_xkill PROPERTIES LABELS guest)
    zv_guest_real_display(guest.end_in_loop_${loop}_xkill)
    zv_guest_timeout(guest.end_in_loop_${loop}_xkill 60)
  endforeach()
endif()
