# Guest-level test of the ATA controller on a small flat disk image assembled here.
set(ata_disk_image ${CMAKE_CURRENT_BINARY_DIR}/ata_disk.img)
add_custom_command(OUTPUT ${ata_disk_image}
  COMMAND ${NASM} -f bin -o ${ata_disk_image} ${CMAKE_CURRENT_SOURCE_DIR}/ata_disk_image.asm
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ata_disk_image.asm
  COMMENT "Assembling the ATA test disk image")
add_custom_target(guest_ata_disk_image ALL DEPENDS ${ata_disk_image})
zv_guest_test(ata_disk SOURCE ata_disk.asm EXPECT ata_disk.expected EXIT 1
  CONFIG "file: ${ata_disk_image}"
         "ata0-master: type=disk, path=ata_disk.img, mode=flat, cylinders=2, heads=2, spt=17")
