// The device hub.
#include "devices/devices.h"

#include <cstring>

#include "cpu/cpu.h"
#include "devices/biosdev.h"
#include "devices/plugins.h"
#include "devices/unmapped.h"
#include "framework/option_read.h"
#include "framework/param.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"
#include "gui/gui.h"
#include "memory/memory.h"

namespace {
// Option ids read by the hub.
const zv_id kIdSerial1Enabled = 461;
const zv_id kIdUsb1Enabled = 469;
// Turning on the PCI, NE2K or SB16 option only makes init log an error; the hub loads no device
// for these.
const zv_id kIdPci = 475;
const zv_id kIdNe2k = 503;
const zv_id kIdSb16 = 511;
const zv_id kIdParallel1Enabled = 520;
}  // namespace

// Interface pointers start at the hub's own fallback objects, so init and reset can call through
// cmos, dma, floppy, vga and pic without a null test. Members that start as null, such as biosdev
// and unmapped, must be tested before use. The tables are cleared here as well as in init, so a
// port access made before init already lands on the default slot.
zv_devices_c::zv_devices_c() {
  put("DEV");
  settype(19);
  memory = nullptr;
  biosdev = nullptr;
  interval_timer = nullptr;
  keyboard = &fallback_keyboard;
  dma = &fallback_dma;
  floppy = &fallback_floppy;
  cmos = &fallback_cmos;
  serial = nullptr;
  parallel = nullptr;
  unmapped = nullptr;
  vga = &fallback_vga;
  pic = &fallback_pic;
  hard_drive = &fallback_hard_drive;
  network = &fallback_network;
  fpu_irq = nullptr;
  bulk_host_address = nullptr;
  bulk_units_requested = bulk_units_done = 0;
  read_slot_count = write_slot_count = 0;
  hub_timer = ZV_NULL_TIMER_HANDLE;
  clear_tables();
}

zv_devices_c::~zv_devices_c() {
  ldebug("Exit.");
  hub_timer = ZV_NULL_TIMER_HANDLE;
}

// Points each port at slot 29, the default slot, and drops the registered handlers and interrupt
// owners. The port maps can be filled by memset because their entries are single bytes. Mask 7 is
// 1 | 2 | 4, so the default handlers accept byte, word and doubleword accesses.
void zv_devices_c::clear_tables(void) {
  read_slot_count = write_slot_count = 0;
  memset(read_slots, 0, sizeof read_slots);
  memset(write_slots, 0, sizeof write_slots);
  read_slots[ZV_DEFAULT_IO_SLOT] = {default_read_handler, nullptr, "Default", 7};
  write_slots[ZV_DEFAULT_IO_SLOT] = {default_write_handler, nullptr, "Default", 7};
  memset(read_slot_of_port, ZV_DEFAULT_IO_SLOT, sizeof read_slot_of_port);
  memset(write_slot_of_port, ZV_DEFAULT_IO_SLOT, sizeof write_slot_of_port);
  for (auto &owner : irq_owner) owner = nullptr;
}

