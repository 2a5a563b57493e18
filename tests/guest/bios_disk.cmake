# Guest-level tests of the system BIOS's disk services and boot sequence: test programs booted from
# floppy, hard disk and CD-ROM images built here, run on a small BIOS (bios_disk_rom.asm) that holds the
# disk services of firmware/bios/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(bd_out ${CMAKE_CURRENT_BINARY_DIR}/bios_disk)
set(bd_src ${CMAKE_CURRENT_SOURCE_DIR})
file(MAKE_DIRECTORY ${bd_out})
file(GLOB bd_firmware CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/firmware/bios/*.asm ${CMAKE_SOURCE_DIR}/firmware/bios/*.inc)

# bd_nasm(<name> <source>): assembles source into bios_disk/<name>.bin.
function(bd_nasm name source)
  add_custom_command(OUTPUT ${bd_out}/${name}.bin
    COMMAND ${NASM} -f bin -I${bd_src}/ -I${CMAKE_SOURCE_DIR}/firmware/ -o ${bd_out}/${name}.bin ${bd_src}/${source}
    DEPENDS ${bd_src}/${source} ${bd_src}/bios_disk.inc ${bd_src}/guest.inc ${bd_src}/pic_pit.inc ${bd_firmware}
    COMMENT "Assembling ${name}")
endfunction()

# bd_image(<image> <sectors> <program> [--marked N]): a disk image of the program and numbered sectors.
function(bd_image image sectors program)
  add_custom_command(OUTPUT ${bd_out}/${image}
    COMMAND ${Python3_EXECUTABLE} ${bd_src}/disk_image.py ${bd_out}/${image} ${sectors} ${bd_out}/${program}.bin ${ARGN}
    DEPENDS ${bd_src}/disk_image.py ${bd_out}/${program}.bin
    COMMENT "Writing the disk image ${image}")
  add_custom_target(bios_disk_${image} ALL DEPENDS ${bd_out}/${image})
endfunction()

# bd_test(<name> <expected> <line>...): runs the test BIOS with the configuration lines.
function(bd_test name expected)
  add_test(NAME guest.bios_disk_${name}
    COMMAND bash ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva> ${bd_out}/bios_disk_rom.bin ${expected} 1 60 ${ARGN})
  set_tests_properties(guest.bios_disk_${name} PROPERTIES TIMEOUT 60 LABELS guest)
endfunction()

bd_nasm(bios_disk_rom bios_disk_rom.asm)
add_custom_target(bios_disk_rom ALL DEPENDS ${bd_out}/bios_disk_rom.bin)
bd_nasm(floppy_program bios_disk_floppy.asm)

# The floppy test on every format: name, configuration type, sectors, then the AH=08h answer
# (type, last cylinder, sectors per track).
set(bd_floppies
  "360k 360k 720 01 27 09" "1_2m 1_2 2400 02 4F 0F" "720k 720k 1440 03 4F 09"
  "1_44m 1_44 2880 04 4F 12" "2_88m 2_88 5760 05 4F 24")
foreach(entry ${bd_floppies})
  string(REPLACE " " ";" f ${entry})
  list(GET f 0 name)
  list(GET f 1 type)
  list(GET f 2 sectors)
  list(GET f 3 FD_TYPE)
  list(GET f 4 FD_LAST_CYL)
  list(GET f 5 FD_SPT)
  bd_image(floppy_${name}.img ${sectors} floppy_program)
  configure_file(${bd_src}/bios_disk_floppy.expected.in ${bd_out}/floppy_${name}.expected @ONLY)
  bd_test(floppy_${name} ${bd_out}/floppy_${name}.expected
    "file: ${bd_out}/floppy_${name}.img" "floppya: ${type}=floppy_${name}.img, status=inserted" "boot: floppy")
endforeach()
