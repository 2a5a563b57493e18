/*
 * Keeps log and base at one position so reads can fall through.
 */
#include "devices/images/log_over_base_image.h"

void log_over_base_image_t::close() {
  log.close();
  base.close();
  journal_path.clear();
}

Bit64s log_over_base_image_t::lseek(Bit64s offset, int whence) {
  if (log.lseek(offset, whence) < 0) return -1;
  return base.lseek(offset, whence);
}

Bit32s log_over_base_image_t::read(void *buf, Bit32u count) {
  Bit32s got = log.read(buf, count);
  if (got == Bit32s(count)) return got;
  // Falling through here could return stale base data for a written block.
  if (got < 0) return -1;
  return base.read(buf, count);
}
