// ATAPI CD-ROM drives: the packet protocol, the sense data, the packet opcodes, MODE SENSE and the
// media-status operations with which the options and the GUI insert and eject the medium.
#include <algorithm>
#include <cstring>

#include "devices/devices.h"
#include "devices/harddrv.h"
#include "framework/options.h"
#include "gui/gui.h"

namespace {
const int PACKET_SIZE = 12;
const int kBlock = 2048;

// Interrupt-reason bits of the sector-count byte.
const Bit8u kCD = 0x01, kIO = 0x02, kREL = 0x04;

// Replaces the three low bits and keeps the tag bits above them. Data for the guest is io without
// cd, value 2; the end of a command is both, value 3. The release bit is cleared either way.
void set_reason(ata_controller_t &c, bool io, bool cd) {
  c.sector_count = Bit8u((c.sector_count & ~(kCD | kIO | kREL)) | (io ? kIO : 0) | (cd ? kCD : 0));
}
}  // namespace

void zv_hard_drive_c::set_status_option(Bit8u channel, Bit8u device, bool inserted) {
  // A position may have no status option, hence the null check. Ejects and insertions made by the
  // code pass through here so that the option follows the state of the drive.
  zv_param_enum_c *status = zv_options.atadevice[channel][device].Ostatus;
  if (status) status->set(inserted ? ZV_MEDIA_INSERTED : ZV_MEDIA_EJECTED);
}

// Opens the packet phase: drq asks the guest for 12 command bytes, which receive_packet_word
// collects. No interrupt is raised at this point.
void zv_hard_drive_c::packet_command(Bit8u channel) {
  ata_controller_t &c = ctl(channel);
  if (c.features & 0x01) panic("PACKET-DMA not supported");
  if (c.features & 0x02) panic("PACKET-overlapped not supported");
  // As an interrupt reason, 1 is cd without io: the drive is waiting for a command packet from the
  // guest.
  c.sector_count = 1;
  c.busy = 0;
  c.write_fault = 0;
  c.drq = 1;
  c.err = 0;
  c.current_command = 0xA0;
  c.buffer_index = 0;
}

// Takes two bytes per call whatever the width of the access, so six calls make up a packet. The
// sixth runs the command before the port write returns.
void zv_hard_drive_c::receive_packet_word(Bit8u channel, Bit32u port, Bit32u value) {
  ata_controller_t &c = ctl(channel);
  if (c.buffer_index >= unsigned(PACKET_SIZE)) {
    panic("IO write(0x%04x): buffer_index >= PACKET_SIZE", port);
    return;
  }
  // The low byte comes first: a word of 0x0028 puts opcode 0x28 in byte 0 and zero in byte 1.
  c.buffer[c.buffer_index] = Bit8u(value);
  c.buffer[c.buffer_index + 1] = Bit8u(value >> 8);
  c.buffer_index += 2;
  if (c.buffer_index >= unsigned(PACKET_SIZE)) execute_packet(channel);
}

// Starts a data reply. The DRQ block is the smallest of the guest's byte count, the reply length
// and the allocation length; the total is the smaller of the last two. With a byte count of 2048,
// a 4096-byte reply goes out as two blocks. The buffer contents are left alone, so replies are
// written after this call.
void zv_hard_drive_c::init_send_atapi_command(Bit8u channel, Bit8u command, int req_length, int alloc_length,
                                              bool lazy) {
  ata_drive_t &d = selected(channel);
  ata_controller_t &c = d.controller;
  int byte_count = c.cylinder_no;
  // 0xFFFF is odd, so the largest usable even count takes its place.
  if (byte_count == 0xFFFF) byte_count = 0xFFFE;
  // An odd count is acceptable when it covers the whole allocation, as no further block follows.
  // Otherwise it is rounded down so that the blocks before the last hold whole words.
  if ((byte_count & 1) && byte_count < alloc_length) {
    info("Odd byte count (0x%04x) to ATAPI command 0x%02x, using 0x%04x", byte_count, command, byte_count - 1);
    byte_count--;
  }
  if (byte_count == 0) panic("ATAPI command with zero byte count");
  if (alloc_length < 0) {
    panic("Allocation length < 0");
    alloc_length = 0;
  }
  if (alloc_length == 0) alloc_length = byte_count;
  set_reason(c, true, false);
  c.busy = 0;
  c.drq = 1;
  c.err = 0;
  // Starting at 2048 makes read_packet_data load a block on the first access; other replies are
  // read from the start of the buffer.
  c.buffer_index = lazy ? kBlock : 0;
  c.drq_index = 0;
  if (byte_count > req_length) byte_count = req_length;
  if (byte_count > alloc_length) byte_count = alloc_length;
  // The guest reads the size of the DRQ block back from the cylinder registers, so the clipped
  // value must be stored there and not just in drq_bytes.
  c.cylinder_no = Bit16u(byte_count);
  d.atapi.command = command;
  d.atapi.drq_bytes = byte_count;
  d.atapi.total_bytes_remaining = req_length < alloc_length ? req_length : alloc_length;
}

