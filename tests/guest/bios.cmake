# Guest-level tests of the project's system BIOS (firmware/bios.asm): each test is an option ROM that
# POST calls. The shutdown sequence ends the run with exit code 1.
zv_bios_rom_test(bios_boot SOURCE bios_boot.asm EXPECT bios_boot.expected EXIT 1 TIMEOUT 60
                 CONFIG "log-expect: No bootable device.")
