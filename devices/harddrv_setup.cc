// Set-up of the ATA controller from the options: channels, ports and interrupt lines, the drive at
// each position, the CMOS disk and boot bytes; the machine reset, the exit step, the drive handles
// and the IDENTIFY data of disks and CD-ROM drives.
#include <algorithm>
#include <cstring>

#include "devices/devices.h"
#include "devices/harddrv.h"
#include "devices/images/concat_image.h"
#include "devices/images/flat_image.h"
#include "devices/images/growing_image.h"
#include "devices/images/sparse_image.h"
#include "devices/images/undoable_image.h"
#include "devices/images/vmware3_image.h"
#include "devices/images/volatile_image.h"
#include "framework/options.h"

namespace {
// The three tables are indexed by channel number and serve only as fallbacks: init() takes an
// entry when the matching option is not there. Channel 1 without options of its own thus gets
// 0x170, 0x370 and interrupt 15.
const Bit16u kIoaddr1[4] = {0x1F0, 0x170, 0x1E8, 0x168};
const Bit16u kIoaddr2[4] = {0x3F0, 0x370, 0x3E0, 0x360};
const Bit8u kIrq[4] = {14, 15, 11, 9};
// Handler names stay alive for the whole run (the hub keeps the pointers).
const char *const kChannelNames[4] = {"ATA0", "ATA1", "ATA2", "ATA3"};

// These values go into the CMOS translation bytes, two bits for each drive, so only 0 to 3 can be
// stored. kTransAuto must be turned into one of the others first, as 4 & 3 would read as
// kTransNone.
enum { kTransNone = 0, kTransLba = 1, kTransLarge = 2, kTransRechs = 3, kTransAuto = 4 };
// The mode number also indexes atadevice_mode_names, so the order here has to match that table.
// kModeExternal and kModeDll have no image class in init_disk() and end in its "unsupported"
// panic.
enum { kModeFlat = 0, kModeConcat, kModeExternal, kModeDll, kModeSparse, kModeVmware3, kModeUndoable, kModeGrowing,
       kModeVolatile };
enum { kBootFloppy = 0, kBootDisk = 1, kBootCdrom = 2 };

bool opt_bool(zv_param_bool_c *p, bool fallback) { return p ? p->get() != 0 : fallback; }
Bit64s opt_num(zv_param_num_c *p, Bit64s fallback) { return p ? p->get64() : fallback; }
// The result is never null, so callers can hand it to a %s format or to open() without a test of
// their own.
const char *opt_text(zv_param_string_c *p) {
  const char *text = p ? p->get_value_ptr() : nullptr;
  return text ? text : "";
}

// A text field of IDENTIFY data: two characters per word, the first in the high byte.
void put_text(Bit16u *words, const char *text, int n_words) {
  for (int i = 0; i < n_words; i++) words[i] = Bit16u(Bit8u(text[2 * i]) << 8 | Bit8u(text[2 * i + 1]));
}

// The low byte goes first, whatever the host's byte order. The word 0x414C from put_text()
// therefore lies in the buffer as 0x4C, 0x41, which is the swapped character order ATA uses for
// its text fields.
void copy_words_to_buffer(const Bit16u *words, Bit8u *buffer) {
  for (int i = 0; i < 256; i++) {
    buffer[2 * i] = Bit8u(words[i]);
    buffer[2 * i + 1] = Bit8u(words[i] >> 8);
  }
}
}  // namespace

bool zv_options_new_hard_drive_support(void) { return opt_bool(zv_options.Onewharddrivesupport, true); }

