// The ATA command register: every command code, the sector data phases of READ SECTORS and WRITE
// SECTORS, the address arithmetic over the disk's geometry and the common abort.
#include <cstring>

#include "devices/devices.h"
#include "devices/harddrv.h"

namespace {
// Pairs a command code with the name used in the log.
struct command_name {
  Bit8u code;
  const char *name;
};

// Commands that are known but not supported: each is logged by name and aborted.
const command_name kUnsupported[] = {
    {0x22, "READ LONG"},
    {0x23, "READ LONG NO RETRY"},
    {0x24, "READ SECTORS EXT"},
    {0x25, "READ DMA EXT"},
    {0x26, "READ DMA QUEUED EXT"},
    {0x27, "READ NATIVE MAX ADDRESS EXT"},
    {0x29, "READ MULTIPLE EXT"},
    {0x2A, "READ STREAM DMA"},
    {0x2B, "READ STREAM PIO"},
    {0x2F, "READ LOG EXT"},
    {0x31, "WRITE SECTORS NO RETRY"},
    {0x32, "WRITE LONG"},
    {0x33, "WRITE LONG NO RETRY"},
    {0x34, "WRITE SECTORS EXT"},
    {0x35, "WRITE DMA EXT"},
    {0x36, "WRITE DMA QUEUED EXT"},
    {0x37, "SET MAX ADDRESS EXT"},
    {0x38, "CFA WRITE SECTORS W/OUT ERASE"},
    {0x39, "WRITE MULTIPLE EXT"},
    {0x3A, "WRITE STREAM DMA"},
    {0x3B, "WRITE STREAM PIO"},
    {0x3F, "WRITE LOG EXT"},
    {0x41, "READ VERIFY SECTORS NO RETRY"},
    {0x42, "READ VERIFY SECTORS EXT"},
    {0x50, "FORMAT TRACK"},
    {0x51, "CONFIGURE STREAM"},
    {0x87, "CFA TRANSLATE SECTOR"},
    {0x92, "DOWNLOAD MICROCODE"},
    {0x94, "STANDBY IMMEDIATE"},
    {0x95, "IDLE IMMEDIATE"},
    {0x96, "STANDBY"},
    {0x97, "IDLE"},
    {0x98, "CHECK POWER MODE"},
    {0x99, "SLEEP"},
    {0xB0, "SMART commands"},
    {0xB1, "DEVICE CONFIGURATION commands"},
    {0xC0, "CFA ERASE SECTORS"},
    {0xC4, "READ MULTIPLE"},
    {0xC5, "WRITE MULTIPLE"},
    {0xC7, "READ DMA QUEUED"},
    {0xC8, "READ DMA"},
    {0xC9, "READ DMA NO RETRY"},
    {0xCA, "WRITE DMA"},
    {0xCC, "WRITE DMA QUEUED"},
    {0xCD, "CFA WRITE MULTIPLE W/OUT ERASE"},
    {0xD1, "CHECK MEDIA CARD TYPE"},
    {0xDA, "GET MEDIA STATUS"},
    {0xDE, "MEDIA LOCK"},
    {0xDF, "MEDIA UNLOCK"},
    {0xE0, "STANDBY IMMEDIATE"},
    {0xE1, "IDLE IMMEDIATE"},
    {0xE2, "STANDBY"},
    {0xE3, "IDLE"},
    {0xE4, "READ BUFFER"},
    {0xE6, "SLEEP"},
    {0xE7, "FLUSH CACHE"},
    {0xE8, "WRITE BUFFER"},
    {0xEA, "FLUSH CACHE EXT"},
    {0xED, "MEDIA EJECT"},
    {0xF1, "SECURITY SET PASSWORD"},
    {0xF2, "SECURITY UNLOCK"},
    {0xF3, "SECURITY ERASE PREPARE"},
    {0xF4, "SECURITY ERASE UNIT"},
    {0xF5, "SECURITY FREEZE LOCK"},
    {0xF6, "SECURITY DISABLE PASSWORD"},
    {0xF8, "READ NATIVE MAX ADDRESS"},
    {0xF9, "SET MAX ADDRESS"},
};

// Searches the table from the start. A null result means that the code is not listed, which makes
// write_command panic instead of logging a name.
const char *unsupported_name(Bit8u code) {
  for (const command_name &c : kUnsupported)
    if (c.code == code) return c.name;
  return nullptr;
}

// Stores the low byte first and drops whatever would fall beyond size: four bytes at index 510 of
// a 512-byte sector store just two.
void store_le(Bit8u *buffer, Bit32u index, Bit32u value, unsigned length, Bit32u size) {
  for (unsigned i = 0; i < length && index + i < size; i++) buffer[index + i] = Bit8u(value >> (8 * i));
}

// The status of an accepted command: no error, ready, seek complete, the buffer at its start; drq
// says whether a data phase follows.
void set_accepted(ata_controller_t &c, Bit32u drq) {
  // write_fault and current_command are not touched here; commands that need them set do so
  // themselves.
  c.error_register = 0;
  c.busy = 0;
  c.drive_ready = 1;
  c.seek_complete = 1;
  c.drq = drq;
  c.corrected_data = 0;
  c.err = 0;
  c.buffer_index = 0;
}

// Byte offset of a sector within the image, or -1 for a negative sector number.
Bit64s sector_offset(long sector) { return sector < 0 ? -1 : Bit64s(sector) * 512; }
}  // namespace

