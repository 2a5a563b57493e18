// The serial port COM1.
#include "devices/serial.h"

#include <cstdio>
#include <cstring>

#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/option_read.h"
#include "framework/param.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"

// Emulates one UART on s.serial[0]: its registers, interrupts and character timing. Port accesses
// arrive through static handlers and go to read and write. A character sent by the guest moves
// from the holding register or FIFO into the shift register, and tx_timer completes it one
// character time later, passing it to rx_fifo_enq in loopback mode. Interrupt sources have pending
// flags, which raise_interrupt and lower_interrupt turn into the state of the interrupt line. init
// must run first, since it registers the handlers and timers and sets the idle state.
zv_serial_c *theSerialDevice = nullptr;
int tty_id = -1;

ZV_DEFINE_PLUGIN(serial, zv_serial_c, theSerialDevice, serial, "serial")

namespace {
// Option id of "Enable serial port #1 (COM1)".
const zv_id kIdSerial1Enabled = 461;

bool port_enabled(void) {
  return zv_option_on(kIdSerial1Enabled);
}

// Removes the oldest byte of a FIFO holding `count` bytes.
void fifo_pop(Bit8u *fifo, Bit8u &count) {
  // The regions overlap, hence memmove. Callers make sure that count is above 0, because a Bit8u
  // of 0 would wrap to 255.
  memmove(fifo, fifo + 1, ZV_SERIAL_FIFO_SIZE - 1);
  count--;
}
}  // namespace

zv_serial_c::zv_serial_c() {
  put("SER");
  settype(16);
  tty_id = -1;
  memset(&s, 0, sizeof s);
  for (zv_serial_port_t &p : s.serial) p.tx_timer = p.rx_timer = p.fifo_timer = ZV_NULL_TIMER_HANDLE;
  port_name[0] = '\0';
}

void zv_serial_c::init(void) {
  // A disabled port registers no interrupt, timer or I/O handler.
  if (!port_enabled()) return;
  snprintf(port_name, sizeof port_name, "Serial Port %d", 1);
  zv_serial_port_t &p = s.serial[0];
  p.port_irq = 4;
  zv_devices.register_irq(p.port_irq, port_name);
  if (p.tx_timer == ZV_NULL_TIMER_HANDLE)
    p.tx_timer = zv_pc_system.register_timer(this, tx_timer_handler, 0, 0, 0, "serial.tx");
  if (p.rx_timer == ZV_NULL_TIMER_HANDLE)
    p.rx_timer = zv_pc_system.register_timer(this, rx_timer_handler, 0, 0, 0, "serial.rx");
  if (p.fifo_timer == ZV_NULL_TIMER_HANDLE)
    p.fifo_timer = zv_pc_system.register_timer(this, fifo_timer_handler, 0, 0, 0, "serial.fifo");

  // The timer handles must survive the memset below, or the port could no longer arm its own
  // timers.
  int tx = p.tx_timer, rx = p.rx_timer, fifo = p.fifo_timer;
  memset(&p, 0, sizeof p);
  p.tx_timer = tx;
  p.rx_timer = rx;
  p.fifo_timer = fifo;
  p.port_irq = 4;
  p.baud_rate = 115200;
  // Idle state: nothing to report and both transmit stages empty, so a guest polling the line
  // status can send at once. Divisor 1 matches the 115200 baud set above.
  p.iir_no_interrupt = 1;
  p.lsr_thr_empty = 1;
  p.lsr_tsr_empty = 1;
  p.divisor_low = 1;

  for (unsigned port = 0x3F8; port <= 0x3FF; port++) {
    ldebug("register read/write: 0x%04x", port);
    zv_devices.register_io_read_handler(this, read_handler, port, port_name, 1);
    zv_devices.register_io_write_handler(this, write_handler, port, port_name, 1);
  }
  info("com%d at 0x%04x irq %d", 1, 0x3F8, 4);
}

// The word length field holds 0 to 3 for 5 to 8 data bits. At 115200 baud and field 3 the result
// is about 69.4 microseconds, cut to 69 when the transmit timer is armed. baud_rate must not be 0;
// init and update_baud_rate see to that.
double zv_serial_c::char_time_usec(void) const {
  const zv_serial_port_t &p = s.serial[0];
  return (1000000.0 / p.baud_rate) * (p.lcr_word_length + 5);
}

