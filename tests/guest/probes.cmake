# Guest-level probes of the devices as drivers find them right after a reset or at start-up, with
# bounded waits measured in emulated time (probe.inc). 50 million instructions a second make a poll a
# fraction of a microsecond; without pacing, emulated time follows the instruction count exactly.
set(ZV_PROBE_CONFIG "ips: 50000000" "clock: sync=none")
zv_guest_test(probe_floppy SOURCE probe_floppy.asm EXPECT probe_floppy.expected EXIT 1
  CONFIG ${ZV_PROBE_CONFIG} "file: ${CMAKE_CURRENT_SOURCE_DIR}/floppy_sector.img"
         "floppya: 1_44=floppy_sector.img, status=inserted")
zv_guest_test(probe_ata SOURCE probe_ata.asm EXPECT probe_ata.expected EXIT 1
  CONFIG ${ZV_PROBE_CONFIG} "file: ${CMAKE_CURRENT_BINARY_DIR}/ata_disk.img"
         "ata0-master: type=disk, path=ata_disk.img, mode=flat, cylinders=2, heads=2, spt=17"
         "file: ${CMAKE_CURRENT_SOURCE_DIR}/floppy_sector.img"
         "ata0-slave: type=cdrom, path=floppy_sector.img, status=inserted")
zv_guest_test(probe_keyboard SOURCE probe_keyboard.asm EXPECT probe_keyboard.expected EXIT 1
  CONFIG ${ZV_PROBE_CONFIG})
zv_guest_test(probe_cmos SOURCE probe_cmos.asm EXPECT probe_cmos.expected EXIT 1
  CONFIG "ips: 50000000" "clock: sync=none, time0=946684800")
set_tests_properties(guest.probe_cmos PROPERTIES ENVIRONMENT TZ=UTC)
foreach(probe pit serial parallel)
  zv_guest_test(probe_${probe} SOURCE probe_${probe}.asm EXPECT probe_${probe}.expected EXIT 1
    CONFIG ${ZV_PROBE_CONFIG})
endforeach()