// The order matters. Clearing the tables discards earlier registrations, so devices may claim
// ports and interrupt lines only after that step. The plugin entry points run next, then the init
// calls made directly from here, then the timers, the hub's own port and timer, and last the
// remaining plugins through zv_init_plugins.
void zv_devices_c::init(zv_mem_c *mem) {
  ldebug("Init $Id: devices.cc, device hub $");
  memory = mem;
  clear_tables();

  libunmapped_LTX_plugin_init(nullptr, ZV_PLUGTYPE_CORE, 0, nullptr);
  libbiosdev_LTX_plugin_init(nullptr, ZV_PLUGTYPE_CORE, 0, nullptr);
  libcmos_LTX_plugin_init(nullptr, ZV_PLUGTYPE_CORE, 0, nullptr);
  libdma_LTX_plugin_init(nullptr, ZV_PLUGTYPE_CORE, 0, nullptr);
  libpic_LTX_plugin_init(nullptr, ZV_PLUGTYPE_CORE, 0, nullptr);
  libvga_LTX_plugin_init(nullptr, ZV_PLUGTYPE_CORE, 0, nullptr);
  libfloppy_LTX_plugin_init(nullptr, ZV_PLUGTYPE_CORE, 0, nullptr);
  libharddrv_LTX_plugin_init(nullptr, ZV_PLUGTYPE_OPTIONAL, 0, nullptr);
  libkeyboard_LTX_plugin_init(nullptr, ZV_PLUGTYPE_OPTIONAL, 0, nullptr);
  if (is_serial_enabled()) libserial_LTX_plugin_init(nullptr, ZV_PLUGTYPE_OPTIONAL, 0, nullptr);
  if (is_parallel_enabled()) libparallel_LTX_plugin_init(nullptr, ZV_PLUGTYPE_OPTIONAL, 0, nullptr);
  libextfpuirq_LTX_plugin_init(nullptr, ZV_PLUGTYPE_OPTIONAL, 0, nullptr);

  // Unlike the interface pointers used below, unmapped and biosdev have no fallback object and may
  // still be null here.
  if (unmapped) unmapped->init();
  if (zv_option_on(kIdPci)) error("Zelva is not compiled with PCI support");
  if (biosdev) biosdev->init();
  cmos->init();
  dma->init();
  floppy->init();
  if (zv_option_on(kIdSb16)) error("Zelva is not compiled with SB16 support");
  vga->init();
  pic->init();
  zv_timers_init();
  if (zv_option_on(kIdNe2k)) error("Zelva is not compiled with NE2K support");

  // Mask 1 accepts byte accesses only; a wider access to port 92h ends in refused_read or
  // refused_write.
  register_io_read_handler(this, read_handler, 0x0092, "Port 92h System Control", 1);
  register_io_write_handler(this, write_handler, 0x0092, "Port 92h System Control", 1);

  // Runs after cmos->init, so the registers are written into an initialised device, and before
  // checksum_cmos. Without a memory object the size counts as 0.
  write_memory_size_to_cmos(memory ? memory->get_memory_in_k() : 0);

  // Every millisecond of emulated time: often enough for the window and a fatal error from another
  // thread, and rare enough to cost nothing at a low `ips` (at the default, 500 instructions apart).
  hub_timer = zv_pc_system.register_timer(this, timer_handler, 1000, 1, 1, "devices");
  bulk_host_address = nullptr;
  bulk_units_requested = bulk_units_done = 0;

  zv_init_plugins();
  // Comes last, so that the checksum is taken after the memory sizes above and after whatever the
  // plugins store in CMOS during their init.
  cmos->checksum_cmos();
}

// Values are stored low byte first. Registers 0x15 and 0x16 get a fixed 0x0280, which is 640 KB,
// whatever k is. For k = 32768 (32 MB) the extended size is 31744 = 0x7C00, so 0x17 and 0x30 get
// 0x00 while 0x18 and 0x31 get 0x7C.
void zv_devices_c::write_memory_size_to_cmos(Bit32u k) {
  cmos->set_reg(0x15, 0x80);
  cmos->set_reg(0x16, 0x02);
  Bit32u extended = k > 1024 ? k - 1024 : 0;
  // The size has to fit two byte registers, so it stays at 65535 KB once memory reaches about 64
  // MB; larger sizes show only in the pair at 0x34.
  if (extended > 0xFFFF) extended = 0xFFFF;
  cmos->set_reg(0x17, extended & 0xFF);
  cmos->set_reg(0x18, extended >> 8);
  cmos->set_reg(0x30, extended & 0xFF);
  cmos->set_reg(0x31, extended >> 8);
  // Memory above 16 MB is counted in units of 64 KB, rounded down: k = 32768 gives 16384 / 64 =
  // 256 = 0x0100, stored as 0x00 in 0x34 and 0x01 in 0x35. At or below 16 MB the result is 0,
  // which also keeps the unsigned subtraction from wrapping.
  Bit32u high = k > 16384 ? (k - 16384) / 64 : 0;
  if (high > 0xFFFF) high = 0xFFFF;
  cmos->set_reg(0x34, high & 0xFF);
  cmos->set_reg(0x35, high >> 8);
}

// Follows the device order of init. Port and interrupt registrations are left alone, so devices
// need not register again after a reset.
void zv_devices_c::reset(unsigned type) {
  if (unmapped) unmapped->reset(type);
  if (biosdev) biosdev->reset(type);
  cmos->reset(type);
  dma->reset(type);
  floppy->reset(type);
  vga->reset(type);
  pic->reset(type);
  zv_timers_reset(type);
  zv_reset_plugins(type);
}

