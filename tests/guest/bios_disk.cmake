# Guest-level tests of the system BIOS's disk services and boot sequence: test programs booted from
# floppy, hard disk and CD-ROM images built here, run on the project's BIOS with an option ROM that
# echoes the screen's text to port 0xE9 (bios_disk_echo.asm).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(bd_out ${CMAKE_CURRENT_BINARY_DIR}/bios_disk)
set(bd_src ${CMAKE_CURRENT_SOURCE_DIR})
file(MAKE_DIRECTORY ${bd_out})

# bd_nasm(<name> <source>): assembles source into bios_disk/<name>.bin.
function(bd_nasm name source)
  add_custom_command(OUTPUT ${bd_out}/${name}.bin
    COMMAND ${NASM} -f bin -I${bd_src}/ -I${CMAKE_SOURCE_DIR}/firmware/ -o ${bd_out}/${name}.bin ${bd_src}/${source}
    DEPENDS ${bd_src}/${source} ${ZV_GUEST_INCLUDES}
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

# bd_test(<name> <expected> <exit> <seconds> <line>...): runs the BIOS with the configuration lines;
# the programs end the run with the shutdown sequence (exit code 1). A run that stops in INT 18h idles
# until the time limit (exit code 124).
function(bd_test name expected exit seconds)
  add_test(NAME guest.bios_disk_${name}
    COMMAND bash ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva> ${ZV_FIRMWARE_DIR}/bios.bin ${expected} ${exit} ${seconds}
            "file: ${ZV_FIRMWARE_DIR}/vgarom_stub.bin" "vgaromimage: vgarom_stub.bin"
            "file: ${bd_out}/echo.bin" "optromimage1: file=echo.bin, address=0xd0000" ${ARGN})
  set_tests_properties(guest.bios_disk_${name} PROPERTIES TIMEOUT 60 LABELS guest)
endfunction()

bd_nasm(echo bios_disk_echo.asm)
add_custom_command(OUTPUT ${bd_out}/echo.bin APPEND
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/firmware/tools/rom_checksum.py ${bd_out}/echo.bin)
add_custom_target(bios_disk_echo ALL DEPENDS ${bd_out}/echo.bin)
add_dependencies(bios_disk_echo bios vgarom_stub)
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
  bd_test(floppy_${name} ${bd_out}/floppy_${name}.expected 1 60
    "file: ${bd_out}/floppy_${name}.img" "floppya: ${type}=floppy_${name}.img, status=inserted" "boot: floppy")
endforeach()

# The hard disk test: small (no translation), large (auto: large translation), large with LBA-assisted
# translation, and a second disk. Name, sectors, configuration, then the answers of AH=08h (CH CL, last
# head), AH=15h (sectors), AH=48h and the INT 41h table (cylinders, heads, signature, sectors per track).
bd_nasm(hd_program bios_disk_hd.asm)
bd_image(hd_small.img 20160 hd_program)
bd_image(hd_large.img 3780000 hd_program --marked 4096)
set(bd_small "cylinders=20, heads=16, spt=63")
set(bd_large "cylinders=4000, heads=15, spt=63")
set(bd_disks
  "small|hd_small.img|${bd_small}|133F|0F|00004EC0|0002001E 00000014 00000010 0000003F 00004EC0|0014 10 00 3F"
  "large|hd_large.img|${bd_large}|E7FF|3B|0039ADA0|0002001E 00000FA0 0000000F 0000003F 0039ADA0|03E8 3C A0 3F"
  "lba|hd_large.img|${bd_large}, translation=lba|A8FF|3F|0039A5C0|0002001E 00000FA0 0000000F 0000003F 0039ADA0|03A9 40 A0 3F")
foreach(entry ${bd_disks})
  string(REPLACE "|" ";" d "${entry}")
  list(GET d 0 name)
  list(GET d 1 image)
  list(GET d 2 geometry)
  list(GET d 3 HD_CHCL)
  list(GET d 4 HD_LAST_HEAD)
  list(GET d 5 HD_SECTORS)
  list(GET d 6 HD_PARAMS)
  list(GET d 7 HD_FDPT)
  set(HD_DISKS 01)
  set(HD_SECOND "")
  configure_file(${bd_src}/bios_disk_hd.expected.in ${bd_out}/hd_${name}.expected @ONLY)
  bd_test(hd_${name} ${bd_out}/hd_${name}.expected 1 60
    "file: ${bd_out}/${image}" "ata0-master: type=disk, path=${image}, mode=flat, ${geometry}" "boot: disk")
endforeach()
set(HD_CHCL 133F)
set(HD_LAST_HEAD 0F)
set(HD_SECTORS 00004EC0)
set(HD_PARAMS "0002001E 00000014 00000010 0000003F 00004EC0")
set(HD_FDPT "0014 10 00 3F")
set(HD_DISKS 02)
set(HD_SECOND "\nsecond disk 00 - E7FF last head 3B\nread the second disk by LBA 00 - count 01 ok")
configure_file(${bd_src}/bios_disk_hd.expected.in ${bd_out}/hd_two.expected @ONLY)
bd_test(hd_two ${bd_out}/hd_two.expected 1 60
  "file: ${bd_out}/hd_small.img" "file: ${bd_out}/hd_large.img"
  "ata0-master: type=disk, path=hd_small.img, mode=flat, ${bd_small}"
  "ata1: enabled=1, ioaddr1=0x170, ioaddr2=0x370, irq=15" "ata1-slave: type=disk, path=hd_large.img, mode=flat, ${bd_large}" "boot: disk")

# The CD-ROM test: an El Torito no-emulation boot, on the first channel alone, and behind a hard disk
# on the second channel.
bd_nasm(cdrom_program bios_disk_cdrom.asm)
add_custom_command(OUTPUT ${bd_out}/cdrom.iso
  COMMAND ${Python3_EXECUTABLE} ${bd_src}/iso_image.py ${bd_out}/cdrom.iso ${bd_out}/cdrom_program.bin 64
  DEPENDS ${bd_src}/iso_image.py ${bd_out}/cdrom_program.bin
  COMMENT "Writing the CD image cdrom.iso")
add_custom_target(bios_disk_cdrom_iso ALL DEPENDS ${bd_out}/cdrom.iso)
set(CD_HARD_DISK "01 C")
set(CD_CONTROLLER 00)
configure_file(${bd_src}/bios_disk_cdrom.expected.in ${bd_out}/cdrom.expected @ONLY)
bd_test(cdrom ${bd_out}/cdrom.expected 1 60
  "file: ${bd_out}/cdrom.iso" "ata0-master: type=cdrom, path=cdrom.iso, status=inserted" "boot: cdrom")
set(CD_HARD_DISK "00 -")
set(CD_CONTROLLER 01)
configure_file(${bd_src}/bios_disk_cdrom.expected.in ${bd_out}/cdrom_behind_disk.expected @ONLY)
bd_test(cdrom_behind_disk ${bd_out}/cdrom_behind_disk.expected 1 60
  "file: ${bd_out}/cdrom.iso" "file: ${bd_out}/hd_small.img"
  "ata0-master: type=disk, path=hd_small.img, mode=flat, ${bd_small}"
  "ata1: enabled=1, ioaddr1=0x170, ioaddr2=0x370, irq=15" "ata1-slave: type=cdrom, path=cdrom.iso, status=inserted" "boot: cdrom")

# The boot sequence: a boot sector without the signature is refused unless the check is off, and every
# boot device that is missing ends in INT 18h's message.
bd_nasm(unsigned_program bios_disk_unsigned.asm)
bd_image(floppy_unsigned.img 2880 unsigned_program)
bd_test(boot_unsigned_refused ${bd_src}/bios_disk_boot_unsigned.expected 124 4
  "file: ${bd_out}/floppy_unsigned.img" "floppya: 1_44=floppy_unsigned.img, status=inserted" "boot: floppy")
bd_test(boot_unsigned_allowed ${bd_src}/bios_disk_boot_unsigned_allowed.expected 1 60
  "file: ${bd_out}/floppy_unsigned.img" "floppya: 1_44=floppy_unsigned.img, status=inserted" "boot: floppy"
  "floppy_bootsig_check: disabled=1")
foreach(device floppy disk cdrom)
  bd_test(boot_no_${device} ${bd_src}/bios_disk_boot_no_${device}.expected 124 4 "boot: ${device}")
endforeach()
