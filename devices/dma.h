// The pair of 8237 DMA controllers of the PC/AT: controller 0 serves the 8-bit channels 0-3,
// controller 1 the 16-bit channels 4-7, and controller 0 is cascaded into channel 4. A device raises
// its channel's request with set_DRQ; the request travels to the PC system's HRQ, and every bus grant
// (raise_HLDA) moves one byte or one word between guest memory and the device's callback.
#pragma once

#include "devices/iodev.h"

class zv_dma_c : public zv_dma_stub_c {
 public:
  zv_dma_c();
  ~zv_dma_c() override;

  void init(void) override;
  void reset(unsigned type) override;
  unsigned registerDMA8Channel(unsigned channel, zv_dma_read8_t dmaRead, zv_dma_write8_t dmaWrite,
                               const char *name) override;
  unsigned registerDMA16Channel(unsigned channel, zv_dma_read16_t dmaRead, zv_dma_write16_t dmaWrite,
                                const char *name) override;
  unsigned unregisterDMAChannel(unsigned channel) override;
  bool get_TC(void) override { return TC; }
  void set_DRQ(unsigned channel, unsigned level) override;
  void raise_HLDA(void) override;

  static Bit32u read_handler(void *context, Bit32u port, unsigned length);
  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);

  struct channel_t {
    Bit8u mode_type;      // 0 demand, 1 single, 2 block, 3 cascade
    bool decrement;       // the address counts down
    bool autoinit;        // reload the base values at terminal count
    Bit8u transfer_type;  // 0 verify, 1 write (device to memory), 2 read (memory to device), 3 undefined
    Bit16u base_address, current_address;  // bytes on controller 0, words on controller 1
    Bit16u base_count, current_count;      // transfers remaining minus one
    Bit8u page_reg;                        // bits 23-16 of the physical address
    bool used;
  };

  struct controller_t {
    bool mask[4];
    bool flip_flop;  // false: the next address or count byte is the low byte
    Bit8u status;    // bits 0-3 terminal count reached, bits 4-7 request pending
    channel_t chan[4];
  };

  struct {
    controller_t controller[2];
  } s;

 private:
  struct handlers_t {
    zv_dma_read8_t dmaRead8;
    zv_dma_write8_t dmaWrite8;
    zv_dma_read16_t dmaRead16;
    zv_dma_write16_t dmaWrite16;
  };

  Bit32u read(Bit32u port);
  void write(Bit32u port, Bit8u value);
  // Writes register `reg` (0-15, controller 0's numbering) of controller `ma_sl`.
  void write_register(unsigned ma_sl, unsigned reg, Bit8u value);
  void reset_controller(unsigned ma_sl);
  // Passes the controller's pending requests on: to HRQ for controller 1, to channel 4 for controller 0.
  void control_HRQ(unsigned ma_sl);
  Bit32u physical_address(unsigned ma_sl, const channel_t &chan, Bit16u address) const {
    return (Bit32u(chan.page_reg) << 16) | (Bit32u(address) << ma_sl);
  }

  handlers_t h[4];
  bool TC;

  static const Bit8u channelindex[7];
};

extern zv_dma_c *theDmaDevice;