// Ends a command with the abort bit in the error register, drops drq and raises the interrupt.
// Callers must do nothing more to the status afterwards. The address registers and the sector
// count keep their values, on which IDENTIFY DEVICE for a CD-ROM relies.
void zv_hard_drive_c::command_aborted(Bit8u channel, unsigned value) {
  ldebug("aborting on command 0x%02x {%s}", value, kind_name(channel));
  ata_controller_t &c = ctl(channel);
  c.current_command = 0;
  c.busy = 0;
  c.drive_ready = 1;
  c.err = 1;
  c.error_register = 0x04;
  c.drq = 0;
  c.seek_complete = 0;
  c.corrected_data = 0;
  c.buffer_index = 0;
  raise_interrupt(channel);
}

// Turns the address registers into a sector number. With 16 heads and 63 sectors, cylinder 1, head
// 0, sector 1 gives (1 * 16 + 0) * 63 + 1 - 1 = 1008. In linear mode, head 1, cylinder 0x0203 and
// sector 4 give 0x01020304.
bool zv_hard_drive_c::calculate_logical_address(Bit8u channel, long *sector) {
  ata_drive_t &d = selected(channel);
  ata_controller_t &c = d.controller;
  // Without an image the geometry counts as zero, so the total is zero and every address is out of
  // bounds.
  Bit64u heads = d.image ? d.image->heads : 0, spt = d.image ? d.image->sectors : 0;
  Bit64u total = d.image ? Bit64u(d.image->cylinders) * heads * spt : 0;
  Bit64s logical;
  if (!c.lba_mode)
    logical = Bit64s((Bit64u(c.cylinder_no) * heads + c.head_no) * spt) + c.sector_no - 1;
  else
    logical = Bit64s(Bit64u(c.head_no & 0x0F) << 24 | Bit64u(c.cylinder_no) << 8 | c.sector_no);
  // Sectors count from 1 in cylinder mode, so 0/0/0 comes out as -1 and is caught by the first
  // test.
  if (logical < 0 || Bit64u(logical) >= total) {
    error("calc_log_addr: out of bounds (%lld/%llu)", (long long)logical, (unsigned long long)total);
    *sector = long(logical);
    return false;
  }
  *sector = long(logical);
  return true;
}

