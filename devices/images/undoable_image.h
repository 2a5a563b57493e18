// The undoable image: a persistent redo log over a flat base file that is opened read-only and never
// changed, so the guest's writes can be dropped by deleting the log.
#pragma once

#include <string>

#include "devices/images/device_image.h"
#include "devices/images/flat_image.h"
#include "devices/images/redolog.h"

class undoable_image_t : public device_image_t {
 public:
  undoable_image_t(Bit64u disk_size, const char *journal);
  int open(const char *path) override;
  void close() override;
  Bit32s lseek(Bit32s offset, int whence) override;
  Bit32s read(void *buf, Bit32u count) override;
  Bit32s write(const void *buf, Bit32u count) override { return log.write(buf, count); }

  redolog_t log;
  default_image_t base;
  Bit64u size;
  std::string journal_path;  // empty when no journal was given
};

// Shared by the undoable and volatile images: position log and base together (a log that refuses
// the position fails the seek, so a later write can never land on the previous block), and read a
// block from the log when it holds it, otherwise from the base.
Bit32s zv_log_over_base_lseek(redolog_t &log, default_image_t &base, Bit32s offset, int whence);
Bit32s zv_log_over_base_read(redolog_t &log, default_image_t &base, void *buf, Bit32u count);
