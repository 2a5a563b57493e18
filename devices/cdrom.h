// The host side of an emulated ATAPI CD-ROM drive: the medium is an image file of 2048-byte blocks.
#pragma once

#include "framework/logio.h"
#include "framework/zelva.h"

class cdrom_interface : public logfunctions {
 public:
  explicit cdrom_interface(const char *dev);
  ~cdrom_interface();
  // Opens the medium; a null `dev` keeps the path given at construction.
  bool insert_cdrom(const char *dev = nullptr);
  void eject_cdrom(void);
  bool start_cdrom(void);
  // Table of contents of the one data track; false when it cannot be built for `start_track`.
  bool read_toc(Bit8u *buf, int *length, bool msf, int start_track);
  Bit32u capacity(void);
  // Reads block `lba` into the 2048 bytes at `buf`; false (after the panic) when the block cannot be read.
  bool read_block(Bit8u *buf, int lba);

  int fd;
  char *path;
  int using_file;
};
