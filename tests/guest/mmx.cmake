# Guest-level test of the MMX instruction set and of the SIMD forms this processor does not offer.
# The shutdown sequence ends the run with exit code 1.
zv_guest_test(mmx SOURCE mmx.asm EXPECT mmx.expected EXIT 1 TIMEOUT 60)
