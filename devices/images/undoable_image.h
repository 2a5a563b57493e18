// The undoable image: a persistent redo log over a flat base file that is opened read-only and never
// changed, so the guest's writes can be dropped by deleting the log.
#pragma once

#include "devices/images/log_over_base_image.h"

class undoable_image_t : public log_over_base_image_t {
 public:
  undoable_image_t(Bit64u disk_size, const char *journal) : log_over_base_image_t(disk_size, journal) {}
  int open(const char *path) override;
};
