// The device hub: port dispatch tables, interrupt-line owners and one pointer per device.
#pragma once

#include "devices/iodev.h"

#define ZV_MAX_IO_DEVICES 30
#define ZV_DEFAULT_IO_SLOT (ZV_MAX_IO_DEVICES - 1)
#define ZV_MAX_IRQS 16

class zv_mem_c;
class zv_biosdev_c;
class zv_pit_c;
class zv_serial_c;
class zv_parallel_c;
class zv_unmapped_c;
class zv_extfpuirq_c;

struct zv_read_slot_t {
  zv_read_handler_t funct;
  void *this_ptr;
  const char *handler_name;
  Bit8u mask;
};

struct zv_write_slot_t {
  zv_write_handler_t funct;
  void *this_ptr;
  const char *handler_name;
  Bit8u mask;
};

class zv_devices_c : public logfunctions {
 public:
  zv_devices_c();
  ~zv_devices_c();

  void init(zv_mem_c *memory);
  void reset(unsigned type);
  bool register_io_read_handler(void *device, zv_read_handler_t handler, unsigned port, const char *name,
                                Bit8u mask);
  bool register_io_write_handler(void *device, zv_write_handler_t handler, unsigned port, const char *name,
                                 Bit8u mask);
  bool register_default_io_read_handler(void *device, zv_read_handler_t handler, const char *name, Bit8u mask);
  bool register_default_io_write_handler(void *device, zv_write_handler_t handler, const char *name,
                                         Bit8u mask);
  bool register_irq(unsigned irq, const char *name);
  bool unregister_irq(unsigned irq, const char *name);

  // One guest port access. The hot path: one table load, one mask test and one call.
  Bit32u inp(Bit16u port, unsigned length) {
    const zv_read_slot_t &s = read_slots[read_slot_of_port[port]];
    if (s.funct && (s.mask & length)) return s.funct(s.this_ptr, port, length);
    return refused_read(port, length);
  }
  void outp(Bit16u port, Bit32u value, unsigned length) {
    const zv_write_slot_t &s = write_slots[write_slot_of_port[port]];
    if (s.funct && (s.mask & length)) {
      s.funct(s.this_ptr, port, value, length);
      return;
    }
    refused_write(port, length);
  }

  static void timer_handler(void *context);
  void timer(void);
  bool is_serial_enabled(void);
  bool is_parallel_enabled(void);
  bool is_usb_enabled(void);

  // A device behind an interface pointer is present once the pointer left the hub's fallback object.
  bool keyboard_present(void) const { return keyboard != &fallback_keyboard; }
  bool dma_present(void) const { return dma != &fallback_dma; }
  bool floppy_present(void) const { return floppy != &fallback_floppy; }
  bool cmos_present(void) const { return cmos != &fallback_cmos; }
  bool vga_present(void) const { return vga != &fallback_vga; }
  bool pic_present(void) const { return pic != &fallback_pic; }
  bool hard_drive_present(void) const { return hard_drive != &fallback_hard_drive; }

  const char *irq_owner_of(unsigned irq) const { return irq < ZV_MAX_IRQS ? irq_owner[irq] : nullptr; }
  const char *read_handler_name(Bit16u port) const { return read_slots[read_slot_of_port[port]].handler_name; }
  const char *write_handler_name(Bit16u port) const {
    return write_slots[write_slot_of_port[port]].handler_name;
  }
  unsigned get_read_slot_count(void) const { return read_slot_count; }
  unsigned get_write_slot_count(void) const { return write_slot_count; }

  zv_mem_c *memory;
  zv_biosdev_c *biosdev;
  zv_pit_c *interval_timer;
  zv_keyb_stub_c *keyboard;
  zv_dma_stub_c *dma;
  zv_floppy_stub_c *floppy;
  zv_cmos_stub_c *cmos;
  zv_serial_c *serial;
  zv_parallel_c *parallel;
  zv_unmapped_c *unmapped;
  zv_vga_stub_c *vga;
  zv_pic_stub_c *pic;
  zv_hard_drive_stub_c *hard_drive;
  zv_ne2k_stub_c *network;
  zv_extfpuirq_c *fpu_irq;

  zv_cmos_stub_c fallback_cmos;
  zv_keyb_stub_c fallback_keyboard;
  zv_hard_drive_stub_c fallback_hard_drive;
  zv_dma_stub_c fallback_dma;
  zv_pic_stub_c fallback_pic;
  zv_floppy_stub_c fallback_floppy;
  zv_vga_stub_c fallback_vga;
  zv_pci_stub_c fallback_pci;
  zv_ne2k_stub_c fallback_network;

  // Bulk port reads (REP INS into plain RAM). Before one inp the processor may offer room for
  // bulk_units_requested (at least 2) reads of the access's length at bulk_host_address. A device whose
  // next reads of the port have no effect but to step through its buffer may copy up to that many of
  // them there, in order, and set bulk_units_done: the value it returns is then ignored. A device that
  // leaves bulk_units_done at 0 served one read as usual. The processor clears the request after the
  // access.
  Bit8u *bulk_host_address;
  Bit32u bulk_units_requested;
  Bit32u bulk_units_done;

 private:
  // Empties the port tables and the interrupt owners (the first step of init).
  void clear_tables(void);
  // Writes the base, extended and above-16-MB memory sizes for `k` kilobytes into the CMOS.
  void write_memory_size_to_cmos(Bit32u k);
  Bit32u refused_read(Bit16u port, unsigned length);
  void refused_write(Bit16u port, unsigned length);
  static Bit32u read_handler(void *, Bit32u port, unsigned length);
  static void write_handler(void *, Bit32u port, Bit32u value, unsigned length);
  static Bit32u default_read_handler(void *, Bit32u port, unsigned length);
  static void default_write_handler(void *, Bit32u port, Bit32u value, unsigned length);

  Bit8u read_slot_of_port[0x10000];
  zv_read_slot_t read_slots[ZV_MAX_IO_DEVICES];
  Bit32u read_slot_count;
  Bit8u write_slot_of_port[0x10000];
  zv_write_slot_t write_slots[ZV_MAX_IO_DEVICES];
  Bit32u write_slot_count;
  const char *irq_owner[ZV_MAX_IRQS];
  Bit32u hub_timer;

  friend class zv_devices_test_access;
};

extern zv_devices_c zv_devices;

// The interval timer, virtual timer and slowdown timer, which the hub initialises and resets.
void zv_timers_init(void);
void zv_timers_reset(unsigned type);