// Registration of one port. Slots are shared by every port registered with the same function and
// width mask; the last slot is kept for the default handler.
#define ZV_REGISTER_PORT(slots, count, slot_of_port, direction)                                     \
  port &= 0xFFFF;                                                                                 \
  unsigned index;                                                                                 \
  for (index = 0; index < count; index++) {                                                       \
    if (slots[index].funct == handler && slots[index].mask == mask) break;                        \
  }                                                                                               \
  if (index == count) {                                                                           \
    if (count >= ZV_DEFAULT_IO_SLOT) {                                                            \
      info("too many IO devices installed.");                                                     \
      panic("  try increasing ZV_MAX_IO_DEVICES");                                                \
      return false;                                                                               \
    }                                                                                             \
    slots[index] = {handler, device, name, mask};                                                 \
    count++;                                                                                      \
  }                                                                                               \
  if (slot_of_port[port] >= ZV_DEFAULT_IO_SLOT) {                                                 \
    slot_of_port[port] = Bit8u(index);                                                            \
    return true;                                                                                  \
  }                                                                                               \
  error("IO device address conflict(" direction ") at IO address %Xh", port);                     \
  error("  conflicting devices: %s & %s", slots[index].handler_name,                              \
        slots[slot_of_port[port]].handler_name);                                                  \
  return false;

// Returns true only if the port was still on the default slot. A port that already has a handler
// keeps it and the call fails, even when the same handler asks again. A slot keeps the device
// pointer and name of its first registration, so a handler function shared by several ports must
// serve them with one context. The name is kept as a pointer and must outlive the table. Port
// numbers are cut to 16 bits.
bool zv_devices_c::register_io_read_handler(void *device, zv_read_handler_t handler, unsigned port,
                                            const char *name, Bit8u mask) {
  ZV_REGISTER_PORT(read_slots, read_slot_count, read_slot_of_port, "read")
}

// Reads and writes have separate tables, so a port can have different handlers and widths in each
// direction: the DMA controller registers mask 1 for reads and mask 3 for writes.
bool zv_devices_c::register_io_write_handler(void *device, zv_write_handler_t handler, unsigned port,
                                             const char *name, Bit8u mask) {
  ZV_REGISTER_PORT(write_slots, write_slot_count, write_slot_of_port, "write")
}

// Replaces the handler behind the ports nobody has claimed. Since the port map holds slot numbers,
// changing the one default slot redirects those ports at once, whether this runs before or after
// other devices register.
bool zv_devices_c::register_default_io_read_handler(void *device, zv_read_handler_t handler, const char *name,
                                                    Bit8u mask) {
  zv_read_slot_t &slot = read_slots[ZV_DEFAULT_IO_SLOT];
  // The built-in handler is recognised by its name, so the first caller to register under another
  // name wins and later callers are refused.
  if (strcmp(slot.handler_name, "Default") != 0) {
    error("Default io read handler already registered '%s'", slot.handler_name);
    return false;
  }
  slot = {handler, device, name, mask};
  return true;
}

// The write-side counterpart; a device that wants unclaimed ports in both directions has to
// register with both functions.
bool zv_devices_c::register_default_io_write_handler(void *device, zv_write_handler_t handler,
                                                     const char *name, Bit8u mask) {
  zv_write_slot_t &slot = write_slots[ZV_DEFAULT_IO_SLOT];
  if (strcmp(slot.handler_name, "Default") != 0) {
    error("Default io write handler already registered '%s'", slot.handler_name);
    return false;
  }
  slot = {handler, device, name, mask};
  return true;
}

// An interrupt line has one owner at a time, and a second claim panics and fails. The owner is
// just the name pointer, with null meaning free, so the name must be non-null and stay valid while
// registered.
bool zv_devices_c::register_irq(unsigned irq, const char *name) {
  if (irq >= ZV_MAX_IRQS) {
    panic("IO device %s registered with IRQ=%d above %u", name, irq, ZV_MAX_IRQS - 1);
    return false;
  }
  if (irq_owner[irq]) {
    panic("IRQ %u conflict, %s with %s", irq, irq_owner[irq], name);
    return false;
  }
  irq_owner[irq] = name;
  return true;
}

