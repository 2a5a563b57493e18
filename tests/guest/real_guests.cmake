# Real guests from Debian packages (scripts/make-guest-images.sh) booted by the project's own firmware,
# each checked at one milestone of real_guests.list: a boot loader's menu or prompt on the screen, the
# memory tester running, the Linux guest reaching user space. Skipped when the image cache is missing.
if(EXISTS ${CMAKE_SOURCE_DIR}/firmware/bios.asm AND EXISTS ${CMAKE_SOURCE_DIR}/firmware/vgabios.asm)
  set(real_runner bash ${CMAKE_CURRENT_SOURCE_DIR}/run_real_guest.sh $<TARGET_FILE:zelva>
                  ${CMAKE_BINARY_DIR}/firmware)
  # A boot's time limit. The guests' clocks follow the host's, so a boot takes as much host time as
  # its emulation needs: under the sanitizers, on a host busy with the rest of the suite, GRUB's typed
  # commands took up to 118 s, where they take 40 s alone; the sanitizer build allows twice as long.
  set(real_limit 120)
  if(ZV_SANITIZE)
    set(real_limit 240)
  endif()
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/real_guests.list real_guests REGEX "^[^#]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/real_guests.list)
  foreach(entry ${real_guests})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 image)
    list(GET fields 2 milestone)
    list(LENGTH fields count)
    set(typing "")
    if(count GREATER 3)
      list(SUBLIST fields 3 -1 typing)
      string(JOIN "|" typing ${typing})
    endif()
    add_test(NAME guest.real.${name} COMMAND ${real_runner} ${image} "${milestone}" ${real_limit} "${typing}")
    set_tests_properties(guest.real.${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS "guest;real")
    zv_guest_timeout(guest.real.${name} ${real_limit})
  endforeach()
  # A boot from each kind of medium up to its boot loader, and the Linux guest's boot to user space,
  # log no error: with errors fatal, each still reaches its milestone.
  foreach(entry "floppy|syslinux-floppy.img|screen:boot:" "disk|grub-disk.img|screen:GNU GRUB"
                "cdrom|isolinux.iso|screen:boot:" "linux|syslinux-disk.img|port:Linux user space reached")
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 kind)
    list(GET fields 1 image)
    list(GET fields 2 milestone)
    add_test(NAME guest.real.${kind}_boot_logs_no_error COMMAND ${real_runner} ${image} "${milestone}" ${real_limit})
    set_tests_properties(guest.real.${kind}_boot_logs_no_error PROPERTIES SKIP_RETURN_CODE 77
                         LABELS "guest;real" ENVIRONMENT "ZV_REAL_CONFIG=error: action=fatal")
    zv_guest_timeout(guest.real.${kind}_boot_logs_no_error ${real_limit})
  endforeach()
endif()
