// The DMA controller pair.
#include "devices/dma.h"

#include <cstring>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/pc_system.h"
#include "memory/memory.h"

// Moves data between devices and guest memory through two cascaded four-channel controllers:
// channels 0 to 3 carry bytes, channels 5 to 7 carry words, and channel 4 links the first
// controller to the second. Devices register callbacks for a channel, and the guest programs
// address, count, page and mode through the ports. A device then raises its request with set_DRQ,
// and control_HRQ turns unmasked requests into a hold request to the PC system. Each raise_HLDA
// call that finds an unmasked request selects one channel and handles one byte or word. Request
// bits, masks and the byte flip-flop live in the controller state, which both the port handlers
// and the transfer path change.
zv_dma_c *theDmaDevice = nullptr;

ZV_DEFINE_PLUGIN(dma, zv_dma_c, theDmaDevice, dma, "dma")

// Local channel of a page-register port: index port - 0x81 (controller 0) or port - 0x89 (controller 1).
const Bit8u zv_dma_c::channelindex[7] = {2, 3, 1, 0, 0, 0, 0};

// The callback table h is cleared only here; init clears the controller state alone.
zv_dma_c::zv_dma_c() {
  put("DMA");
  settype(5);
  memset(&s, 0, sizeof s);
  memset(h, 0, sizeof h);
  TC = false;
}

zv_dma_c::~zv_dma_c() { ldebug("Exit."); }

void zv_dma_c::init(void) {
  ldebug("Init $Id: dma.cc, DMA controller pair $");
  // This also clears the used flags, so devices must register their channels after init, or
  // set_DRQ will treat them as unconnected.
  memset(&s, 0, sizeof s);
  TC = false;
  // Reads are accepted as bytes only, while mask 3 also lets word writes through to write_handler,
  // which decides what to do with them.
  for (unsigned port = 0x00; port <= 0x0F; port++) {
    zv_devices.register_io_read_handler(this, read_handler, port, "DMA controller", 1);
    zv_devices.register_io_write_handler(this, write_handler, port, "DMA controller", 3);
  }
  for (unsigned port = 0x81; port <= 0x8F; port++) {
    zv_devices.register_io_read_handler(this, read_handler, port, "DMA controller", 1);
    zv_devices.register_io_write_handler(this, write_handler, port, "DMA controller", 3);
  }
  // The second controller's registers sit on even ports, two apart, so 0xC0 to 0xDE covers the
  // same 16 registers as 0x00 to 0x0F.
  for (unsigned port = 0xC0; port <= 0xDE; port += 2) {
    zv_devices.register_io_read_handler(this, read_handler, port, "DMA controller", 1);
    zv_devices.register_io_write_handler(this, write_handler, port, "DMA controller", 3);
  }
  // Channel 4 is reserved for the cascade. The flag makes registerDMA16Channel refuse it and lets
  // control_HRQ call set_DRQ(4, ...) without failing the connection test.
  s.controller[1].chan[0].used = true;
  info("channel 4 used by cascade");
}

void zv_dma_c::reset(unsigned) {
  reset_controller(0);
  reset_controller(1);
}

// Shared by the hub's reset and the guest's master clear. Masks all four channels, drops requests
// and terminal-count bits, and makes the next address or count byte a low byte. Addresses, counts,
// pages, modes and device registrations survive.
void zv_dma_c::reset_controller(unsigned ma_sl) {
  controller_t &c = s.controller[ma_sl];
  for (bool &m : c.mask) m = true;
  c.flip_flop = false;
  c.status = 0;
}

// Returns 1 on success and 0 if the channel is out of range or taken. The handlers are named from
// the memory side: dmaRead8 hands the device a byte read from memory, and dmaWrite8 fetches a byte
// from the device to be written to memory.
unsigned zv_dma_c::registerDMA8Channel(unsigned channel, zv_dma_read8_t dmaRead, zv_dma_write8_t dmaWrite,
                                       const char *name) {
  if (channel > 3) {
    panic("registerDMA8Channel: invalid channel number(%u).", channel);
    return 0;
  }
  channel_t &chan = s.controller[0].chan[channel];
  if (chan.used) {
    panic("registerDMA8Channel: channel(%u) already in use.", channel);
    return 0;
  }
  info("channel %u used by %s", channel, name);
  h[channel].dmaRead8 = dmaRead;
  h[channel].dmaWrite8 = dmaWrite;
  chan.used = true;
  return 1;
}

