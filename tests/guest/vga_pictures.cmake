# VGA picture tests: the guest programs a mode itself and draws; the screen the front end drew for the
# window (the screenshot, at the guest's resolution) must equal the computed picture pixel for pixel.
if(PYTHON3)
  foreach(screen text planar chain4)
    zv_picture_test(vga_picture_${screen} SCREEN ${screen})
  endforeach()
endif()
