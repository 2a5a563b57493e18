# Typing as a user does: keys typed through the X server into the program's real window on a virtual
# display (xdotool, run_typing.sh), at 20 keys a second and at a paste's 50, capitals and shifted
# symbols included, with the configuration scripts/guest-zelvarc.sh writes. Each line must reach the
# guest whole and in order: at a DOS-style INT 16h prompt (typed_line.asm, an option ROM), at GRUB's
# command line and at the Linux guest's console.
find_program(XDOTOOL xdotool)
if(XVFB_RUN AND XDOTOOL AND EXISTS ${CMAKE_SOURCE_DIR}/firmware/bios.asm)
  set(typed_rom ${CMAKE_CURRENT_BINARY_DIR}/typed_line.bin)
  add_custom_command(OUTPUT ${typed_rom}
    COMMAND ${NASM} -f bin -I${CMAKE_CURRENT_SOURCE_DIR}/ -o ${typed_rom} ${CMAKE_CURRENT_SOURCE_DIR}/typed_line.asm
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/firmware/tools/rom_checksum.py ${typed_rom}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/typed_line.asm ${ZV_GUEST_INCLUDES}
    COMMENT "Assembling the typing test's prompt")
  add_custom_target(guest_typed_line ALL DEPENDS ${typed_rom})
  add_dependencies(guest_typed_line bios vgabios)
  set(typing_runner ${XVFB_RUN} -a -s "-screen 0 1024x768x24" bash ${CMAKE_CURRENT_SOURCE_DIR}/run_typing.sh
                    $<TARGET_FILE:zelva> ${CMAKE_BINARY_DIR}/firmware)
  foreach(speed "typed;20" "pasted;50")
    list(GET speed 0 how)
    list(GET speed 1 rate)
    add_test(NAME guest.typing_int16_prompt_${how}
      COMMAND ${typing_runner} ${typed_rom} ${rate} 120 "wait:Type a line:" "type:{sample}" "port-line:typed: {sample}")
    add_test(NAME guest.typing_grub_command_line_${how}
      COMMAND ${typing_runner} grub-rescue.iso ${rate} 120 "wait:GNU GRUB" "key:c" "wait:grub>"
              "type:echo '{sample}'" "screen-line:{sample}")
    # "linux readline" at the syslinux prompt: the Linux guest's init asks for a line on its console.
    add_test(NAME guest.typing_linux_console_${how}
      COMMAND ${typing_runner} syslinux-floppy.img ${rate} 120 "wait:boot:" "type:linux readline"
              "wait:Type a line:" "type:{sample}" "port-line:typed: {sample}")
    set_tests_properties(guest.typing_int16_prompt_${how} guest.typing_grub_command_line_${how}
                         guest.typing_linux_console_${how} PROPERTIES
                         TIMEOUT 150 LABELS guest RESOURCE_LOCK xvfb SKIP_RETURN_CODE 77)
  endforeach()
  # With the keyboard's default serial delay it takes about 12 keys a second: the rest wait in the
  # front end's queue, and none is lost.
  add_test(NAME guest.typing_int16_prompt_slow_keyboard
    COMMAND ${typing_runner} ${typed_rom} 20 120 "config:keyboard_serial_delay: 20000" "wait:Type a line:"
            "type:{sample}" "port-line:typed: {sample}")
  set_tests_properties(guest.typing_int16_prompt_slow_keyboard PROPERTIES TIMEOUT 150 LABELS guest
                       RESOURCE_LOCK xvfb)
endif()
