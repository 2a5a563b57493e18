// The first parallel (printer) port at 0x378-0x37A with interrupt line 7. A strobed byte is printed
// by appending it to the configured output file, acknowledged in the status register and, in
// interrupt mode, signalled on IRQ 7.
#pragma once

#include <cstdio>
#include <string>

#include "devices/iodev.h"

class zv_parallel_c : public zv_devmodel_c {
 public:
  zv_parallel_c();
  ~zv_parallel_c() override;
  void init(void) override;
  void reset(unsigned) override {}
  void virtual_printer(void);

  static Bit32u read_handler(void *context, Bit32u port, unsigned length);
  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);

  // Each flag holds its register bit as the guest reads it.
  struct {
    Bit8u data_latch;
    Bit32u status_error;      // 1 = no error
    Bit32u status_select;     // printer selected (online)
    Bit32u status_paper_end;
    Bit32u status_ack;        // 0 while an acknowledge pulse shows
    Bit32u status_busy;       // 1 = not busy
    Bit32u control_strobe;
    Bit32u control_autofeed;
    Bit32u control_init;
    Bit32u control_select_in;
    Bit32u control_irq;       // interrupt mode
    Bit32u control_input;     // data direction: 1 = input
    Bit32u init_pending;      // a printer initialisation waits for the next status read
  } s;

 private:
  Bit32u read(Bit32u port);
  void write(Bit32u port, Bit8u value);

  FILE *output_file;
  std::string output_name;
};

extern zv_parallel_c *theParallelDevice;
