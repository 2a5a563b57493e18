# Guest-level tests of the VGA adapter's ports and display memory window. The shutdown port ends the run
# through a panic, hence exit code 1.
zv_guest_test(vga_regs SOURCE vga_regs.asm EXPECT vga_regs.expected EXIT 1)