// Marks a source as pending and drives the line. Disabled receive, line-status and timeout events
// are parked in their held flags for write_ier to release. Transmitter-empty has no held flag,
// because write_ier derives it again from lsr_thr_empty.
void zv_serial_c::raise_interrupt(Bit8u port, int source) {
  zv_serial_port_t &p = s.serial[port];
  switch (source) {
    case SERIAL_EVENT_RX_DATA:
      if (!p.ier_rx_data) {
        p.held_rx_data = 1;
        return;
      }
      p.int_rx_data = 1;
      break;
    case SERIAL_EVENT_TX_EMPTY:
      if (!p.ier_tx_empty) return;
      p.int_tx_empty = 1;
      break;
    case SERIAL_EVENT_LINE_STATUS:
      if (!p.ier_line_status) {
        p.held_line_status = 1;
        return;
      }
      p.int_line_status = 1;
      break;
    case SERIAL_EVENT_MODEM_STATUS:
      // The caller sets held_modem_status beforehand. With the source disabled it stays set until
      // write_ier enables the source or the guest reads the modem status.
      if (!(p.held_modem_status && p.ier_modem_status)) return;
      p.held_modem_status = 0;
      p.int_modem_status = 1;
      break;
    case SERIAL_EVENT_FIFO_TIMEOUT:
      if (!p.ier_rx_data) {
        p.held_fifo_timeout = 1;
        return;
      }
      p.int_fifo_timeout = 1;
      break;
    default:  // SERIAL_EVENT_RECHECK
      break;
  }
  // OUT2 gates the interrupt output.
  if (p.mcr_out2) zv_devices.pic->raise_irq(p.port_irq);
}

// Callers clear their own pending flag first. The line drops once all five flags are clear, so
// ending a receive interrupt while a line-status interrupt is pending leaves it raised.
void zv_serial_c::lower_interrupt(Bit8u port) {
  zv_serial_port_t &p = s.serial[port];
  if (!(p.int_line_status || p.int_modem_status || p.int_rx_data || p.int_tx_empty || p.int_fifo_timeout))
    zv_devices.pic->lower_irq(p.port_irq);
}

Bit32u zv_serial_c::read_handler(void *context, Bit32u port, unsigned) {
  return static_cast<zv_serial_c *>(context)->read(port);
}

void zv_serial_c::write_handler(void *context, Bit32u port, Bit32u value, unsigned) {
  static_cast<zv_serial_c *>(context)->write(port, Bit8u(value));
}

