// A redo log over a flat base file that is opened read-only and never changed: the common part of
// the undoable and volatile images, which differ only in where the log lives.
#pragma once

#include <string>

#include "devices/images/device_image.h"
#include "devices/images/flat_image.h"
#include "devices/images/redolog.h"

class log_over_base_image_t : public device_image_t {
 public:
  log_over_base_image_t(Bit64u disk_size, const char *journal)
      : size(disk_size), journal_path(journal ? journal : "") {}
  void close() override;
  // Positions log and base together: a log that refuses the position fails the seek, so a later
  // write can never land on the previous block.
  Bit64s lseek(Bit64s offset, int whence) override;
  // Reads a block from the log when it holds it, otherwise from the base.
  Bit32s read(void *buf, Bit32u count) override;
  Bit32s write(const void *buf, Bit32u count) override { return log.write(buf, count); }

  redolog_t log;
  default_image_t base;
  Bit64u size;
  std::string journal_path;  // empty when no journal was given
};
