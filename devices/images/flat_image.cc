#include "devices/images/flat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

int default_image_t::open(const char *path) { return open(path, O_RDWR); }

int default_image_t::open(const char *path, int flags) {
  fd = ::open(path, flags);
  if (fd < 0) return fd;
  struct stat st;
  if (fstat(fd, &st) != 0) zv_image_log()->panic("fstat() returns error!");
  return fd;
}

void default_image_t::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Bit32s default_image_t::lseek(Bit32s offset, int whence) {
  off_t result = ::lseek(fd, offset, whence);
  // A position the signed 32-bit result cannot express is a failure, never a wrapped value.
  if (result < 0 || result > INT32_MAX) return -1;
  return Bit32s(result);
}

Bit32s default_image_t::read(void *buf, Bit32u count) {
  if (count > INT32_MAX) count = INT32_MAX;
  return Bit32s(::read(fd, buf, count));
}

Bit32s default_image_t::write(const void *buf, Bit32u count) {
  if (count > INT32_MAX) count = INT32_MAX;
  return Bit32s(::write(fd, buf, count));
}