// Word channels use the local index channel & 3, so channel 5 is entry 1 of controller 1. They
// share h entries with the byte channels without clashing, because the 16-bit callbacks are
// separate fields.
unsigned zv_dma_c::registerDMA16Channel(unsigned channel, zv_dma_read16_t dmaRead, zv_dma_write16_t dmaWrite,
                                        const char *name) {
  if (channel < 4 || channel > 7) {
    panic("registerDMA16Channel: invalid channel number(%u).", channel);
    return 0;
  }
  channel_t &chan = s.controller[1].chan[channel & 3];
  if (chan.used) {
    panic("registerDMA16Channel: channel(%u) already in use.", channel);
    return 0;
  }
  info("channel %u used by %s", channel, name);
  h[channel & 3].dmaRead16 = dmaRead;
  h[channel & 3].dmaWrite16 = dmaWrite;
  chan.used = true;
  return 1;
}

// Only the used flag is cleared. The callbacks stay in h until another registration overwrites
// them, and a later set_DRQ on the channel panics.
unsigned zv_dma_c::unregisterDMAChannel(unsigned channel) {
  if (channel > 7) return 0;
  s.controller[channel > 3].chan[channel & 3].used = false;
  info("channel %u no longer used", channel);
  return 1;
}

Bit32u zv_dma_c::read_handler(void *context, Bit32u port, unsigned) {
  return static_cast<zv_dma_c *>(context)->read(port);
}

// Page registers are handled first because their ports lie between the two controllers' ranges. As
// an example of the lookup, port 0x83 gives index 2 and so channel 1, and port 0x87 gives index 6
// and so channel 0.
Bit32u zv_dma_c::read(Bit32u port) {
  ldebug("read addr=%04x", port);
  if (port >= 0x81 && port <= 0x8F) {
    switch (port) {
      case 0x81: case 0x82: case 0x83: case 0x87:
        return s.controller[0].chan[channelindex[port - 0x81]].page_reg;
      case 0x89: case 0x8A: case 0x8B: case 0x8F:
        return s.controller[1].chan[channelindex[port - 0x89]].page_reg;
      default:
        ldebug("read: extra page register 0x%04x unsupported", port);
        return 0;
    }
  }
  unsigned ma_sl = port >= 0xC0;
  // Brings both controllers to register numbers 0 to 15: port 0xC4 becomes register 2, the address
  // of local channel 1.
  unsigned reg = ma_sl ? (port - 0xC0) >> 1 : port;
  controller_t &c = s.controller[ma_sl];
  if (reg < 8) {
    channel_t &chan = c.chan[reg >> 1];
    // Even registers are addresses and odd ones counts. The guest sees the current values, which
    // move as the transfer runs, not the programmed base.
    Bit16u value = (reg & 1) ? chan.current_count : chan.current_address;
    // A 16-bit value takes two reads, low byte first: 0x1234 gives 0x34, then 0x12. The flip-flop
    // is shared by the controller's eight address and count registers, so an odd number of
    // accesses to one of them swaps the byte order for the next.
    Bit32u byte = c.flip_flop ? (value >> 8) : (value & 0xFF);
    c.flip_flop = !c.flip_flop;
    return byte;
  }
  if (reg == 0x08) {
    Bit8u status = c.status;
    // Reading the status clears the four terminal-count bits but keeps the request bits in the
    // upper half, which control_HRQ still needs.
    c.status &= 0xF0;
    return status;
  }
  if (reg == 0x0D) {
    error("DMA-%d: read of temporary register", ma_sl + 1);
    return 0;
  }
  error("read: unsupported address=%04x", port);
  return 0;
}

void zv_dma_c::write_handler(void *context, Bit32u port, Bit32u value, unsigned length) {
  zv_dma_c *dev = static_cast<zv_dma_c *>(context);
  if (length == 1) {
    dev->write(port, Bit8u(value));
  } else if (length == 2 && port == 0x0B) {
    // A word write to the mode register also clears the flip-flop through the next port.
    dev->write(0x0B, Bit8u(value));
    dev->write(0x0C, Bit8u(value >> 8));
  } else {
    // Apart from the mode register case above, a word write is logged and dropped, and no register
    // changes.
    dev->error("io write to address %08x, len=%u", port, length);
  }
}

