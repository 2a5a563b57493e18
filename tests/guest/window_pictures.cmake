# The window as a user sees it, on a virtual X display: a guest draws a known screen through the VGA
# BIOS and keeps it; the real window is read back with xwd (after xdotool enlarged it, too) and checked
# by tools/window_check.py: an OCR program must read the text screen, each colour must arrive exactly,
# and the picture must fill the window. The screenshot written at the end must hold the guest's screen
# at its own resolution.
find_program(XDOTOOL xdotool)
find_program(XWD xwd)
find_program(TESSERACT tesseract)
find_program(OPENBOX openbox)
foreach(screen window_text window_colours_text window_colours_ega window_colours_dac)
  zv_guest_image(${screen} ${screen}.asm)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${screen}.bin APPEND
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window_screen.inc ${CMAKE_CURRENT_SOURCE_DIR}/window_text.txt)
  add_dependencies(guest_${screen} vgabios)
endforeach()
if(XVFB_RUN AND XDOTOOL AND XWD AND TESSERACT AND PYTHON3)
  # name | image | guest screen | enlarged window | check
  set(window_tests
      "text_read|window_text|720 400|1440 800|ocr ${CMAKE_CURRENT_SOURCE_DIR}/window_text.txt"
      "text_colours|window_colours_text|720 400|1000 700|colours text"
      "ega_colours|window_colours_ega|640 350|1000 700|colours ega"
      "dac_ramp|window_colours_dac|640 400|1000 700|colours dac")
  foreach(entry ${window_tests})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 image)
    list(GET fields 2 guest)
    list(GET fields 3 big)
    list(GET fields 4 check)
    separate_arguments(guest)
    separate_arguments(big)
    separate_arguments(check)
    add_test(NAME guest.window_${name}
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1200x24"
              bash ${CMAKE_CURRENT_SOURCE_DIR}/run_window.sh $<TARGET_FILE:zelva> ${CMAKE_BINARY_DIR}/firmware/vgabios.bin
              ${CMAKE_CURRENT_BINARY_DIR}/${image}.bin ${guest} ${big} ${check})
    list(APPEND window_test_names guest.window_${name})
    if(name STREQUAL "text_read" AND OPENBOX)
      # The same under a window manager, which frames the window and answers its resizes itself.
      add_test(NAME guest.window_text_read_managed
        COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1200x24"
                bash ${CMAKE_CURRENT_SOURCE_DIR}/run_window.sh $<TARGET_FILE:zelva> ${CMAKE_BINARY_DIR}/firmware/vgabios.bin
                ${CMAKE_CURRENT_BINARY_DIR}/${image}.bin ${guest} ${big} ${check} ${OPENBOX})
      list(APPEND window_test_names guest.window_text_read_managed)
    endif()
  endforeach()
  set_tests_properties(${window_test_names} PROPERTIES TIMEOUT 240 LABELS guest RESOURCE_LOCK xvfb)
  if(ZV_SANITIZE)
    # As for the other real-window tests: the display stack keeps allocations to the end.
    set_tests_properties(${window_test_names} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()