// The order matters: ports and interrupts are settled before handlers are registered, and the
// drives are set up before write_cmos_bytes(), which goes by the device_type that init_drive()
// leaves behind.
void zv_hard_drive_c::init(void) {
  zv_set_image_log(this);
  for (Bit8u c = 0; c < 4; c++) {
    ata_channel_t &ch = channels[c];
    const zv_ata_options &o = zv_options.ata[c];
    // Without options only channel 0 exists.
    if (opt_bool(o.Opresent, c == 0)) {
      ch.ioaddr1 = Bit16u(opt_num(o.Oioaddr1, kIoaddr1[c]));
      ch.ioaddr2 = Bit16u(opt_num(o.Oioaddr2, kIoaddr2[c]));
      ch.irq = Bit8u(opt_num(o.Oirq, kIrq[c]));
      if (ch.ioaddr1 == 0 || ch.ioaddr2 == 0 || ch.irq == 0)
        panic("incoherency for ata channel %d: io1=0x%x, io2=%x, irq=%d", c, ch.ioaddr1, ch.ioaddr2, ch.irq);
    } else {
      // Zero marks an absent channel. The registration loop below tests these fields and so claims
      // neither an interrupt nor a port for it.
      ch.ioaddr1 = ch.ioaddr2 = 0;
      ch.irq = 0;
    }
  }
  for (Bit8u c = 0; c < 4; c++) {
    ata_channel_t &ch = channels[c];
    const char *name = kChannelNames[c];
    if (ch.irq) zv_devices.register_irq(ch.irq, name);
    if (ch.ioaddr1) {
      zv_devices.register_io_read_handler(this, read_handler, ch.ioaddr1, name, 6);
      zv_devices.register_io_write_handler(this, write_handler, ch.ioaddr1, name, 6);
      // The seven ports after the data port are registered one by one with a different last
      // argument from the data port's. For base 0x1F0 they are 0x1F1 to 0x1F7.
      for (unsigned port = ch.ioaddr1 + 1u; port <= ch.ioaddr1 + 7u; port++) {
        zv_devices.register_io_read_handler(this, read_handler, port, name, 1);
        zv_devices.register_io_write_handler(this, write_handler, port, name, 1);
      }
    }
    // Only offsets 6 and 7 of the second block are used, such as 0x376 and 0x377 for base 0x370.
    // Base 0x3F0 is left out because on a PC that range belongs to the floppy controller as well.
    if (ch.ioaddr2 && ch.ioaddr2 != 0x3F0) {
      for (unsigned port = ch.ioaddr2 + 6u; port <= ch.ioaddr2 + 7u; port++) {
        zv_devices.register_io_read_handler(this, read_handler, port, name, 1);
        zv_devices.register_io_write_handler(this, write_handler, port, name, 1);
      }
    }
    ch.drive_select = 0;
  }
  // All eight positions are initialised, even on absent channels, so later loops can rely on
  // device_type everywhere.
  for (Bit8u c = 0; c < 4; c++)
    for (Bit8u d = 0; d < 2; d++) init_drive(c, d);

  // With this option on, the CMOS contents stay as they are and none of the disk or boot bytes are
  // written.
  if (opt_bool(zv_options.cmos.Oenabled, false)) return;
  write_cmos_bytes();
}

// Brings the registers to their power-on state first, then looks at the options. A position that
// is not present, or whose type is neither disk nor CD-ROM, keeps ZV_ATA_TYPE_NONE.
void zv_hard_drive_c::init_drive(Bit8u channel, Bit8u device) {
  ata_drive_t &d = channels[channel].s[device];
  ata_controller_t &c = d.controller;
  c.error_register = 0x01;
  c.head_no = 0;
  // Sector count 1, sector number 1 and cylinder 0 form the signature of an ATA disk. init_cdrom()
  // later replaces the cylinder value for a packet device.
  c.sector_count = 1;
  c.sector_no = 1;
  c.current_command = 0;
  c.reset_in_progress = 0;
  c.sectors_per_block = 0x80;
  c.lba_mode = 0;
  c.features = 0;
  c.cylinder_no = 0;
  d.device_type = ZV_ATA_TYPE_NONE;
  c.control.reset = 0;
  c.control.disable_irq = 0;
  c.busy = 0;
  c.drive_ready = 1;
  c.write_fault = 0;
  c.seek_complete = 1;
  c.drq = 0;
  c.corrected_data = 0;
  c.index_pulse = 0;
  c.index_pulse_count = 0;
  c.err = 0;
  c.buffer_index = 0;
  c.drq_index = 0;

  const zv_atadevice_options &o = zv_options.atadevice[channel][device];
  if (!opt_bool(o.Opresent, false)) return;
  // Pads with spaces and cuts at 40 characters, because the IDENTIFY code copies 20 words from
  // model_no without looking for its end.
  snprintf(d.model_no, sizeof d.model_no, "%-40.40s", opt_text(o.Omodel));
  Bit64s type = opt_num(o.Otype, ZV_ATA_DEVICE_DISK);
  if (type == ZV_ATA_DEVICE_DISK)
    init_disk(channel, device);
  else if (type == ZV_ATA_DEVICE_CDROM)
    init_cdrom(channel, device);
}