Bit32u zv_serial_c::read(Bit32u address) {
  ldebug("register read from address 0x%04x - ", address);
  zv_serial_port_t &p = s.serial[0];
  Bit8u val = 0;
  switch (address) {
    case 0x3F8:
      if (p.lcr_dlab) {
        val = p.divisor_low;
      } else if (p.fifo_enabled) {
        val = p.rx_fifo[0];
        if (p.rx_fifo_count > 0) fifo_pop(p.rx_fifo, p.rx_fifo_count);
        // The receive conditions end with the last byte; while bytes remain, data-ready and the
        // pending interrupts stay as they are.
        if (p.rx_fifo_count == 0) {
          p.held_fifo_timeout = 0;
          p.lsr_data_ready = 0;
          p.int_rx_data = 0;
          p.held_rx_data = 0;
          p.int_fifo_timeout = 0;
          lower_interrupt(0);
        }
      } else {
        val = p.rbr;
        p.held_rx_data = 0;
        p.lsr_data_ready = 0;
        p.int_rx_data = 0;
        lower_interrupt(0);
      }
      break;
    case 0x3F9:
      if (p.lcr_dlab)
        val = p.divisor_high;
      else
        val = Bit8u(p.ier_rx_data | (p.ier_tx_empty << 1) | (p.ier_line_status << 2) | (p.ier_modem_status << 3));
      break;
    case 0x3FA:
      p.iir_no_interrupt = 0;
      // Tested from highest to lowest priority. The id lands in bits 1 to 3, and bit 0 set means
      // nothing is pending: a lone receive interrupt with the FIFO on reads as 0xC4, and no
      // interrupt with the FIFO off reads as 0x01.
      if (p.int_line_status) {
        p.iir_id = 3;
      } else if (p.int_fifo_timeout) {
        p.iir_id = 6;
      } else if (p.int_rx_data) {
        p.iir_id = 2;
      } else if (p.int_tx_empty) {
        p.iir_id = 1;
      } else if (p.int_modem_status) {
        p.iir_id = 0;
      } else {
        p.iir_id = 0;
        p.iir_no_interrupt = 1;
      }
      // Reading IIR ends a transmitter-empty interrupt.
      p.int_tx_empty = 0;
      lower_interrupt(0);
      val = Bit8u(p.iir_no_interrupt | (p.iir_id << 1) | (p.fifo_enabled ? 0xC0 : 0x00));
      break;
    case 0x3FB:
      val = Bit8u(p.lcr_word_length | (p.lcr_stop_bits << 2) | (p.lcr_parity_enable << 3) |
                  (p.lcr_even_parity << 4) | (p.lcr_stick_parity << 5) | (p.lcr_break << 6) | (p.lcr_dlab << 7));
      break;
    case 0x3FC:
      val = Bit8u(p.mcr_dtr | (p.mcr_rts << 1) | (p.mcr_out1 << 2) | (p.mcr_out2 << 3) | (p.mcr_loopback << 4));
      break;
    case 0x3FD:
      val = Bit8u(p.lsr_data_ready | (p.lsr_overrun << 1) | (p.lsr_parity_error << 2) |
                  (p.lsr_framing_error << 3) | (p.lsr_break << 4) | (p.lsr_thr_empty << 5) |
                  (p.lsr_tsr_empty << 6) | (p.lsr_fifo_error << 7));
      // The value is built before these flags are cleared, so the guest sees an overrun once.
      // Data-ready and the transmitter bits stay, since they follow the buffers.
      p.held_line_status = 0;
      p.lsr_overrun = 0;
      p.lsr_break = 0;
      p.int_line_status = 0;
      lower_interrupt(0);
      break;
    case 0x3FE:
      val = Bit8u(p.msr_delta_cts | (p.msr_delta_dsr << 1) | (p.msr_ri_trailing_edge << 2) |
                  (p.msr_delta_dcd << 3) | (p.msr_cts << 4) | (p.msr_dsr << 5) | (p.msr_ri << 6) | (p.msr_dcd << 7));
      p.held_modem_status = 0;
      p.msr_delta_cts = p.msr_delta_dsr = p.msr_ri_trailing_edge = p.msr_delta_dcd = 0;
      p.int_modem_status = 0;
      lower_interrupt(0);
      break;
    case 0x3FF:
      val = p.scratch;
      break;
    default:
      panic("unsupported io read from address=0x%04x!", address);
      return 0;
  }
  ldebug("val =  0x%02x", val);
  return val;
}

