// The floppy controller's command phase, command execution and the DMA side of READ DATA, WRITE DATA
// and FORMAT TRACK.
#include <cstring>

#include "devices/devices.h"
#include "devices/floppy.h"
#include "framework/options.h"
#include "framework/pc_system.h"

namespace {
// Collects a command byte by byte from port 0x3F5, executes it and moves its sector data.
// write_data_port gathers the bytes and hands the full command to floppy_command, which answers at
// once, arms the timer or raises the DMA request. From then on each bus grant passes one byte
// through dma_write or dma_read, and the 512-byte buffer is exchanged with the disk a sector at a
// time. The DMA side finds its drive in the low two bits of digital_output, so a command must
// store it there before raising the request.
bool is_read_data(Bit8u command) { return (command & 0x4F) == 0x46; }
// Bit 7, the multi-track flag, is masked out, so 0xC5 matches as 0x45. The read test above also
// ignores bits 4 and 5, which lets 0x46, 0x66, 0xC6 and 0xE6 all match.
bool is_write_data(Bit8u command) { return (command & 0x7F) == 0x45; }
}  // namespace

// The first byte fixes the command's length and the write that completes it runs the command. SEEK
// (0x0F) has length 3: the opcode sets the index to 1, the second byte makes it 2, and the third
// makes it 3 and starts the seek.
void zv_floppy_ctrl_c::write_data_port(Bit8u value) {
  ldebug("command = %02x", unsigned(value));
  if (!s.command_complete) {
    // Bytes after an invalid command, before its result is read, have no place past the buffer.
    if (s.command_index < sizeof s.command) s.command[s.command_index] = value;
    // The index stops at 0xFF. Wrapping to 0 would match the command_size of 0 that an invalid
    // command leaves, and floppy_command would run on it.
    if (s.command_index < 0xFF) s.command_index++;
    if (s.command_index == s.command_size) {
      floppy_command();
      // A command still waiting for its timer or for DMA has taken all its parameters, so a
      // further byte must count as a new command and meet the pending check below.
      s.command_complete = true;
    } else {
      ldebug("io_write: diskette controller data");
    }
    return;
  }
  if (s.pending_command != 0) {
    panic("io: 3f5: receiving new comm, old one (%02x) pending", unsigned(s.pending_command));
  }
  s.command[0] = value;
  s.command_index = 1;
  s.main_status = 0x90;
  s.command_complete = false;
  // The lengths include the opcode itself: 9 for a read or write means eight parameter bytes.
  switch (value) {
    case 0x03: s.command_size = 3; break;
    case 0x04: s.command_size = 2; break;
    case 0x07: s.command_size = 2; break;
    case 0x08: s.command_size = 1; break;
    case 0x0F: s.command_size = 3; break;
    case 0x13: s.command_size = 4; break;
    case 0x45:
    case 0xC5:
    case 0x46:
    case 0x66:
    case 0xC6:
    case 0xE6: s.command_size = 9; break;
    case 0x4A: s.command_size = 2; break;
    case 0x4D: s.command_size = 6; break;
    case 0x0E:
    case 0x10:
    case 0x18:
      ldebug("io_write: 0x3f5: unsupported floppy command 0x%02x", unsigned(value));
      s.command_size = 0;
      s.status0 = 0x80;
      enter_result_phase();
      return;
    default:
      error("io_write: 0x3f5: invalid floppy command 0x%02x", unsigned(value));
      // The index starts at 1 and so never matches a size of 0. command_complete stays false, so
      // further bytes are swallowed until the guest reads the single ST0 byte and the controller
      // goes idle.
      s.command_size = 0;
      s.status0 = 0x80;
      enter_result_phase();
      return;
  }
  // SENSE INTERRUPT STATUS has no parameters, so no later write would start it.
  if (s.command_size == 1) {
    floppy_command();
    s.command_complete = true;
  }
}

