// The device plug registry: the list of optional devices, which it initialises and resets for the hub.
#include <cstring>
#include <new>

#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

// Keeps a linked list of optional devices and the table of function pointers through which devices
// reach the hub and the timers. plugin_startup fills the table with the builtin functions and has
// to run before a device calls through it. Devices then register themselves, which appends them to
// the list, and zv_init_plugins and zv_reset_plugins walk that list in registration order. Each
// list entry is driven either by its device model's virtual methods or by plain function pointers,
// as uses_devmodel says.
device_t *devices = nullptr;
// Lets a device be appended without walking the list, which keeps registration order. It is null
// exactly while the list is empty.
static device_t *devices_tail = nullptr;

// These pointers are null until plugin_startup, so calling one earlier is a null call.
bool (*pluginRegisterIRQ)(unsigned, const char *) = nullptr;
bool (*pluginUnregisterIRQ)(unsigned, const char *) = nullptr;
void (*pluginResetSignal)(unsigned) = nullptr;
void (*pluginSetHRQ)(unsigned) = nullptr;
void (*pluginSetHRQHackCallback)(void (*)(void)) = nullptr;
int (*pluginRegisterIOReadHandler)(void *, zv_read_handler_t, unsigned, const char *, unsigned) = nullptr;
int (*pluginRegisterIOWriteHandler)(void *, zv_write_handler_t, unsigned, const char *, unsigned) = nullptr;
int (*pluginRegisterDefaultIOReadHandler)(void *, zv_read_handler_t, const char *, unsigned) = nullptr;
int (*pluginRegisterDefaultIOWriteHandler)(void *, zv_write_handler_t, const char *, unsigned) = nullptr;
int (*pluginRegisterTimer)(void *, void (*)(void *), Bit32u, bool, bool, const char *) = nullptr;
void (*pluginActivateTimer)(unsigned, Bit32u, bool) = nullptr;
// builtinSetHRQ stores the request level here and does not call zv_pc_system_c::set_HRQ.
unsigned pluginHRQ = 0;
void (*pluginHRQHackCallback)(void) = nullptr;

