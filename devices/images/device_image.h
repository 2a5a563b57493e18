// The disk-image interface that every hard-disk back end implements, and the helpers they share.
//
// Byte positions are signed 64-bit, so a disk may be as large as its format and the controller's
// addressing allow. Negative results mean failure; `read` and `write` return the bytes moved. The image classes log through one logger of the image
// layer (zv_image_log), which the ATA controller can point at itself.
#pragma once

#include <sys/types.h>

#include <string>

#include "framework/logio.h"
#include "framework/zelva.h"

class device_image_t {
 public:
  virtual ~device_image_t() = default;

  virtual int open(const char *path) = 0;
  virtual void close() = 0;
  virtual Bit64s lseek(Bit64s offset, int whence) = 0;
  virtual Bit32s read(void *buf, Bit32u count) = 0;
  virtual Bit32s write(const void *buf, Bit32u count) = 0;

  // Geometry: set by the controller before `open`, read by it afterwards.
  Bit32u cylinders = 0;
  Bit32u heads = 0;
  Bit32u sectors = 0;
};

// The logger every image class writes through. It starts as a logger of the image layer's own,
// named "HD"; the hard-drive controller passes its own logger here once it exists (null restores
// the layer's own).
logfunctions *zv_image_log();
void zv_set_image_log(logfunctions *logger);

// A broken internal invariant of an image class: a panic naming the expression.
#define ZV_IMAGE_ASSERT(cond)                                                                   \
  do {                                                                                          \
    if (!(cond)) zv_image_log()->panic("failed assertion \"%s\" at %s:%d\n", #cond, "image", __LINE__); \
  } while (0)

// Adds `step` to the last character of `name` in place (wrapping in 8 bits, no carry) and returns the
// new last character. An empty name is a failed assertion and stays unchanged.
Bit8u increment_string(char *name, int step);

// Little-endian fields of on-disk headers.
inline Bit32u zv_get_le32(const Bit8u *p) {
  return Bit32u(p[0]) | Bit32u(p[1]) << 8 | Bit32u(p[2]) << 16 | Bit32u(p[3]) << 24;
}
inline Bit64u zv_get_le64(const Bit8u *p) { return Bit64u(zv_get_le32(p)) | Bit64u(zv_get_le32(p + 4)) << 32; }
inline void zv_put_le32(Bit8u *p, Bit32u v) {
  p[0] = Bit8u(v);
  p[1] = Bit8u(v >> 8);
  p[2] = Bit8u(v >> 16);
  p[3] = Bit8u(v >> 24);
}
inline void zv_put_le64(Bit8u *p, Bit64u v) {
  zv_put_le32(p, Bit32u(v));
  zv_put_le32(p + 4, Bit32u(v >> 32));
}

// How an image file is locked against other processes while it is open: a file that may be written
// is locked exclusively, a file only read (a base under a redo log, a parent image) is shared, so
// any number of read-only uses may run together but never beside a process that writes the file.
enum class zv_image_lock { none, shared, exclusive };

// Opens an image file with `flags` (and `mode` when it may be created) and takes its lock. The
// descriptor, or -1 with errno set: the host's error when the file does not open, EBUSY when
// another process holds a conflicting lock (after a panic naming the file and, where the lock
// tells, that process). Every failure is also kept for zv_image_open_error.
int zv_open_image_file(const char *path, int flags, zv_image_lock lock, mode_t mode = 0);
// Takes the lock on a descriptor already open; false (errno EBUSY, the panic logged) when another
// process holds a conflicting one. A file system that cannot lock at all leaves the file unlocked.
bool zv_lock_image_file(int fd, const char *path, zv_image_lock lock);

// The host's error number of the last image file that could not be opened or locked (0 when none
// failed since the last reset), so the controller can say why an image did not open.
int zv_image_open_error();
void zv_reset_image_open_error();
void zv_note_image_open_error(int error);

// The length an image file is known to have: its length when opened, raised by every write of the
// image's own. A file found shorter than that was cut by someone else while in use: the image then
// refuses the transfer, rather than read zeros where data was written or grow the file back.
class file_length_watch_t {
 public:
  // Takes the file's present length. Only a regular file is watched: a device has no length to
  // lose.
  void start(int fd, const char *path);
  void grew_to(Bit64u end) {
    if (end > known) known = end;
  }
  // True while the file has at least its known length; otherwise logs the error naming the file.
  bool intact(int fd) const;

  Bit64u known = 0;
  bool watched = false;
  std::string path;
};

// Whole-buffer positioned transfers on a descriptor: true only when every byte moved. They retry
// interrupted and partial host transfers, so a short result means end of file or an error.
bool zv_pread_all(int fd, void *buf, size_t count, off_t offset);
bool zv_pwrite_all(int fd, const void *buf, size_t count, off_t offset);
// Bytes actually read at `offset` (up to `count`), or -1 on a host error.
ssize_t zv_pread_some(int fd, void *buf, size_t count, off_t offset);
