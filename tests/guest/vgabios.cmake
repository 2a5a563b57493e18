# Guest-level tests of the VGA BIOS (firmware/vgabios.asm): the test image plays the system BIOS and
# far-calls the VGA ROM's entry like the option ROM scan, then calls INT 10h and reports on port 0xE9.
# ZV_VGABIOS names the built ROM; run_guest.sh's "file:" line puts it in place of the placeholder.
set(ZV_VGABIOS ${CMAKE_BINARY_DIR}/firmware/vgabios.bin)

# zv_vgabios_test(<name> [zv_guest_test arguments]): a guest test run with the project's VGA BIOS.
function(zv_vgabios_test name)
  cmake_parse_arguments(V "" "" "CONFIG" ${ARGN})
  zv_guest_test(${name} ${V_UNPARSED_ARGUMENTS} CONFIG "file: ${ZV_VGABIOS}" ${V_CONFIG})
  add_dependencies(guest_${name} vgabios)
endfunction()

# The shutdown port ends each run through a panic: exit code 1.
foreach(test init modes text graphics palette fonts info)
  zv_vgabios_test(vgabios_${test} SOURCE vgabios_${test}.asm EXPECT vgabios_${test}.expected EXIT 1)
endforeach()
