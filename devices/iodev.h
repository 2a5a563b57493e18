// The device base class and the swappable device interfaces. Each interface has a complete stub body
// that reports the missing device through the plug registry's logger; the real device derives from the
// interface and overrides its operations.
#pragma once

#include <cstdio>
#include <ctime>

#include "framework/logio.h"

class zv_mem_c;

// A plain function pointer carries no object, so the first argument does: zv_keyb_c::read_handler
// casts it back and calls the member. The address and access length follow, with a write's value
// between them.
typedef Bit32u (*zv_read_handler_t)(void *, Bit32u, unsigned);
typedef void (*zv_write_handler_t)(void *, Bit32u, Bit32u, unsigned);
typedef void (*zv_dma_read8_t)(Bit8u *);
typedef void (*zv_dma_write8_t)(Bit8u *);
typedef void (*zv_dma_read16_t)(Bit16u *);
typedef void (*zv_dma_write16_t)(Bit16u *);
typedef Bit32u (*zv_pci_read_handler_t)(void *, Bit8u, unsigned);
typedef void (*zv_pci_write_handler_t)(void *, Bit8u, Bit32u, unsigned);

// The life-cycle steps have empty bodies so that a device overrides just those it needs. The
// virtual destructor lets a device be deleted through a pointer to this base.
class zv_devmodel_c : public logfunctions {
 public:
  virtual ~zv_devmodel_c() {}
  virtual void init_mem(zv_mem_c *) {}
  virtual void init(void) {}
  virtual void reset(unsigned) {}
  virtual void device_load_state() {}
  virtual void device_save_state() {}
};

// Logs "<operation> called in <interface> stub. you must not have loaded the <interface> plugin".
void zv_stub_panic(const char *operation, const char *interface_word);

// zv_keyb_c calls raise_irq and lower_irq through zv_devices.pic without a null check, so an
// object with these methods must be in place before the first port read or timer tick that uses
// them.
class zv_pic_stub_c : public zv_devmodel_c {
 public:
  virtual void raise_irq(unsigned) { zv_stub_panic("raise_irq", "pic"); }
  virtual void lower_irq(unsigned) { zv_stub_panic("lower_irq", "pic"); }
  virtual Bit8u IAC(void) {
    zv_stub_panic("IAC", "pic");
    // zv_stub_panic is not declared noreturn, so a value is still needed for a caller that carries
    // on after the report.
    return 0;
  }
  virtual void show_pic_state(void) { zv_stub_panic("show_pic_state", "pic"); }
};

class zv_dma_stub_c : public zv_devmodel_c {
 public:
  virtual unsigned registerDMA8Channel(unsigned, zv_dma_read8_t, zv_dma_write8_t, const char *) {
    zv_stub_panic("registerDMA8Channel", "dma");
    return 0;
  }
  virtual unsigned registerDMA16Channel(unsigned, zv_dma_read16_t, zv_dma_write16_t, const char *) {
    zv_stub_panic("registerDMA16Channel", "dma");
    return 0;
  }
  virtual unsigned unregisterDMAChannel(unsigned) {
    zv_stub_panic("unregisterDMAChannel", "dma");
    return 0;
  }
  virtual bool get_TC(void) {
    zv_stub_panic("get_TC", "dma");
    return false;
  }
  virtual void set_DRQ(unsigned, unsigned) { zv_stub_panic("set_DRQ", "dma"); }
  virtual void raise_HLDA(void) { zv_stub_panic("raise_HLDA", "dma"); }
};

class zv_vga_stub_c : public zv_devmodel_c {
 public:
  virtual void redraw_area(unsigned, unsigned, unsigned, unsigned) { zv_stub_panic("redraw_area", "vga"); }
  virtual Bit8u mem_read(Bit32u) {
    zv_stub_panic("mem_read", "vga");
    return 0;
  }
  virtual void mem_write(Bit32u, Bit8u) { zv_stub_panic("mem_write", "vga"); }
  // Leaves the three output arguments untouched, so a caller that carries on after the report must
  // have set them beforehand.
  virtual void get_text_snapshot(Bit8u **, unsigned *, unsigned *) { zv_stub_panic("get_text_snapshot", "vga"); }
  virtual void trigger_timer(void *) { zv_stub_panic("trigger_timer", "vga"); }
  virtual void set_update_interval(unsigned) { zv_stub_panic("set_update_interval", "vga"); }
  // Answers 0 without a report, unlike the other operations of this interface.
  virtual Bit8u get_actl_palette_idx(Bit8u) { return 0; }
};

