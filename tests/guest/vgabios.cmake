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

# Pictures of screens drawn through the VGA BIOS: text with its 8x16 font, mode 13h with its palette
# and 8x8 font.
if(PYTHON3)
  foreach(screen text graphics)
    zv_picture_test(vgabios_picture_${screen} SCREEN bios_${screen} CONFIG "file: ${ZV_VGABIOS}")
    add_dependencies(guest_vgabios_picture_${screen} vgabios)
  endforeach()
endif()

# The text-snapshot check on a screen written through INT 10h: passing ends the run with exit code 101.
zv_vgabios_test(vgabios_snapshot SOURCE vgabios_snapshot.asm EXIT 101 TIMEOUT 90
                CONFIG "text_snapshot_check: enable" "file: ${CMAKE_CURRENT_SOURCE_DIR}/vgabios_snapshot/snapchk.txt")
