# Guest-level tests of the DMA controller, the serial port in loopback mode and the parallel port's
# output file. The shutdown sequence ends each run with exit code 1.
zv_guest_test(dma SOURCE dma.asm EXPECT dma.expected EXIT 1)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/dma.bin APPEND
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pic_pit.inc)
zv_guest_test(serial SOURCE serial.asm EXPECT serial.expected EXIT 1)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/serial.bin APPEND
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pic_pit.inc)

# The parallel port: the guest's output on port 0xE9 as usual, and the printed bytes in the output file.
set(ZV_PARPORT_OUT ${CMAKE_CURRENT_BINARY_DIR}/parallel_output.bin)
zv_guest_test(parallel_ports SOURCE parallel.asm EXPECT parallel.expected EXIT 1)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/parallel_ports.bin APPEND
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pic_pit.inc)
add_test(NAME guest.parallel_file
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/output_file_guest.sh ${ZV_PARPORT_OUT}
          ${CMAKE_CURRENT_SOURCE_DIR}/parallel.output ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva>
          ${CMAKE_CURRENT_BINARY_DIR}/parallel_ports.bin ${CMAKE_CURRENT_SOURCE_DIR}/parallel.expected 1 60
          "parport1: enabled=1, file=${ZV_PARPORT_OUT}")
set_tests_properties(guest.parallel_file PROPERTIES LABELS guest)
zv_guest_timeout(guest.parallel_file 60)
