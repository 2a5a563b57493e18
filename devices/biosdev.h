// The BIOS and VGA BIOS message ports: characters collected into lines and logged, and panic ports.
#pragma once

#include "devices/iodev.h"

class zv_biosdev_c : public zv_devmodel_c {
 public:
  zv_biosdev_c();
  ~zv_biosdev_c() override;
  void init(void) override;
  void reset(unsigned) override {}

  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);

  struct line_t {
    char text[80];
    Bit32u length;
  };
  struct {
    line_t sysbios;
    line_t vgabios;
  } s;

 private:
  static void add_char(logfunctions *log, line_t &line, Bit8u c, bool debug);
  static void panic_with_line(logfunctions *log, line_t &line, Bit32u value);
};

extern zv_biosdev_c *theBiosDevice;
extern logfunctions *bioslog;
extern logfunctions *vgabioslog;
