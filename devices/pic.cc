// The 8259A interrupt controller pair.
#include "devices/pic.h"

#include <cstring>

#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/pc_system.h"

zv_pic_c *thePic = nullptr;

ZV_DEFINE_PLUGIN(pic, zv_pic_c, thePic, pic, "pic")

namespace {
const char kPortName[] = "8259 PIC";
const unsigned kPorts[] = {0x20, 0x21, 0xA0, 0xA1};
}  // namespace

zv_pic_c::zv_pic_c() {
  put("PIC");
  settype(13);
  memset(&master, 0, sizeof master);
  memset(&slave, 0, sizeof slave);
}

void zv_pic_c::init(void) {
  for (unsigned port : kPorts) {
    zv_devices.register_io_read_handler(this, read_handler, port, kPortName, 1);
    zv_devices.register_io_write_handler(this, write_handler, port, kPortName, 1);
  }
  memset(&master, 0, sizeof master);
  memset(&slave, 0, sizeof slave);
  master.interrupt_offset = 0x08;
  slave.interrupt_offset = 0x70;
  // Every line starts masked, so nothing reaches the processor until the guest writes a mask or
  // initialises the chip.
  master.imr = slave.imr = 0xFF;
  master.lowest_priority = slave.lowest_priority = 7;
}

Bit32u zv_pic_c::read_handler(void *context, Bit32u port, unsigned) {
  return static_cast<zv_pic_c *>(context)->read(port);
}

void zv_pic_c::write_handler(void *context, Bit32u port, Bit32u value, unsigned) {
  static_cast<zv_pic_c *>(context)->write(port, value);
}

Bit32u zv_pic_c::read(Bit32u port) {
  ldebug("IO read from %04x", port);
  // A poll command changes one read only: the next read of either port returns the line number in
  // irq, and later reads return registers again.
  if ((port == 0x20 || port == 0x21) && master.polled) {
    clear_highest_interrupt(master);
    master.polled = false;
    service(master, true);
    return master.irq;
  }
  if ((port == 0xA0 || port == 0xA1) && slave.polled) {
    clear_highest_interrupt(slave);
    slave.polled = false;
    service(slave, false);
    return slave.irq;
  }
  switch (port) {
    case 0x20:
      if (master.read_reg_select) {
        ldebug("read master ISR = %02x", master.isr);
        return master.isr;
      }
      ldebug("read master IRR = %02x", master.irr);
      return master.irr;
    case 0x21:
      ldebug("read master IMR = %02x", master.imr);
      return master.imr;
    case 0xA0:
      if (slave.read_reg_select) {
        ldebug("read slave ISR = %02x", slave.isr);
        return slave.isr;
      }
      ldebug("read slave IRR = %02x", slave.irr);
      return slave.irr;
    case 0xA1:
      ldebug("read slave IMR = %02x", slave.imr);
      return slave.imr;
  }
  panic("io read to address %04x", port);
  return 0;
}

void zv_pic_c::write(Bit32u port, Bit32u value) {
  ldebug("IO write to %04x = %02x", port, value);
  switch (port) {
    case 0x20:
      write_command(master, true, Bit8u(value));
      return;
    case 0x21:
      write_data(master, true, Bit8u(value));
      return;
    case 0xA0:
      write_command(slave, false, Bit8u(value));
      return;
    case 0xA1:
      write_data(slave, false, Bit8u(value));
      return;
  }
}