void zv_floppy_ctrl_c::floppy_command(void) {
  ldebug("FLOPPY COMMAND: ");
  for (unsigned i = 0; i < s.command_size; i++) ldebug("[%02x] ", unsigned(s.command[i]));
  // Must be set before anything runs: enter_result_phase, timer and dma_read all choose their
  // action by it.
  s.pending_command = s.command[0];
  // Decoded for every command, but meaningful only for those whose second byte holds drive and
  // head; SPECIFY, CONFIGURE and SENSE INTERRUPT STATUS do not use the values.
  unsigned drive = s.command[1] & 3;
  unsigned head = (s.command[1] >> 2) & 1;
  switch (s.command[0]) {
    case 0x03:  // SPECIFY
      if (s.command[2] & 1) error("non DMA mode selected");
      enter_idle_phase();
      return;
    case 0x04:  // SENSE DRIVE STATUS
      s.head[drive] = Bit8u(head);
      // Drive 1 with head 1 gives 1 + 4 + 0x28 = 0x2D; write protection then adds 0x40 and
      // cylinder 0 adds 0x10.
      s.status3 = Bit8u(drive + (head << 2) + 0x28);
      if (drive < 2 && s.media_present[drive] && s.media[drive].write_protected) s.status3 |= 0x40;
      if (s.cylinder[drive] == 0) s.status3 |= 0x10;
      enter_result_phase();
      return;
    case 0x07:  // RECALIBRATE
      s.digital_output = Bit8u((s.digital_output & 0xFC) | drive);
      ldebug("floppy_command(): recalibrate drive %u", drive);
      // The motor bit is tested before the next statement sets it, or the message could not
      // appear.
      if (!(s.digital_output & (0x10 << drive))) info("floppy_command(): recal drive with motor off");
      s.digital_output |= drive == 0 ? 0x10 : 0x20;
      zv_pc_system.activate_timer(s.floppy_timer_index, command_delay(), 0);
      s.cylinder[drive] = 0;
      // Only the drive's busy bit is set. With bit 7 clear the guest has to wait until the timer
      // makes the controller idle.
      s.main_status = Bit8u(1 << drive);
      return;
    case 0x08: {  // SENSE INTERRUPT STATUS
      // With no interrupt to report, ST0 becomes 0x80 and enter_result_phase answers with that one
      // byte, as for an invalid command.
      if (!s.pending_irq) {
        s.status0 = 0x80;
      } else if (s.reset_sense_count > 0) {
        // After a reset the count runs 4, 3, 2, 1, so drives 0, 1, 2, 3 are reported in turn. With
        // the heads at 0, ST0 reads 0xC0, 0xC1, 0xC2, 0xC3; the mask removes the previous drive's
        // number and keeps the upper bits.
        unsigned reported = 4 - s.reset_sense_count;
        s.status0 = Bit8u((s.status0 & 0xF8) | (s.head[reported] << 2) | reported);
        s.reset_sense_count--;
      }
      ldebug("sense interrupt status");
      enter_result_phase();
      return;
    }
    case 0x0F:  // SEEK
      s.digital_output = Bit8u((s.digital_output & 0xFC) | drive);
      s.head[drive] = Bit8u(head);
      // The new position is stored at once; timer() reports completion after the delay.
      s.cylinder[drive] = s.command[2];
      zv_pc_system.activate_timer(s.floppy_timer_index, command_delay(), 0);
      s.main_status = Bit8u(1 << drive);
      return;
    case 0x13:  // CONFIGURE
      ldebug("configure (eis     = 0x%02x)", s.command[2] & 0x40);
      ldebug("configure (efifo   = 0x%02x)", s.command[2] & 0x20);
      ldebug("configure (no poll = 0x%02x)", s.command[2] & 0x10);
      ldebug("configure (fifothr = 0x%02x)", s.command[2] & 0x0F);
      ldebug("configure (pretrk  = 0x%02x)", unsigned(s.command[3]));
      // The settings are only logged, and the command ends without a result or an interrupt.
      enter_idle_phase();
      return;
    case 0x45:
    case 0xC5:
    case 0x46:
    case 0x66:
    case 0xC6:
    case 0xE6:
      read_write_command(drive, head);
      return;
    case 0x4A:
      read_id_command(drive, head);
      return;
    case 0x4D:
      format_track_command(drive, head);
      return;
    default:
      panic("You should never get here! cmd = 0x%02x", unsigned(s.command[0]));
      return;
  }
}

// Head 1 on drive 0 gives ST0 0x44. The top bits must not be 0x80, which enter_result_phase takes
// for an invalid command and answers with one byte instead of seven.
void zv_floppy_ctrl_c::abnormal_result(unsigned drive, unsigned head, Bit8u st1, Bit8u st2) {
  s.status0 = Bit8u(0x40 | (head << 2) | drive);
  s.status1 = st1;
  s.status2 = st2;
  zv_devices.dma->set_DRQ(2, 0);
  enter_result_phase();
}