void zv_serial_c::write(Bit32u address, Bit8u value) {
  ldebug("write to address: 0x%04x = 0x%02x", address, value);
  zv_serial_port_t &p = s.serial[0];
  switch (address) {
    case 0x3F8: {
      if (p.lcr_dlab) {
        p.divisor_low = value;
        update_baud_rate();
        break;
      }
      // Cuts the character to the word length: field 0 gives the mask 0x1F, field 3 gives 0xFF.
      Bit8u data = value & Bit8u(0xFF >> (3 - p.lcr_word_length));
      // An earlier character is still waiting. With the FIFO on, the new one queues behind it, or
      // is dropped if 16 are waiting; with the FIFO off it is dropped and thr keeps the old one.
      if (!p.lsr_thr_empty) {
        if (p.fifo_enabled) {
          if (p.tx_fifo_count < ZV_SERIAL_FIFO_SIZE)
            p.tx_fifo[p.tx_fifo_count++] = data;
          else
            error("com1: transmit FIFO overflow");
        } else {
          error("write to tx hold register when not empty");
        }
        break;
      }
      if (p.fifo_enabled) {
        // The holding side is empty, so the FIFO has room; the bound only guards the array.
        if (p.tx_fifo_count < ZV_SERIAL_FIFO_SIZE) p.tx_fifo[p.tx_fifo_count++] = data;
      } else {
        p.thr = data;
      }
      p.lsr_thr_empty = 0;
      // The shift register is busy, so the character waits for tx_timer. Filling the holding side
      // also ends a transmitter-empty interrupt.
      if (!p.lsr_tsr_empty) {
        p.int_tx_empty = 0;
        lower_interrupt(0);
        break;
      }
      // The transmitter is idle: start sending at once.
      if (!p.fifo_enabled) {
        p.tsr = p.thr;
        p.lsr_thr_empty = 1;
      } else {
        p.tsr = p.tx_fifo[0];
        fifo_pop(p.tx_fifo, p.tx_fifo_count);
        p.lsr_thr_empty = p.tx_fifo_count == 0;
      }
      p.lsr_tsr_empty = 0;
      // This interrupt reports a free holding side, not a finished character, so it is raised as
      // sending starts.
      raise_interrupt(0, SERIAL_EVENT_TX_EMPTY);
      zv_pc_system.activate_timer(p.tx_timer, Bit32u(char_time_usec()), 0);
      break;
    }
    case 0x3F9:
      if (p.lcr_dlab) {
        p.divisor_high = value;
        update_baud_rate();
      } else {
        write_ier(value);
      }
      break;
    case 0x3FA:
      // Turning the FIFO on empties both queues, which is why the old fifo_enabled is tested
      // before it is overwritten. Bits 1 and 2 empty one queue each.
      if (!p.fifo_enabled && (value & 0x01)) {
        info("FIFO enabled");
        p.rx_fifo_count = p.tx_fifo_count = 0;
      }
      if (value & 0x02) p.rx_fifo_count = 0;
      p.fifo_enabled = value & 0x01;
      if (value & 0x04) p.tx_fifo_count = 0;
      // Selects the level used by rx_fifo_enq: writing 0xC1 enables the FIFO with value 3, a level
      // of 14 bytes.
      p.rx_trigger = (value >> 6) & 3;
      break;
    case 0x3FB: {
      p.lcr_word_length = value & 3;
      p.lcr_stop_bits = (value >> 2) & 1;
      p.lcr_parity_enable = (value >> 3) & 1;
      p.lcr_even_parity = (value >> 4) & 1;
      p.lcr_stick_parity = (value >> 5) & 1;
      p.lcr_break = (value >> 6) & 1;
      Bit32u new_dlab = (value >> 7) & 1;
      if (p.lcr_dlab && !new_dlab) {
        // Closing the divisor latch: the first time starts the receive poll.
        if (!p.rx_poll_started && p.baud_rate != 0) {
          p.rx_poll_started = 1;
          zv_pc_system.activate_timer(p.rx_timer, Bit32u(char_time_usec()), 0);
        }
        ldebug("baud rate set - %d", p.baud_rate);
      }
      // Stored last, because the test above compares the old value with the new one.
      p.lcr_dlab = new_dlab;
      break;
    }
    case 0x3FC:
      write_mcr(value);
      break;
    case 0x3FD:
      error("write to line status register ignored");
      break;
    case 0x3FE:
      error("write to MODEM status register ignored");
      break;
    case 0x3FF:
      p.scratch = value;
      break;
    default:
      panic("unsupported io write to address=0x%04x, value = 0x%02x!", address, value);
      break;
  }
}

// Acts on the enable bits that changed. Disabling a source other than transmitter-empty moves its
// pending flag to held, and enabling it moves held back to pending, so a condition survives being
// masked. The line is raised once at the end, after the flags are settled.
void zv_serial_c::write_ier(Bit8u value) {
  zv_serial_port_t &p = s.serial[0];
  bool redrive = false;
  Bit32u rx = value & 1, tx = (value >> 1) & 1, ls = (value >> 2) & 1, ms = (value >> 3) & 1;
  if (p.ier_modem_status != ms) {
    p.ier_modem_status = ms;
    if (ms) {
      if (p.held_modem_status) {
        p.held_modem_status = 0;
        p.int_modem_status = 1;
        redrive = true;
      }
    } else if (p.int_modem_status) {
      p.int_modem_status = 0;
      p.held_modem_status = 1;
      lower_interrupt(0);
    }
  }
  if (p.ier_tx_empty != tx) {
    p.ier_tx_empty = tx;
    if (tx) {
      // Enabling this source while the holding side is empty makes it pending at once, which lets
      // a guest start an interrupt-driven send.
      p.int_tx_empty = p.lsr_thr_empty;
      if (p.int_tx_empty) redrive = true;
    } else {
      p.int_tx_empty = 0;
      lower_interrupt(0);
    }
  }
  if (p.ier_rx_data != rx) {
    p.ier_rx_data = rx;
    if (rx) {
      if (p.held_fifo_timeout) {
        p.held_fifo_timeout = 0;
        p.int_fifo_timeout = 1;
        redrive = true;
      }
      if (p.held_rx_data) {
        p.held_rx_data = 0;
        p.int_rx_data = 1;
        redrive = true;
      }
    } else {
      if (p.int_rx_data) {
        p.int_rx_data = 0;
        p.held_rx_data = 1;
        lower_interrupt(0);
      }
      if (p.int_fifo_timeout) {
        p.int_fifo_timeout = 0;
        p.held_fifo_timeout = 1;
        lower_interrupt(0);
      }
    }
  }
  if (p.ier_line_status != ls) {
    p.ier_line_status = ls;
    if (ls) {
      if (p.held_line_status) {
        p.held_line_status = 0;
        p.int_line_status = 1;
        redrive = true;
      }
    } else if (p.int_line_status) {
      p.int_line_status = 0;
      p.held_line_status = 1;
      lower_interrupt(0);
    }
  }
  // With OUT2 off this has no effect on the line; write_mcr passes the condition on when OUT2 is
  // switched on.
  if (redrive) raise_interrupt(0, SERIAL_EVENT_RECHECK);
}

