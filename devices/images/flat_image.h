// The flat image: one file holding the disk's sectors in order.
#pragma once

#include "devices/images/device_image.h"

class default_image_t : public device_image_t {
 public:
  int open(const char *path) override;
  // Opens with the given access flags (the undoable and volatile images open their base read-only).
  int open(const char *path, int flags);
  void close() override;
  Bit64s lseek(Bit64s offset, int whence) override;
  Bit32s read(void *buf, Bit32u count) override;
  Bit32s write(const void *buf, Bit32u count) override;

  int fd = -1;
  Bit64s position = 0;  // where the descriptor stands
  file_length_watch_t length;
};