// Callers advance the position first, so the result names the sector after the last one
// transferred.
void zv_floppy_ctrl_c::finish_transfer(unsigned drive) {
  s.status0 = Bit8u(drive | (s.head[drive] << 2));
  s.status1 = s.status2 = 0;
  zv_devices.dma->set_DRQ(2, 0);
  enter_result_phase();
}

// Checks the parameters from the drive down to the logical sector and starts the DMA transfer only
// when they pass. The drive's stored position is left alone until then, except for a sector number
// beyond the track, which is reported through it.
void zv_floppy_ctrl_c::read_write_command(unsigned drive, unsigned head) {
  Bit8u command = s.command[0];
  s.multi_track = (command & 0x80) != 0;
  if (!(s.digital_output & 0x08)) panic("read/write command with DMA and int disabled");
  s.digital_output = Bit8u((s.digital_output & 0xFC) | drive);
  if (!(s.digital_output & (0x10 << drive))) panic("floppy_command(): read/write: motor not on");
  Bit8u cylinder = s.command[2];
  unsigned cmd_head = s.command[3] & 1;
  Bit8u sector = s.command[4];
  Bit8u size_code = s.command[5];
  Bit8u eot = s.command[6];
  ldebug("read/write normal data");
  ldebug("BEFORE");
  ldebug("  drive    = %u", drive);
  ldebug("  head     = %u", cmd_head);
  ldebug("  cylinder = %u", unsigned(cylinder));
  ldebug("  sector   = %u", unsigned(sector));
  ldebug("  eot      = %u", unsigned(eot));
  if (s.device_type[drive] == ZV_FLOPPY_NONE) {
    panic("floppy_command(): read/write: bad drive #%d", int(drive));
    abnormal_result(drive, s.head[drive], 0x25, 0x31);
    return;
  }
  // The guest gives the head twice, in bit 2 of the second byte and in the fourth byte, and the
  // two must agree.
  if (cmd_head != head) {
    error("head number in command[1] doesn't match head field");
    abnormal_result(drive, s.head[drive], 0x04, 0x00);
    return;
  }
  const floppy_t &media = s.media[drive];
  if (!s.media_present[drive]) {
    info("attempt to read/write sector %u, sectors/track=%u with media not present", unsigned(sector),
         unsigned(media.sectors_per_track));
    abnormal_result(drive, s.head[drive], 0x25, 0x31);
    return;
  }
  if (size_code != 2) panic("read/write command: sector size %d not supported", 128 << size_code);
  if (cylinder >= media.tracks) {
    panic("io: norm r/w parms out of range: sec#%02xh cyl#%02xh eot#%02xh head#%02xh", unsigned(sector),
          unsigned(cylinder), unsigned(eot), cmd_head);
    return;
  }
  if (sector > media.sectors_per_track) {
    info("attempt to read/write sector %u, sectors/track=%u", unsigned(sector), unsigned(media.sectors_per_track));
    // Stored before the result is built, so that it names the requested cylinder and head with the
    // last sector of the track.
    s.cylinder[drive] = cylinder;
    s.head[drive] = Bit8u(cmd_head);
    s.sector[drive] = Bit8u(media.sectors_per_track);
    abnormal_result(drive, cmd_head, 0x85, 0x00);
    return;
  }
  if (sector == 0) {
    // Sector IDs start at 1: no sector of this number exists on the track.
    info("attempt to read/write sector 0");
    abnormal_result(drive, cmd_head, 0x04, 0x00);
    return;
  }
  if (cylinder != s.cylinder[drive]) ldebug("io: cylinder request != current cylinder");
  // With 2 heads and 18 sectors per track, cylinder 1, head 1, sector 5 is (1 * 2 + 1) * 18 + 4 =
  // 58. Sector 0 was refused above, so the subtraction cannot wrap.
  Bit32u logical = (Bit32u(cylinder) * media.heads + cmd_head) * media.sectors_per_track + (sector - 1);
  if (logical >= media.sectors) {
    panic("io: logical sector out of bounds");
    return;
  }
  // transfer_current_sector works from this position, so it has to be stored before the read
  // below.
  s.cylinder[drive] = cylinder;
  s.sector[drive] = sector;
  s.head[drive] = Bit8u(cmd_head);
  // A read needs its first sector in the buffer before the DMA request goes up, because the first
  // grant takes a byte from it. A write starts with an empty buffer that the grants fill.
  if (is_read_data(command)) {
    if (!transfer_current_sector(drive, ZV_FLOPPY_FROM_DISK)) {
      abnormal_result(drive, cmd_head, 0x20, 0x20);
      return;
    }
  } else if (!is_write_data(command)) {
    panic("floppy_command(): unknown read/write command");
    return;
  }
  s.floppy_buffer_index = 0;
  zv_devices.dma->set_DRQ(2, 1);
  // Busy, with bit 7 clear: the guest waits for the interrupt of the result phase.
  s.main_status = 0x10;
}

