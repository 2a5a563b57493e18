# The text-snapshot regression check through the real program ("text_snapshot_check: enable"): a
# matching "snapchk.txt" passes with exit code 101, a mask that lets the differing characters differ
# passes with mask, and a reference that does not match never passes (the guest then shuts down).
set(snap_image ${CMAKE_CURRENT_BINARY_DIR}/snapshot_check.bin)
add_custom_command(OUTPUT ${snap_image}
  COMMAND ${NASM} -f bin -I${CMAKE_CURRENT_SOURCE_DIR}/ -o ${snap_image} ${CMAKE_CURRENT_SOURCE_DIR}/snapshot_check.asm
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/snapshot_check.asm ${CMAKE_CURRENT_SOURCE_DIR}/guest.inc
          ${CMAKE_CURRENT_SOURCE_DIR}/vga_picture.inc
  COMMENT "Assembling guest test snapshot_check")
add_custom_target(guest_snapshot_check ALL DEPENDS ${snap_image})
set(snap_runner bash ${CMAKE_CURRENT_SOURCE_DIR}/run_snapshot.sh $<TARGET_FILE:zelva> ${snap_image})
add_test(NAME guest.snapshot_check_pass COMMAND ${snap_runner} 101 "Test Passed." screen)
add_test(NAME guest.snapshot_check_mask COMMAND ${snap_runner} 101 "Test Passed with Mask." changed maskchanged)
add_test(NAME guest.snapshot_check_mismatch COMMAND ${snap_runner} 1 none changed)
add_test(NAME guest.snapshot_check_mask_equal COMMAND ${snap_runner} 1 none changed changed)
set_tests_properties(guest.snapshot_check_pass guest.snapshot_check_mask guest.snapshot_check_mismatch
                     guest.snapshot_check_mask_equal PROPERTIES LABELS guest)
foreach(test pass mask mismatch mask_equal)
  zv_guest_timeout(guest.snapshot_check_${test} 60)  # run_snapshot.sh's limit
endforeach()
