# Guest-level tests of conditions for which the processor defines an exception or a result, run under
# the default log actions (a panic ends the run). The shutdown sequence ends each run with exit code 1.
foreach(test pm_defined_faults pm_ldt_enter insn_results)
  zv_guest_test(${test} SOURCE ${test}.asm EXPECT ${test}.expected EXIT 1 TIMEOUT 60)
endforeach()
