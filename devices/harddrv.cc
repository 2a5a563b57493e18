// The ATA controller's object, its port decoding, the task-file registers, the software reset of the
// device-control register and the interrupt rule.
#include "devices/harddrv.h"

#include <algorithm>
#include <cstring>

#include "devices/devices.h"
#include "devices/plugins.h"

zv_hard_drive_c *theHardDrive = nullptr;

ZV_DEFINE_PLUGIN(harddrv, zv_hard_drive_c, theHardDrive, hard_drive, "harddrv")

error_recovery_t::error_recovery_t() : data{0x01, 0x06, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00} {}

zv_hard_drive_c::zv_hard_drive_c() {
  put("HD");
  settype(8);
  for (ata_channel_t &ch : channels) {
    ch.drive_select = 0;
    ch.ioaddr1 = ch.ioaddr2 = 0;
    ch.irq = 0;
    // The null image and the zeroed cdrom block let the destructor delete both pointers even if no
    // drive was ever attached.
    for (ata_drive_t &d : ch.s) {
      d.image = nullptr;
      d.device_type = ZV_ATA_TYPE_NONE;
      memset(d.id_drive, 0, sizeof d.id_drive);
      memset(&d.controller, 0, sizeof d.controller);
      memset(&d.cdrom, 0, sizeof d.cdrom);
      memset(&d.sense, 0, sizeof d.sense);
      memset(&d.atapi, 0, sizeof d.atapi);
      memset(d.model_no, 0, sizeof d.model_no);
    }
  }
}

zv_hard_drive_c::~zv_hard_drive_c() {
  ldebug("Exit.");
  // The log must not keep pointing at a destroyed object. It is cleared only while it still refers
  // to this one, so another owner's registration survives.
  if (zv_image_log() == this) zv_set_image_log(nullptr);
  for (ata_channel_t &ch : channels)
    for (ata_drive_t &d : ch.s) {
      delete d.image;
      d.image = nullptr;
      delete d.cdrom.cd;
      d.cdrom.cd = nullptr;
    }
}

// Static entry point for the port dispatcher: device must be the controller object itself, as the
// cast is not checked.
Bit32u zv_hard_drive_c::read_handler(void *device, Bit32u port, unsigned length) {
  return static_cast<zv_hard_drive_c *>(device)->read(port, length);
}

void zv_hard_drive_c::write_handler(void *device, Bit32u port, Bit32u value, unsigned length) {
  static_cast<zv_hard_drive_c *>(device)->write(port, value, length);
}

void zv_hard_drive_c::lower_irq(Bit8u channel) {
  // An irq of 0 means that the channel has no line assigned, so there is nothing to lower.
  if (channels[channel].irq) zv_devices.pic->lower_irq(channels[channel].irq);
}

// The disable bit is taken from the controller state that ctl gives for the channel. An interrupt
// suppressed here is not remembered, so clearing the bit later does not deliver it.
void zv_hard_drive_c::raise_interrupt(Bit8u channel) {
  Bit32u disabled = ctl(channel).control.disable_irq;
  ldebug("raise_interrupt called, disable_irq = %02x", disabled);
  ldebug(disabled ? "Not raising interrupt" : "raising interrupt");
  if (!disabled) {
    ldebug("Raising interrupt %d {%s}", channels[channel].irq, kind_name(channel));
    zv_devices.pic->raise_irq(channels[channel].irq);
  }
}

// Builds the status register from the separate flags, so ready plus seek complete reads 0x50.
// Reading has a side effect: it advances the index pulse counter. A channel without drives gives 0
// and counts nothing.
Bit8u zv_hard_drive_c::status_byte(Bit8u channel) {
  if (!any_present(channel)) return 0;
  ata_controller_t &c = ctl(channel);
  c.index_pulse_count++;
  Bit8u value = Bit8u(c.busy << 7 | c.drive_ready << 6 | c.write_fault << 5 | c.seek_complete << 4 | c.drq << 3 |
                      c.corrected_data << 2 | c.index_pulse << 1 | c.err);
  c.index_pulse = 0;
  // The value was put together before this step, so the pulse set on the tenth read shows in the
  // eleventh and is cleared there.
  if (c.index_pulse_count >= 10) {
    c.index_pulse = 1;
    c.index_pulse_count = 0;
  }
  return value;
}

