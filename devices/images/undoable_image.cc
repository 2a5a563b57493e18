#include "devices/images/undoable_image.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

Bit32s zv_log_over_base_lseek(redolog_t &log, default_image_t &base, Bit32s offset, int whence) {
  if (log.lseek(offset, whence) < 0) return -1;
  return base.lseek(offset, whence);
}

Bit32s zv_log_over_base_read(redolog_t &log, default_image_t &base, void *buf, Bit32u count) {
  Bit32s got = log.read(buf, count);
  if (got == Bit32s(count)) return got;
  if (got < 0) return -1;
  return base.read(buf, count);
}

undoable_image_t::undoable_image_t(Bit64u disk_size, const char *journal)
    : size(disk_size), journal_path(journal ? journal : "") {}

int undoable_image_t::open(const char *path) {
  if (base.open(path, O_RDONLY) < 0) return -1;
  std::string name = journal_path.empty() ? std::string(path) + ".redolog" : journal_path;
  if (log.open(name.c_str(), "Undoable", size) < 0) {
    // Only a missing log is created; one that exists but cannot be used is left as it is.
    struct stat st;
    bool missing = ::stat(name.c_str(), &st) != 0 && errno == ENOENT;
    if (!missing || log.create(name.c_str(), "Undoable", size) < 0) {
      log.close();
      zv_image_log()->panic("Can't open or create redolog '%s'", name.c_str());
      base.close();
      return -1;
    }
  }
  zv_image_log()->info("'undoable' disk opened: ro-file is '%s', redolog is '%s'", path, name.c_str());
  return 0;
}

void undoable_image_t::close() {
  log.close();
  base.close();
  journal_path.clear();
}

Bit32s undoable_image_t::lseek(Bit32s offset, int whence) { return zv_log_over_base_lseek(log, base, offset, whence); }

Bit32s undoable_image_t::read(void *buf, Bit32u count) { return zv_log_over_base_read(log, base, buf, count); }