void zv_pic_c::write_command(zv_pic_t &chip, bool is_master, Bit8u value) {
  const char *who = is_master ? "master" : "slave";
  // Bit 4 marks ICW1 and is tested first, because the remaining bits then have other meanings than
  // in OCW2 and OCW3.
  if (value & 0x10) {
    if (is_master) {
      ldebug("master: init command 1 found");
      ldebug("        requires 4 = %u", value & 1);
      ldebug("        cascade mode: [0=cascade,1=single] %u", (value >> 1) & 1);
    } else {
      ldebug("slave: init command 1 found");
      ldebug("       requires 4 = %u", value & 1);
      ldebug("       cascade mode: [0=cascade,1=single] %u", (value >> 1) & 1);
    }
    // Requests, services and the mask are dropped, but IRQ_line is kept: an input that is still
    // high must go low before it can request again.
    chip.imr = chip.isr = chip.irr = 0;
    chip.requires_4 = value & 1;
    chip.lowest_priority = 7;
    chip.auto_eoi = 0;
    // The following data-port writes are now taken as ICW2, ICW3 and, if announced by bit 0, ICW4,
    // instead of as a mask.
    chip.in_init = true;
    chip.byte_expected = 2;
    chip.rotate_on_autoeoi = false;
    chip.INT = false;
    if (value & 0x02) panic("%s: ICW1: single mode not supported", who);
    if (value & 0x08)
      panic("%s: ICW1: level sensitive mode not supported", who);
    else
      ldebug("%s: ICW1: edge triggered mode selected", who);
    // INTR has to drop along with master.INT, or the processor would acknowledge a request that no
    // longer exists.
    if (is_master) zv_pc_system.set_INTR(0);
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    // The poll bit wins: the register and special-mask bits of the same byte are ignored.
    if (value & 0x04) {
      chip.polled = true;
      return;
    }
    // Only 2 (IRR) and 3 (ISR) change the selection; with 0 or 1 the earlier choice stays.
    if ((value & 0x03) == 0x02) chip.read_reg_select = 0;
    if ((value & 0x03) == 0x03) chip.read_reg_select = 1;
    if ((value & 0x60) == 0x40) chip.special_mask = false;
    if ((value & 0x60) == 0x60) {
      chip.special_mask = true;
      // Special mask mode lifts the block that a line in service puts on lower ones, so a waiting
      // request may now go out.
      service(chip, is_master);
    }
    return;
  }
  // OCW2
  if (value == 0x00) {
    chip.rotate_on_autoeoi = false;
  } else if (value == 0x80) {
    chip.rotate_on_autoeoi = true;
  } else if (value == 0x20) {
    clear_highest_interrupt(chip);
    service(chip, is_master);
  } else if (value == 0xA0) {
    clear_highest_interrupt(chip);
    chip.lowest_priority = (chip.lowest_priority + 1) & 7;
    service(chip, is_master);
  } else if (value == 0x40) {
    info("IRQ no-op");
  } else if (value >= 0x60 && value <= 0x67) {
    // A specific EOI names its line in the low three bits: 63h clears isr bit 3, whatever the
    // priorities are.
    chip.isr &= Bit8u(~(1u << (value - 0x60)));
    service(chip, is_master);
  } else if (value >= 0xC0 && value <= 0xC7) {
    info("IRQ lowest command 0x%x", value);
    chip.lowest_priority = value - 0xC0;
  } else if (value >= 0xE0 && value <= 0xE7) {
    unsigned n = value - 0xE0;
    chip.isr &= Bit8u(~(1u << n));
    chip.lowest_priority = Bit8u(n);
    service(chip, is_master);
  } else if (is_master) {
    panic("write to port 20h = %02x", value);
  } else {
    panic("write to port A0h = %02x", value);
  }
}

void zv_pic_c::write_data(zv_pic_t &chip, bool is_master, Bit8u value) {
  if (chip.in_init) {
    switch (chip.byte_expected) {
      case 2:
        chip.interrupt_offset = value & 0xF8;
        chip.byte_expected = 3;
        if (is_master) {
          ldebug("master: init command 2 = %02x", value);
          ldebug("        offset = INT %02x", chip.interrupt_offset);
        } else {
          ldebug("slave: init command 2 = %02x", value);
          ldebug("       offset = INT %02x", chip.interrupt_offset);
        }
        return;
      case 3:
        ldebug("%s: init command 3 = %02x", is_master ? "master" : "slave", value);
        if (chip.requires_4)
          chip.byte_expected = 4;
        else
          chip.in_init = false;
        return;
      case 4:
        ldebug("%s: init command 4 = %02x", is_master ? "master" : "slave", value);
        if (value & 0x02) {
          ldebug("       auto EOI");
          chip.auto_eoi = 1;
        } else {
          ldebug("normal EOI interrupt");
          chip.auto_eoi = 0;
        }
        if (value & 0x01)
          ldebug("       80x86 mode");
        else
          panic("       not 80x86 mode");
        chip.in_init = false;
        return;
      default:
        if (is_master)
          panic("master expecting bad init command");
        else
          panic("slave: expecting bad init command");
        break;
    }
  }
  if (is_master)
    ldebug("setting master pic IMR to %02x", value);
  else
    ldebug("setting slave pic IMR to %02x", value);
  // Outside initialisation a data-port write is the mask. Requests keep collecting in irr while
  // masked, so clearing a bit can release one at once.
  chip.imr = value;
  service(chip, is_master);
}