namespace {
// Finds the channel and register offset of a port: 0-7 in the command block, 0x16 and 0x17 in the
// control block. False when no channel claims the port.
bool decode(const ata_channel_t *channels, Bit32u port, Bit8u *channel, unsigned *offset) {
  for (Bit8u c = 0; c < 4; c++) {
    // Dropping the low three bits gives the base of an eight-port block. With a command base of
    // 0x1F0, port 0x1F6 matches and has offset 6.
    if ((port & 0xFFF8) == channels[c].ioaddr1) {
      *channel = c;
      *offset = port - channels[c].ioaddr1;
      return true;
    }
    // The added 0x10 keeps the two blocks apart in the switches of read and write: with a control
    // base of 0x3F0, port 0x3F6 becomes 0x16.
    if ((port & 0xFFF8) == channels[c].ioaddr2) {
      *channel = c;
      *offset = port - channels[c].ioaddr2 + 0x10;
      return true;
    }
  }
  return false;
}
}  // namespace

Bit32u zv_hard_drive_c::read(Bit32u port, unsigned length) {
  Bit8u channel = 0;
  unsigned offset = 0;
  if (!decode(channels, port, &channel, &offset)) {
    // These two ports fall back to the first channel when no channel claims them, with the same
    // offsets, 0x16 and 0x17, that decode would give.
    if (port == 0x3F6 || port == 0x3F7) {
      channel = 0;
      offset = port - 0x3F0 + 0x10;
    } else {
      panic("read: unable to find ATA channel, ioport=0x%04x", port);
      offset = 0xFF;
    }
  }
  ata_drive_t &drive = selected(channel);
  bool present = drive.device_type != ZV_ATA_TYPE_NONE;
  Bit8u value;
  switch (offset) {
    case 0:
      // Returns at once because the data port honours the access length, while the other registers
      // yield a single byte.
      return read_data_port(channel, port, length);
    case 1:
      // Reading the error register clears the error flag in the status but leaves the error code,
      // so a second read gives the same code.
      drive.controller.err = 0;
      value = present ? drive.controller.error_register : 0;
      break;
    case 2:
      value = present ? drive.controller.sector_count : 0;
      break;
    case 3:
      value = present ? drive.controller.sector_no : 0;
      break;
    case 4:
      // Unlike the sector registers, the cylinder bytes are returned even if the selected drive is
      // absent, as long as the channel has some drive.
      value = any_present(channel) ? Bit8u(drive.controller.cylinder_no) : 0;
      break;
    case 5:
      value = any_present(channel) ? Bit8u(drive.controller.cylinder_no >> 8) : 0;
      break;
    case 6:
      // Bits 7 and 5 are always set and bit 6 reports LBA mode. Drive 1 with head 3 in LBA mode
      // reads 0xF3.
      value = Bit8u((drive.controller.lba_mode ? 0xE0 : 0xA0) | channels[channel].drive_select << 4 |
                    (drive.controller.head_no & 0x0F));
      break;
    case 7:
      value = status_byte(channel);
      // Reading this register acknowledges the interrupt. The alternate status at 0x16 returns the
      // same byte without doing so, which lets a host poll and keep the interrupt pending.
      lower_irq(channel);
      break;
    case 0x16:
      value = status_byte(channel);
      break;
    case 0x17:
      value = 0xFF;
      break;
    default:
      panic("hard drive: io read to address %x unsupported", port);
      panic("hard drive: shouldnt get here!");
      return 0;
  }
  ldebug("8-bit read from %04x = %02x {%s}", port, value, kind_name(channel));
  return value;
}

namespace {
// Joins bytes with the lowest address in the lowest bits: 0x34, 0x12 gives 0x1234. Bytes at or
// past size are left as zero, so a 4-byte read at index 510 of 512 takes just two.
Bit32u take_le(const Bit8u *buffer, Bit32u index, unsigned length, Bit32u size) {
  Bit32u value = 0;
  for (unsigned i = 0; i < length && index + i < size; i++) value |= Bit32u(buffer[index + i]) << (8 * i);
  return value;
}
}  // namespace

Bit32u zv_hard_drive_c::read_data_port(Bit8u channel, Bit32u port, unsigned length) {
  ata_controller_t &c = ctl(channel);
  // Data can be read only while a command has offered some. The last command then decides which
  // buffer the bytes come from.
  if (!c.drq) {
    error("IO read(0x%04x) with drq == 0: last command was %02xh", port, c.current_command);
    return 0;
  }
  ldebug("IO read(0x%04x): current command is %02xh", port, c.current_command);
  Bit32u value;
  switch (c.current_command) {
    case 0x20:
    case 0x21:
      value = read_sector_data(channel, port, length);
      break;
    case 0xEC:
    case 0xA1:
      value = read_identify_data(channel, port, length);
      break;
    case 0xA0:
      value = read_packet_data(channel, length);
      break;
    case 0x30:
      error("read cmd 0x30 (WRITE SECTORS) not supported");
      command_aborted(channel, c.current_command);
      panic("hard drive: shouldnt get here!");
      return 0;
    default:
      panic("IO read(0x%04x): current command is %02xh", port, c.current_command);
      panic("hard drive: shouldnt get here!");
      return 0;
  }
  if (length == 4)
    ldebug("32-bit read from %04x = %08x {%s}", port, value, kind_name(channel));
  else
    ldebug("16-bit read from %04x = %04x {%s}", port, value, kind_name(channel));
  return value;
}

