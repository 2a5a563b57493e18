// The ATA/ATAPI controller: up to four channels of two drive positions, each empty, a hard disk on a
// disk image or an ATAPI CD-ROM drive on a CD image. Every command runs to completion inside the port
// access that issues it; there is no timer and no DMA.
#pragma once

#include "devices/cdrom.h"
#include "devices/images/device_image.h"
#include "devices/iodev.h"

// Kinds of drive position (`device_type`).
#define ZV_ATA_TYPE_NONE 0
#define ZV_ATA_TYPE_DISK 1
#define ZV_ATA_TYPE_CDROM 2

// Handle of "no drive" for the media-status operations.
#define ZV_ATA_NO_HANDLE 8

// The values are the sense keys themselves. atapi_cmd_error shifts a key into the upper half of
// the error register, so a new one must fit in four bits: 5 becomes 0x50.
enum _sense { SENSE_NONE = 0, SENSE_NOT_READY = 2, SENSE_ILLEGAL_REQUEST = 5, SENSE_UNIT_ATTENTION = 6 };
enum _asc {
  ASC_LOGICAL_BLOCK_OOR = 0x21,
  ASC_INV_FIELD_IN_CMD_PACKET = 0x24,
  ASC_SAVING_PARAMETERS_NOT_SUPPORTED = 0x39,
  ASC_MEDIUM_NOT_PRESENT = 0x3A
};

// MODE SENSE page 0x01 (read error recovery).
struct error_recovery_t {
  error_recovery_t();
  Bit8u data[8];
};

// The registers and the transfer state of one drive position. The status bits are kept as separate
// words holding 0 or 1, and the sector-count and cylinder fields take on a second meaning while a
// packet command runs.
struct ata_controller_t {
  Bit32u busy, drive_ready, write_fault, seek_complete, drq, corrected_data, index_pulse;
  Bit32u index_pulse_count;
  Bit32u err;
  Bit8u error_register;
  Bit8u head_no;
  Bit8u sector_count;  // for ATAPI: interrupt reason (c_d bit 0, i_o bit 1, rel bit 2, tag bits 3-7)
  Bit8u sector_no;
  Bit16u cylinder_no;  // for ATAPI: byte count
  // Large enough for one CD block; disk sectors use the first 512 bytes. The 12 packet bytes also
  // arrive here, so a packet's fields must be read before its reply is built over them.
  Bit8u buffer[2048];
  // Byte position in the buffer. During packet reads the value 2048 means that the buffer is used
  // up and the next block has to be loaded.
  Bit32u buffer_index;
  // Bytes already delivered from the current DRQ block. It is counted apart from buffer_index
  // because a DRQ block need not begin or end on a 2048-byte boundary.
  Bit32u drq_index;
  Bit8u current_command;
  Bit8u sectors_per_block;
  // Chooses how calculate_logical_address reads the address registers: zero for cylinder, head and
  // sector, nonzero for a linear sector number spread over the same registers.
  Bit8u lba_mode;
  struct {
    Bit32u reset;
    Bit32u disable_irq;
  } control;
  Bit8u reset_in_progress;
  Bit8u features;
};

// The medium side of a CD-ROM position. The capacity counts 2048-byte blocks and is taken again at
// each successful insertion through set_cd_media_status, since the packet reads are checked
// against it.
struct ata_cdrom_t {
  Bit32u ready;
  // Set and cleared by the guest with PREVENT ALLOW MEDIUM REMOVAL. While it is set,
  // set_cd_media_status refuses to eject.
  Bit32u locked;
  cdrom_interface *cd;
  Bit32u capacity;
  Bit32u next_lba;
  Bit32u remaining_blocks;
};

// What REQUEST SENSE reports. atapi_cmd_error and a medium insertion fill in the key and the two
// additional codes.
struct ata_sense_t {
  Bit32u sense_key;
  Bit8u information[4];
  Bit8u specific_inf[4];
  Bit8u key_spec[3];
  Bit8u fruc, asc, ascq;
};

// Progress of a packet reply: the size of the current DRQ block and what is left of the whole.
// Both are signed, so a remainder at or below zero can end the transfer.
struct ata_atapi_t {
  Bit8u command;
  Bit32s drq_bytes;
  Bit32s total_bytes_remaining;
};

struct ata_drive_t {
  device_image_t *image;
  Bit32u device_type;
  Bit16u id_drive[256];
  ata_controller_t controller;
  ata_cdrom_t cdrom;
  error_recovery_t error_recovery;
  ata_sense_t sense;
  ata_atapi_t atapi;
  char model_no[41];
};

// One cable with its two positions. drive_select indexes s, so it must stay 0 or 1.
struct ata_channel_t {
  ata_drive_t s[2];
  Bit32u drive_select;
  Bit16u ioaddr1;
  Bit16u ioaddr2;
  Bit8u irq;
};

class zv_hard_drive_c : public zv_hard_drive_stub_c {
 public:
  zv_hard_drive_c();
  ~zv_hard_drive_c() override;