void zv_floppy_ctrl_c::read_id_command(unsigned drive, unsigned head) {
  s.head[drive] = Bit8u(head);
  s.digital_output = Bit8u((s.digital_output & 0xFC) | drive);
  // With the motor off no timer is armed, so the command stays pending without a result until the
  // controller is reset.
  if (!(s.digital_output & (0x10 << drive))) {
    error("floppy_command(): 0x4a: motor not on");
    s.main_status = 0x10;
    return;
  }
  if (s.device_type[drive] == ZV_FLOPPY_NONE) panic("floppy_command(): read ID: bad drive #%d", int(drive));
  s.status0 = Bit8u(drive | (head << 2));
  // timer() calls enter_result_phase, which sends the ST0 prepared here along with the drive's
  // current position.
  zv_pc_system.activate_timer(s.floppy_timer_index, command_delay(), 0);
  s.main_status = 0x10;
}

void zv_floppy_ctrl_c::format_track_command(unsigned drive, unsigned head) {
  s.digital_output = Bit8u((s.digital_output & 0xFC) | drive);
  if (!(s.digital_output & (0x10 << drive))) panic("floppy_command(): format track: motor not on");
  s.head[drive] = Bit8u(head);
  Bit8u size_code = s.command[2];
  s.format_count = s.command[3];
  s.format_fillbyte = s.command[5];
  if (s.device_type[drive] == ZV_FLOPPY_NONE) {
    panic("floppy_command(): format track: bad drive #%d", int(drive));
    abnormal_result(drive, head, 0x25, 0x31);
    return;
  }
  if (size_code != 2) panic("format track: sector size %d not supported", 128 << size_code);
  const floppy_t &media = s.media[drive];
  if (s.format_count != media.sectors_per_track) {
    panic("format track: %d sectors/track requested (%d expected)", int(s.format_count),
          int(media.sectors_per_track));
  }
  if (!s.media_present[drive]) {
    info("attempt to format track with media not present");
    abnormal_result(drive, head, 0x25, 0x31);
    return;
  }
  if (media.write_protected) {
    info("attempt to format track with media write-protected");
    abnormal_result(drive, head, 0x27, 0x31);
    return;
  }
  // Four ID bytes (cylinder, head, sector, size code) per sector; at most 63 sectors fit the counter.
  unsigned sectors = s.format_count < 63 ? s.format_count : 63;
  // From here on the field counts ID bytes, not sectors: 18 sectors give 72.
  s.format_count = Bit8u(4 * sectors);
  zv_devices.dma->set_DRQ(2, 1);
  s.main_status = 0x10;
  ldebug("format track");
}

// Steps to the next sector. On an 18-sector track, sector 18 of head 0 is followed by sector 1 of
// head 1 in multi-track mode, and the cylinder advances only after head 1. Without multi-track the
// head stays and the cylinder advances at once.
void zv_floppy_ctrl_c::increment_sector(void) {
  unsigned drive = s.digital_output & 3;
  const floppy_t &media = s.media[drive];
  s.sector[drive]++;
  if (s.sector[drive] > media.sectors_per_track) {
    s.sector[drive] = 1;
    if (s.multi_track) {
      s.head[drive]++;
      if (s.head[drive] > 1) {
        s.head[drive] = 0;
        s.cylinder[drive]++;
      }
    } else {
      s.cylinder[drive]++;
    }
    if (s.cylinder[drive] >= media.tracks) {
      // The limit is one past the last cylinder, a value write_dma_byte recognises as the end of
      // the disk.
      s.cylinder[drive] = Bit8u(media.tracks);
      info("increment_sector: clamping cylinder to max");
    }
  }
}

// Disk to guest (READ DATA): one byte of the sector buffer per bus grant.
void zv_floppy_ctrl_c::dma_write(Bit8u *data_byte) { theFloppyController->supply_dma_byte(data_byte); }