// Moves the registers to the next sector and counts down the request. They hold the only record of
// the position in the transfer, so this must run once per sector moved.
void zv_hard_drive_c::increment_address(Bit8u channel) {
  ata_drive_t &d = selected(channel);
  ata_controller_t &c = d.controller;
  // The count is eight bits wide and is tested after this step, so a starting value of 0 wraps to
  // 255 and stands for 256 sectors.
  c.sector_count--;
  if (!c.lba_mode) {
    Bit32u heads = d.image ? d.image->heads : 0, spt = d.image ? d.image->sectors : 0;
    Bit32u cylinders = d.image ? d.image->cylinders : 0;
    c.sector_no++;
    // Carries from sector to head to cylinder: with 63 sectors and 16 heads, 0/15/63 is followed
    // by 1/0/1.
    if (c.sector_no > spt) {
      c.sector_no = 1;
      c.head_no++;
      if (c.head_no >= heads) {
        c.head_no = 0;
        c.cylinder_no++;
        // Past the end of the disk the cylinder stays on the last one.
        if (c.cylinder_no >= cylinders) c.cylinder_no = Bit16u(cylinders ? cylinders - 1 : 0);
      }
    }
  } else {
    long sector;
    // The result can be ignored because the sector number is stored even when it is out of bounds.
    calculate_logical_address(channel, &sector);
    Bit32u next = Bit32u(sector + 1);
    // Spreads the number over the registers again: 0x00FFFFFF is followed by head 1, cylinder 0,
    // sector 0.
    c.head_no = Bit8u((next >> 24) & 0x0F);
    c.cylinder_no = Bit16u(next >> 8);
    c.sector_no = Bit8u(next);
  }
}

// Moves one sector from the image into the buffer; on failure the command is aborted.
bool zv_hard_drive_c::read_image_sector(Bit8u channel, long sector, bool first) {
  // The flag named first affects just the wording of the log. After a false result the command has
  // already been aborted with its interrupt, so the caller simply leaves.
  ata_drive_t &d = selected(channel);
  Bit64s offset = sector_offset(sector);
  if (offset < 0 || !d.image || d.image->lseek(offset, 0) < 0) {
    error(first ? "could not lseek() hard drive image file, aborting" : "could not lseek() hard drive image file");
    command_aborted(channel, d.controller.current_command);
    return false;
  }
  // A short read counts as a failure, so a partly filled sector is not offered to the guest.
  if (d.image->read(d.controller.buffer, 512) != 512) {
    error("logical sector was %lu", (unsigned long)sector);
    error("could not read() hard drive image file at byte %lu", (unsigned long)sector * 512);
    command_aborted(channel, d.controller.current_command);
    return false;
  }
  return true;
}

// Collects data-port writes until 512 bytes are present, then stores the sector in the image and
// moves the address on. A sector the guest leaves incomplete is not written.
void zv_hard_drive_c::write_sector_data(Bit8u channel, Bit32u port, Bit32u value, unsigned length) {
  ata_drive_t &d = selected(channel);
  ata_controller_t &c = d.controller;
  // The index returns to zero after each stored sector, so a full buffer on entry means the data
  // phase is out of step. The return keeps the write from going further.
  if (c.buffer_index >= 512) {
    panic("IO write(0x%04x): buffer_index >= 512", port);
    return;
  }
  store_le(c.buffer, c.buffer_index, value, length, 512);
  c.buffer_index += length;
  if (c.buffer_index < 512) return;
  if (d.device_type != ZV_ATA_TYPE_DISK) {
    // WRITE SECTORS reached a position without a disk (after its panic): nothing can take the data.
    command_aborted(channel, 0x30);
    return;
  }
  long sector;
  // The address is checked here for each sector, because WRITE SECTORS accepts the command without
  // looking at it. A bad address therefore shows up only after 512 bytes have been sent.
  if (!calculate_logical_address(channel, &sector)) {
    error("write reached invalid sector %lu, aborting", (unsigned long)sector);
    command_aborted(channel, 0x30);
    return;
  }
  Bit64s offset = sector_offset(sector);
  if (offset < 0 || !d.image || d.image->lseek(offset, 0) < 0) {
    error("could not lseek() hard drive image file at byte %lu", (unsigned long)sector * 512);
    command_aborted(channel, 0x30);
    return;
  }
  // A short write is a failure too. The abort leaves the address registers on the sector that
  // failed, because they have not been advanced yet.
  if (d.image->write(c.buffer, 512) != 512) {
    error("could not write() hard drive image file at byte %lu", (unsigned long)sector * 512);
    command_aborted(channel, 0x30);
    return;
  }
  c.buffer_index = 0;
  // Must come after the write, which needs the old address, and before the drq test below, which
  // needs the new count.
  increment_address(channel);
  c.busy = 0;
  c.drive_ready = 1;
  c.corrected_data = 0;
  c.err = 0;
  // drq stays up while sectors remain. A count of 1 becomes 0 and ends the data phase.
  c.drq = c.sector_count != 0 ? 1 : 0;
  // Raised after each stored sector, the last one included.
  raise_interrupt(channel);
}