void zv_dma_c::write(Bit32u port, Bit8u value) {
  ldebug("write: address=%04x value=%02x", port, value);
  if (port >= 0x81 && port <= 0x8F) {
    switch (port) {
      case 0x81: case 0x82: case 0x83: case 0x87: {
        unsigned channel = channelindex[port - 0x81];
        s.controller[0].chan[channel].page_reg = value;
        ldebug("DMA-1: page register %d = %02x", channel, value);
        return;
      }
      case 0x89: case 0x8A: case 0x8B: case 0x8F: {
        unsigned channel = channelindex[port - 0x89];
        s.controller[1].chan[channel].page_reg = value;
        ldebug("DMA-2: page register %d = %02x", channel + 4, value);
        return;
      }
      default:
        ldebug("write: extra page register 0x%04x unsupported", port);
        return;
    }
  }
  unsigned ma_sl = port >= 0xC0;
  write_register(ma_sl, ma_sl ? (port - 0xC0) >> 1 : port, value);
}

// Takes the normalised register number, so one body serves both controllers. The channel taken
// from the low two bits of the value applies to registers 0x09 to 0x0B; address and count
// registers derive theirs from the register number.
void zv_dma_c::write_register(unsigned ma_sl, unsigned reg, Bit8u value) {
  controller_t &c = s.controller[ma_sl];
  int dma = int(ma_sl) + 1;
  unsigned channel = value & 3;
  if (reg < 8) {
    channel_t &chan = c.chan[reg >> 1];
    bool count = reg & 1;
    if (count)
      ldebug("  DMA-%d base and current count, channel %d", dma, reg >> 1);
    else
      ldebug("  DMA-%d base and current address, channel %d", dma, reg >> 1);
    // Base and current are loaded together: current is what the transfer consumes, and base is
    // what autoinit reloads from. Writing 0x34 and then 0x12 leaves both at 0x1234.
    Bit16u &base = count ? chan.base_count : chan.base_address;
    Bit16u &current = count ? chan.current_count : chan.current_address;
    if (!c.flip_flop) {
      base = current = value;
    } else {
      base = Bit16u((base & 0x00FF) | (value << 8));
      current = Bit16u((current & 0x00FF) | (value << 8));
      ldebug("    base = %04x", base);
      ldebug("    curr = %04x", current);
    }
    c.flip_flop = !c.flip_flop;
    return;
  }
  switch (reg) {
    case 0x08:
      if (value != 0) error("write to command register: value(%02xh) not 0x00", value);
      return;
    case 0x09:
      error("DMA-%d: write to request register (%02x)", dma, value);
      // Bit 2 sets or clears the request and bits 0 and 1 pick the channel: 0x06 sets status bit
      // 0x40 for channel 2. Software requests share their bits with set_DRQ, so either source can
      // clear what the other set.
      if (value & 0x04) {
        c.status |= Bit8u(0x10 << channel);
        ldebug("DMA-%d: set request bit for channel %u", dma, channel);
      } else {
        c.status &= Bit8u(~(0x10 << channel));
        ldebug("DMA-%d: cleared request bit for channel %u", dma, channel);
      }
      control_HRQ(ma_sl);
      return;
    case 0x0A: {
      // Bit 2 is the new mask state: 0x06 masks channel 2 and 0x02 opens it. The control_HRQ call
      // below is needed because a device may have raised its request while the channel was masked.
      c.mask[channel] = (value & 0x04) != 0;
      unsigned mask_now = 0;
      for (unsigned i = 0; i < 4; i++) mask_now |= unsigned(c.mask[i]) << i;
      ldebug("DMA-%d: set_mask_bit=%u, channel=%u, mask now=%02xh", dma, unsigned(c.mask[channel]), channel,
             mask_now);
      control_HRQ(ma_sl);
      return;
    }
    case 0x0B: {
      channel_t &chan = c.chan[channel];
      // For example, 0x46 selects channel 2 with mode type 1, incrementing addresses, no autoinit
      // and transfer type 1, device to memory. raise_HLDA acts on the last three fields, while
      // set_DRQ checks the mode type.
      chan.mode_type = (value >> 6) & 3;
      chan.decrement = (value >> 5) & 1;
      chan.autoinit = (value >> 4) & 1;
      chan.transfer_type = (value >> 2) & 3;
      ldebug("DMA-%d: mode register[%u] = %02x", dma, channel, value);
      return;
    }
    case 0x0C:
      // Guests write here before programming an address or count, so that the next byte is taken
      // as the low one whatever came before.
      c.flip_flop = false;
      ldebug("DMA-%d: clear flip/flop", dma);
      return;
    case 0x0D:
      ldebug("DMA-%d: master clear", dma);
      reset_controller(ma_sl);
      return;
    case 0x0E:
      for (bool &m : c.mask) m = false;
      ldebug("DMA-%d: clear mask register", dma);
      control_HRQ(ma_sl);
      return;
    case 0x0F:
      // One bit per channel, where 1 masks: 0x0B masks channels 0, 1 and 3 and leaves 2 open.
      for (unsigned i = 0; i < 4; i++) c.mask[i] = (value >> i) & 1;
      ldebug("DMA-%d: write all mask bits", dma);
      control_HRQ(ma_sl);
      return;
  }
}

