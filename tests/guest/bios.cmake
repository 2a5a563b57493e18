# Guest-level tests of the project's system BIOS (firmware/bios.asm): each test is an option ROM that
# POST calls. The shutdown sequence ends the run with exit code 1.
zv_bios_rom_test(bios_boot SOURCE bios_boot.asm EXPECT bios_boot.expected EXIT 1 TIMEOUT 60
                 CONFIG "log-expect: No bootable device.")
# 64 MB: the sizes above 16 MB come from CMOS 34h-35h.
zv_bios_rom_test(bios_memory SOURCE bios_memory.asm EXPECT bios_memory.expected EXIT 1 TIMEOUT 60
                 CONFIG "megs: 64")
zv_bios_rom_test(bios_clock SOURCE bios_clock.asm EXPECT bios_clock.expected EXIT 1 TIMEOUT 60
                 CONFIG "clock: sync=none, time0=946684800")
zv_bios_rom_test(bios_keyboard SOURCE bios_keyboard.asm EXPECT bios_keyboard.expected EXIT 1 TIMEOUT 60)
zv_bios_rom_test(bios_mouse SOURCE bios_mouse.asm EXPECT bios_mouse.expected EXIT 1 TIMEOUT 60)
zv_bios_rom_test(bios_warm_boot SOURCE bios_warm_boot.asm EXPECT bios_warm_boot.expected EXIT 1 TIMEOUT 60)
set(ZV_BIOS_LPT_OUT ${CMAKE_CURRENT_BINARY_DIR}/bios_ports_lpt1.txt)
zv_bios_rom_test(bios_ports SOURCE bios_ports.asm EXPECT bios_ports.expected EXIT 1 TIMEOUT 60
                 OUTPUT ${ZV_BIOS_LPT_OUT} bios_ports.output CONFIG "parport1: enabled=1, file=${ZV_BIOS_LPT_OUT}")
