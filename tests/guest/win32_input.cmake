# Host input through the real program: the platform layer posts the steps of ZV_WINCE_INJECT to the
# window as the host would (key messages with scan codes, a window close).
set(ZV_INPUT_GUEST_CONFIG "ips: 1000000" "keyboard_serial_delay: 1000")
zv_guest_test(win32_keys SOURCE win32_keys.asm EXPECT win32_keys.expected EXIT 1 TIMEOUT 60
              CONFIG ${ZV_INPUT_GUEST_CONFIG})
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/win32_keys.bin APPEND
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kbd.inc)
set_tests_properties(guest.win32_keys PROPERTIES
                     ENVIRONMENT "ZV_WINCE_INJECT=wait:700,key:58,down:e038,up:e038,key:1e")
zv_guest_test(win32_close SOURCE win32_close.asm EXPECT win32_close.expected EXIT 1 TIMEOUT 60)
set_tests_properties(guest.win32_close PROPERTIES ENVIRONMENT "ZV_WINCE_INJECT=wait:500,close")

# The same keys through a real window on a virtual X display.
if(XVFB_RUN)
  add_test(NAME guest.win32_keys_real_window
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1200x24" env SDL_VIDEODRIVER=x11 ZV_WINCE_INJECT=wait:700,key:58,down:e038,up:e038,key:1e
            bash ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva> ${CMAKE_CURRENT_BINARY_DIR}/win32_keys.bin
            ${CMAKE_CURRENT_SOURCE_DIR}/win32_keys.expected 1 60 ${ZV_INPUT_GUEST_CONFIG})
  set_tests_properties(guest.win32_keys_real_window PROPERTIES LABELS guest)
  zv_guest_real_display(guest.win32_keys_real_window)
  zv_guest_timeout(guest.win32_keys_real_window 60)
endif()

zv_guest_test(win32_mouse_port SOURCE win32_mouse_port.asm EXPECT win32_mouse_port.expected EXIT 1 TIMEOUT 60)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/win32_mouse_port.bin APPEND
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kbd.inc)
zv_guest_test(win32_mouse_port32 SOURCE win32_mouse_port32.asm EXPECT win32_mouse_port32.expected EXIT 1
              TIMEOUT 60)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/win32_mouse_port32.bin APPEND
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pmode.inc)

# A display whose server comes up after the program started still gets the window.
find_program(XVFB Xvfb)
find_program(XDOTOOL xdotool)
if(XVFB AND XDOTOOL)
  zv_guest_image(late_display runner_loop.asm)
  add_test(NAME guest.window_on_late_display
    COMMAND env ZV_REAL_ZELVA=$<TARGET_FILE:zelva> bash ${ZV_GUEST_RUNNER} ${CMAKE_CURRENT_SOURCE_DIR}/late_display.sh
            ${CMAKE_CURRENT_BINARY_DIR}/late_display.bin ${CMAKE_CURRENT_SOURCE_DIR}/end_in_loop.expected 1 60)
  set_tests_properties(guest.window_on_late_display PROPERTIES LABELS guest)
  zv_guest_real_display(guest.window_on_late_display)
  zv_guest_timeout(guest.window_on_late_display 60)
endif()