void zv_floppy_ctrl_c::supply_dma_byte(Bit8u *value) {
  unsigned drive = s.digital_output & 3;
  *value = s.floppy_buffer[s.floppy_buffer_index++];
  if (s.floppy_buffer_index < 512) return;
  // The step comes before the terminal count check, so that both the final result and the next
  // load use the following sector.
  increment_sector();
  s.floppy_buffer_index = 0;
  if (zv_devices.dma->get_TC()) {
    finish_transfer(drive);
    return;
  }
  // Refills the buffer now, since the next bus grant expects its first byte.
  if (!transfer_current_sector(drive, ZV_FLOPPY_FROM_DISK)) abnormal_result(drive, s.head[drive], 0x20, 0x20);
}

// Guest to disk (WRITE DATA and FORMAT TRACK): one byte from guest memory per bus grant.
void zv_floppy_ctrl_c::dma_read(Bit8u *data_byte) {
  // The callback gets no context argument, so the controller is reached through the global
  // pointer.
  zv_floppy_ctrl_c *fdc = theFloppyController;
  if (fdc->s.pending_command == 0x4D) {
    fdc->format_dma_byte(*data_byte);
  } else if (is_write_data(fdc->s.pending_command)) {
    fdc->write_dma_byte(*data_byte);
  } else {
    // A channel programmed for the wrong direction must not write the disk during a read.
    fdc->ldebug("dma_read: no write command pending (0x%02x)", unsigned(fdc->s.pending_command));
  }
}

void zv_floppy_ctrl_c::format_dma_byte(Bit8u value) {
  unsigned drive = s.digital_output & 3;
  if (s.format_count > 0) s.format_count--;
  // The count is lowered first, so 72 becomes 71 and 3 - (71 & 3) = 0 selects the cylinder. Counts
  // 70, 69 and 68 then select head, sector and size code, and the pattern repeats for each sector.
  switch (3 - (s.format_count & 3)) {
    case 0:
      s.cylinder[drive] = value;
      break;
    case 1:
      if (value != s.head[drive]) error("head number does not match head field");
      break;
    case 2:
      s.sector[drive] = value;
      break;
    case 3: {
      if (value != 2) error("dma_read: sector size %d not supported", 128 << (value & 7));
      ldebug("formatting cylinder %u head %u sector %u", unsigned(s.cylinder[drive]), unsigned(s.head[drive]),
             unsigned(s.sector[drive]));
      memset(s.floppy_buffer, s.format_fillbyte, sizeof s.floppy_buffer);
      const floppy_t &media = s.media[drive];
      // The ID bytes come from guest memory, so they are checked against the geometry before they
      // address the image.
      if (s.sector[drive] == 0 || s.sector[drive] > media.sectors_per_track || s.cylinder[drive] >= media.tracks) {
        error("format track: sector ID c=%u s=%u outside the disk", unsigned(s.cylinder[drive]),
              unsigned(s.sector[drive]));
        s.format_count = 0;
        abnormal_result(drive, s.head[drive], 0x80, 0x00);
        return;
      }
      if (!transfer_current_sector(drive, ZV_FLOPPY_TO_DISK)) {
        s.format_count = 0;
        abnormal_result(drive, s.head[drive], 0x20, 0x20);
        return;
      }
      break;
    }
  }
  // Formatting ends with the last ID byte or at terminal count, whichever comes first.
  if (s.format_count == 0 || zv_devices.dma->get_TC()) {
    s.format_count = 0;
    s.status0 = Bit8u(drive | (s.head[drive] << 2));
    zv_devices.dma->set_DRQ(2, 0);
    enter_result_phase();
  }
}

void zv_floppy_ctrl_c::write_dma_byte(Bit8u value) {
  unsigned drive = s.digital_output & 3;
  s.floppy_buffer[s.floppy_buffer_index++] = value;
  // Nothing is written to the disk until the 512th byte has arrived.
  if (s.floppy_buffer_index < 512) return;
  s.floppy_buffer_index = 0;
  if (drive < 2 && s.media[drive].write_protected) {
    info("tried to write disk %u, which is write-protected", drive);
    abnormal_result(drive, s.head[drive], 0x27, 0x31);
    return;
  }
  const floppy_t &media = s.media[drive];
  if (s.cylinder[drive] >= media.tracks) {
    // The transfer ran past the last cylinder: there is no sector to write.
    error("write past the end of the disk refused");
    abnormal_result(drive, s.head[drive], 0x80, 0x00);
    return;
  }
  if (!transfer_current_sector(drive, ZV_FLOPPY_TO_DISK)) {
    abnormal_result(drive, s.head[drive], 0x20, 0x20);
    return;
  }
  // The position moves on only after the write, which still needed the old one, and before
  // finish_transfer reports it.
  increment_sector();
  if (zv_devices.dma->get_TC()) finish_transfer(drive);
}
