/*
 * Provides the common ground for disk images: a log, transfers at a given offset, opening under a
 * lock, and a watch on file length. zv_open_image_file() opens a file, locks it and records why
 * either step failed. That record is one variable for the whole process, so a caller resets it
 * before opening an image and reads it right after a failure. A length watch is started on an open
 * descriptor and asked later whether the file has shrunk.
 */
#include "devices/images/device_image.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// While this is null, messages go to the log built on demand below.
logfunctions *image_log_override = nullptr;
int last_open_error = 0;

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
  // A null name is treated like an empty one: panic, then 0.
  size_t len = name ? strlen(name) : 0;
  if (len == 0) {
    zv_image_log()->panic("failed assertion \"%s\" at %s:%d\n", "p>str", "image", __LINE__);
    return 0;
  }
  // Only the last character changes, with no carry: "disk9" becomes "disk:".
  char *p = name + len - 1;
  *p = char(Bit8u(Bit8u(*p) + step));
  zv_image_log()->ldebug("increment string returning '%s'", name);
  return Bit8u(*p);
}

// Repeats short and interrupted reads, so a result below count means the file ended. An error
// returns -1 even if some bytes had arrived.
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
    // Treating zero progress as failure keeps the loop from running forever.
    if (n == 0) return false;
    done += size_t(n);
  }
  return true;
}

int zv_image_open_error() { return last_open_error; }

void zv_reset_image_open_error() { last_open_error = 0; }

void zv_note_image_open_error(int error) { last_open_error = error; }

bool zv_lock_image_file(int fd, const char *path, zv_image_lock lock) {
  if (lock == zv_image_lock::none) return true;
  // A lock of the whole file, however long it grows. Locks of this kind belong to the process, and
  // the host tells which process holds one that is in the way.
  struct flock want = {};
  want.l_type = lock == zv_image_lock::exclusive ? F_WRLCK : F_RDLCK;
  want.l_whence = SEEK_SET;
  for (int attempt = 0;; attempt++) {
    if (fcntl(fd, F_SETLK, &want) == 0) return true;
    if (errno == EINTR) continue;
    // Only these two errors mean that another process holds a lock. With others, such as a file
    // system without locks, the image is used unlocked.
    if (errno != EAGAIN && errno != EACCES) {
      zv_image_log()->info("image file '%s' cannot be locked (%s); it is used without a lock", path, strerror(errno));
      return true;
    }
    struct flock holder = want;
    bool told = fcntl(fd, F_GETLK, &holder) == 0;
    // The holder may vanish between the two calls; the limit on attempts keeps this from repeating
    // endlessly.
    if (told && holder.l_type == F_UNLCK && attempt < 3) continue;  // released meanwhile: try again
    if (told && holder.l_type != F_UNLCK && holder.l_pid > 0)
      zv_image_log()->panic("image file '%s' is in use by another process (pid %d)", path, int(holder.l_pid));
    else
      zv_image_log()->panic("image file '%s' is in use by another process", path);
    break;
  }
  // Both are set because init_disk() reads the record while concat_image_t::open() looks at errno.
  last_open_error = errno = EBUSY;
  return false;
}

int zv_open_image_file(const char *path, int flags, zv_image_lock lock, mode_t mode) {
  int fd = ::open(path, flags, mode);
  if (fd < 0) {
    last_open_error = errno;
    return -1;
  }
  if (!zv_lock_image_file(fd, path, lock)) {
    ::close(fd);
    // Closing the descriptor may have changed errno, so it is set again.
    errno = EBUSY;
    return -1;
  }
  return fd;
}

void file_length_watch_t::start(int fd, const char *name) {
  path = name ? name : "";
  struct stat st;
  // Only regular files are watched; for anything else intact() returns true.
  watched = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  known = watched ? Bit64u(st.st_size) : 0;
}

bool file_length_watch_t::intact(int fd) const {
  struct stat st;
  // Growth is accepted, and so is a failed fstat(): only a length seen to be below the recorded
  // one counts as damage.
  if (!watched || fstat(fd, &st) != 0 || Bit64u(st.st_size) >= known) return true;
  zv_image_log()->error("image file '%s' was cut to %lld bytes while in use (it had %lld bytes)", path.c_str(),
                        (long long)st.st_size, (long long)known);
  return false;
}
