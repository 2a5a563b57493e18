# VGA picture tests: the guest programs a mode itself and draws; the window the front end painted must
# equal the computed picture pixel for pixel (wide screens scaled down to 320 pixels).
if(PYTHON3)
  foreach(screen text planar chain4)
    zv_picture_test(vga_picture_${screen} SCREEN ${screen})
  endforeach()
endif()
