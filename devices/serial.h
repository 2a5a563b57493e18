// COM1, a 16550-compatible UART at 0x3F8-0x3FF with interrupt line 4. There is no host side:
// transmitted characters are dropped unless the port is in loopback mode, where they come back as
// received characters. Character timing follows the programmed baud rate through three timers.
#pragma once

#include "devices/iodev.h"

enum zv_serial_event_t {
  SERIAL_EVENT_RECHECK = 0,  // only re-drive the interrupt line
  SERIAL_EVENT_RX_DATA = 1,
  SERIAL_EVENT_TX_EMPTY = 2,
  SERIAL_EVENT_LINE_STATUS = 3,
  SERIAL_EVENT_MODEM_STATUS = 4,
  SERIAL_EVENT_FIFO_TIMEOUT = 5
};

#define ZV_SERIAL_MAXDEV 4
#define ZV_SERIAL_FIFO_SIZE 16

// Flags are 0 or 1.
struct zv_serial_port_t {
  // Interrupt pending per source (enabled and signalled).
  Bit32u int_line_status, int_modem_status, int_rx_data, int_tx_empty, int_fifo_timeout;
  // Signalled while its interrupt was disabled, waiting for the enable.
  Bit32u held_line_status, held_modem_status, held_rx_data, held_fifo_timeout;
  Bit8u port_irq;
  Bit8u rx_fifo_count, tx_fifo_count;
  Bit32u baud_rate;
  int tx_timer;
  Bit32u rx_poll_started;
  int rx_timer;
  int fifo_timer;
  Bit8u rbr, thr;
  Bit32u ier_rx_data, ier_tx_empty, ier_line_status, ier_modem_status;
  Bit32u iir_no_interrupt;
  Bit8u iir_id;
  Bit32u fifo_enabled;
  Bit8u rx_trigger;
  Bit8u lcr_word_length;
  Bit32u lcr_stop_bits, lcr_parity_enable, lcr_even_parity, lcr_stick_parity, lcr_break, lcr_dlab;
  Bit32u mcr_dtr, mcr_rts, mcr_out1, mcr_out2, mcr_loopback;
  Bit32u lsr_data_ready, lsr_overrun, lsr_parity_error, lsr_framing_error, lsr_break, lsr_thr_empty,
      lsr_tsr_empty, lsr_fifo_error;
  Bit32u msr_delta_cts, msr_delta_dsr, msr_ri_trailing_edge, msr_delta_dcd, msr_cts, msr_dsr, msr_ri, msr_dcd;
  Bit8u scratch;
  Bit8u tsr;
  Bit8u rx_fifo[ZV_SERIAL_FIFO_SIZE];
  Bit8u tx_fifo[ZV_SERIAL_FIFO_SIZE];
  Bit8u divisor_low, divisor_high;
};

class zv_serial_c : public zv_devmodel_c {
 public:
  zv_serial_c();
  ~zv_serial_c() override {}
  void init(void) override;
  void reset(unsigned) override {}

  static Bit32u read_handler(void *context, Bit32u port, unsigned length);
  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);

  void raise_interrupt(Bit8u port, int source);
  void lower_interrupt(Bit8u port);
  void rx_fifo_enq(Bit8u port, Bit8u data);

  static void tx_timer_handler(void *context);
  static void rx_timer_handler(void *context);
  static void fifo_timer_handler(void *context);

  struct {
    zv_serial_port_t serial[ZV_SERIAL_MAXDEV];
  } s;

 private:
  Bit32u read(Bit32u address);
  void write(Bit32u address, Bit8u value);
  void write_ier(Bit8u value);
  void write_mcr(Bit8u value);
  void update_baud_rate(void);
  // One character time in microseconds at the current baud rate and word length.
  double char_time_usec(void) const;
  void tx_timer(void);
  void rx_timer(void);
  void fifo_timer(void);

  char port_name[16];
};

extern zv_serial_c *theSerialDevice;
// The host terminal descriptor: -1, since no host terminal is ever opened.
extern int tty_id;
