// The volatile image: a redo log over a read-only flat base, kept in a nameless temporary file that
// disappears when the run ends, so every run starts from the base file's contents.
#pragma once

#include <string>

#include "devices/images/device_image.h"
#include "devices/images/flat_image.h"
#include "devices/images/redolog.h"

class volatile_image_t : public device_image_t {
 public:
  volatile_image_t(Bit64u disk_size, const char *journal);
  int open(const char *path) override;
  void close() override;
  Bit32s lseek(Bit32s offset, int whence) override;
  Bit32s read(void *buf, Bit32u count) override;
  Bit32s write(const void *buf, Bit32u count) override { return log.write(buf, count); }

  redolog_t log;
  default_image_t base;
  Bit64u size;
  std::string journal_path;  // empty when no journal was given
  std::string temp_path;     // the log's generated name; empty until open
};