void zv_hard_drive_c::init_disk(Bit8u channel, Bit8u device) {
  ata_drive_t &d = channels[channel].s[device];
  const zv_atadevice_options &o = zv_options.atadevice[channel][device];
  ldebug("Hard-Disk on target %d/%d", channel, device);
  d.device_type = ZV_ATA_TYPE_DISK;
  Bit32u cyl = Bit32u(opt_num(o.Ocylinders, 0)), heads = Bit32u(opt_num(o.Oheads, 0)),
         spt = Bit32u(opt_num(o.Ospt, 0));
  // The cast makes the whole product 64 bits wide. A disk of 16383 cylinders, 16 heads and 63
  // sectors has 8455200768 bytes, which does not fit in 32 bits.
  Bit64u disk_size = Bit64u(cyl) * heads * spt * 512;
  const char *path = opt_text(o.Opath);
  const char *journal = opt_text(o.Ojournal);
  Bit64s mode = opt_num(o.Omode, kModeFlat);
  // The range check comes before the index, so a bad mode number still gives a printable name for
  // the messages below.
  const char *mode_name = (mode >= 0 && mode <= kModeVolatile) ? atadevice_mode_names[mode] : "?";
  device_image_t *image = nullptr;
  switch (mode) {
    case kModeFlat: image = new default_image_t(); break;
    case kModeConcat: image = new concat_image_t(); break;
    case kModeSparse: image = new sparse_image_t(); break;
    case kModeVmware3: image = new vmware3_image_t(); break;
    case kModeUndoable: image = new undoable_image_t(disk_size, journal); break;
    case kModeGrowing: image = new growing_image_t(disk_size); break;
    case kModeVolatile: image = new volatile_image_t(disk_size, journal); break;
    default: break;
  }
  // If the panic returns, the position goes back to "no drive", so write_cmos_bytes() does not
  // announce a disk that has no image.
  if (!image) {
    panic("HD on ata%d-%d: '%s' unsupported HD mode : %s", channel, device, path, mode_name);
    d.device_type = ZV_ATA_TYPE_NONE;
    return;
  }
  info("HD on ata%d-%d: '%s' '%s' mode ", channel, device, path, mode_name);
  // Stored before open(), so close_harddrive() reaches the image even when opening fails.
  // identify_drive() later takes the geometry from the image, not from the options.
  d.image = image;
  image->cylinders = cyl;
  image->heads = heads;
  image->sectors = spt;
  if (cyl == 0 || heads == 0 || spt == 0)
    panic("ata%d/%d cannot have zero cylinders, heads, or sectors/track", channel, device);
  // Clears what an earlier disk may have left. A non-zero error after a failed open() then belongs
  // to this image, and zero means the host gave no reason.
  zv_reset_image_open_error();
  if (image->open(path) < 0) {
    // The host's reason, when the host refused a file (a read-only or missing image, one in use).
    if (int error = zv_image_open_error())
      panic("ata%d-%d: could not open hard drive image file '%s': %s", channel, device, path, strerror(error));
    else
      panic("ata%d-%d: could not open hard drive image file '%s'", channel, device, path);
  }
}

