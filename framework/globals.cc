// The global objects of the emulator, defined in one translation unit so that they are constructed in
// this order (and destroyed in the reverse order): the key map, the processor, physical memory, the
// slowdown timer, the virtual timer, the interval-timer wrapper, the device hub, the plug registry's
// logger, the PC system and the state file. The first logger constructed creates the log sink `io`.
#include "cpu/cpu.h"
#include "devices/devices.h"
#include "devices/pit.h"
#include "devices/slowdown_timer.h"
#include "devices/virt_timer.h"
#include "framework/pc_system.h"
#include "framework/state_file.h"
#include "gui/keymap.h"
#include "memory/memory.h"

zv_keymap_c zv_keymap;
zv_cpu_c zv_cpu;
zv_mem_c zv_mem;
zv_slowdown_timer_c zv_slowdown_timer;
zv_virt_timer_c zv_virt_timer;
zv_pit_c zv_pit;
zv_devices_c zv_devices;
static logfunctions thePluginLog;
logfunctions *pluginlog = &thePluginLog;
zv_pc_system_c zv_pc_system;
state_file state_stuff("state_file.out", "options");
