// CD-ROM images: block n is the 2048 bytes at offset n * 2048; one data track, then the lead-out.
#include "devices/cdrom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// Serves an emulated CD-ROM drive from a host file, with fd as the sign of a loaded medium (-1
// means none). insert_cdrom opens the path and must succeed before the table of contents, the
// capacity or a block can be had. read_toc builds its lead-out entry from capacity, and both need
// a regular file.
const int kBlockSize = 2048;
}

// Only copies the path; nothing is opened until insert_cdrom.
cdrom_interface::cdrom_interface(const char *dev) : fd(-1), path(dev ? strdup(dev) : nullptr), using_file(0) {
  put("CD");
  settype(4);
}

cdrom_interface::~cdrom_interface() {
  if (fd >= 0) ::close(fd);
  free(path);
  ldebug("Exit");
}

bool cdrom_interface::insert_cdrom(const char *dev) {
  if (dev) {
    free(path);
    path = strdup(dev);
  }
  info("load cdrom with path=%s", path ? path : "");
  // A medium still open is closed first, so inserting twice does not leak its descriptor.
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  fd = path ? ::open(path, O_RDONLY) : -1;
  if (fd < 0) {
    error("open cd failed for %s: %s", path ? path : "", strerror(errno));
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    panic("fstat cdrom file returned error: %s", strerror(errno));
    ::close(fd);
    fd = -1;
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    using_file = 1;
    info("Opening image file %s as a cd.", path);
  } else {
    using_file = 0;
    info("Using direct access for cdrom.");
  }
  // A trial read, to find out now whether the medium is readable. Only an error counts: an empty
  // file returns 0 and is accepted. The moved file position does not matter, as read_block seeks
  // each time.
  Bit8u scratch[kBlockSize];
  if (::read(fd, scratch, sizeof scratch) < 0) {
    ::close(fd);
    fd = -1;
    ldebug("insert_cdrom: read returns error: %s", strerror(errno));
    return false;
  }
  return true;
}

void cdrom_interface::eject_cdrom(void) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

bool cdrom_interface::start_cdrom(void) {
  if (fd >= 0) info("start_cdrom: your OS is not supported yet.");
  return false;
}

// Writes a 4-byte header and descriptors of 8 bytes, so buf needs up to 20 bytes. Start track 0 or
// 1 gives the data track and the lead-out (20 bytes); 0xAA gives the lead-out alone (12 bytes).
bool cdrom_interface::read_toc(Bit8u *buf, int *length, bool msf, int start_track) {
  if (fd < 0) {
    panic("cdrom: read_toc: file not open.");
    return false;
  }
  if (!using_file) {
    info("read_toc: your OS is not supported yet.");
    return false;
  }
  if (start_track != 0 && start_track != 1 && start_track != 0xAA) return false;
  buf[2] = 1;
  buf[3] = 1;
  int len = 4;
  if (start_track <= 1) {
    // In MSF form block 0 lies at 0:02:00, which is the same 150-frame offset added to the
    // lead-out below.
    const Bit8u track1[8] = {0x00, 0x14, 0x01, 0x00, 0, 0, Bit8u(msf ? 0x02 : 0), 0};
    memcpy(buf + len, track1, 8);
    len += 8;
  }
  Bit32u blocks = capacity();
  buf[len++] = 0x00;
  buf[len++] = 0x16;
  buf[len++] = 0xAA;
  buf[len++] = 0x00;
  if (msf) {
    // 75 frames make a second and 4500 a minute: 1000 blocks give n = 1150, which is 0:15:25.
    Bit32u n = blocks + 150;
    buf[len++] = 0;
    buf[len++] = Bit8u(n / 4500);
    buf[len++] = Bit8u((n / 75) % 60);
    buf[len++] = Bit8u(n % 75);
  } else {
    buf[len++] = Bit8u(blocks >> 24);
    buf[len++] = Bit8u(blocks >> 16);
    buf[len++] = Bit8u(blocks >> 8);
    buf[len++] = Bit8u(blocks);
  }
  // The length field does not count its own two bytes: 18 for a 20-byte table.
  buf[0] = Bit8u((len - 2) >> 8);
  buf[1] = Bit8u(len - 2);
  *length = len;
  return true;
}

Bit32u cdrom_interface::capacity(void) {
  if (!using_file) {
    error("capacity: your OS is not supported yet.");
    return 0;
  }
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    panic("fstat on cdrom image returned err: %s", strerror(errno));
    return 0;
  }
  info("cdrom size is %lld bytes", (long long)st.st_size);
  if (st.st_size % kBlockSize != 0) error("expected cdrom image to be a multiple of 2048 bytes");
  // Offsets are 32-bit signed: blocks past 2 GB - 1 bytes cannot be addressed.
  long long size = st.st_size > 0x7FFFFFFFLL ? 0x7FFFFFFFLL : (long long)st.st_size;
  // A trailing partial block is not counted: 5000 bytes give 2 blocks.
  return Bit32u(size / kBlockSize);
}

bool cdrom_interface::read_block(Bit8u *buf, int lba) {
  // The highest block accepted is 1048575, the limit that also bounds capacity. The number and fd
  // are tested before the seek is tried.
  if (lba < 0 || lba > 0x7FFFFFFF / kBlockSize || fd < 0 ||
      ::lseek(fd, off_t(lba) * kBlockSize, SEEK_SET) < 0) {
    panic("cdrom: read_block: lseek returned error.");
    return false;
  }
  ssize_t n = ::read(fd, buf, kBlockSize);
  // A short read counts as a failure, so a block past the end or a partial last block is refused.
  if (n != kBlockSize) {
    panic("cdrom: read_block: read returned %d", int(n));
    return false;
  }
  return true;
}