void zv_hard_drive_c::ready_to_send_atapi(Bit8u channel) { raise_interrupt(channel); }

// Ends a command successfully without a data phase. It raises no interrupt, so the caller has to
// do that.
void zv_hard_drive_c::atapi_cmd_nop(Bit8u channel) {
  ata_controller_t &c = ctl(channel);
  set_reason(c, true, true);
  c.busy = 0;
  c.drive_ready = 1;
  c.drq = 0;
  c.err = 0;
}

// Ends a command with an error and keeps the details for REQUEST SENSE. It withdraws drq, so it
// may also follow init_send_atapi_command. The interrupt is left to the caller.
void zv_hard_drive_c::atapi_cmd_error(Bit8u channel, _sense sense_key, _asc asc) {
  error("atapi_cmd_error channel=%02x key=%02x asc=%02x", channel, sense_key, asc);
  ata_drive_t &d = selected(channel);
  ata_controller_t &c = d.controller;
  // The sense key sits in the upper four bits: NOT READY, 2, gives 0x20.
  c.error_register = Bit8u(sense_key << 4);
  set_reason(c, true, true);
  c.busy = 0;
  c.drive_ready = 1;
  c.write_fault = 0;
  c.drq = 0;
  c.err = 1;
  d.sense.sense_key = sense_key;
  d.sense.asc = asc;
  d.sense.ascq = 0;
}

void zv_hard_drive_c::init_mode_sense_single(Bit8u channel, const void *src, int size) {
  Bit8u *b = ctl(channel).buffer;
  // The length field leaves out its own two bytes: the 8-byte header and an 8-byte page make 16,
  // so 14 is stored, high byte first.
  b[0] = Bit8u((size + 6) >> 8);
  b[1] = Bit8u(size + 6);
  b[2] = 0x70;
  memset(b + 3, 0, 5);
  memcpy(b + 8, src, size_t(size));
}

// True (after ending the command with NOT READY / MEDIUM NOT PRESENT and the interrupt) when the
// drive holds no medium.
bool zv_hard_drive_c::not_ready(Bit8u channel) {
  // A caller that gets true must leave at once, because the command has already been ended and its
  // interrupt raised.
  if (selected(channel).cdrom.ready) return false;
  atapi_cmd_error(channel, SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT);
  raise_interrupt(channel);
  return true;
}

