# Guest-level tests of the 32-bit OS loader: tiny kernels (NASM, flat binaries for 0x100000) loaded by
# the real program beside a BIOS image that must never run. The kernels end with the shutdown
# sequence (exit code 1); image errors end the run with exit code 1 and no guest output.
set(ZV_LOADER_DIR ${CMAKE_CURRENT_SOURCE_DIR})
foreach(kernel kernel_linux kernel_null)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${kernel}.bin)
  add_custom_command(OUTPUT ${out}
    COMMAND ${NASM} -f bin -I${ZV_LOADER_DIR}/ -o ${out} ${ZV_LOADER_DIR}/${kernel}.asm
    DEPENDS ${ZV_LOADER_DIR}/${kernel}.asm ${ZV_LOADER_DIR}/loader.inc
    COMMENT "Assembling loader test kernel ${kernel}")
  add_custom_target(guest_kernel_${kernel} ALL DEPENDS ${out})
endforeach()
set(linux_kernel ${CMAKE_CURRENT_BINARY_DIR}/kernel_linux.bin)
set(null_kernel ${CMAKE_CURRENT_BINARY_DIR}/kernel_null.bin)
set(iolog ${ZV_LOADER_DIR}/loader_io.log)
set(initrd ${ZV_LOADER_DIR}/loader_initrd.txt)

zv_guest_test(loader_linux SOURCE loader_bios.asm EXPECT loader_linux.expected EXIT 1
  CONFIG "file: ${linux_kernel}" "file: ${iolog}" "file: ${initrd}"
         "load32bitOSImage: os=linux, path=kernel_linux.bin, iolog=loader_io.log, initrd=loader_initrd.txt")
zv_guest_test(loader_linux_no_initrd SOURCE loader_bios.asm EXPECT loader_linux_no_initrd.expected EXIT 1
  CONFIG "file: ${linux_kernel}" "file: ${iolog}"
         "load32bitOSImage: os=linux, path=kernel_linux.bin, iolog=loader_io.log")
zv_guest_test(loader_null SOURCE loader_bios.asm EXPECT loader_null.expected EXIT 1
  CONFIG "file: ${null_kernel}" "file: ${iolog}"
         "load32bitOSImage: os=nullkernel, path=kernel_null.bin, iolog=loader_io.log")
# Image errors: a missing kernel, a missing RAM disk, a kernel that does not fit in RAM (the unit
# tests have the kernel that runs into the RAM disk).
zv_guest_test(loader_missing_kernel SOURCE loader_bios.asm EXPECT loader_error.expected EXIT 1
  CONFIG "file: ${iolog}" "load32bitOSImage: os=linux, path=no_such_kernel.bin, iolog=loader_io.log")
zv_guest_test(loader_missing_initrd SOURCE loader_bios.asm EXPECT loader_error.expected EXIT 1
  CONFIG "file: ${linux_kernel}" "file: ${iolog}"
         "load32bitOSImage: os=linux, path=kernel_linux.bin, iolog=loader_io.log, initrd=no_such_initrd")
zv_guest_test(loader_kernel_too_big SOURCE loader_bios.asm EXPECT loader_error.expected EXIT 1
  CONFIG "file: ${null_kernel}" "file: ${iolog}" "megs: 1"
         "load32bitOSImage: os=nullkernel, path=kernel_null.bin, iolog=loader_io.log")
# An empty kernel is refused before anything runs.
zv_guest_test(loader_empty_kernel SOURCE loader_bios.asm EXPECT loader_error.expected EXIT 1
  CONFIG "file: ${ZV_LOADER_DIR}/kernel_empty.img" "file: ${iolog}"
         "load32bitOSImage: os=nullkernel, path=kernel_empty.img, iolog=loader_io.log"
         "log-expect: load_kernel_image: 'kernel_empty.img' is empty")
foreach(test loader_linux loader_linux_no_initrd loader_null loader_missing_kernel loader_missing_initrd
        loader_kernel_too_big loader_empty_kernel)
  add_dependencies(guest_${test} guest_kernel_kernel_linux guest_kernel_kernel_null)
endforeach()