void zv_hard_drive_c::init_cdrom(Bit8u channel, Bit8u device) {
  ata_drive_t &d = channels[channel].s[device];
  const zv_atadevice_options &o = zv_options.atadevice[channel][device];
  ldebug("CDROM on target %d/%d", channel, device);
  d.sense.asc = 0;
  d.sense.ascq = 0;
  d.sense.sense_key = SENSE_NONE;
  d.cdrom.locked = 0;
  d.device_type = ZV_ATA_TYPE_CDROM;
  // The interrupt-reason bits are kept by masks on sector_count; check the layout once as the
  // register is defined (c_d 1, i_o 2, rel 4, tag bits 3-7).
  const Bit8u layout[4] = {0x01, 0x02, 0x04, Bit8u(3 << 3)};
  const Bit8u expected[4] = {1, 2, 4, 0x18};
  for (int i = 0; i < 4; i++)
    if (layout[i] != expected[i]) panic("interrupt reason bit field error");
  // A packet device shows its signature from power-on, as after every reset.
  d.controller.sector_count = 1;
  d.controller.sector_no = 1;
  d.controller.cylinder_no = 0xEB14;
  const char *path = opt_text(o.Opath);
  // Frees the interface of an earlier set-up before a new one takes its place. The pointer must
  // therefore be null or valid on entry.
  delete d.cdrom.cd;
  d.cdrom.cd = new cdrom_interface(path);
  info("CD on ata%d-%d: '%s'", channel, device, path);
  // Media counts as inserted unless the status option says otherwise. A failed insertion is no
  // error: the drive stays, with ready at 0, and the status option is set to match.
  if (opt_num(o.Ostatus, ZV_MEDIA_INSERTED) == ZV_MEDIA_INSERTED) {
    if (d.cdrom.cd->insert_cdrom()) {
      info("Media present in CD-ROM drive");
      d.cdrom.ready = 1;
      d.cdrom.capacity = d.cdrom.cd->capacity();
    } else {
      info("Could not locate CD-ROM, continuing with media not present");
      d.cdrom.ready = 0;
      set_status_option(channel, device, false);
    }
  } else {
    info("Media not present in CD-ROM drive");
    d.cdrom.ready = 0;
  }
}

