// The PC floppy disk controller with two drives whose disks are raw sector image files. The guest
// programs it through ports 0x3F2-0x3F7; data moves by DMA channel 2 in 512-byte sectors and every
// completion is signalled on IRQ 6. Seek, recalibrate and read ID finish one "Floppy command delay"
// later, on a one-shot timer; out of reset the controller takes commands at once and interrupts for
// the reset shortly after, on a timer of its own.
#pragma once

#include "devices/iodev.h"

// Transfer directions of floppy_xfer.
#define ZV_FLOPPY_FROM_DISK 10
#define ZV_FLOPPY_TO_DISK 11

// Geometry of one media type.
struct floppy_geometry_t {
  Bit32u type;
  Bit8u tracks;
  Bit8u heads;
  Bit8u sectors_per_track;
  Bit32u sectors;
};

// The eight media types, smallest first; searched by type code. Null when the type is not there.
const floppy_geometry_t *zv_floppy_geometry(Bit32u type);

// The disk in one drive.
struct floppy_t {
  int fd;  // host file descriptor, -1 when closed
  Bit32u sectors_per_track;
  Bit32u sectors;
  Bit32u tracks;
  Bit32u heads;
  Bit32u type;
  bool write_protected;
};

class zv_floppy_ctrl_c : public zv_floppy_stub_c {
 public:
  zv_floppy_ctrl_c();
  ~zv_floppy_ctrl_c() override;

  void init(void) override;
  void reset(unsigned type) override;
  unsigned get_media_status(unsigned drive) override;
  unsigned set_media_status(unsigned drive, unsigned status) override;

  static Bit32u read_handler(void *this_ptr, Bit32u port, unsigned length);
  static void write_handler(void *this_ptr, Bit32u port, Bit32u value, unsigned length);
  static void timer_handler(void *this_ptr);
  static void reset_timer_handler(void *this_ptr);
  static void dma_read(Bit8u *data_byte);
  static void dma_write(Bit8u *data_byte);

  // Opens and measures the image `path` as media type `type` into `media`.
  bool evaluate_media(unsigned type, const char *path, floppy_t *media);

  struct {
    Bit8u data_rate;
    Bit8u command[10];
    Bit8u command_index;
    Bit8u command_size;
    bool command_complete;
    Bit8u pending_command;
    bool multi_track;
    bool pending_irq;
    Bit8u reset_sense_count;
    Bit8u format_count;
    Bit8u format_fillbyte;
    Bit8u result[10];
    Bit8u result_index;
    Bit8u result_size;
    Bit8u digital_output;
    Bit8u cylinder[4];
    Bit8u head[4];
    Bit8u sector[4];
    Bit8u main_status;
    Bit8u status0;
    Bit8u status1;
    Bit8u status2;
    Bit8u status3;
    floppy_t media[4];
    Bit32u num_supported_floppies;
    Bit8u floppy_buffer[512];
    Bit32u floppy_buffer_index;
    Bit32u floppy_timer_index;
    Bit32u reset_timer_index;  // the reset's interrupt; 10000 = not yet registered
    bool media_present[2];
    Bit8u device_type[4];
    Bit8u digital_input[4];
  } s;

 private:
  Bit32u read(Bit32u port, unsigned length);
  void write(Bit32u port, Bit32u value, unsigned length);
  void write_data_port(Bit8u value);
  void timer(void);
  void leave_reset(void);
  void reset_interrupt(void);
  void floppy_command(void);
  void read_write_command(unsigned drive, unsigned head);
  void read_id_command(unsigned drive, unsigned head);
  void format_track_command(unsigned drive, unsigned head);
  void format_dma_byte(Bit8u value);
  void write_dma_byte(Bit8u value);
  void supply_dma_byte(Bit8u *value);
  void enter_result_phase(void);
  void enter_idle_phase(void);
  void raise_interrupt(void);
  void increment_sector(void);
  // Ends the current transfer with abnormal termination: ST0 0x40 plus head and drive, then ST1/ST2.
  void abnormal_result(unsigned drive, unsigned head, Bit8u st1, Bit8u st2);
  // Drops the DMA request and ends the transfer with a result.
  void finish_transfer(unsigned drive);

  // The drive set-up of init: CMOS bytes 0x10 and 0x14, drive types and the start-up disks.
  void setup_drives(void);
  void setup_drive(unsigned drive);
  // Moves one sector between the current position of `drive` and the sector buffer; false when the
  // host file could not be positioned, read or written (the guest then sees a failed command).
  bool transfer_current_sector(unsigned drive, unsigned direction);
  bool floppy_xfer(Bit8u drive, Bit32u offset, Bit8u *buffer, Bit32u bytes, unsigned direction);
  void close_media(floppy_t *media);
  void log_media(unsigned drive, const char *path);
  Bit32u command_delay(void) const;
};

extern zv_floppy_ctrl_c *theFloppyController;
