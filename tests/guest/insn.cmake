# Guest-level tests of the integer instruction set: self-checking programs that print one "ok" line
# per check. The shutdown sequence ends the run with exit code 1.
foreach(test insn_alu insn_string_stack insn_system)
  zv_guest_test(${test} SOURCE ${test}.asm EXPECT ${test}.expected EXIT 1 TIMEOUT 60)
endforeach()