// Needs the drives set up already. The first half describes the disks of channel 0, the second
// half the translation of the disks on all four channels, then the boot choice.
void zv_hard_drive_c::write_cmos_bytes(void) {
  zv_cmos_stub_c *cmos = zv_devices.cmos;
  // The mask lets callers pass wide values and pick bytes by shifting: 1024 cylinders (0x400)
  // store 0x00 at base and 0x04 at base + 1.
  auto put = [cmos](unsigned reg, Bit32u value) { cmos->set_reg(reg, value & 0xFF); };
  auto get = [cmos](unsigned reg) { return cmos->get_reg(reg); };
  // Each disk below fills its own half of this byte and keeps the other: the first alone gives
  // 0xF0, both give 0xFF.
  put(0x12, 0);
  for (Bit8u device = 0; device < 2; device++) {
    if (channels[0].s[device].device_type != ZV_ATA_TYPE_DISK) continue;
    const zv_atadevice_options &o = zv_options.atadevice[0][device];
    Bit32u cyl = Bit32u(opt_num(o.Ocylinders, 0)), heads = Bit32u(opt_num(o.Oheads, 0)),
           spt = Bit32u(opt_num(o.Ospt, 0));
    // Each disk has a block of nine bytes, 0x1B to 0x23 and 0x24 to 0x2C, so offsets 0 to 8 do not
    // overlap.
    unsigned base = device == 0 ? 0x1B : 0x24;
    if (device == 0) {
      put(0x12, (get(0x12) & 0x0F) | 0xF0);
      put(0x19, 0x2F);
    } else {
      ldebug("1: I will put 0xf into the second hard disk field");
      put(0x12, (get(0x12) & 0xF0) | 0x0F);
      put(0x1A, 0x2F);
    }
    put(base, cyl);
    put(base + 1, cyl >> 8);
    put(base + 2, heads);
    put(base + 3, 0xFF);
    put(base + 4, 0xFF);
    put(base + 5, device == 0 ? (heads > 8 ? 0xC8 : 0xC0) : (heads > 8 ? 0x80 : 0x00));
    // The cylinder count is repeated here by reading back the two bytes just stored, so this must
    // follow the writes to base and base + 1.
    put(base + 6, get(base));
    put(base + 7, get(base + 1));
    put(base + 8, spt);
  }
  // Both bytes start from zero because the loop ORs the fields of the drives into them.
  put(0x39, 0);
  put(0x3A, 0);
  for (Bit8u c = 0; c < 4; c++)
    for (Bit8u device = 0; device < 2; device++) {
      const zv_atadevice_options &o = zv_options.atadevice[c][device];
      // device_type is tested besides the option, since a present disk with an unsupported mode
      // was turned back into no drive.
      if (!opt_bool(o.Opresent, false) || channels[c].s[device].device_type != ZV_ATA_TYPE_DISK) continue;
      Bit64s cyl = opt_num(o.Ocylinders, 0), heads = opt_num(o.Oheads, 0), spt = opt_num(o.Ospt, 0);
      Bit64s translation = opt_num(o.Otranslation, kTransAuto);
      if (translation == kTransAuto) {
        // A geometry within 1024/16/63 needs no translation. With 2048 cylinders and 16 heads the
        // product is 32768, so "large" is chosen; with 16383 and 16 it is 262128, above 131072, so
        // LBA is.
        if (cyl > 1024 || heads > 16 || spt > 63)
          translation = cyl * heads <= 131072 ? kTransLarge : kTransLba;
        else
          translation = kTransNone;
        info("translation on ata%d-%d set to '%s'", c, device, atadevice_translation_names[translation]);
      }
      // A byte serves two channels, each drive taking two bits. Channel 1, device 0 lands in 0x39
      // at shift 4; channel 3, device 1 in 0x3A at shift 6.
      unsigned reg = 0x39 + c / 2, shift = (c & 1) * 4 + device * 2;
      put(reg, get(reg) | Bit32u(translation & 3) << shift);
    }
  Bit64s boot = opt_num(zv_options.Oboot, kBootFloppy);
  // Bit 0x20 is set only for a floppy boot; the other bits of the byte are kept. A boot value
  // outside the three known ones clears it and leaves 0x3D untouched.
  put(0x2D, boot == kBootFloppy ? (get(0x2D) | 0x20) : (get(0x2D) & ~0x20u));
  if (boot == kBootFloppy) {
    put(0x3D, 1);
    info("Boot device will be 'a'");
  } else if (boot == kBootDisk) {
    put(0x3D, 2);
    info("Boot device will be 'c'");
  } else if (boot == kBootCdrom) {
    put(0x3D, 3);
    info("Boot device will be 'cdrom'");
  }
  bool skip = opt_bool(zv_options.Ofloppy_bootsig_check, false);
  // The stored flag has the sense of "skip": 1 turns the signature check off.
  put(0x38, skip ? 1 : 0);
  info("Floppy boot signature check is %sabled", skip ? "dis" : "en");
}

// Only the interrupt lines are dropped. Drive registers, images and media stay as they were.
void zv_hard_drive_c::reset(unsigned) {
  for (Bit8u c = 0; c < 4; c++) lower_irq(c);
}

// Closes the images but keeps the objects and their pointers.
void zv_hard_drive_c::close_harddrive(void) {
  for (ata_channel_t &ch : channels)
    for (ata_drive_t &d : ch.s)
      if (d.image) d.image->close();
}

Bit32u zv_hard_drive_c::get_device_handle(Bit8u channel, Bit8u device) {
  ldebug("get_device_handle %d %d", channel, device);
  // Handles run from 0 to 7; channel 3, device 1 gives 7.
  if (channel < 4 && device < 2) return Bit32u(channel) * 2 + device;
  return ZV_ATA_NO_HANDLE;
}

