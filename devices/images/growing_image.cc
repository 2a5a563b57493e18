#include "devices/images/growing_image.h"

#include <cstring>

int growing_image_t::open(const char *path) {
  int result = log.open(path, "Growing", size);
  zv_image_log()->info("'growing' disk opened, growing file is '%s'", path);
  return result;
}

Bit32s growing_image_t::read(void *buf, Bit32u count) {
  memset(buf, 0, count);
  // A block the guest never wrote reads as zeros; a log that cannot be read is a failed read.
  if (log.read(buf, count) < 0) return -1;
  return Bit32s(count);
}