// Serves one data-port read of a packet reply. buffer_index walks through the loaded 2048-byte
// block while drq_index walks through the DRQ block, and either may run out first. The end of a
// DRQ block starts the next one or completes the command.
Bit32u zv_hard_drive_c::read_packet_data(Bit8u channel, unsigned length) {
  ata_drive_t &d = selected(channel);
  ata_controller_t &c = d.controller;
  if (c.buffer_index >= unsigned(kBlock)) {
    if (c.buffer_index > unsigned(kBlock)) panic("index > 2048 : 0x%x", c.buffer_index);
    // These two read commands are the ones whose data can span several buffers, so they alone are
    // refilled here.
    if (d.atapi.command == 0x28 || d.atapi.command == 0xA8) {
      bool loaded = false;
      if (!d.cdrom.ready)
        panic("Read with CDROM not ready");
      else
        loaded = d.cdrom.cd->read_block(c.buffer, int(d.cdrom.next_lba));
      // A block that could not be read never reaches the guest as data.
      if (!loaded) memset(c.buffer, 0, kBlock);
      // The position moves on whether or not the block could be loaded; a failed block is replaced
      // by zeros and the transfer keeps its announced length.
      d.cdrom.next_lba++;
      d.cdrom.remaining_blocks--;
      c.buffer_index = 0;
    }
  }
  // A bulk read takes the reads that stay inside the loaded block and before the one that ends the
  // DRQ block, which still goes alone below with its status change and interrupt.
  if (zv_devices.bulk_units_requested && c.buffer_index < unsigned(kBlock) &&
      Bit32s(c.drq_index) < d.atapi.drq_bytes) {
    // The subtraction of one keeps back the access that reaches the end. For a 2048-byte DRQ block
    // read in words from its start, (2048 - 1) / 2 gives 1023, leaving the last word for the path
    // below.
    const Bit32u before_end = (Bit32u(d.atapi.drq_bytes) - c.drq_index - 1) / length;
    const Bit32u n = std::min(std::min(before_end, (unsigned(kBlock) - c.buffer_index) / length),
                              zv_devices.bulk_units_requested);
    // Zero units means that the next access ends the DRQ block or crosses the end of the buffer,
    // so it is handled singly.
    if (n) {
      memcpy(zv_devices.bulk_host_address, c.buffer + c.buffer_index, n * length);
      c.buffer_index += n * length;
      c.drq_index += n * length;
      // The data has gone straight to the bulk address. This count reports how many units were
      // taken, and the returned value carries nothing.
      zv_devices.bulk_units_done = n;
      return 0;
    }
  }
  // Assembled low byte first. Bytes beyond the end of the buffer stay zero in the result.
  Bit32u value = 0;
  for (unsigned i = 0; i < length && c.buffer_index + i < unsigned(kBlock); i++)
    value |= Bit32u(c.buffer[c.buffer_index + i]) << (8 * i);
  c.buffer_index += length;
  c.drq_index += length;
  // At or past the end of the DRQ block: a guest that reads words from a block of odd size still
  // reaches its end instead of running on past the buffer.
  if (Bit32s(c.drq_index) >= d.atapi.drq_bytes) {
    c.drq = 0;
    c.drq_index = 0;
    // The announced size is subtracted, not drq_index, so a word read that runs one byte past an
    // odd block does not upset the remainder.
    d.atapi.total_bytes_remaining -= d.atapi.drq_bytes;
    if (d.atapi.total_bytes_remaining <= 0) {
      set_reason(c, true, true);
      c.drive_ready = 1;
      c.busy = 0;
      c.drq = 0;
      c.err = 0;
    } else {
      set_reason(c, true, false);
      c.busy = 0;
      c.drq = 1;
      // The last block shrinks to what is left: 4096 bytes with a block size of 3000 go out as
      // 3000 and then 1096. The guest sees the new size in the cylinder registers.
      if (d.atapi.total_bytes_remaining < c.cylinder_no) c.cylinder_no = Bit16u(d.atapi.total_bytes_remaining);
      d.atapi.drq_bytes = c.cylinder_no;
    }
    // Raised for both outcomes; the guest tells another data block from completion by drq and the
    // interrupt reason.
    raise_interrupt(channel);
  }
  return value;
}