// zv_keyb_c::init asks cmos_present() first and skips its equipment byte update, a get_reg
// followed by a set_reg, when the answer is false.
class zv_cmos_stub_c : public zv_devmodel_c {
 public:
  virtual Bit32u get_reg(unsigned) {
    zv_stub_panic("get_reg", "cmos");
    return 0;
  }
  virtual void set_reg(unsigned, Bit32u) { zv_stub_panic("set_reg", "cmos"); }
  virtual time_t get_timeval(void) { return 0; }
  virtual void checksum_cmos(void) { zv_stub_panic("checksum", "cmos"); }
};

// zv_keyb_c overrides all six operations, so with it in place none of these bodies runs. The bare
// stub's ready_for_key answers true, so a caller is not told to hold keys back.
class zv_keyb_stub_c : public zv_devmodel_c {
 public:
  virtual void mouse_motion(int, int, unsigned) { zv_stub_panic("mouse_motion", "keyboard"); }
  virtual void gen_scancode(Bit32u) { zv_stub_panic("gen_scancode", "keyboard"); }
  virtual void paste_bytes(Bit8u *, Bit32s) { zv_stub_panic("paste_bytes", "keyboard"); }
  virtual void paste_delay_changed(void) { zv_stub_panic("paste_delay_changed", "keyboard"); }
  virtual void mouse_enabled_changed(bool) { zv_stub_panic("mouse_enabled_changed", "keyboard"); }
  // Whether a key event handed to gen_scancode now would be queued whole; the front end keeps the
  // keys it cannot take yet.
  virtual bool ready_for_key(void) { return true; }
};

class zv_floppy_stub_c : public zv_devmodel_c {
 public:
  virtual unsigned get_media_status(unsigned) {
    zv_stub_panic("get_media_status", "floppy");
    return 0;
  }
  virtual unsigned set_media_status(unsigned, unsigned) {
    zv_stub_panic("set_media_status", "floppy");
    return 0;
  }
};

// init and reset report here too, whereas the other stubs in this header inherit the empty ones. A
// real driver has to override both without calling up to these.
class zv_hard_drive_stub_c : public zv_devmodel_c {
 public:
  void init(void) override { zv_stub_panic("init", "HD"); }
  void reset(unsigned) override { zv_stub_panic("reset", "HD"); }
  virtual void close_harddrive(void) { zv_stub_panic("close_harddrive", "HD"); }
  virtual Bit32u get_device_handle(Bit8u, Bit8u) {
    zv_stub_panic("get_device_handle", "HD");
    return 0;
  }
  virtual Bit32u get_first_cd_handle(void) {
    zv_stub_panic("get_first_cd_handle", "HD");
    return 0;
  }
  virtual unsigned get_cd_media_status(Bit32u) {
    zv_stub_panic("get_cd_media_status", "HD");
    return 0;
  }
  virtual unsigned set_cd_media_status(Bit32u, unsigned) {
    zv_stub_panic("set_cd_media_status", "HD");
    return 0;
  }
  virtual Bit32u virt_read_handler(Bit32u, unsigned) {
    zv_stub_panic("virt_read_handler", "HD");
    return 0;
  }
  virtual void virt_write_handler(Bit32u, Bit32u, unsigned) { zv_stub_panic("virt_write_handler", "HD"); }
};

// Registering a device without a bus is reported, while the memory type and state calls do nothing
// and give 0 where a value is due, so they can be made on the bare stub without a panic.
class zv_pci_stub_c : public zv_devmodel_c {
 public:
  virtual bool register_pci_handlers(void *, zv_pci_read_handler_t, zv_pci_write_handler_t, Bit8u,
                                     const char *) {
    zv_stub_panic("register_pci_handlers", "pci");
    return false;
  }
  virtual Bit32u rd_memType(Bit32u) { return 0; }
  virtual Bit32u wr_memType(Bit32u) { return 0; }
  virtual void print_i440fx_state(void) {}
};

class zv_ne2k_stub_c : public zv_devmodel_c {
 public:
  virtual void print_info(FILE *, int, int, int) {}
};
