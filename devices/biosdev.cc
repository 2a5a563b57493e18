// BIOS message ports 0x400-0x403 and VGA BIOS message ports 0x500-0x503.
#include "devices/biosdev.h"

#include <cstring>

#include "devices/devices.h"
#include "devices/plugins.h"

// Collects the characters that the BIOS and the VGA BIOS write to their message ports into one
// line buffer each, and sends finished lines to a logger of their own. Each port write enters
// through write_handler, which either adds a character or raises a panic. The loggers are globals
// that live as long as the device: the constructor makes them and the destructor deletes them, so
// no port may be written outside that span.
zv_biosdev_c *theBiosDevice = nullptr;
logfunctions *bioslog = nullptr;
logfunctions *vgabioslog = nullptr;

ZV_DEFINE_PLUGIN(biosdev, zv_biosdev_c, theBiosDevice, biosdev, " biosdev")

zv_biosdev_c::zv_biosdev_c() {
  memset(&s, 0, sizeof s);
  bioslog = new logfunctions();
  bioslog->put("BIOS");
  bioslog->settype(44);
  vgabioslog = new logfunctions();
  vgabioslog->put("VBIOS");
  vgabioslog->settype(44);
}

zv_biosdev_c::~zv_biosdev_c() {
  delete bioslog;
  bioslog = nullptr;
  delete vgabioslog;
  vgabioslog = nullptr;
}

void zv_biosdev_c::init(void) {
  zv_devices.register_io_write_handler(this, write_handler, 0x400, "Bios Panic Port 1", 3);
  zv_devices.register_io_write_handler(this, write_handler, 0x401, "Bios Panic Port 2", 3);
  zv_devices.register_io_write_handler(this, write_handler, 0x402, "Bios Info Port", 1);
  zv_devices.register_io_write_handler(this, write_handler, 0x403, "Bios Debug Port", 1);
  zv_devices.register_io_write_handler(this, write_handler, 0x500, "VGABios Info Port", 1);
  zv_devices.register_io_write_handler(this, write_handler, 0x501, "VGABios Panic Port 1", 3);
  zv_devices.register_io_write_handler(this, write_handler, 0x502, "VGABios Panic Port 2", 3);
  zv_devices.register_io_write_handler(this, write_handler, 0x503, "VGABios Debug Port", 1);
}

// Appends one character; a full line (79 characters) or a line feed logs the line.
void zv_biosdev_c::add_char(logfunctions *log, line_t &line, Bit8u c, bool debug) {
  // length is at most 79 on entry, so the store stays inside the 80 bytes. An 80th character lands
  // at index 79, where the terminator then replaces it.
  line.text[line.length++] = char(c);
  if (line.length > 79) {
    line.text[79] = '\0';
  } else if (c == '\n') {
    // The line feed itself is overwritten and not logged: "ab" and a line feed have length 3, and
    // text[2] becomes the terminator.
    line.text[line.length - 1] = '\0';
  } else {
    return;
  }
  line.length = 0;
  if (debug) {
    log->ldebug("%s", line.text);
  } else {
    log->info("%s", line.text);
  }
}

// A pending line without its line feed becomes the panic message, and value is then ignored. With
// nothing pending, value is reported as a line number.
void zv_biosdev_c::panic_with_line(logfunctions *log, line_t &line, Bit32u value) {
  if (line.length == 0) {
    log->panic("BIOS panic at system ROM, line %d", int(value));
    return;
  }
  line.text[line.length] = '\0';
  // Emptied before the panic, so that later characters start a new line.
  line.length = 0;
  log->panic("%s", line.text);
}

void zv_biosdev_c::write_handler(void *context, Bit32u port, Bit32u value, unsigned) {
  zv_biosdev_c *dev = static_cast<zv_biosdev_c *>(context);
  switch (port) {
    case 0x400: bioslog->panic("BIOS panic at system ROM, line %d", int(value)); break;
    case 0x401: panic_with_line(bioslog, dev->s.sysbios, value); break;
    // The info and debug ports of one BIOS share a buffer; the port that completes the line
    // decides the level at which the whole line is logged.
    case 0x402: add_char(bioslog, dev->s.sysbios, Bit8u(value), false); break;
    case 0x403: add_char(bioslog, dev->s.sysbios, Bit8u(value), true); break;
    case 0x500: add_char(vgabioslog, dev->s.vgabios, Bit8u(value), false); break;
    case 0x501: vgabioslog->panic("BIOS panic at system ROM, line %d", int(value)); break;
    case 0x502: panic_with_line(vgabioslog, dev->s.vgabios, value); break;
    case 0x503: add_char(vgabioslog, dev->s.vgabios, Bit8u(value), true); break;
    default: break;
  }
}
