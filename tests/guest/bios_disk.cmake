# Guest-level tests of the system BIOS's disk services and boot sequence: test programs booted from
# floppy, hard disk and CD-ROM images built here, run on the project's BIOS with an option ROM that
# echoes the screen's text to port 0xE9 (bios_disk_echo.asm).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(bd_out ${CMAKE_CURRENT_BINARY_DIR}/bios_disk)
set(bd_src ${CMAKE_CURRENT_SOURCE_DIR})
file(MAKE_DIRECTORY ${bd_out})

# bd_nasm(<name> <source> [nasm option...]): assembles source into bios_disk/<name>.bin.
function(bd_nasm name source)
  add_custom_command(OUTPUT ${bd_out}/${name}.bin
    COMMAND ${NASM} -f bin -I${bd_src}/ -I${CMAKE_SOURCE_DIR}/firmware/ ${ARGN} -o ${bd_out}/${name}.bin ${bd_src}/${source}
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

# bd_test(<name> <expected> <echo ROM> <line>...): runs the BIOS with the configuration lines; the run
# ends with the shutdown sequence (exit code 1) of the test program, or of the echo ROM echo_stop.bin
# for runs that stop in INT 18h.
function(bd_test name expected echo)
  add_test(NAME guest.bios_disk_${name}
    COMMAND bash ${ZV_GUEST_RUNNER} $<TARGET_FILE:zelva> ${ZV_FIRMWARE_DIR}/bios.bin ${expected} 1 60
            "file: ${ZV_FIRMWARE_DIR}/vgarom_stub.bin" "vgaromimage: vgarom_stub.bin"
            "file: ${bd_out}/${echo}" "optromimage1: file=${echo}, address=0xd0000" ${ARGN})
  set_tests_properties(guest.bios_disk_${name} PROPERTIES LABELS guest)
  zv_guest_timeout(guest.bios_disk_${name} 60)
endfunction()

bd_nasm(echo bios_disk_echo.asm)
bd_nasm(echo_stop bios_disk_echo.asm -DSTOP_TICKS=36)
foreach(rom echo echo_stop)
  add_custom_command(OUTPUT ${bd_out}/${rom}.bin APPEND
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/firmware/tools/rom_checksum.py ${bd_out}/${rom}.bin)
endforeach()
add_custom_target(bios_disk_echo ALL DEPENDS ${bd_out}/echo.bin ${bd_out}/echo_stop.bin)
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
  bd_test(floppy_${name} ${bd_out}/floppy_${name}.expected echo.bin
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
  bd_test(hd_${name} ${bd_out}/hd_${name}.expected echo.bin
    "file: ${bd_out}/${image}" "ata0-master: type=disk, path=${image}, mode=flat, ${geometry}" "boot: disk")
endforeach()
# Four disks on two channels: the first is the small one, the second (81h) has 2 cylinders.
bd_image(hd_third.img 2016 order_program)
bd_image(hd_fourth.img 2016 order_program)
set(HD_CHCL 133F)
set(HD_LAST_HEAD 0F)
set(HD_SECTORS 00004EC0)
set(HD_PARAMS "0002001E 00000014 00000010 0000003F 00004EC0")
set(HD_FDPT "0014 10 00 3F")
set(HD_DISKS 04)
set(HD_SECOND "\nsecond disk 00 - 013F last head 0F\nread the second disk by LBA 00 - count 01 ok")
configure_file(${bd_src}/bios_disk_hd.expected.in ${bd_out}/hd_four.expected @ONLY)
set(bd_tiny "cylinders=2, heads=16, spt=63")
bd_test(hd_four ${bd_out}/hd_four.expected echo.bin
  "file: ${bd_out}/hd_small.img" "file: ${bd_out}/hd_order.img" "file: ${bd_out}/hd_third.img"
  "file: ${bd_out}/hd_fourth.img"
  "ata0-master: type=disk, path=hd_small.img, mode=flat, ${bd_small}"
  "ata0-slave: type=disk, path=hd_order.img, mode=flat, ${bd_tiny}"
  "ata1: enabled=1, ioaddr1=0x170, ioaddr2=0x370, irq=15"
  "ata1-master: type=disk, path=hd_third.img, mode=flat, ${bd_tiny}"
  "ata1-slave: type=disk, path=hd_fourth.img, mode=flat, ${bd_tiny}" "boot: disk")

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
bd_test(cdrom ${bd_out}/cdrom.expected echo.bin
  "file: ${bd_out}/cdrom.iso" "ata0-master: type=cdrom, path=cdrom.iso, status=inserted" "boot: cdrom")
set(CD_HARD_DISK "00 -")
set(CD_CONTROLLER 01)
configure_file(${bd_src}/bios_disk_cdrom.expected.in ${bd_out}/cdrom_behind_disk.expected @ONLY)
bd_test(cdrom_behind_disk ${bd_out}/cdrom_behind_disk.expected echo.bin
  "file: ${bd_out}/cdrom.iso" "file: ${bd_out}/hd_small.img"
  "ata0-master: type=disk, path=hd_small.img, mode=flat, ${bd_small}"
  "ata1: enabled=1, ioaddr1=0x170, ioaddr2=0x370, irq=15" "ata1-slave: type=cdrom, path=cdrom.iso, status=inserted" "boot: cdrom")

# The boot sequence: a boot sector without the signature is refused unless the check is off, and every
# boot device that is missing ends in INT 18h's message.
bd_nasm(unsigned_program bios_disk_unsigned.asm)
bd_image(floppy_unsigned.img 2880 unsigned_program)
bd_test(boot_unsigned_refused ${bd_src}/bios_disk_boot_unsigned.expected echo_stop.bin
  "file: ${bd_out}/floppy_unsigned.img" "floppya: 1_44=floppy_unsigned.img, status=inserted" "boot: floppy")
bd_test(boot_unsigned_allowed ${bd_src}/bios_disk_boot_unsigned_allowed.expected echo.bin
  "file: ${bd_out}/floppy_unsigned.img" "floppya: 1_44=floppy_unsigned.img, status=inserted" "boot: floppy"
  "floppy_bootsig_check: disabled=1")
foreach(device floppy disk cdrom)
  bd_test(boot_no_${device} ${bd_src}/bios_disk_boot_no_${device}.expected echo_stop.bin "boot: ${device}")
endforeach()

# El Torito floppy emulation: the 1.44 MB floppy test image as the CD's boot image, read-only drive 00h.
add_custom_command(OUTPUT ${bd_out}/cdrom_floppy.iso
  COMMAND ${Python3_EXECUTABLE} ${bd_src}/iso_image.py ${bd_out}/cdrom_floppy.iso ${bd_out}/floppy_1_44m.img 760
          --floppy
  DEPENDS ${bd_src}/iso_image.py ${bd_out}/floppy_1_44m.img
  COMMENT "Writing the CD image cdrom_floppy.iso")
add_custom_target(bios_disk_cdrom_floppy_iso ALL DEPENDS ${bd_out}/cdrom_floppy.iso)
bd_test(cdrom_floppy ${bd_src}/bios_disk_cdrom_floppy.expected echo.bin
  "file: ${bd_out}/cdrom_floppy.iso" "ata0-master: type=cdrom, path=cdrom_floppy.iso, status=inserted"
  "boot: cdrom")

# The boot order of the CMOS bytes: the floppy's program asks for CD-ROM (absent), hard disk, floppy
# and boots again.
bd_nasm(order_program bios_disk_order.asm)
bd_image(floppy_order.img 2880 order_program)
bd_image(hd_order.img 2016 order_program)
bd_test(boot_order ${bd_src}/bios_disk_boot_order.expected echo.bin
  "file: ${bd_out}/floppy_order.img" "file: ${bd_out}/hd_order.img"
  "floppya: 1_44=floppy_order.img, status=inserted"
  "ata0-master: type=disk, path=hd_order.img, mode=flat, cylinders=2, heads=16, spt=63" "boot: floppy")