// The do/while form makes the macro a single statement, usable in an if without braces. The
// general log may not exist yet, so the plugin log stands in for it. If panic returns, execution
// continues after the check.
#define ZV_PLUGIN_ASSERT(cond)                                                            \
  do {                                                                                    \
    if (!(cond)) (genlog ? genlog : pluginlog)->panic("failed assertion \"%s\" at %s:%d\n", #cond, "plugin", __LINE__); \
  } while (0)

static bool builtinRegisterIRQ(unsigned irq, const char *name) { return zv_devices.register_irq(irq, name); }
static bool builtinUnregisterIRQ(unsigned irq, const char *name) { return zv_devices.unregister_irq(irq, name); }
static void builtinResetSignal(unsigned) { pluginlog->panic("builtinResetSignal called, no plugin loaded?"); }
static void builtinSetHRQ(unsigned value) { pluginHRQ = value; }
static void builtinSetHRQHackCallback(void (*callback)(void)) { pluginHRQHackCallback = callback; }

static int builtinRegisterIOReadHandler(void *device, zv_read_handler_t f, unsigned port, const char *name,
                                        unsigned mask) {
  // Values 0 to 7 pass. The check comes before the cast to Bit8u, which would otherwise turn 256
  // into 0 unnoticed.
  ZV_PLUGIN_ASSERT(mask<8);
  zv_devices.register_io_read_handler(device, f, port, name, Bit8u(mask));
  pluginlog->ldebug("plugin %s registered I/O read address at %04x", name, port);
  // This 0 is fixed and says nothing about how the hub answered.
  return 0;
}

static int builtinRegisterIOWriteHandler(void *device, zv_write_handler_t f, unsigned port, const char *name,
                                         unsigned mask) {
  ZV_PLUGIN_ASSERT(mask<8);
  zv_devices.register_io_write_handler(device, f, port, name, Bit8u(mask));
  pluginlog->ldebug("plugin %s registered I/O write address at %04x", name, port);
  return 0;
}

static int builtinRegisterDefaultIOReadHandler(void *device, zv_read_handler_t f, const char *name,
                                               unsigned mask) {
  ZV_PLUGIN_ASSERT(mask<8);
  zv_devices.register_default_io_read_handler(device, f, name, Bit8u(mask));
  pluginlog->ldebug("plugin %s registered default I/O read ", name);
  return 0;
}

static int builtinRegisterDefaultIOWriteHandler(void *device, zv_write_handler_t f, const char *name,
                                                unsigned mask) {
  ZV_PLUGIN_ASSERT(mask<8);
  zv_devices.register_default_io_write_handler(device, f, name, Bit8u(mask));
  pluginlog->ldebug("plugin %s registered default I/O write ", name);
  return 0;
}

static int builtinRegisterTimer(void *context, void (*f)(void *), Bit32u usec, bool continuous, bool active,
                                const char *name) {
  // The handle is the slot index that pluginActivateTimer expects later, or ZV_NULL_TIMER_HANDLE
  // when the timer was refused. It is passed on unchecked.
  int handle = zv_pc_system.register_timer(context, f, usec, continuous, active, name);
  pluginlog->ldebug("plugin %s registered timer %d", name, handle);
  return handle;
}

static void builtinActivateTimer(unsigned handle, Bit32u usec, bool continuous) {
  // Zero microseconds restarts the timer with the period it already has.
  zv_pc_system.activate_timer(handle, usec, continuous);
  pluginlog->ldebug("plugin activated timer %d", handle);
}

void plugin_startup(void) {
  pluginRegisterIRQ = builtinRegisterIRQ;
  pluginUnregisterIRQ = builtinUnregisterIRQ;
  pluginResetSignal = builtinResetSignal;
  pluginSetHRQ = builtinSetHRQ;
  pluginSetHRQHackCallback = builtinSetHRQHackCallback;
  pluginRegisterIOReadHandler = builtinRegisterIOReadHandler;
  pluginRegisterIOWriteHandler = builtinRegisterIOWriteHandler;
  pluginRegisterDefaultIOReadHandler = builtinRegisterDefaultIOReadHandler;
  pluginRegisterDefaultIOWriteHandler = builtinRegisterDefaultIOWriteHandler;
  pluginRegisterTimer = builtinRegisterTimer;
  pluginActivateTimer = builtinActivateTimer;
}

void pluginRegisterDeviceDevmodel(void *plugin, unsigned type, zv_devmodel_c *devmodel, const char *name) {
  // The nothrow form returns null on failure, so running out of memory is reported through the log
  // and not thrown as an exception.
  device_t *device = new (std::nothrow) device_t();
  if (!device) {
    pluginlog->panic("can't allocate device_t");
    return;
  }
  // Only the pointer is kept, so the name must stay valid as long as the device is listed:
  // pluginDevicePresent and the log messages read it later.
  device->name = name;
  ZV_PLUGIN_ASSERT(devmodel != NULL);
  device->devmodel = devmodel;
  device->plugin = plugin;
  device->uses_devmodel = 1;
  // Core devices pass the model check above but never enter the list, so the loops below do not
  // initialise or reset them a second time.
  if (type == ZV_PLUGTYPE_CORE) {
    // The hub initialises and resets core devices itself.
    delete device;
    return;
  }
  if (devices_tail) {
    devices_tail->next = device;
  } else {
    devices = device;
  }
  devices_tail = device;
}

// Compares names exactly, including case. Core devices are not in the list, so the answer for them
// is false.
bool pluginDevicePresent(const char *name) {
  for (device_t *d = devices; d; d = d->next) {
    if (strcmp(d->name, name) == 0) return true;
  }
  return false;
}

// Two full passes: every listed device has had its memory step before the first init runs, so an
// init may rely on the memory setup of devices registered after it. Merging the loops would lose
// that.
void zv_init_plugins(void) {
  for (device_t *d = devices; d; d = d->next) {
    if (d->uses_devmodel) {
      // An entry marked as using a model but holding none is skipped; it does not fall back to the
      // function pointers.
      if (!d->devmodel) continue;
      pluginlog->ldebug("init_mem of '%s' plugin device by virtual method", d->name);
      d->devmodel->init_mem(&zv_mem);
    } else if (d->init_mem_fn) {
      pluginlog->ldebug("init_mem of '%s' plugin device by function pointer", d->name);
      d->init_mem_fn(&zv_mem);
    }
  }
  for (device_t *d = devices; d; d = d->next) {
    if (d->uses_devmodel) {
      if (!d->devmodel) continue;
      pluginlog->ldebug("init_dev of '%s' plugin device by virtual method", d->name);
      // d->next is read after this call, so a device that init appends to the list is still
      // visited by this pass, though the memory pass is already over.
      d->devmodel->init();
    } else if (d->init_fn) {
      pluginlog->ldebug("init_dev of '%s' plugin device by function pointer", d->name);
      d->init_fn();
    }
  }
}

// Passes the reset kind on unchanged, in registration order, choosing between model and function
// pointer as initialisation does. Entries with neither are passed over silently.
void zv_reset_plugins(unsigned kind) {
  for (device_t *d = devices; d; d = d->next) {
    if (d->uses_devmodel) {
      if (!d->devmodel) continue;
      pluginlog->ldebug("reset of '%s' plugin device by virtual method", d->name);
      d->devmodel->reset(kind);
    } else if (d->reset_fn) {
      pluginlog->ldebug("reset of '%s' plugin device by function pointer", d->name);
      d->reset_fn(kind);
    }
  }
}
