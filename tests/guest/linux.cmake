# A current Linux kernel for a Pentium, built once outside the checkout by scripts/build-linux-guest.sh,
# started through the 32-bit OS loader under the default log actions: its init writes what the drivers
# found (no disks here; the parallel port and COM1) and "Linux user space reached" to port 0xE9 and ends
# the run with the shutdown sequence (exit code 1). The first run includes
# the kernel build; the guest run itself has a limit of a few minutes. The machine runs at its default
# instruction rate (the kernel's 100 Hz timer leaves it enough instructions a tick).
if(EXISTS ${CMAKE_SOURCE_DIR}/scripts/build-linux-guest.sh)
  set(linux_bios ${CMAKE_CURRENT_BINARY_DIR}/linux_loader_bios.bin)
  add_custom_command(OUTPUT ${linux_bios}
    COMMAND ${NASM} -f bin -I${CMAKE_CURRENT_SOURCE_DIR}/ -o ${linux_bios} ${CMAKE_CURRENT_SOURCE_DIR}/loader_bios.asm
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/loader_bios.asm ${ZV_GUEST_INCLUDES}
    COMMENT "Assembling the BIOS image of the Linux loader test")
  add_custom_target(guest_linux_loader_bios ALL DEPENDS ${linux_bios})
  add_test(NAME guest.linux_loader_userspace
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_linux.sh ${CMAKE_SOURCE_DIR}/scripts/build-linux-guest.sh
            $<TARGET_FILE:zelva> ${linux_bios} ${CMAKE_CURRENT_SOURCE_DIR}/linux_userspace.expected
            ${CMAKE_CURRENT_SOURCE_DIR}/linux_io.log 240)
  set_tests_properties(guest.linux_loader_userspace PROPERTIES TIMEOUT 3600 LABELS guest)
endif()
