#include "devices/images/undoable_image.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

int undoable_image_t::open(const char *path) {
  if (base.open(path, O_RDONLY) < 0) return -1;
  std::string name = journal_path.empty() ? std::string(path) + ".redolog" : journal_path;
  if (log.open(name.c_str(), "Undoable", size) < 0) {
    // Only a missing log is created; one that exists but cannot be used is left as it is.
    struct stat st;
    bool missing = ::stat(name.c_str(), &st) != 0 && errno == ENOENT;
    if (missing) zv_reset_image_open_error();  // expected: the log is made now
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