void zv_serial_c::write_mcr(Bit8u value) {
  zv_serial_port_t &p = s.serial[0];
  Bit32u old_out2 = p.mcr_out2;
  p.mcr_dtr = value & 1;
  p.mcr_rts = (value >> 1) & 1;
  p.mcr_out1 = (value >> 2) & 1;
  p.mcr_out2 = (value >> 3) & 1;
  p.mcr_loopback = (value >> 4) & 1;
  // From a cleared state, writing 0x13 sets DTR, RTS and loopback: CTS and DSR rise with their
  // change bits, and the modem status then reads 0x33.
  if (p.mcr_loopback) {
    // The modem inputs follow the outputs.
    if (p.msr_cts != p.mcr_rts) {
      p.msr_cts = p.mcr_rts;
      p.msr_delta_cts = 1;
      p.held_modem_status = 1;
    }
    if (p.msr_dsr != p.mcr_dtr) {
      p.msr_dsr = p.mcr_dtr;
      p.msr_delta_dsr = 1;
      p.held_modem_status = 1;
    }
    if (p.msr_ri != p.mcr_out1) {
      // Records the fall of RI and not its rise, while the other three change bits record both
      // directions.
      if (p.msr_ri && !p.mcr_out1) p.msr_ri_trailing_edge = 1;
      p.msr_ri = p.mcr_out1;
      p.held_modem_status = 1;
    }
    if (p.msr_dcd != p.mcr_out2) {
      p.msr_dcd = p.mcr_out2;
      p.msr_delta_dcd = 1;
      p.held_modem_status = 1;
    }
    raise_interrupt(0, SERIAL_EVENT_MODEM_STATUS);
  } else {
    p.msr_dcd = p.msr_cts = p.msr_dsr = p.msr_ri = 0;
  }
  // Opening the OUT2 gate passes on a condition that is already pending; without this an
  // interrupt-driven guest that enables OUT2 last would never see its first interrupt.
  if (!old_out2 && p.mcr_out2 &&
      (p.int_line_status || p.int_modem_status || p.int_rx_data || p.int_tx_empty || p.int_fifo_timeout))
    raise_interrupt(0, SERIAL_EVENT_RECHECK);
}

// Divisor 12 gives 9600 baud. A divisor of 0, which can occur between the two byte writes, keeps
// the previous rate and avoids dividing by zero. The largest divisor, 65535, gives 1.76, cut to 1,
// so the rate does not reach 0.
void zv_serial_c::update_baud_rate(void) {
  zv_serial_port_t &p = s.serial[0];
  unsigned divisor = p.divisor_high * 256u + p.divisor_low;
  if (divisor != 0) p.baud_rate = Bit32u(1843200.0 / (divisor * 16.0));
}

