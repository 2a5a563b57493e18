# Guest-level tests of protected-mode far transfers, privilege changes, task switches and
# virtual-8086 mode, under the default log actions: every refusal they make reaches the guest's handler
# as an exception. The shutdown sequence ends each run with exit code 1.
foreach(test pm_far pm_gates pm_task pm_v86 pm_stackfault pm_real_iretd pm_limit)
  zv_guest_test(${test} SOURCE ${test}.asm EXPECT ${test}.expected EXIT 1 TIMEOUT 60)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${test}.bin APPEND
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pmode.inc)
endforeach()