Bit32u zv_hard_drive_c::read_sector_data(Bit8u channel, Bit32u port, unsigned length) {
  ata_controller_t &c = ctl(channel);
  if (c.buffer_index >= 512) {
    panic("IO read(0x%04x): buffer_index >= 512", port);
    return 0;
  }
  // A bulk read takes the reads before the one that ends the sector, which still goes alone below.
  if (zv_devices.bulk_units_requested) {
    // Dividing from 511 and not 512 holds back the final unit. From index 0 with 2-byte reads, 511
    // / 2 = 255 units or 510 bytes are copied, and the last word takes the normal path, which
    // finishes the sector. At index 510 the result is 0 and the read goes on as a single one.
    const Bit32u n = std::min((511 - c.buffer_index) / length, zv_devices.bulk_units_requested);
    if (n) {
      memcpy(zv_devices.bulk_host_address, c.buffer + c.buffer_index, n * length);
      c.buffer_index += n * length;
      // The data is already in the host buffer, so this count is the result and the returned 0
      // carries no data.
      zv_devices.bulk_units_done = n;
      return 0;
    }
  }
  Bit32u value = take_le(c.buffer, c.buffer_index, length, 512);
  c.buffer_index += length;
  if (c.buffer_index >= 512) {
    c.buffer_index = 0;
    // The address moves on before the count is tested and the next sector is worked out, so the
    // lookup below is for the following sector.
    increment_address(channel);
    c.busy = 0;
    c.drive_ready = 1;
    c.write_fault = 0;
    c.seek_complete = zv_options_new_hard_drive_support() ? 1 : 0;
    c.corrected_data = 0;
    c.err = 0;
    // With no sectors left, the cleared request flag makes read_data_port refuse further reads.
    // Otherwise the next sector is loaded now, and the interrupt is raised only after it is in the
    // buffer.
    if (c.sector_count == 0) {
      c.drq = 0;
    } else {
      c.drq = 1;
      c.seek_complete = 1;
      long sector;
      if (!calculate_logical_address(channel, &sector)) {
        error("multi-sector read reached invalid sector %lu, aborting", (unsigned long)sector);
        command_aborted(channel, c.current_command);
      } else if (read_image_sector(channel, sector, false)) {
        c.buffer_index = 0;
        raise_interrupt(channel);
      }
    }
  }
  return value;
}

void zv_hard_drive_c::write(Bit32u port, Bit32u value, unsigned length) {
  Bit8u channel = 0;
  unsigned offset = 0;
  if (!decode(channels, port, &channel, &offset)) {
    if (port == 0x3F6) {
      channel = 0;
      offset = 0x16;
    } else {
      panic("write: unable to find ATA channel, ioport=0x%04x", port);
      return;
    }
  }
  ldebug("IO write to %04x = %02x", port, value);
  ata_channel_t &ch = channels[channel];
  Bit8u byte = Bit8u(value);
  switch (offset) {
    case 0:
      write_data_port(channel, port, value, length);
      break;
    case 1:
      // Task-file writes go to both drives of the channel, so a host may set the registers before
      // or after it selects a drive. Reads come from the selected one.
      for (ata_drive_t &d : ch.s) d.controller.features = byte;
      break;
    case 2:
      for (ata_drive_t &d : ch.s) d.controller.sector_count = byte;
      break;
    case 3:
      for (ata_drive_t &d : ch.s) d.controller.sector_no = byte;
      break;
    case 4:
      // The cylinder arrives as two bytes in either order, so each write keeps the other half:
      // 0x34 here and 0x12 to the next register give 0x1234.
      for (ata_drive_t &d : ch.s) d.controller.cylinder_no = Bit16u((d.controller.cylinder_no & 0xFF00) | byte);
      break;
    case 5:
      for (ata_drive_t &d : ch.s)
        d.controller.cylinder_no = Bit16u((d.controller.cylinder_no & 0x00FF) | byte << 8);
      break;
    case 6:
      write_drive_head(channel, port, byte);
      break;
    case 7:
      write_command(channel, port, byte);
      break;
    case 0x16:
      write_device_control(channel, byte);
      break;
    default:
      panic("hard drive: io write to address %x = %02x", port, value);
      break;
  }
}

