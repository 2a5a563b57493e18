# Start-up end to end: quick start with the runner's configuration file, the processor loop, port 0xE9
# and the shutdown sequence (which ends the run with exit code 1).
zv_guest_test(startup_ok SOURCE startup_ok.asm EXPECT startup_ok.expected EXIT 1 TIMEOUT 60)
# A panic during start-up after the window thread started (the disk comes after the display): the run
# ends with exit code 1 and the panic's message, and in the sanitizer build without a report (the
# window thread must have ended before the process exits).
zv_guest_test(startup_panic_with_window SOURCE startup_ok.asm EXIT 1
              CONFIG "file: ${CMAKE_CURRENT_SOURCE_DIR}/startup_panic_part.img"
                     "ata0-master: type=disk, path=startup_panic_part.img, mode=concat, cylinders=2, heads=2, spt=17"
                     "log-expect: size of disk image must be multiple of 512 bytes"
                     "log-expect: quit_sim called with exit code 1")
