# Guest-level test of the floppy controller: a sector of a short 1.44 MB image read into memory by
# DMA channel 2. The shutdown sequence ends the run with exit code 1.
zv_guest_test(floppy_read SOURCE floppy_read.asm EXPECT floppy_read.expected EXIT 1
  CONFIG "file: ${CMAKE_CURRENT_SOURCE_DIR}/floppy_sector.img"
         "floppya: 1_44=floppy_sector.img, status=inserted")
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/floppy_read.bin APPEND
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pic_pit.inc)
