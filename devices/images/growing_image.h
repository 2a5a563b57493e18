// The growing image: a redo log alone. The disk starts empty and the file grows as the guest writes.
#pragma once

#include "devices/images/device_image.h"
#include "devices/images/redolog.h"

class growing_image_t : public device_image_t {
 public:
  explicit growing_image_t(Bit64u disk_size) : size(disk_size) {}
  int open(const char *path) override;
  void close() override { log.close(); }
  Bit64s lseek(Bit64s offset, int whence) override { return log.lseek(offset, whence); }
  Bit32s read(void *buf, Bit32u count) override;
  Bit32s write(const void *buf, Bit32u count) override { return log.write(buf, count); }

  redolog_t log;
  Bit64u size;
};
