# Guest-level tests of the processor core: self-modifying code, page-crossing instructions and fault
# addresses in real mode; paging, page faults, double and triple faults in protected mode. The
# shutdown sequence ends each run with exit code 1.
zv_guest_test(cpu_realmode SOURCE cpu_realmode.asm EXPECT cpu_realmode.expected EXIT 1)
zv_guest_test(cpu_paging SOURCE cpu_paging.asm EXPECT cpu_paging.expected EXIT 1)
# Fetches past the code segment's limit in real mode raise #GP (pm_limit does protected and
# virtual-8086 mode).
zv_guest_test(cpu_limit_real SOURCE cpu_limit_real.asm EXPECT cpu_limit_real.expected EXIT 1)
foreach(test cpu_realmode cpu_paging)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${test}.bin APPEND
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cpu.inc)
endforeach()