// Runs one command for the selected drive. Each case checks the kind of drive itself, since a code
// may be valid for a disk, for a CD-ROM drive or for both.
void zv_hard_drive_c::write_command(Bit8u channel, Bit32u port, Bit8u value) {
  ata_channel_t &ch = channels[channel];
  // Commands to an empty second position are ignored altogether. An empty first position goes on,
  // and the cases below deal with it.
  if (ch.drive_select == 1 && ch.s[1].device_type == ZV_ATA_TYPE_NONE) return;
  // Done before the command runs, so that an interrupt left from the previous command is not
  // mistaken for the new one.
  lower_irq(channel);
  ata_drive_t &d = selected(channel);
  ata_controller_t &c = d.controller;
  bool disk = d.device_type == ZV_ATA_TYPE_DISK, cd = d.device_type == ZV_ATA_TYPE_CDROM;
  if (c.busy) panic("hard disk: command sent, controller BUSY");
  // The whole range from 0x10 to 0x1F is the same command, so 0x17, for example, is handled as
  // 0x10.
  if ((value & 0xF0) == 0x10) value = 0x10;
  switch (value) {
    case 0x08:  // DEVICE RESET
      if (cd) {
        c.busy = 1;
        c.error_register &= 0x7F;
        // These four register values identify a packet drive to the guest. IDENTIFY DEVICE leaves
        // the same ones.
        c.head_no = 0;
        c.sector_count = 1;
        c.sector_no = 1;
        c.cylinder_no = 0xEB14;
        c.write_fault = c.drq = c.corrected_data = c.err = 0;
        c.busy = 0;
      } else {
        ldebug("ATAPI Device Reset on non-cd device");
        command_aborted(channel, value);
      }
      break;
    case 0x10:  // RECALIBRATE
      if (!disk) panic("calibrate drive issued to non-disk");
      // A missing disk gets its own error value and keeps current_command, unlike the common
      // abort.
      if (d.device_type == ZV_ATA_TYPE_NONE) {
        c.error_register = 0x02;
        c.busy = 0;
        c.drive_ready = 1;
        c.seek_complete = 0;
        c.drq = 0;
        c.err = 1;
        raise_interrupt(channel);
        info("calibrate drive: disk ata%d-%d not present", channel, ch.drive_select);
      } else {
        c.error_register = 0;
        c.cylinder_no = 0;
        c.busy = 0;
        c.drive_ready = 1;
        c.seek_complete = 1;
        c.drq = 0;
        c.err = 0;
        raise_interrupt(channel);
      }
      break;
    case 0x20:
    case 0x21: {  // READ SECTORS
      if (!disk) {
        error("read multiple issued to non-disk");
        command_aborted(channel, value);
        break;
      }
      c.current_command = value;
      // Sector numbers start at 1 in cylinder mode, so this address names no sector. It is caught
      // early to get its own log message.
      if (!c.lba_mode && c.head_no == 0 && c.cylinder_no == 0 && c.sector_no == 0) {
        info("Read from 0/0/0, aborting command");
        command_aborted(channel, value);
        break;
      }
      long sector;
      if (!calculate_logical_address(channel, &sector)) {
        error("initial read from sector %lu out of bounds, aborting", (unsigned long)sector);
        command_aborted(channel, value);
        break;
      }
      // The first sector is loaded while the command is being accepted, so data is ready as soon
      // as drq is set. On failure the abort has already been signalled.
      if (!read_image_sector(channel, sector, true)) break;
      set_accepted(c, 1);
      raise_interrupt(channel);
      break;
    }
    case 0x30:  // WRITE SECTORS
      if (!disk) panic("write multiple issued to non-disk");
      if (c.busy) panic("write command: BSY bit set");
      c.current_command = 0x30;
      c.error_register = 0;
      c.busy = 0;
      c.seek_complete = 1;
      // The guest may send the first sector at once. No interrupt announces it; the first one
      // comes from write_sector_data when that sector has been stored.
      c.drq = 1;
      c.err = 0;
      c.buffer_index = 0;
      break;
    case 0x40:  // READ VERIFY SECTORS
      // With the option off the drive acts as an older one that does not know this command.
      // IDENTIFY DEVICE depends on the same option.
      if (!zv_options_new_hard_drive_support()) {
        info("sent READ VERIFY SECTORS (0x40) to old hard drive");
        command_aborted(channel, value);
        break;
      }
      if (!disk) panic("read verify issued to non-disk");
      info("Verify Command : 0x40 ! ");
      c.busy = 0;
      c.drive_ready = 1;
      c.drq = 0;
      c.err = 0;
      raise_interrupt(channel);
      break;
    case 0x70: {  // SEEK
      if (!disk) {
        error("write cmd 0x70 (SEEK) not supported for non-disk");
        command_aborted(channel, value);
        break;
      }
      ldebug("write cmd 0x70 (SEEK) executing");
      long sector;
      // The address is only validated; there is no position to move, since each transfer works out
      // its own offset.
      if (!calculate_logical_address(channel, &sector)) {
        error("initial seek to sector %lu out of bounds, aborting", (unsigned long)sector);
        command_aborted(channel, value);
        break;
      }
      set_accepted(c, 0);
      ldebug("SEEK completed.  error_register = %02x", c.error_register);
      raise_interrupt(channel);
      ldebug("SEEK interrupt completed");
      break;
    }
    case 0x90:  // EXECUTE DEVICE DIAGNOSTIC
      if (c.busy) panic("diagnostic command: BSY bit set");
      if (!disk) panic("drive diagnostics issued to non-disk");
      c.error_register = 0x81;
      c.drq = 0;
      c.err = 0;
      break;
    case 0x91:  // INITIALIZE DEVICE PARAMETERS
      if (c.busy) panic("init drive parameters command: BSY bit set");
      if (!disk) panic("initialize drive parameters issued to non-disk");
      ldebug("init drive params: sec=%u, drive sel=%u, head=%u", c.sector_count, ch.drive_select, c.head_no);
      if (d.device_type == ZV_ATA_TYPE_NONE) {
        panic("init drive params: disk ata%d-%d not present", channel, ch.drive_select);
      } else if (disk && d.image) {
        if (c.sector_count != d.image->sectors)
          panic("init drive params: sector count doesnt match %d!=%d", c.sector_count, d.image->sectors);
        // The register holds the highest head number, not the number of heads: a disk with 16
        // heads expects 15.
        if (Bit32u(c.head_no) != d.image->heads - 1)
          panic("init drive params: head number doesn't match %d != %d", c.head_no, d.image->heads - 1);
      }
      c.busy = 0;
      c.drive_ready = 1;
      c.drq = 0;
      c.err = 0;
      raise_interrupt(channel);
      break;
    case 0xA0:  // PACKET
      if (cd)
        packet_command(channel);
      else
        command_aborted(channel, value);
      break;
    case 0xA1:  // IDENTIFY PACKET DEVICE
      if (!cd) {
        command_aborted(channel, value);
        break;
      }
      c.current_command = 0xA1;
      // set_accepted leaves this flag alone, so it is cleared separately.
      c.write_fault = 0;
      set_accepted(c, 1);
      raise_interrupt(channel);
      // Filling in the data after raising the interrupt works because both happen inside the same
      // port write.
      identify_ATAPI_drive(channel);
      break;
    case 0xA2:  // SERVICE
      if (cd)
        panic("ATAPI SERVICE not implemented");
      else
        command_aborted(channel, value);
      break;
    case 0xC6:  // SET MULTIPLE MODE
      // Accepts the powers of two from 2 to 128. Any other count, 0 and 1 included, aborts and
      // leaves the previous block size in place.
      if (c.sector_count != 2 && c.sector_count != 4 && c.sector_count != 8 && c.sector_count != 16 &&
          c.sector_count != 32 && c.sector_count != 64 && c.sector_count != 128) {
        command_aborted(channel, value);
        break;
      }
      if (!disk) panic("set multiple mode issued to non-disk");
      c.sectors_per_block = c.sector_count;
      c.busy = 0;
      c.drive_ready = 1;
      c.write_fault = 0;
      c.drq = 0;
      c.err = 0;
      break;
    case 0xE5:  // CHECK POWER MODE
      c.busy = 0;
      c.drive_ready = 1;
      c.write_fault = 0;
      c.drq = 0;
      c.err = 0;
      // The result is returned in the sector count, where 0xFF reports a drive that is not in
      // standby.
      c.sector_count = 0xFF;
      raise_interrupt(channel);
      break;
    case 0xEC:  // IDENTIFY DEVICE
      if (!zv_options_new_hard_drive_support()) {
        info("sent IDENTIFY DEVICE (0xec) to old hard drive");
        command_aborted(channel, value);
      } else if (d.device_type == ZV_ATA_TYPE_NONE) {
        info("disk ata%d-%d not present, aborting", channel, ch.drive_select);
        command_aborted(channel, value);
      } else if (cd) {
        // The registers are set before the abort, which does not change them. The guest can so
        // recognise a packet drive and go on to IDENTIFY PACKET DEVICE.
        c.head_no = 0;
        c.sector_count = 1;
        c.sector_no = 1;
        c.cylinder_no = 0xEB14;
        command_aborted(channel, value);
      } else {
        c.current_command = 0xEC;
        c.write_fault = 0;
        set_accepted(c, 1);
        raise_interrupt(channel);
        identify_drive(channel);
      }
      break;
    case 0xEF:  // SET FEATURES
      // The subcommand decides only between a log line and a panic; both ways lead to the abort
      // below.
      switch (c.features) {
        case 0x02:
        case 0x55:
        case 0x66:
        case 0x82:
        case 0xAA:
        case 0xCC:
          info("SET FEATURES subcommand 0x%02x not supported by disk.", c.features);
          break;
        default:
          panic("SET FEATURES with unknown subcommand: 0x%02x", c.features);
          break;
      }
      command_aborted(channel, value);
      break;
    default: {
      // A listed code is logged by name, an unlisted one panics, and the abort follows in either
      // case.
      const char *name = unsupported_name(value);
      if (name)
        error("write cmd 0x%02X (%s) not supported", value, name);
      else
        panic("IO write(0x%04x): command 0x%02x", port, value);
      command_aborted(channel, value);
      break;
    }
  }
}
