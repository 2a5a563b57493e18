#include "devices/images/device_image.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

logfunctions *image_log_override = nullptr;

// Built on first use and never destroyed, so images closed late in the exit path can still log.
logfunctions *own_image_log() {
  static logfunctions *own = [] {
    logfunctions *log = new logfunctions();
    log->put("HD");
    return log;
  }();
  return own;
}

}  // namespace

logfunctions *zv_image_log() { return image_log_override ? image_log_override : own_image_log(); }

void zv_set_image_log(logfunctions *logger) { image_log_override = logger; }

Bit8u increment_string(char *name, int step) {
  size_t len = name ? strlen(name) : 0;
  if (len == 0) {
    zv_image_log()->panic("failed assertion \"%s\" at %s:%d\n", "p>str", "image", __LINE__);
    return 0;
  }
  char *p = name + len - 1;
  *p = char(Bit8u(Bit8u(*p) + step));
  zv_image_log()->ldebug("increment string returning '%s'", name);
  return Bit8u(*p);
}

ssize_t zv_pread_some(int fd, void *buf, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, static_cast<char *>(buf) + done, count - done, offset + off_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

bool zv_pread_all(int fd, void *buf, size_t count, off_t offset) {
  return zv_pread_some(fd, buf, count, offset) == ssize_t(count);
}

bool zv_pwrite_all(int fd, const void *buf, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd, static_cast<const char *>(buf) + done, count - done, offset + off_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += size_t(n);
  }
  return true;
}
