# VGA picture tests: the guest programs a mode itself and draws; the window the front end painted must
# equal the computed picture pixel for pixel (wide screens scaled down to 320 pixels).
find_program(PYTHON3 python3)
if(PYTHON3)
  foreach(screen text planar chain4)
    set(name vga_picture_${screen})
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/${name}.asm)
    set(image ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
    add_custom_command(OUTPUT ${image}
      COMMAND ${NASM} -f bin -I${CMAKE_CURRENT_SOURCE_DIR}/ -o ${image} ${src}
      DEPENDS ${src} ${CMAKE_CURRENT_SOURCE_DIR}/guest.inc ${CMAKE_CURRENT_SOURCE_DIR}/vga_picture.inc
      COMMENT "Assembling guest test ${name}")
    add_custom_target(guest_${name} ALL DEPENDS ${image})
    add_test(NAME guest.${name}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_picture.sh ${screen} $<TARGET_FILE:zelva> ${image}
              ${CMAKE_CURRENT_SOURCE_DIR}/${name}.expected 60)
    set_tests_properties(guest.${name} PROPERTIES TIMEOUT 60 LABELS guest)
  endforeach()
endif()