void zv_pic_c::clear_highest_interrupt(zv_pic_t &chip) {
  unsigned line = (chip.lowest_priority + 1) & 7;
  for (int i = 0; i < 8; i++, line = (line + 1) & 7) {
    if (chip.isr & (1u << line)) {
      chip.isr &= Bit8u(~(1u << line));
      return;
    }
  }
}

void zv_pic_c::service(zv_pic_t &chip, bool is_master) {
  unsigned highest = (chip.lowest_priority + 1) & 7;
  if (chip.INT) return;
  unsigned bound = highest;
  if (!chip.special_mask && chip.isr) {
    unsigned line = highest;
    while (!(chip.isr & (1u << line))) line = (line + 1) & 7;
    if (line == highest) return;  // the highest-priority line is in service: nothing can preempt it
    bound = line;
  }
  Bit8u requests = chip.irr & Bit8u(~chip.imr);
  if (!requests) return;
  unsigned line = highest;
  // The test stands at the end because bound equals the starting line when the full circle is
  // searched; a test at the top would search nothing.
  do {
    bool skip = chip.special_mask && (chip.isr & (1u << line));
    if (!skip && (requests & (1u << line))) {
      signal(chip, is_master, line);
      return;
    }
    line = (line + 1) & 7;
  } while (line != bound);
}

void zv_pic_c::signal(zv_pic_t &chip, bool is_master, unsigned line) {
  if (is_master) {
    ldebug("signalling IRQ(%u)", line);
    chip.INT = true;
    zv_pc_system.set_INTR(1);
    chip.irq = Bit8u(line);
  } else {
    ldebug("slave: signalling IRQ(%u)", line + 8);
    chip.irq = Bit8u(line);
    chip.INT = true;
    raise_irq(2);
  }
}

void zv_pic_c::raise_irq(unsigned irq) {
  if (irq > 15) return;
  bool is_master = irq < 8;
  zv_pic_t &chip = is_master ? master : slave;
  unsigned line = irq & 7;
  // Requests are edge-triggered: raising a line that is already high adds no second request, and
  // lower_irq has to come between two raises.
  if (chip.IRQ_line[line]) return;
  ldebug("IRQ line %d now high", irq);
  chip.IRQ_line[line] = true;
  chip.irr |= Bit8u(1u << line);
  service(chip, is_master);
}

void zv_pic_c::lower_irq(unsigned irq) {
  if (irq > 15) return;
  bool is_master = irq < 8;
  zv_pic_t &chip = is_master ? master : slave;
  unsigned line = irq & 7;
  if (!chip.IRQ_line[line]) return;
  ldebug("IRQ line %d now low", irq);
  chip.IRQ_line[line] = false;
  // A request withdrawn before its acknowledge is forgotten; a service already begun stays in isr.
  chip.irr &= Bit8u(~(1u << line));
  if ((chip.irr & Bit8u(~chip.imr)) == 0) {
    if (is_master) {
      zv_pc_system.set_INTR(0);
      chip.INT = false;
    } else {
      chip.INT = false;
      lower_irq(2);
    }
  }
}

Bit8u zv_pic_c::IAC(void) {
  zv_pc_system.set_INTR(0);
  // Cleared before the service calls below, which would otherwise return at once and leave the
  // next request unsignalled.
  master.INT = false;
  master.irr &= Bit8u(~(1u << master.irq));
  if (!master.auto_eoi)
    master.isr |= Bit8u(1u << master.irq);
  else if (master.rotate_on_autoeoi)
    master.lowest_priority = master.irq;
  Bit8u vector;
  if (master.irq != 2) {
    vector = Bit8u(master.irq + master.interrupt_offset);
  } else {
    slave.irr &= Bit8u(~(1u << slave.irq));
    vector = Bit8u(slave.irq + slave.interrupt_offset);
    // Has to happen before the slave is serviced again: raise_irq(2) ignores a line that is still
    // marked high, and the slave's next request would be lost.
    master.IRQ_line[2] = false;
    slave.INT = false;
    if (!slave.auto_eoi)
      slave.isr |= Bit8u(1u << slave.irq);
    else if (slave.rotate_on_autoeoi)
      slave.lowest_priority = slave.irq;
    service(slave, false);
  }
  // Comes after the vector is computed, because signalling the next request overwrites master.irq.
  service(master, true);
  return vector;
}