// Decodes the packet in the buffer and answers it. The reply is built in that same buffer, so
// fields such as the allocation length are taken out first. Data replies end in
// ready_to_send_atapi; the others set their status and then raise the interrupt themselves.
void zv_hard_drive_c::execute_packet(Bit8u channel) {
  ata_drive_t &d = selected(channel);
  ata_controller_t &c = d.controller;
  Bit8u *b = c.buffer;
  Bit8u opcode = b[0];
  switch (opcode) {
    case 0x00:  // TEST UNIT READY
      if (not_ready(channel)) break;
      atapi_cmd_nop(channel);
      raise_interrupt(channel);
      break;
    case 0x03: {  // REQUEST SENSE
      // The allocation length in byte 4 is passed along before the sense data overwrites it.
      init_send_atapi_command(channel, opcode, 18, b[4]);
      ata_sense_t &s = d.sense;
      b[0] = 0xF0;
      b[1] = 0;
      b[2] = Bit8u(s.sense_key);
      memcpy(b + 3, s.information, 4);
      // Additional length: 18 bytes in all, less the 8 up to and including this one.
      b[7] = 10;
      memcpy(b + 8, s.specific_inf, 4);
      b[12] = s.asc;
      b[13] = s.ascq;
      b[14] = s.fruc;
      memcpy(b + 15, s.key_spec, 3);
      ready_to_send_atapi(channel);
      break;
    }
    case 0x12: {  // INQUIRY
      init_send_atapi_command(channel, opcode, 36, b[4]);
      // The fifth byte, 0x1F or 31, counts the bytes after it: 36 - 5.
      const Bit8u head[8] = {0x05, 0x80, 0x00, 0x21, 0x1F, 0, 0, 0};
      memcpy(b, head, 8);
      // The identification fields have fixed widths of 8, 16 and 4 and are padded with spaces.
      // They carry no terminator, so a changed text must keep its exact length.
      memcpy(b + 8, "NUKO    ", 8);
      memcpy(b + 16, "Turbo CD-ROM    ", 16);
      memcpy(b + 32, "1.0 ", 4);
      ready_to_send_atapi(channel);
      break;
    }
    case 0x1B: {  // START STOP UNIT
      // The two bits give four cases. Only eject without start changes the medium, and doing so on
      // an empty drive simply succeeds.
      bool loej = b[4] & 0x02, start = b[4] & 0x01;
      if (!loej && !start) {
        error("FIXME: Stop disc not implemented");
        atapi_cmd_nop(channel);
      } else if (start && !loej) {
        d.cdrom.cd->start_cdrom();
        error("FIXME: ATAPI start disc not reading TOC");
        atapi_cmd_nop(channel);
      } else if (loej && !start) {
        atapi_cmd_nop(channel);
        if (d.cdrom.ready) {
          d.cdrom.cd->eject_cdrom();
          d.cdrom.ready = 0;
          // The guest caused this eject, so the option and the buttons in the GUI have to be
          // brought into line from here.
          set_status_option(channel, Bit8u(channels[channel].drive_select), false);
          if (zv_gui) zv_gui->update_drive_status_buttons();
        }
      } else {
        atapi_cmd_nop(channel);
      }
      raise_interrupt(channel);
      break;
    }
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
      if (not_ready(channel)) break;
      d.cdrom.locked = b[4] & 1;
      atapi_cmd_nop(channel);
      raise_interrupt(channel);
      break;
    case 0x25: {  // READ CAPACITY
      // The reply is set up before the medium is checked. If there is none, atapi_cmd_error
      // replaces the status and clears drq again.
      init_send_atapi_command(channel, opcode, 8, 8);
      if (not_ready(channel)) break;
      Bit32u cap = d.cdrom.capacity;
      info("Capacity is %d sectors (%d bytes)", int(cap), int(cap * 2048));
      b[0] = Bit8u(cap >> 24);
      b[1] = Bit8u(cap >> 16);
      b[2] = Bit8u(cap >> 8);
      b[3] = Bit8u(cap);
      // Bytes 4 to 7 hold the block length, high byte first: 0x00000800 is 2048.
      b[4] = 0;
      b[5] = 0;
      b[6] = 0x08;
      b[7] = 0;
      ready_to_send_atapi(channel);
      break;
    }
    case 0x28:
    case 0xA8: {  // READ(10), READ(12)
      int which = opcode == 0x28 ? 10 : 12;
      Bit32u lba = read_32bit(b + 2);
      // READ(10) has a 16-bit length at byte 7, READ(12) a 32-bit length at byte 6; the start
      // address is at byte 2 in both.
      Bit32u len = opcode == 0x28 ? read_16bit(b + 7) : read_32bit(b + 6);
      if (not_ready(channel)) break;
      // A zero length is a valid request that moves nothing. It must finish here, since a data
      // phase with no bytes could not be completed by reading.
      if (len == 0) {
        atapi_cmd_nop(channel);
        raise_interrupt(channel);
        info("READ(%d) with transfer length 0, ok", which);
        break;
      }
      // The sum is formed in 64 bits so that a start near 0xFFFFFFFF cannot wrap around to a small
      // number. With a capacity of 1000, block 999 with length 1 passes and length 2 is refused.
      if (Bit64u(lba) + len > d.cdrom.capacity) {
        atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_LOGICAL_BLOCK_OOR);
        raise_interrupt(channel);
        break;
      }
      ldebug("cdrom: READ (%d) LBA=%d LEN=%d", which, int(lba), int(len));
      // The capacity keeps the transfer below 2 GB, so the byte count fits.
      int bytes = int(len * kBlock);
      // No block is read yet: the first access to the data port loads next_lba, which is set below
      // before the interrupt.
      init_send_atapi_command(channel, opcode, bytes, bytes, true);
      d.cdrom.remaining_blocks = len;
      d.cdrom.next_lba = lba;
      ready_to_send_atapi(channel);
      break;
    }
    case 0x2B: {  // SEEK
      Bit32u lba = read_32bit(b + 2);
      if (not_ready(channel)) break;
      if (lba > d.cdrom.capacity) {
        atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_LOGICAL_BLOCK_OOR);
      } else {
        info("cdrom: SEEK (ignored)");
        atapi_cmd_nop(channel);
      }
      raise_interrupt(channel);
      break;
    }
    case 0x42: {  // READ SUB-CHANNEL
      if (not_ready(channel)) break;
      // The flag and the allocation length are saved first because the lines after them clear the
      // front of the packet.
      bool subq = b[2] & 0x40;
      int alloc = int(read_16bit(b + 7));
      memset(b, 0, 4);
      if (subq) {
        error("Read sub-channel with SubQ not implemented");
        atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
        raise_interrupt(channel);
        break;
      }
      init_send_atapi_command(channel, opcode, 4, alloc);
      memset(b, 0, 4);
      ready_to_send_atapi(channel);
      break;
    }
    case 0x43: {  // READ TOC
      if (not_ready(channel)) break;
      bool msf = b[1] & 0x02;
      int start_track = b[6];
      int alloc = int(read_16bit(b + 7));
      int format = b[9] >> 6;
      if (format == 0) {
        // The table is built aside because its length, needed to set up the reply, is known only
        // after read_toc returns. It then replaces the packet in the buffer.
        Bit8u toc[32];
        int length = 0;
        if (!d.cdrom.cd->read_toc(toc, &length, msf, start_track)) {
          atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
          raise_interrupt(channel);
          break;
        }
        init_send_atapi_command(channel, opcode, length, alloc);
        memcpy(b, toc, size_t(length));
        ready_to_send_atapi(channel);
      } else if (format == 1) {
        init_send_atapi_command(channel, opcode, 12, alloc);
        // A fixed answer describing a single session. The leading length, 10, leaves out its own
        // two bytes.
        const Bit8u session[12] = {0, 10, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        memcpy(b, session, 12);
        ready_to_send_atapi(channel);
      } else {
        panic("(READ TOC) Format %d not supported", format);
      }
      break;
    }
    case 0x51:  // READ DISC INFORMATION
      atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
      raise_interrupt(channel);
      break;
    case 0x5A:  // MODE SENSE(10)
      mode_sense(channel);
      break;
    case 0xBD: {  // MECHANISM STATUS
      int alloc = int(read_16bit(b + 8));
      if (alloc == 0) panic("Zero allocation length to MECHANISM STATUS not impl.");
      init_send_atapi_command(channel, opcode, 8, alloc);
      const Bit8u status[8] = {0, 0, 0, 0, 0, 1, 0, 0};
      memcpy(b, status, 8);
      ready_to_send_atapi(channel);
      break;
    }
    case 0xBE:  // READ CD
      // The refusal depends on the medium: with a disc the request itself is reported as invalid,
      // without one the drive is reported as not ready.
      if (d.cdrom.ready) {
        error("Read CD with CD present not implemented");
        atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
      } else {
        atapi_cmd_error(channel, SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT);
      }
      raise_interrupt(channel);
      break;
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47:
    case 0x4A:
    case 0x4B:
    case 0x4E:
    case 0x55:
    case 0xA6:
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
      // These opcodes are recognised but refused with an error status and an interrupt, so the
      // guest is not left waiting.
      error("ATAPI command 0x%x not implemented yet", opcode);
      atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
      raise_interrupt(channel);
      break;
    default:
      panic("Unknown ATAPI command 0x%x (%d)", opcode, opcode);
      atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
      raise_interrupt(channel);
      break;
  }
}

