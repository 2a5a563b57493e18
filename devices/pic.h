// The cascaded pair of 8259A interrupt controllers: the master serves lines 0-7 and drives the
// processor's INTR input, the slave serves lines 8-15 and sits on master line 2. Only the
// edge-triggered, cascaded 80x86 configuration is modelled.
#pragma once

#include "devices/iodev.h"

struct zv_pic_t {
  Bit8u interrupt_offset;  // vector base (ICW2 with bits 2-0 cleared)
  Bit8u auto_eoi;
  Bit8u imr;
  Bit8u isr;
  Bit8u irr;
  Bit8u read_reg_select;  // command-port read: 0 IRR, 1 ISR
  Bit8u irq;              // line last signalled
  Bit8u lowest_priority;  // the line after it (mod 8) has the highest priority
  bool INT;               // a signalled request waits for its acknowledge
  bool IRQ_line[8];       // last level seen on each input
  bool in_init;
  bool requires_4;
  int byte_expected;
  bool special_mask;
  bool polled;
  bool rotate_on_autoeoi;
};

class zv_pic_c : public zv_pic_stub_c {
 public:
  zv_pic_c();
  ~zv_pic_c() override {}
  void init(void) override;
  void reset(unsigned) override {}
  void raise_irq(unsigned irq) override;
  void lower_irq(unsigned irq) override;
  Bit8u IAC(void) override;
  void show_pic_state(void) override {}

  static Bit32u read_handler(void *context, Bit32u port, unsigned length);
  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);

  zv_pic_t master;
  zv_pic_t slave;

 private:
  Bit32u read(Bit32u port);
  void write(Bit32u port, Bit32u value);
  void write_command(zv_pic_t &chip, bool is_master, Bit8u value);
  void write_data(zv_pic_t &chip, bool is_master, Bit8u value);
  void clear_highest_interrupt(zv_pic_t &chip);
  void service(zv_pic_t &chip, bool is_master);
  void signal(zv_pic_t &chip, bool is_master, unsigned line);
};

extern zv_pic_c *thePic;
