/*
 * Opens the base read-only and gives it a freshly created redo log, named after the journal path
 * or else the base path, whose directory entry is removed once the log is open.
 */
#include "devices/images/volatile_image.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <unistd.h>

#include <vector>

int volatile_image_t::open(const char *path) {
  if (base.open(path, O_RDONLY) < 0) return -1;
  temp_path = (journal_path.empty() ? std::string(path) : journal_path) + ".XXXXXX";
  // mkstemp writes the generated characters over the six X's in place, so it needs a writable,
  // null-terminated copy of the template.
  std::vector<char> name(temp_path.begin(), temp_path.end());
  name.push_back('\0');
  int descriptor = mkstemp(name.data());
  if (descriptor >= 0)
    temp_path = name.data();
  else
    zv_note_image_open_error(errno);
  if (descriptor < 0 || log.create(descriptor, "Volatile", size, temp_path.c_str()) < 0) {
    zv_image_log()->panic("Can't create volatile redolog '%s'", temp_path.c_str());
    if (descriptor >= 0) unlink(temp_path.c_str());
    log.close();
    base.close();
    return -1;
  }
  // The log lives only as long as its descriptor is open.
  unlink(temp_path.c_str());
  zv_image_log()->info("'volatile' disk opened: ro-file is '%s', redolog is '%s'", path, temp_path.c_str());
  return 0;
}

void volatile_image_t::close() {
  temp_path.clear();
  log_over_base_image_t::close();
}
