// The parallel port.
#include "devices/parallel.h"

#include <cerrno>
#include <cstring>

#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/option_read.h"
#include "framework/param.h"
#include "framework/siminterface.h"

// The guest prints by writing a byte to 0x378 and then raising the strobe bit at 0x37A, on which
// write has virtual_printer append the latched byte to the output file. That starts an acknowledge
// in the status flags and, in interrupt mode, raises IRQ 7; reading 0x379 reports the acknowledge
// and ends it. init must come first, since it registers the ports, sets the idle flags and opens
// the file.
zv_parallel_c *theParallelDevice = nullptr;

ZV_DEFINE_PLUGIN(parallel, zv_parallel_c, theParallelDevice, parallel, "parallel")

namespace {
// Option ids of parallel port 1.
const zv_id kIdParallel1Enabled = 520;
const zv_id kIdParallel1Outfile = 521;

bool port_enabled(void) {
  return zv_option_on(kIdParallel1Enabled);
}

// An unset option becomes an empty string, so init can test the first character without a null
// check.
const char *output_file_option(void) {
  const char *name = zv_option_text(kIdParallel1Outfile, nullptr);
  return name ? name : "";
}
}  // namespace

zv_parallel_c::zv_parallel_c() : output_file(nullptr) {
  put("PAR");
  settype(11);
  memset(&s, 0, sizeof s);
}

zv_parallel_c::~zv_parallel_c() {
  // The object owns the file from init until here.
  if (output_file) fclose(output_file);
}

void zv_parallel_c::init(void) {
  ldebug("Init $Id: parallel.cc, parallel port 1 $");
  if (!port_enabled()) return;
  zv_devices.register_irq(7, "Parallel Port 1");
  info("parallel port 1 at 0x378 irq 7");
  for (unsigned port = 0x378; port <= 0x37A; port++)
    zv_devices.register_io_read_handler(this, read_handler, port, "Parallel Port 1", 1);
  // Port 0x379 gets no write handler: status is only read, while data and control go both ways.
  zv_devices.register_io_write_handler(this, write_handler, 0x378, "Parallel Port 1", 1);
  zv_devices.register_io_write_handler(this, write_handler, 0x37A, "Parallel Port 1", 1);

  // The idle state: the status port reads D8h (not busy, no acknowledge, selected, no error) and
  // the control port 0Ch.
  s.status_error = 1;
  s.status_select = 1;
  s.status_paper_end = 0;
  s.status_ack = 1;
  s.status_busy = 1;
  s.control_strobe = 0;
  s.control_autofeed = 0;
  s.control_init = 1;
  s.control_select_in = 1;
  s.control_irq = 0;
  s.control_input = 0;
  s.init_pending = 0;

  const char *name = output_file_option();
  // A repeated init keeps the open file, because opening it again with "wb" would erase what was
  // printed.
  if (name[0] != '\0' && !output_file) {
    output_name = name;
    output_file = fopen(name, "wb");
    if (!output_file) panic("Could not open '%s' to write parport1 output", name);
  }
}

void zv_parallel_c::virtual_printer(void) {
  // An offline printer takes no byte and gives neither acknowledge nor interrupt.
  if (!s.status_select) {
    error("data is valid, but printer is offline");
    return;
  }
  if (output_file) {
    // Flushed per byte: the file holds everything printed so far even if the run ends abruptly.
    if (fwrite(&s.data_latch, 1, 1, output_file) != 1 || fflush(output_file) != 0) {
      error("Could not write parport1 output to '%s': %s", output_name.c_str(), strerror(errno));
      // Clears the stream's error flag; a failed write is reported and the guest still gets its
      // acknowledge.
      clearerr(output_file);
    }
  }
  if (s.control_irq) zv_devices.pic->raise_irq(7);
  s.status_busy = 1;
  s.status_ack = 0;
}

Bit32u zv_parallel_c::read_handler(void *context, Bit32u port, unsigned) {
  return static_cast<zv_parallel_c *>(context)->read(port);
}

void zv_parallel_c::write_handler(void *context, Bit32u port, Bit32u value, unsigned) {
  static_cast<zv_parallel_c *>(context)->write(port, Bit8u(value));
}

Bit32u zv_parallel_c::read(Bit32u port) {
  switch (port) {
    case 0x378:
      if (!s.control_input) return s.data_latch;
      error("read: input mode not supported");
      return 0xFF;
    case 0x379: {
      // Computed before the flags change below, so this read still shows the pulse that it ends:
      // after a printed byte the first read gives 98h and the next D8h.
      Bit32u value = (s.status_busy << 7) | (s.status_ack << 6) | (s.status_paper_end << 5) |
                     (s.status_select << 4) | (s.status_error << 3);
      if (!s.status_ack) {
        // The guest has seen the acknowledge pulse: end it.
        s.status_ack = 1;
        if (s.control_irq) zv_devices.pic->lower_irq(7);
      }
      // Must follow the acknowledge block, which would otherwise end the new pulse at once. After
      // an init request on an idle, selected printer, successive reads give 58h (busy), 98h
      // (acknowledge) and D8h (idle).
      if (s.init_pending) {
        s.status_select = 1;
        s.status_busy = 1;
        s.status_ack = 0;
        if (s.control_irq) zv_devices.pic->raise_irq(7);
        s.init_pending = 0;
      }
      ldebug("read: status register returns 0x%02x", value);
      return value;
    }
    default: {
      Bit32u value = (s.control_input << 5) | (s.control_irq << 4) | (s.control_select_in << 3) |
                     (s.control_init << 2) | (s.control_autofeed << 1) | s.control_strobe;
      ldebug("read: control register returns 0x%02x", value);
      return value;
    }
  }
}

void zv_parallel_c::write(Bit32u port, Bit8u value) {
  if (port == 0x378) {
    s.data_latch = value;
    ldebug("write: data output register = 0x%02x", value);
    return;
  }
  // Control register.
  if (value & 0x01) {
    // Writing the strobe bit as 1 again prints nothing; it has to drop to 0 first. The byte is
    // printed before the other bits of this write are applied, so the online state and interrupt
    // mode of the earlier write decide.
    if (!s.control_strobe) {
      s.control_strobe = 1;
      virtual_printer();  // the rising edge prints
    }
  } else {
    s.control_strobe = 0;
  }
  s.control_autofeed = (value >> 1) & 1;
  if (value & 0x04) {
    // Only a change of this bit from 0 to 1 requests an initialisation, which the status reads
    // then complete.
    if (!s.control_init) {
      s.status_select = 0;
      s.status_busy = 0;
      s.init_pending = 1;
      s.control_init = 1;
      ldebug("printer init requested");
    }
  } else {
    s.control_init = 0;
  }
  if (value & 0x08) {
    if (!s.control_select_in) {
      s.control_select_in = 1;
      ldebug("printer now online");
    }
  } else if (s.control_select_in) {
    s.control_select_in = 0;
    ldebug("printer now offline");
  }
  // The online status follows bit 3 on each control write; with the bit clear, virtual_printer
  // refuses later bytes.
  s.status_select = s.control_select_in;
  if (value & 0x10) {
    if (!s.control_irq) {
      s.control_irq = 1;
      ldebug("irq mode selected");
    }
  } else if (s.control_irq) {
    s.control_irq = 0;
    ldebug("polling mode selected");
  }
  if (value & 0x20) {
    if (!s.control_input) {
      s.control_input = 1;
      ldebug("data input mode selected");
    }
  } else if (s.control_input) {
    s.control_input = 0;
    ldebug("data output mode selected");
  }
  if (value & 0xC0) error("write: unsupported control bit ignored");
}