// Fills id_drive afresh and copies it to the controller buffer. The buffer index and drq are not
// touched here. A drive without an image reports a geometry of zero.
void zv_hard_drive_c::identify_drive(Bit8u channel) {
  ata_drive_t &d = selected(channel);
  Bit16u *w = d.id_drive;
  memset(w, 0, sizeof d.id_drive);
  Bit32u cyl = d.image ? d.image->cylinders : 0, heads = d.image ? d.image->heads : 0,
         spt = d.image ? d.image->sectors : 0;
  // The sectors 28-bit LBA addressing reaches: a larger disk shows (and is used) up to that limit.
  Bit32u total = Bit32u(std::min<Bit64u>(Bit64u(cyl) * heads * spt, 0x0FFFFFFF));
  w[0] = 0x0040;
  w[1] = Bit16u(cyl);
  w[3] = Bit16u(heads);
  w[4] = Bit16u(512 * spt);
  w[5] = 512;
  w[6] = Bit16u(spt);
  w[20] = 3;
  w[21] = 512;
  w[22] = 4;
  put_text(w + 27, d.model_no, 20);
  w[48] = 1;
  w[49] = 0x0200;
  w[51] = 0x0200;
  w[52] = 0x0200;
  w[54] = Bit16u(cyl);
  w[55] = Bit16u(heads);
  w[56] = Bit16u(spt);
  // Sector totals take two words, the low one first: a total of 0x0FFFFFFF gives 0xFFFF and
  // 0x0FFF. Words 57 and 58 hold the current capacity, 60 and 61 the LBA capacity, and both come
  // from the same limited total.
  w[57] = Bit16u(total);
  w[58] = Bit16u(total >> 16);
  w[60] = Bit16u(total);
  w[61] = Bit16u(total >> 16);
  w[80] = 6;
  w[82] = w[83] = w[84] = w[85] = 0x4000;
  w[87] = 0x4000;
  ldebug("Drive ID Info. initialized : %04d {%s}", 512, kind_name(channel));
  copy_words_to_buffer(w, d.controller.buffer);
}

// Works as identify_drive() does, but reports no geometry or sector total.
void zv_hard_drive_c::identify_ATAPI_drive(Bit8u channel) {
  ata_drive_t &d = selected(channel);
  Bit16u *w = d.id_drive;
  memset(w, 0, sizeof d.id_drive);
  w[0] = 0x85C0;
  // The array is 20 long because put_text() reads all 20 characters; those not listed are zero.
  // The first word becomes 0x204E.
  const char serial[20] = {' ', 'N', 'U', '0', '0', '0', '0', '1'};
  put_text(w + 10, serial, 10);
  put_text(w + 23, "ALPHA1  ", 4);
  put_text(w + 27, d.model_no, 20);
  w[48] = 1;
  w[49] = 0x0200;
  w[53] = 3;
  w[63] = 0x0103;
  w[64] = 1;
  w[65] = 0x00B4;
  w[66] = 0x00B4;
  w[67] = 0x012C;
  w[68] = 0x00B4;
  w[71] = 30;
  w[72] = 30;
  w[80] = 0x001E;
  copy_words_to_buffer(w, d.controller.buffer);
}

// Returns the next bytes of the prepared buffer, lowest byte first, and moves the index on. The
// shift limits length to 4.
Bit32u zv_hard_drive_c::read_identify_data(Bit8u channel, Bit32u port, unsigned length) {
  ata_controller_t &c = ctl(channel);
  // With the support switched off, the read yields 0 and leaves the status bits and buffer index
  // alone.
  if (!zv_options_new_hard_drive_support()) {
    panic("IO read(0x%04x): current command is %02xh", port, c.current_command);
    return 0;
  }
  c.busy = 0;
  c.drive_ready = 1;
  c.write_fault = 0;
  c.seek_complete = 1;
  c.corrected_data = 0;
  c.err = 0;
  Bit32u value = 0;
  // The second condition stops at the end of the 512-byte buffer; bytes beyond it read as zero.
  for (unsigned i = 0; i < length && c.buffer_index + i < 512; i++)
    value |= Bit32u(c.buffer[c.buffer_index + i]) << (8 * i);
  c.buffer_index += length;
  // Drops the data request once the buffer is used up, which takes 256 reads of two bytes.
  if (c.buffer_index >= 512) c.drq = 0;
  return value;
}