// Called by devices for their own channel and by control_HRQ for channel 4 when controller 0 needs
// service. That nested call ends at controller 1, whose control_HRQ drives the hold line itself.
// The channel must be registered, even for lowering the request.
void zv_dma_c::set_DRQ(unsigned channel, unsigned level) {
  if (channel > 7) {
    panic("set_DRQ() channel > 7");
    return;
  }
  unsigned ma_sl = channel > 3;
  controller_t &c = s.controller[ma_sl];
  channel_t &chan = c.chan[channel & 3];
  if (!chan.used) {
    panic("set_DRQ(): channel %d not connected to device", channel);
    return;
  }
  Bit8u request = Bit8u(0x10 << (channel & 3));
  if (!level) {
    c.status &= Bit8u(~request);
    control_HRQ(ma_sl);
    return;
  }
  c.status |= request;
  if (chan.mode_type == 2) panic("set_DRQ: mode_type(%02x) not handled", chan.mode_type);
  // The whole programmed transfer must stay inside one 64 KB (128 KB) block: the page register does
  // not count.
  Bit32u dma_base = physical_address(ma_sl, chan, chan.base_address);
  // The count is one less than the number of units, so this is the distance from the first unit to
  // the last, doubled for word channels. A byte transfer from 0x2F000 with count 0x1FFF ends at
  // 0x30FFF, in another 64 KB block, and panics.
  Bit32u span = Bit32u(chan.base_count) << ma_sl;
  Bit32u dma_roof = chan.decrement ? dma_base - span : dma_base + span;
  Bit32u block = ma_sl ? 0xFFFE0000u : 0x7FFF0000u;
  if ((dma_base & block) != (dma_roof & block)) {
    info("dma_base = %08x", dma_base);
    info("dma_base_count = %08x", Bit32u(chan.base_count));
    info("dma_roof = %08x", dma_roof);
    panic("request outside %dk boundary", 64 << ma_sl);
  }
  control_HRQ(ma_sl);
}

// Recomputes the hold request from request bits and masks, so it must run after a change to
// either. Controller 0 goes through channel 4 instead of the hold line, because controller 1 may
// have requests of its own. If requests exist but are all masked, the line is left as it is.
void zv_dma_c::control_HRQ(unsigned ma_sl) {
  const controller_t &c = s.controller[ma_sl];
  if ((c.status & 0xF0) == 0) {
    if (ma_sl)
      zv_pc_system.set_HRQ(0);
    else
      set_DRQ(4, 0);
    return;
  }
  for (unsigned channel = 0; channel < 4; channel++) {
    if ((c.status & (0x10 << channel)) && !c.mask[channel]) {
      if (ma_sl)
        zv_pc_system.set_HRQ(1);
      else
        set_DRQ(4, 1);
      return;
    }
  }
}