  void init(void) override;
  void reset(unsigned type) override;
  void close_harddrive(void) override;
  Bit32u get_device_handle(Bit8u channel, Bit8u device) override;
  Bit32u get_first_cd_handle(void) override;
  unsigned get_cd_media_status(Bit32u handle) override;
  unsigned set_cd_media_status(Bit32u handle, unsigned status) override;
  Bit32u virt_read_handler(Bit32u port, unsigned length) override { return read(port, length); }
  void virt_write_handler(Bit32u port, Bit32u value, unsigned length) override { write(port, value, length); }

  static Bit32u read_handler(void *device, Bit32u port, unsigned length);
  static void write_handler(void *device, Bit32u port, Bit32u value, unsigned length);

  void raise_interrupt(Bit8u channel);
  void command_aborted(Bit8u channel, unsigned value);
  // Stores the computed number in *sector on failure too; callers log it and increment_address
  // relies on it.
  bool calculate_logical_address(Bit8u channel, long *sector);
  void increment_address(Bit8u channel);
  void identify_drive(Bit8u channel);
  void identify_ATAPI_drive(Bit8u channel);

  ata_channel_t channels[4];

 private:
  friend class zv_hard_drive_test_access;

  // Looks up drive_select at the time of the call, so a reference obtained here goes on naming the
  // old position after the guest selects the other one.
  ata_drive_t &selected(Bit8u channel) { return channels[channel].s[channels[channel].drive_select]; }
  ata_controller_t &ctl(Bit8u channel) { return selected(channel).controller; }
  bool selected_is_disk(Bit8u channel) { return selected(channel).device_type == ZV_ATA_TYPE_DISK; }
  bool selected_is_cd(Bit8u channel) { return selected(channel).device_type == ZV_ATA_TYPE_CDROM; }
  bool selected_present(Bit8u channel) { return selected(channel).device_type != ZV_ATA_TYPE_NONE; }
  bool any_present(Bit8u channel) {
    return channels[channel].s[0].device_type != ZV_ATA_TYPE_NONE ||
           channels[channel].s[1].device_type != ZV_ATA_TYPE_NONE;
  }
  const char *kind_name(Bit8u channel) { return selected_is_cd(channel) ? "CD-ROM" : "DISK"; }
  void lower_irq(Bit8u channel);

  Bit32u read(Bit32u port, unsigned length);
  void write(Bit32u port, Bit32u value, unsigned length);
  Bit8u status_byte(Bit8u channel);
  Bit32u read_data_port(Bit8u channel, Bit32u port, unsigned length);
  void write_data_port(Bit8u channel, Bit32u port, Bit32u value, unsigned length);
  void write_drive_head(Bit8u channel, Bit32u port, Bit8u value);
  void write_device_control(Bit8u channel, Bit8u value);

  // ATA commands.
  void write_command(Bit8u channel, Bit32u port, Bit8u value);
  Bit32u read_sector_data(Bit8u channel, Bit32u port, unsigned length);
  void write_sector_data(Bit8u channel, Bit32u port, Bit32u value, unsigned length);
  bool read_image_sector(Bit8u channel, long sector, bool first);
  Bit32u read_identify_data(Bit8u channel, Bit32u port, unsigned length);

  // Set-up.
  void init_drive(Bit8u channel, Bit8u device);
  void init_disk(Bit8u channel, Bit8u device);
  void init_cdrom(Bit8u channel, Bit8u device);
  void write_cmos_bytes(void);

  // ATAPI.
  void packet_command(Bit8u channel);
  void receive_packet_word(Bit8u channel, Bit32u port, Bit32u value);
  void execute_packet(Bit8u channel);
  Bit32u read_packet_data(Bit8u channel, unsigned length);
  // With lazy set, the buffer is marked as used up, so the first data read fetches the first
  // block. Without it the caller fills the buffer after this call and before the interrupt.
  void init_send_atapi_command(Bit8u channel, Bit8u command, int req_length, int alloc_length, bool lazy = false);
  void ready_to_send_atapi(Bit8u channel);
  void atapi_cmd_nop(Bit8u channel);
  void atapi_cmd_error(Bit8u channel, _sense sense_key, _asc asc);
  void init_mode_sense_single(Bit8u channel, const void *src, int size);
  bool not_ready(Bit8u channel);
  void mode_sense(Bit8u channel);
  void set_status_option(Bit8u channel, Bit8u device, bool inserted);
};

extern zv_hard_drive_c *theHardDrive;

// The "New hard drive support" option (on when the option tree is not built).
bool zv_options_new_hard_drive_support(void);

// The big-endian fields of ATAPI command packets.
inline unsigned read_16bit(const Bit8u *p) { return unsigned(p[0]) << 8 | p[1]; }
// The casts come before the shifts because a byte promotes to signed int, where a top byte of 0x80
// or more shifted by 24 would not fit.
inline unsigned read_32bit(const Bit8u *p) {
  return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3];
}