// Answers two pages, 0x01 and 0x2A, with their current values. Other requests that end with an
// error receive sense data telling an unavailable saved value from an invalid field.
void zv_hard_drive_c::mode_sense(Bit8u channel) {
  ata_drive_t &d = selected(channel);
  Bit8u *b = d.controller.buffer;
  // Must be read before init_mode_sense_single writes its header over the packet.
  int alloc = int(read_16bit(b + 7));
  // Byte 2 holds two fields: 0x2A asks for the current values of page 0x2A, while 0xEA asks for
  // the saved values of the same page.
  int pc = b[2] >> 6, page = b[2] & 0x3F;
  bool known = page == 0x01 || page == 0x0D || page == 0x0E || page == 0x2A || page == 0x3F;
  if (pc == 3) {
    atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_SAVING_PARAMETERS_NOT_SUPPORTED);
    raise_interrupt(channel);
    return;
  }
  if (!known) {
    info("cdrom: MODE SENSE PC=%x, PageCode=%x, not implemented by device", pc, page);
    atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
    raise_interrupt(channel);
    return;
  }
  if (pc == 2) {
    panic("cdrom: MODE SENSE (dflt), code=%x", page);
    return;
  }
  if (pc == 1) {
    error("cdrom: MODE SENSE (chg), code=%x not implemented yet", page);
    atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
    raise_interrupt(channel);
    return;
  }
  if (page == 0x01) {
    // 16 bytes are the 8-byte header and the 8-byte page.
    init_send_atapi_command(channel, 0x5A, 16, alloc);
    init_mode_sense_single(channel, d.error_recovery.data, 8);
    ready_to_send_atapi(channel);
  } else if (page == 0x2A) {
    // At most 28 bytes are sent: the 8-byte header and the 20 bytes of the page.
    init_send_atapi_command(channel, 0x5A, 28, alloc);
    // The seventh byte follows the lock: bit 1 is set in 0x2B and clear in 0x29.
    const Bit8u caps[20] = {0x2A, 0x12, 0x00, 0x00, 0x70, 0x60, Bit8u(d.cdrom.locked ? 0x2B : 0x29),
                            0x00, 0x02, 0xC2, 0x00, 0x02, 0x02, 0x00, 0x02, 0xC2, 0x00, 0x00, 0x00, 0x00};
    // The header's length field counts a 28-byte page block; the page itself has 20 bytes.
    Bit8u page_block[28] = {};
    memcpy(page_block, caps, sizeof caps);
    init_mode_sense_single(channel, page_block, 28);
    ready_to_send_atapi(channel);
  } else {
    error("cdrom: MODE SENSE (curr), code=%x not implemented yet", page);
    atapi_cmd_error(channel, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET);
    raise_interrupt(channel);
  }
}

