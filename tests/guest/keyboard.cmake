# Guest-level tests of the keyboard controller. The shutdown sequence ends the run with exit code 1.
# A short serial delay at a fixed rate keeps the controller's ticks at 1000 instructions.
set(ZV_KBD_GUEST_CONFIG "ips: 1000000" "keyboard_serial_delay: 1000")
foreach(test kbd_controller kbd_a20 kbd_reset kbd_irq1 kbd_mouse)
  zv_guest_test(${test} SOURCE ${test}.asm EXPECT ${test}.expected EXIT 1 TIMEOUT 60
                CONFIG ${ZV_KBD_GUEST_CONFIG})
endforeach()
