# Start-up end to end: quick start with the runner's configuration file, the processor loop, port 0xE9
# and the shutdown sequence (which ends the run with exit code 1).
zv_guest_test(startup_ok SOURCE startup_ok.asm EXPECT startup_ok.expected EXIT 1 TIMEOUT 60)
