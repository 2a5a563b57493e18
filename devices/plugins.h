// Device entry points called by the device hub, one per device, and the plug registry.
#pragma once

#include "devices/iodev.h"

#define ZV_DECLARE_PLUGIN(name)                                                     \
  int lib##name##_LTX_plugin_init(void *plugin, unsigned type, int argc, char *argv[]); \
  void lib##name##_LTX_plugin_fini(void);

ZV_DECLARE_PLUGIN(unmapped)
ZV_DECLARE_PLUGIN(biosdev)
ZV_DECLARE_PLUGIN(cmos)
ZV_DECLARE_PLUGIN(dma)
ZV_DECLARE_PLUGIN(pic)
ZV_DECLARE_PLUGIN(vga)
ZV_DECLARE_PLUGIN(floppy)
ZV_DECLARE_PLUGIN(harddrv)
ZV_DECLARE_PLUGIN(keyboard)
ZV_DECLARE_PLUGIN(serial)
ZV_DECLARE_PLUGIN(parallel)
ZV_DECLARE_PLUGIN(extfpuirq)
ZV_DECLARE_PLUGIN(win32)

// Defines an entry point that creates `cls`, stores it in `global` and in the hub member `member`, and
// registers it under `regname`.
#define ZV_DEFINE_PLUGIN(name, cls, global, member, regname)                                   \
  int lib##name##_LTX_plugin_init(void *plugin, unsigned type, int, char *[]) {              \
    global = new cls();                                                                      \
    zv_devices.member = global;                                                              \
    pluginRegisterDeviceDevmodel(plugin, type, global, regname);                             \
    return 0;                                                                                \
  }                                                                                          \
  void lib##name##_LTX_plugin_fini(void) {}

// A device that is not built yet: its entry point creates nothing, so the hub keeps its stub.
#define ZV_DEFINE_MISSING_PLUGIN(name)                                   \
  int lib##name##_LTX_plugin_init(void *, unsigned, int, char *[]) { return 0; } \
  void lib##name##_LTX_plugin_fini(void) {}

struct device_t {
  const char *name;
  void *plugin;
  void (*init_mem_fn)(zv_mem_c *);
  void (*init_fn)(void);
  void (*reset_fn)(unsigned);
  void (*load_state_fn)(void);
  void (*save_state_fn)(void);
  Bit32u uses_devmodel;
  zv_devmodel_c *devmodel;
  device_t *next;
};

extern device_t *devices;

void plugin_startup(void);
void pluginRegisterDeviceDevmodel(void *plugin, unsigned type, zv_devmodel_c *devmodel, const char *name);
bool pluginDevicePresent(const char *name);
void zv_init_plugins(void);
void zv_reset_plugins(unsigned kind);

// Hooks through which a loadable module could reach the hub and the PC system; filled by
// plugin_startup, never called in this system.
extern bool (*pluginRegisterIRQ)(unsigned, const char *);
extern bool (*pluginUnregisterIRQ)(unsigned, const char *);
extern void (*pluginResetSignal)(unsigned);
extern void (*pluginSetHRQ)(unsigned);
extern void (*pluginSetHRQHackCallback)(void (*)(void));
extern int (*pluginRegisterIOReadHandler)(void *, zv_read_handler_t, unsigned, const char *, unsigned);
extern int (*pluginRegisterIOWriteHandler)(void *, zv_write_handler_t, unsigned, const char *, unsigned);
extern int (*pluginRegisterDefaultIOReadHandler)(void *, zv_read_handler_t, const char *, unsigned);
extern int (*pluginRegisterDefaultIOWriteHandler)(void *, zv_write_handler_t, const char *, unsigned);
extern int (*pluginRegisterTimer)(void *, void (*)(void *), Bit32u, bool, bool, const char *);
extern void (*pluginActivateTimer)(unsigned, Bit32u, bool);
extern unsigned pluginHRQ;
extern void (*pluginHRQHackCallback)(void);
