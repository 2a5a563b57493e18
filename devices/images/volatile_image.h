// The volatile image: a redo log over a read-only flat base, kept in a nameless temporary file that
// disappears when the run ends, so every run starts from the base file's contents.
#pragma once

#include <string>

#include "devices/images/log_over_base_image.h"

class volatile_image_t : public log_over_base_image_t {
 public:
  volatile_image_t(Bit64u disk_size, const char *journal) : log_over_base_image_t(disk_size, journal) {}
  int open(const char *path) override;
  void close() override;

  std::string temp_path;  // the log's generated name; empty until open
};