// Only the owner can free a line. A free line or another owner's line is logged and left
// unchanged, while a number above 15 panics.
bool zv_devices_c::unregister_irq(unsigned irq, const char *name) {
  if (irq >= ZV_MAX_IRQS) {
    panic("IO device %s tried to unregister IRQ %d above %u", name, irq, ZV_MAX_IRQS - 1);
    return false;
  }
  if (!irq_owner[irq]) {
    info("IO device %s tried to unregister IRQ %d, not registered", name, irq);
    return false;
  }
  // Compares the text and not the pointer, so an equal name held in another string also matches.
  if (strcmp(irq_owner[irq], name) != 0) {
    info("IRQ %u not registered to %s but to %s", irq, name, irq_owner[irq]);
    return false;
  }
  irq_owner[irq] = nullptr;
  return true;
}

// Reached from inp when the port's slot does not accept the access width. The result has all bits
// of that width set: a word read of a DMA port, registered for bytes only, returns 0xFFFF.
Bit32u zv_devices_c::refused_read(Bit16u port, unsigned length) {
  Bit32u value = length == 1 ? 0xFF : length == 2 ? 0xFFFF : 0xFFFFFFFF;
  error("read from port 0x%04x with len %d returns 0x%x", port, length, value);
  return value;
}

void zv_devices_c::refused_write(Bit16u port, unsigned length) {
  error("write to port 0x%04x with len %d ignored", port, length);
}

// The default slot carries a null context, so this and the write counterpart log through the
// global zv_devices.
Bit32u zv_devices_c::default_read_handler(void *, Bit32u port, unsigned length) {
  zv_devices.panic("No default io-read handler found for 0x%04x/%d. Unmapped io-device not loaded ?", port,
                   length);
  return 0xFFFFFFFF;
}

void zv_devices_c::default_write_handler(void *, Bit32u port, Bit32u, unsigned length) {
  zv_devices.panic("No default io-write handler found for 0x%04x/%d. Unmapped io-device not loaded ?", port,
                   length);
}

// Only bit 1 carries state, the A20 gate; the other bits read as 0, so the result is 0x02 or 0x00.
Bit32u zv_devices_c::read_handler(void *, Bit32u, unsigned) {
  zv_devices.ldebug("port92h read partially supported!!!");
  Bit32u value = zv_pc_system.get_enable_a20() ? 0x02 : 0x00;
  zv_devices.ldebug("  returning %02x", value);
  return value;
}

// Bit 1 sets the A20 gate directly: 0x02 enables it and 0x00 disables it. The gate is changed
// before bit 0 is tested, so a value of 0x03 enables A20 and then panics.
void zv_devices_c::write_handler(void *, Bit32u, Bit32u value, unsigned) {
  zv_devices.ldebug("port92h write of %02x partially supported!!!", value);
  zv_devices.ldebug("A20: set_enable_a20() called");
  zv_pc_system.set_enable_a20((value & 0x02) ? 1 : 0);
  zv_devices.ldebug("A20: now %u", zv_pc_system.get_enable_a20() ? 1u : 0u);
  if (value & 0x01) zv_devices.panic("PORT 92h write: CPU reset requested!");
}

void zv_devices_c::timer_handler(void *context) { static_cast<zv_devices_c *>(context)->timer(); }

// Checks for a pending fatal error before doing other work. The simulator interface and the GUI
// may both be absent, hence the null tests.
void zv_devices_c::timer(void) {
  zv_check_pending_fatal();
  if (SIM) SIM->periodic();
  // Once a stop has been requested, GUI events are no longer handled here.
  if (zv_cpu.stop_request) return;
  if (zv_gui) zv_gui->handle_events();
}

bool zv_devices_c::is_serial_enabled(void) { return zv_option_on(kIdSerial1Enabled); }
bool zv_devices_c::is_parallel_enabled(void) { return zv_option_on(kIdParallel1Enabled); }
bool zv_devices_c::is_usb_enabled(void) { return zv_option_on(kIdUsb1Enabled); }

// The interface word is printed twice, as the name of the stub that was called and as the plugin
// that should have replaced it.
void zv_stub_panic(const char *operation, const char *interface_word) {
  pluginlog->panic("%s called in %s stub. you must not have loaded the %s plugin", operation, interface_word,
                   interface_word);
}
