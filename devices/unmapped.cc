// Unmapped and diagnostic ports.
#include "devices/unmapped.h"

#include <cstdio>

#include "devices/devices.h"
#include "devices/plugins.h"

// Serves as the fallback for port accesses, registered through the default I/O handlers in init.
// Reads return a latch, a fixed value or all ones; writes update a latch, print a character, feed
// the shutdown word or set the debugger flag. Other writes have no effect beyond the optional
// trace. The static handlers reach the device state through the context pointer.
zv_unmapped_c *theUnmappedDevice = nullptr;

ZV_DEFINE_PLUGIN(unmapped, zv_unmapped_c, theUnmappedDevice, unmapped, "unmapped")

zv_unmapped_c::zv_unmapped_c() {
  put("UNMP");
  settype(42);
  s.port80_latch = s.port8e_latch = s.shutdown_state = 0;
}

void zv_unmapped_c::init(void) {
  zv_devices.register_default_io_read_handler(this, read_handler, "Unmapped", 7);
  zv_devices.register_default_io_write_handler(this, write_handler, "Unmapped", 7);
}

Bit32u zv_unmapped_c::read_handler(void *context, Bit32u port, unsigned length) {
  zv_unmapped_c *dev = static_cast<zv_unmapped_c *>(context);
  // All ones is the answer unless a case below replaces it; the ports that are merely logged keep
  // it too.
  Bit32u value = 0xFFFFFFFF;
  switch (port) {
    case 0x80:
      value = dev->s.port80_latch;
      break;
    case 0x8E:
      value = dev->s.port8e_latch;
      break;
    case 0xE9:
      value = 0xE9;
      break;
    case 0x23A: case 0x2F8: case 0x2F9: case 0x2FB: case 0x2FC: case 0x2FD:
    case 0x3E8: case 0x3E9: case 0x3EA: case 0x3EB: case 0x3EC: case 0x3ED:
    case 0x3F8: case 0x3F9: case 0x3FB: case 0x3FC: case 0x3FD: case 0x17C6:
      dev->ldebug("unsupported IO read from port %04x", port);
      break;
    case 0x3DF:
      dev->ldebug("unsupported IO read from port %04x (CGA)", port);
      break;
    default:
      if (port >= 0x2E0 && port <= 0x2EF) value = 0;
      break;
  }
  if (zv_dbg.trace_unmapped_io) {
    // The value is masked to the access width, so an 8-bit read of an unclaimed port is traced as
    // ff although 0xFFFFFFFF is returned.
    switch (length) {
      case 1: dev->ldebug("unmapped: 8-bit read from %04x = %02x", port, value & 0xFF); break;
      case 2: dev->ldebug("unmapped: 16-bit read from %04x = %04x", port, value & 0xFFFF); break;
      case 4: dev->ldebug("unmapped: 32-bit read from %04x = %08x", port, value); break;
      default: dev->ldebug("unmapped: %d-bit read from %04x = %x", length * 8, port, value); break;
    }
  }
  return value;
}

void zv_unmapped_c::write_handler(void *context, Bit32u port, Bit32u value, unsigned length) {
  zv_unmapped_c *dev = static_cast<zv_unmapped_c *>(context);
  switch (port) {
    case 0x80:
      dev->s.port80_latch = Bit8u(value);
      break;
    case 0x8E:
      dev->s.port8e_latch = Bit8u(value);
      break;
    case 0xE9:
      fputc(int(value & 0xFF), stdout);
      // Flushed for each character, so that output without a line end appears at once.
      fflush(stdout);
      break;
    case 0x8900:
      dev->shutdown_step(value);
      break;
    case 0xFEDC:
      zv_dbg.debugger_port_flag = value != 0;
      dev->ldebug("DEBUGGER = %u", unsigned(zv_dbg.debugger_port_flag));
      break;
    default:
      break;
  }
  if (zv_dbg.trace_unmapped_io) {
    switch (length) {
      case 1: dev->info("unmapped: 8-bit write to %04x = %02x", port, value & 0xFF); break;
      case 2: dev->info("unmapped: 16-bit write to %04x = %04x", port, value & 0xFFFF); break;
      case 4: dev->info("unmapped: 32-bit write to %04x = %08x", port, value); break;
      default: dev->info("unmapped: %d-bit write to %04x = %x", length * 8, port, value); break;
    }
  }
}

// Counts the letters of "Shutdown" arriving in order; the completed word ends the run.
void zv_unmapped_c::shutdown_step(Bit32u value) {
  static const char kWord[] = "Shutdown";
  int letter = -1;
  // The eight letters are distinct, so a value matches one position at most. The full 32-bit value
  // is compared, and case matters.
  for (int i = 0; i < 8; i++) {
    if (value == Bit32u(Bit8u(kWord[i]))) letter = i;
  }
  if (letter < 0) {
    s.shutdown_state = 0;
    return;
  }
  // A letter of the word that is not the next one expected leaves the count alone, while any other
  // value resets it: after S and h, another S keeps the count at 2 and x returns it to 0.
  if (letter == s.shutdown_state) s.shutdown_state++;
  if (s.shutdown_state == 8) {
    // The quit flag and the fatal action are set before the panic, because they must be in force
    // when it is handled.
    zv_user_quit = 1;
    set_action(ZV_LOG_PANIC, ZV_ACT_FATAL);
    panic("Shutdown port: shutdown requested");
  }
}