// Stores one received character. In FIFO mode the data-ready flag and the receive interrupt wait
// for the trigger level or for fifo_timer, and a full FIFO drops the new byte and flags an
// overrun.
void zv_serial_c::rx_fifo_enq(Bit8u port, Bit8u data) {
  zv_serial_port_t &p = s.serial[port];
  if (p.fifo_enabled) {
    if (p.rx_fifo_count >= ZV_SERIAL_FIFO_SIZE) {
      error("com%d: receive FIFO overflow", port + 1);
      p.lsr_overrun = 1;
      raise_interrupt(port, SERIAL_EVENT_LINE_STATUS);
      return;
    }
    p.rx_fifo[p.rx_fifo_count++] = data;
    bool reached;
    // With setting 2, bytes 1 to 7 each arm the timeout, about 1111 microseconds at 115200 baud
    // and 8 bits, and the eighth cancels it and raises the interrupt. Setting 0 does so for each
    // byte.
    switch (p.rx_trigger) {
      case 1: reached = p.rx_fifo_count == 4; break;
      case 2: reached = p.rx_fifo_count == 8; break;
      case 3: reached = p.rx_fifo_count == 14; break;
      default: reached = true; break;
    }
    if (reached) {
      zv_pc_system.deactivate_timer(p.fifo_timer);
      p.lsr_data_ready = 1;
      raise_interrupt(port, SERIAL_EVENT_RX_DATA);
    } else {
      zv_pc_system.activate_timer(p.fifo_timer, Bit32u(char_time_usec() * 16.0), 0);
    }
    return;
  }
  // Without the FIFO an unread byte is lost: the overrun is flagged and the new byte still
  // replaces it in rbr.
  if (p.lsr_data_ready) {
    error("com%d: overrun error", port + 1);
    p.lsr_overrun = 1;
    raise_interrupt(port, SERIAL_EVENT_LINE_STATUS);
  }
  p.rbr = data;
  p.lsr_data_ready = 1;
  raise_interrupt(port, SERIAL_EVENT_RX_DATA);
}

void zv_serial_c::tx_timer_handler(void *context) { static_cast<zv_serial_c *>(context)->tx_timer(); }
void zv_serial_c::rx_timer_handler(void *context) { static_cast<zv_serial_c *>(context)->rx_timer(); }
void zv_serial_c::fifo_timer_handler(void *context) { static_cast<zv_serial_c *>(context)->fifo_timer(); }

void zv_serial_c::tx_timer(void) {
  zv_serial_port_t &p = s.serial[0];
  // The finished character is looped back first, because tsr may be reloaded below.
  if (p.mcr_loopback) rx_fifo_enq(0, p.tsr);
  p.lsr_tsr_empty = 1;
  bool holding_emptied = false;
  // With three characters in the FIFO, the first two firings leave holding_emptied false; the
  // third takes the last one and raises the interrupt.
  if (p.fifo_enabled && p.tx_fifo_count > 0) {
    p.tsr = p.tx_fifo[0];
    fifo_pop(p.tx_fifo, p.tx_fifo_count);
    p.lsr_tsr_empty = 0;
    holding_emptied = p.tx_fifo_count == 0;
  } else if (!p.lsr_thr_empty) {
    p.tsr = p.thr;
    p.lsr_tsr_empty = 0;
    holding_emptied = true;
  }
  if (p.lsr_tsr_empty) return;  // nothing left: the transmitter is idle
  if (holding_emptied) {
    p.lsr_thr_empty = 1;
    raise_interrupt(0, SERIAL_EVENT_TX_EMPTY);
  }
  zv_pc_system.activate_timer(p.tx_timer, Bit32u(char_time_usec()), 0);
}

void zv_serial_c::rx_timer(void) {
  // No host side to poll: the timer only keeps running at a rate that follows the line settings.
  zv_serial_port_t &p = s.serial[0];
  // At 115200 baud and 8 bits this is 14400 characters per second. With the FIFO off it becomes
  // 57600 while a byte waits unread and 10 otherwise, a poll every 100000 microseconds.
  Bit32u rate = p.baud_rate / (p.lcr_word_length + 5u);
  if (!p.fifo_enabled) rate = p.lsr_data_ready ? rate * 4 : 10;
  // A divisor too large for the word length gives less than one character per second: poll at the
  // slowest whole rate instead of dividing by zero.
  if (rate == 0) rate = 1;
  zv_pc_system.activate_timer(p.rx_timer, Bit32u(1000000.0 / rate), 0);
}

// Runs when the FIFO stayed below its trigger level for the wait set in rx_fifo_enq, so that a
// short message still reaches the guest.
void zv_serial_c::fifo_timer(void) {
  zv_serial_port_t &p = s.serial[0];
  p.lsr_data_ready = 1;
  raise_interrupt(0, SERIAL_EVENT_FIFO_TIMEOUT);
}