// Searches in handle order, channel times two plus device, so the first drive of the second
// channel has handle 2. The result for no drive is 8, one past the last valid handle.
Bit32u zv_hard_drive_c::get_first_cd_handle(void) {
  for (Bit8u c = 0; c < 4; c++)
    for (Bit8u device = 0; device < 2; device++)
      if (channels[c].s[device].device_type == ZV_ATA_TYPE_CDROM) return Bit32u(c) * 2 + device;
  return ZV_ATA_NO_HANDLE;
}

unsigned zv_hard_drive_c::get_cd_media_status(Bit32u handle) {
  if (handle > 7) return 0;
  return channels[handle / 2].s[handle % 2].cdrom.ready;
}

// Returns the state the drive ends up in, which may differ from the one asked for: a locked drive
// answers an eject with 1, and a failed insertion gives 0.
unsigned zv_hard_drive_c::set_cd_media_status(Bit32u handle, unsigned status) {
  ldebug("set_cd_media_status handle=%d status=%d", handle, status);
  if (handle > 7) return 0;
  Bit8u channel = Bit8u(handle / 2), device = Bit8u(handle % 2);
  ata_drive_t &d = channels[channel].s[device];
  // A request for the present state returns early, without touching the image, the option or the
  // interrupt.
  if (status == d.cdrom.ready) return status;
  if (d.device_type != ZV_ATA_TYPE_CDROM) return 0;
  if (status == 0) {
    if (d.cdrom.locked) return 1;
    d.cdrom.cd->eject_cdrom();
    d.cdrom.ready = 0;
    set_status_option(channel, device, false);
    return 0;
  }
  zv_param_string_c *path_option = zv_options.atadevice[channel][device].Opath;
  const char *path = path_option ? path_option->get_value_ptr() : nullptr;
  if (d.cdrom.cd->insert_cdrom(path)) {
    info("Media present in CD-ROM drive");
    d.cdrom.ready = 1;
    // The new medium may differ in size, and READ and SEEK check against this value.
    d.cdrom.capacity = d.cdrom.cd->capacity();
    set_status_option(channel, device, true);
    ata_drive_t &sel = selected(channel);
    sel.sense.sense_key = SENSE_UNIT_ATTENTION;
    sel.sense.asc = 0;
    sel.sense.ascq = 0;
    raise_interrupt(channel);
    return 1;
  }
  info("Could not locate CD-ROM, continuing with media not present");
  d.cdrom.ready = 0;
  // Sets the option back to ejected, so that it does not claim a medium that could not be opened.
  set_status_option(channel, device, false);
  return 0;
}
