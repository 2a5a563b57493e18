# Guest-level test of the x87 unit. The shutdown sequence ends the run with exit code 1.
zv_guest_test(x87 SOURCE x87.asm EXPECT x87.expected EXIT 1 TIMEOUT 60)