// Handles a single byte or word per call. The lowest requesting, unmasked channel wins; as the
// cascade occupies the first place on controller 1, channels 0 to 3 come before 5 to 7.
void zv_dma_c::raise_HLDA(void) {
  unsigned ma_sl = 1;
  unsigned channel = 4;
  for (unsigned i = 0; i < 4; i++) {
    if ((s.controller[1].status & (0x10 << i)) && !s.controller[1].mask[i]) {
      channel = i;
      break;
    }
  }
  // The hold request can still be up after the guest has masked the requesting channel, in which
  // case there is nothing to transfer.
  if (channel == 4) return;
  if (channel == 0) {
    // The cascade: serve controller 0's lowest requesting channel.
    ma_sl = 0;
    channel = 4;
    for (unsigned i = 0; i < 4; i++) {
      if ((s.controller[0].status & (0x10 << i)) && !s.controller[0].mask[i]) {
        channel = i;
        break;
      }
    }
    if (channel == 4) return;
  }
  controller_t &c = s.controller[ma_sl];
  channel_t &chan = c.chan[channel];
  // Taken before the address moves on, so this unit uses the old address. The 16-bit address then
  // wraps within itself and does not carry into the page register.
  Bit32u phy_addr = physical_address(ma_sl, chan, chan.current_address);
  if (chan.decrement)
    chan.current_address--;
  else
    chan.current_address++;
  chan.current_count--;
  // The transfer ends when the count passes zero, so a count of N moves N + 1 units: 0x01FF gives
  // 512.
  bool count_expired = chan.current_count == 0xFFFF;
  if (count_expired) {
    c.status |= Bit8u(1 << channel);
    // Raised before the device callback runs and dropped after it, so TC is up exactly while the
    // last unit is being handed over.
    TC = true;
    // Without autoinit the channel masks itself, and the guest must unmask it before another
    // transfer. With autoinit the base values are reloaded and the next request starts the same
    // block again.
    if (!chan.autoinit) {
      c.mask[channel] = true;
    } else {
      chan.current_address = chan.base_address;
      chan.current_count = chan.base_count;
    }
  }

  const handlers_t &hd = h[channel];
  unsigned number = channel + 4 * ma_sl;
  switch (chan.transfer_type) {
    case 1:  // write: device to memory
    case 0:  // verify: the device delivers, memory is left alone
      if (ma_sl == 0) {
        if (!hd.dmaWrite8) {
          panic("no dmaWrite handler for channel %u.", number);
          break;
        }
        Bit8u byte = 0;
        // The callback also runs for a verify, so the device still delivers its byte; only the
        // memory write below is skipped.
        hd.dmaWrite8(&byte);
        if (chan.transfer_type == 1) zv_mem.writePhysicalPage(&zv_cpu, phy_addr, 1, &byte);
      } else {
        if (!hd.dmaWrite16) {
          panic("no dmaWrite handler for channel %u.", number);
          break;
        }
        Bit16u word = 0;
        hd.dmaWrite16(&word);
        // Words are stored low byte first, independent of the host's byte order; the read case
        // below puts them together the same way.
        Bit8u bytes[2] = {Bit8u(word), Bit8u(word >> 8)};
        if (chan.transfer_type == 1) zv_mem.writePhysicalPage(&zv_cpu, phy_addr, 2, bytes);
      }
      break;
    case 2:  // read: memory to device
      if (ma_sl == 0) {
        Bit8u byte;
        zv_mem.readPhysicalPage(&zv_cpu, phy_addr, 1, &byte);
        // A missing read callback just drops the byte, whereas a missing write callback panics
        // because there would be no data to store.
        if (hd.dmaRead8) hd.dmaRead8(&byte);
      } else {
        Bit8u bytes[2];
        zv_mem.readPhysicalPage(&zv_cpu, phy_addr, 2, bytes);
        Bit16u word = Bit16u(bytes[0] | (bytes[1] << 8));
        if (hd.dmaRead16) hd.dmaRead16(&word);
      }
      break;
    default:
      panic("hlda: transfer_type 3 is undefined");
      break;
  }

  // At the end of a block the hold request is dropped without waiting for the device to lower its
  // own request. For controller 0 the cascade request must go too; set_DRQ(4, 0) then re-evaluates
  // controller 1, and an unmasked request on channels 5 to 7 raises the hold line again.
  if (count_expired) {
    TC = false;
    zv_pc_system.set_HRQ(0);
    if (ma_sl == 0) set_DRQ(4, 0);
  }
}
