// The 32-bit OS loader: places a Linux kernel (with its RAM disk and boot parameter page) or a null
// kernel straight into guest RAM and starts it in protected mode, after replaying a log of port
// accesses that brings the devices to the state a BIOS would have left them in.
#pragma once

#include "framework/zelva.h"

// Guest physical addresses of a Linux load.
#define ZV_KERNEL_LOAD_ADDR 0x100000
#define ZV_INITRD_LOAD_ADDR 0x800000
#define ZV_BOOT_PARAMS_ADDR 0x90000

void zv_load32bitOSimagehack(void);
// Replays the port accesses of an I/O log file (one "width direction port value" line each).
void zv_replay_io_log(const char *path);
// Reads a whole file into guest RAM at `paddr`; returns its size rounded up to 4 KB. The image must
// hold at least one byte and end at `room_end` at the latest (0: the end of RAM), where `room_what`
// says what lies there. Errors end the run with exit code 1.
Bit32u zv_load_kernel_image(const char *path, Bit32u paddr, Bit32u room_end = 0, const char *room_what = nullptr);
void zv_load_linux_setup_params(Bit32u initrd_addr, Bit32u initrd_size);
void zv_load_linux_hack(void);
void zv_load_null_kernel_hack(void);
