// Types and globals shared by every subsystem of the emulator.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t Bit8u;
typedef int8_t Bit8s;
typedef uint16_t Bit16u;
typedef int16_t Bit16s;
typedef uint32_t Bit32u;
typedef int32_t Bit32s;
typedef uint64_t Bit64u;
typedef int64_t Bit64s;
typedef uintptr_t Bitptr;

// Reset kinds handed to every reset operation.
#define ZV_RESET_SOFT 10
#define ZV_RESET_HARD 11

// Plug types handed to every device entry point and to the plug registry.
#define ZV_PLUGTYPE_CORE 101
#define ZV_PLUGTYPE_OPTIONAL 102
#define ZV_PLUGIN_CORE ZV_PLUGTYPE_CORE
#define ZV_PLUGIN_OPTIONAL ZV_PLUGTYPE_OPTIONAL

// Debug flags; none is set by any option, they only gate traces.
struct zv_debug_t {
  int floppy, keyboard, video, disk, pit, pic, bios, cmos, a20, interrupts, exceptions, unsupported,
      temp, reset, debugger, mouse, io, xms, v8086, paging, creg, dreg, dma, unsupported_io, serial,
      cdrom, trace_unmapped_io;
  int debugger_port_flag;
};
extern zv_debug_t zv_dbg;

// Set by the shutdown port sequence and the power action; nothing reads it.
extern int zv_user_quit;

// The shutdown that runs once before a run ends (display back to configuration mode, the PC system's
// exit step, the processor's register dump, the ending signals restored). 1 when it has already run, else 0.
int zv_atexit(void);
