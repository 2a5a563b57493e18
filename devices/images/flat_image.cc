#include "devices/images/flat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

int default_image_t::open(const char *path) { return open(path, O_RDWR); }

int default_image_t::open(const char *path, int flags) {
  // A base opened read-only is shared with other read-only uses; a file that may be written is not.
  bool read_only = (flags & O_ACCMODE) == O_RDONLY;
  fd = zv_open_image_file(path, flags, read_only ? zv_image_lock::shared : zv_image_lock::exclusive);
  if (fd < 0) return fd;
  struct stat st;
  if (fstat(fd, &st) != 0) zv_image_log()->panic("fstat() returns error!");
  length.start(fd, path);
  position = 0;
  return fd;
}

void default_image_t::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Bit64s default_image_t::lseek(Bit64s offset, int whence) {
  off_t result = ::lseek(fd, off_t(offset), whence);
  if (result < 0) return -1;
  position = Bit64s(result);
  return position;
}

Bit32s default_image_t::read(void *buf, Bit32u count) {
  if (count > INT32_MAX) count = INT32_MAX;
  ssize_t n = ::read(fd, buf, count);
  if (n > 0) position += n;
  // Short of a file that was cut, the transfer fails as such rather than as the file's end.
  if (n >= 0 && size_t(n) < count && !length.intact(fd)) return -1;
  return Bit32s(n);
}

Bit32s default_image_t::write(const void *buf, Bit32u count) {
  if (count > INT32_MAX) count = INT32_MAX;
  if (!length.intact(fd)) return -1;
  ssize_t n = ::write(fd, buf, count);
  if (n > 0) {
    position += n;
    length.grew_to(Bit64u(position));
  }
  return Bit32s(n);
}
