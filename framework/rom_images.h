// The ROM images of start-up: the system BIOS, the VGA BIOS and up to four option ROMs, checked
// against the ROM area and each other before they are loaded into physical memory.
#pragma once

// Loads the configured images into zv_mem. An image that is empty, leaves the ROM area
// 0xC0000-0xFFFFF, overlaps an image placed before it (the system BIOS first, then the VGA BIOS,
// then the option ROMs), or is an option ROM off the 2 KB steps of the BIOS's scan is refused with
// a panic naming the file and the limit, and not loaded; so is a system BIOS that does not hold the
// reset vector. Returns -1 when the system or the VGA BIOS was refused.
int zv_load_rom_images(void);