void zv_hard_drive_c::write_data_port(Bit8u channel, Bit32u port, Bit32u value, unsigned length) {
  // The port has no meaning of its own: the command in progress decides whether the value is
  // sector data or part of a packet. A reset sets the command to 0, so a data write after it ends
  // in the default case.
  switch (ctl(channel).current_command) {
    case 0x30:
      write_sector_data(channel, port, value, length);
      break;
    case 0xA0:
      receive_packet_word(channel, port, value);
      break;
    default:
      panic("IO write(0x%04x): current command is %02xh", port, ctl(channel).current_command);
      break;
  }
}

void zv_hard_drive_c::write_drive_head(Bit8u channel, Bit32u port, Bit8u value) {
  ata_channel_t &ch = channels[channel];
  if ((value & 0xA0) != 0xA0) info("IO write 0x%04x (%02x): not 1x1xxxxxb", port, value);
  // The selection must change first, because the presence check below has to judge the newly
  // selected drive. A value of 0xF1 selects drive 1, head 1 and LBA mode.
  ch.drive_select = (value >> 4) & 1;
  for (ata_drive_t &d : ch.s) d.controller.head_no = value & 0x0F;
  if (!ctl(channel).lba_mode && (value & 0x40)) ldebug("enabling LBA mode");
  for (ata_drive_t &d : ch.s) d.controller.lba_mode = (value >> 6) & 1;
  if (!selected_present(channel)) {
    // Selecting a position is how a host looks for drives (a BIOS does it for each one): only a trace.
    ldebug("device set to %d which does not exist", ch.drive_select);
    // Selecting an empty position leaves an error that the host can find by reading the status and
    // error registers.
    ctl(channel).error_register = 0x04;
    ctl(channel).err = 1;
  }
}

void zv_hard_drive_c::write_device_control(Bit8u channel, Bit8u value) {
  ata_channel_t &ch = channels[channel];
  // Saved before the loop overwrites it. The reset acts on changes of bit 2, so writing 0x04 twice
  // starts one reset, and a following 0x00 completes it.
  Bit32u was_reset = ctl(channel).control.reset;
  for (ata_drive_t &d : ch.s) {
    d.controller.control.reset = (value >> 2) & 1;
    d.controller.control.disable_irq = (value >> 1) & 1;
  }
  ldebug("adpater control reg: reset controller = %d", (value >> 2) & 1);
  ldebug("adpater control reg: disable_irq(X) = %d", (value >> 1) & 1);
  if (!was_reset && (value & 0x04)) {
    ldebug("hard drive: RESET");
    for (ata_drive_t &d : ch.s) {
      ata_controller_t &c = d.controller;
      c.reset_in_progress = 1;
      c.error_register = 0x01;
      c.current_command = 0;
      c.write_fault = 0;
      c.sectors_per_block = 0x80;
      c.seek_complete = 1;
      c.lba_mode = 0;
      c.drq = 0;
      // This overrides the bit stored by the loop above, so after a write of 0x06 interrupts are
      // enabled; the write that ends the reset stores its own bit 1 again.
      c.control.disable_irq = 0;
      c.corrected_data = 0;
      c.err = 0;
      // The drives stay busy and not ready until a later write with bit 2 clear completes the
      // reset.
      c.busy = 1;
      c.drive_ready = 0;
      c.buffer_index = 0;
    }
    // An interrupt still pending from before the reset belongs to a dropped command and is
    // withdrawn.
    lower_irq(channel);
  } else if (ctl(channel).reset_in_progress && !(value & 0x04)) {
    ldebug("Reset complete {%s}", kind_name(channel));
    for (ata_drive_t &d : ch.s) {
      ata_controller_t &c = d.controller;
      c.reset_in_progress = 0;
      c.busy = 0;
      c.drive_ready = 1;
      c.head_no = 0;
      c.sector_count = 1;
      c.sector_no = 1;
      // Together with the count and sector number of 1, this is the signature by which a host
      // tells the drive kinds apart. A slot that is not a disk reads 0x14 from the low cylinder
      // register and 0xEB from the high one; a disk reads 0 from both.
      c.cylinder_no = d.device_type == ZV_ATA_TYPE_DISK ? 0 : 0xEB14;
    }
  }
  ldebug("s[0].controller.control.disable_irq = %02x", ch.s[0].controller.control.disable_irq);
  ldebug("s[1].controller.control.disable_irq = %02x", ch.s[1].controller.control.disable_irq);
}
