# Guest-level test of the MMX instruction set and of the SIMD forms this processor does not offer.
# The shutdown sequence ends the run with exit code 1.
zv_guest_test(mmx SOURCE mmx.asm EXPECT mmx.expected EXIT 1 TIMEOUT 60)
# MMX and x87 code on one register file: stack top, tags, the MMX write seen by FNSAVE, and a pending
# x87 error stopping an MMX instruction.
zv_guest_test(mmx_x87 SOURCE mmx_x87.asm EXPECT mmx_x87.expected EXIT 1 TIMEOUT 60)
